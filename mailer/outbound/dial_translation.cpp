// The DIAL ... END section of QZNC.CTL: how a listed phone number is dialled.
//
//   DIAL local[/suffix] longdistance[/suffix]
//   match replacement[/extrasuffix]
//   ...
//   END
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "mailer/core/config.h"
#include "mailer/core/log.h"
#include "mailer/outbound/getphone.h"
#include "platform/file_ptr.h"
#include "platform/paths.h"
#include "support/control_lines.h"
#include "support/lang.h"

namespace {

constexpr std::size_t kLineMax = 80;

// A line of the section: cut at ';', in upper case, leading blanks skipped.
bool read_dial_line(std::FILE* f, char* buf, char** text) {
  if (!ctl_read_line(f, buf, kLineMax + 1)) return false;
  buf[std::strcspn(buf, ";\r")] = 0;
  for (char* p = buf; *p; ++p) *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
  *text = buf + std::strspn(buf, " \t");
  return true;
}

// "prefix[/suffix]" split at its first '/'.
void split_suffix(std::string word, std::string& prefix, std::string& suffix) {
  std::size_t slash = word.find('/');
  prefix = word.substr(0, slash);
  suffix = slash == std::string::npos ? "" : word.substr(slash + 1);
}

std::string trim(std::string s) {
  s.erase(0, std::min(s.size(), s.find_first_not_of(" \t")));
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
  return s;
}

}  // namespace

const char* translate_phone(const char* phone) {
  static char dial[kDialSize];
  std::snprintf(dial, sizeof dial, "%s", phone);
  if (strcasecmp(phone, "-Unpublished-") == 0) return dial;

  const std::string path = std::string(cfg.main_path) + "QZNC.CTL";
  errno = 0;
  plat::FilePtr f(plat::fopen_ci(path, "rb"));
  if (!f) {
    const int e = errno;
    char text[400];
    std::snprintf(text, sizeof text, GetResource("UNABLETOOPEN"), path.c_str(), std::strerror(e));
    log_line(text, '?');
    return dial;
  }

  char line[kLineMax + 1];
  char* text = nullptr;
  const char* dial_word = nullptr;
  while (read_dial_line(f.get(), line, &text)) {
    if ((dial_word = std::strstr(text, "DIAL")) != nullptr) break;
  }
  if (!dial_word) return dial;

  // The local prefix is the first word after "DIAL", the long-distance one the
  // rest of the line.
  const std::string rest = trim(dial_word + 4);
  const std::size_t blank = rest.find_first_of(" \t");
  std::string local_prefix, local_suffix, long_prefix, long_suffix;
  split_suffix(rest.substr(0, blank), local_prefix, local_suffix);
  split_suffix(blank == std::string::npos ? "" : trim(rest.substr(blank)), long_prefix,
               long_suffix);

  std::string number = phone;
  while (read_dial_line(f.get(), line, &text)) {
    if (std::strstr(text, "END") || !*text) break;
    // The match runs to the first blank; the replacement to the next blank or tab.
    std::string entry = text;
    std::size_t cut = entry.find(' ');
    std::string match = entry.substr(0, cut);
    std::string replacement;
    if (cut != std::string::npos) {
      std::string r = entry.substr(cut + 1);
      replacement = r.substr(0, r.find_first_of(" \t"));
    }
    std::size_t at = number.find(match);
    if (match.empty() || at == std::string::npos) continue;
    std::string with, extra;
    split_suffix(replacement, with, extra);
    number.replace(at, match.size(), with);
    number += extra;
    break;
  }

  const bool local = std::atol(phone) == static_cast<long>(cfg.country_code);
  std::snprintf(dial, sizeof dial, "%s%s%s", (local ? local_prefix : long_prefix).c_str(),
                number.c_str(), (local ? local_suffix : long_suffix).c_str());
  return dial;
}

DialCheck check_dial_string(const char* dial, std::size_t room) {
  // Anything else could end the dial command and start another (';', AT...).
  static constexpr char kDialling[] = "0123456789*#,WPTwpt@!- ";
  for (const char* p = dial; *p; ++p)
    if (!std::strchr(kDialling, *p)) return DialCheck::bad_character;
  return std::strlen(dial) > room ? DialCheck::too_long : DialCheck::ok;
}
