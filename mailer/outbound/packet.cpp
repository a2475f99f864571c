/*
 * Two in-place or read-only text helpers for netmail packing: one reduces the file names of a
 * subject to bare names, the other finds texts that hold nothing but control lines.
 */
#include "mailer/outbound/packet.h"

#include <cstring>
#include <string>
#include <string_view>

#include "mailer/outbound/task_list.h"

void strip_subject_paths(char* subject) {
  if (!subject || std::strlen(subject) >= 76) return;
  std::string out;
  std::string_view name;
  // A name in quotes keeps them: the remote reads it as one name as we do.
  for (const char* p = next_file_name(subject, name, " \t"); p;
       p = next_file_name(p, name, " \t")) {
    const std::size_t slash = name.find_last_of("\\/");
    out += file_list_word(std::string(name.substr(slash == name.npos ? 0 : slash + 1)).c_str());
    out += ' ';
  }
  // The blank after each name can lengthen the text ("A" becomes "A "), so the buffer must have
  // room for up to 72 bytes, NUL included.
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
    // Any earlier character of the line has already returned 0, so a kludge can only begin at a
    // line's start.
    if (*p == 1) in_kludge = true;
    if (!in_kludge) return 0;
  }
  return 1;
}
