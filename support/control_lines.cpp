/*
 * Cuts a control file into lines and a line into words, which point into the caller's own buffer.
 */
#include "support/control_lines.h"

#include <cstring>

bool ctl_read_line(std::FILE* f, char* buf, std::size_t size) {
  std::size_t n = 0;
  for (;;) {
    int c = std::fgetc(f);
    if (c == EOF) return false;
    if (c == '\n') break;
    // One byte stays free for the NUL, so size must be at least 1.
    if (n + 1 < size) buf[n++] = static_cast<char>(c);
  }
  buf[n] = 0;
  return true;
}

char* ctl_next_word(char** rest) {
  char* p = *rest + std::strspn(*rest, " \t");
  if (!*p) {
    *rest = p;
    return nullptr;
  }
  char* end = p + std::strcspn(p, " \t");
  if (*end) *end++ = 0;
  *rest = end;
  return p;
}
