/*
 * Each look-up reads the open file again from its start, so no entries are kept in memory and the
 * first matching line wins. Beside it stands a word splitter whose position is one static variable
 * shared by its callers.
 */
#include "mailer/outbound/key_file.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "platform/paths.h"

KeyFile::KeyFile(const char* path) : file_(path ? plat::fopen_ci(path, "rb") : nullptr) {}

const char* KeyFile::Find(const char* key) {
  if (!file_ || !key) return nullptr;
  std::rewind(file_.get());
  char line[kLineMax + 2];
  while (std::fgets(line, sizeof line, file_.get())) {
    // The rest of a line longer than the limit is not a line of its own.
    if (!std::strchr(line, '\n') && !std::feof(file_.get())) {
      int c;
      while ((c = std::fgetc(file_.get())) != EOF && c != '\n') {
      }
    }
    // A semicolon ends the line too: "abc ; x" is the key abc with an empty value.
    line[std::strcspn(line, ";\r\n")] = 0;
    char* save = nullptr;
    char* word = strtok_r(line, " \t", &save);
    if (!word || strcasecmp(word, key) != 0) continue;
    char* value = strtok_r(nullptr, " \t", &save);
    std::snprintf(value_, sizeof value_, "%s", value ? value : "");
    return value_;
  }
  return nullptr;
}

char* strtok_local(char* text, const char* delimiters) {
  static char* position = nullptr;
  if (text) position = text;
  if (!position || !delimiters) return nullptr;
  position += std::strspn(position, delimiters);
  if (!*position) {
    position = nullptr;
    return nullptr;
  }
  char* word = position;
  position += std::strcspn(position, delimiters);
  // Steps over the delimiter just replaced by NUL; at the text's end the walk is closed instead.
  if (*position) *position++ = 0;
  else position = nullptr;
  return word;
}
