#include "mailer/outbound/packet.h"

#include <cstring>
#include <string>

void strip_subject_paths(char* subject) {
  if (!subject || std::strlen(subject) >= 76) return;
  std::string out;
  const char* p = subject;
  while (*p) {
    while (*p == ' ' || *p == '\t') ++p;
    if (!*p) break;
    const char* start = p;
    while (*p && *p != ' ' && *p != '\t') ++p;
    const char* word = start;
    for (const char* q = start; q < p; ++q)
      if (*q == '\\' || *q == '/') word = q + 1;
    out.append(word, p);
    out += ' ';
  }
  if (out.size() > kPktSubjectSize - 1) out.resize(kPktSubjectSize - 1);
  std::memcpy(subject, out.c_str(), out.size() + 1);
}

int text_is_kludges_only(const char* text) {
  if (!text) return 1;
  bool in_kludge = false;
  for (const char* p = text; *p; ++p) {
    if (*p == '\r' || *p == '\n') {
      in_kludge = false;
      continue;
    }
    if (*p == 1) in_kludge = true;
    if (!in_kludge) return 0;
  }
  return 1;
}
