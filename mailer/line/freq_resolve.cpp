// One requested name: the magic names first, then the request directories, each
// file checked against the password and the size, time and count limits.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "mailer/core/config.h"
#include "mailer/core/schedule.h"
#include "mailer/core/log.h"
#include "mailer/line/com.h"
#include "mailer/line/emsi_exchange.h"
#include "mailer/line/procesfr.h"
#include "mailer/line/remote_info.h"
#include "mailer/line/zmodem_internal.h"
#include "mailer/core/address.h"
#include "mailer/core/log_fmt.h"
#include "platform/file_ptr.h"
#include "platform/paths.h"
#include "support/lang.h"

namespace {

constexpr std::size_t kMagicLine = 256;
constexpr std::size_t kDirectoryLine = 128;
constexpr std::size_t kPathLimit = 255;

enum RequestFile { DIRECTORY_LIST = 0, DIRECTORY_LIST_PROTECTED, MAGIC_LIST, MAGIC_LIST_PROTECTED };

// The protected session's variant of a control file when it is set.
const char* control_file(int plain, int protected_variant) {
  if (remote.password_protected && cfg.request_file[protected_variant][0])
    return cfg.request_file[protected_variant];
  return cfg.request_file[plain];
}

// A name from the remote becomes part of a path only when it names a file in the
// listed directories: no directory parts, no drive, no control characters.
bool plain_request_name(const char* name) {
  if (!*name || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0 ||
      std::strcmp(name, " ") == 0)
    return false;
  for (const char* p = name; *p; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (c == '/' || c == '\\' || c == ':' || c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;
  }
  return true;
}

// The mailer's own working files, in whatever folder a request directory names:
// partial uploads and their markers, packets being unpacked, the in-session
// markers and the like, and an upload of the older kind (its own name, with a
// marker beside it).
bool work_file(const std::string& path) {
  const std::size_t cut = path.find_last_of('/');
  const char* name = path.c_str() + (cut == std::string::npos ? 0 : cut + 1);
  return zmodem_is_work_name(name) || plat::plain_file_exists(zmodem_marker_path(path.c_str()));
}

// What a request may be served from: a file whose real path lies inside the real
// path of the directory searched, and none of the mailer's working files (a
// wildcard never finds dot-files, nor the listing anything but regular files).
bool servable(const plat::DirEntry& file, const std::string& directory, const std::string& pattern) {
  // A caller's wildcard never reaches a dot-file; only its whole name does.
  const std::size_t cut = pattern.find_last_of("/\\");
  const std::string mask = cut == std::string::npos ? pattern : pattern.substr(cut + 1);
  if (file.name[0] == '.' && mask.find_first_of("*?") != std::string::npos) return false;
  std::string real_dir, real_file;
  if (!plat::real_path(directory.empty() ? "." : directory, real_dir) ||
      !plat::real_path(file.path, real_file))
    return false;
  if (real_dir.back() != '/') real_dir += '/';
  return real_file.compare(0, real_dir.size(), real_dir) == 0 && !work_file(file.path) &&
         !work_file(real_file);
}

// The directory part of a pattern, up to and including its last separator.
std::string directory_of(const std::string& pattern) {
  const std::size_t cut = pattern.find_last_of("/\\");
  return cut == std::string::npos ? std::string() : pattern.substr(0, cut + 1);
}

// Reads one line of at most size - 1 characters, without its comment.
bool read_line(std::FILE* f, char* line, std::size_t size) {
  if (!read_text_line(f, line, size)) return false;
  line[std::strcspn(line, ";\r\n")] = '\0';
  return true;
}

// The next blank- or tab-separated field of *p.
std::string field(const char*& p) {
  p += std::strspn(p, " \t");
  const std::size_t n = std::strcspn(p, " \t");
  std::string out(p, n);
  p += n;
  return out;
}

struct Limits {
  _FreqTotals& totals;
  long block_seconds;  // until the next event that refuses this remote's requests
  // What the line's password did for the protected files it reached.
  mutable bool password_wrong = false;
  mutable bool password_right = false;

  // True when the file's password refuses it: a wrong one, or any once the caller
  // has guessed wrong too often in this session.
  bool password_refused(const std::string& wanted, const char* given, const char* file) const {
    if (wanted.empty()) return false;
    if (totals.wrong_passwords >= kWrongPasswordsMost) {
      log_fmt('?', "Protected file refused after wrong passwords: %s", file);
      return true;
    }
    if (strcasecmp(wanted.c_str(), given) == 0) {
      password_right = true;
      return false;
    }
    log_fmt('?', GetResource("FREQBADPASWD"), file, kPasswordMask, kPasswordMask);
    password_wrong = true;
    return true;
  }

  // The size limit: a file that would take the session past it is refused.
  bool size_refused(const char* name, const char* path, long size) const {
    if (!cfg.request_max_size ||
        static_cast<long>(cfg.request_max_size) * 1024 >= size + totals.bytes)
      return false;
    log_fmt('?', GetResource("FREQBADSIZE"), path);
    add_failure_reply(name, GetResource("SizeLimitMsg"));
    return true;
  }

  // The time limits; at_limit refuses a total equal to the session limit as well.
  bool time_refused(const char* name, const char* path, long size, bool at_limit) const {
    const long total = totals.seconds + transfer_seconds(size);
    bool refused = block_seconds < total;
    if (!refused && cfg.request_max_minutes) {
      const long limit =
          std::min(block_seconds, static_cast<long>(cfg.request_max_minutes) * 60);
      refused = at_limit ? total >= limit : limit < total;
    }
    if (!refused) return false;
    log_fmt('?', GetResource("FREQBADTIME"), path);
    add_failure_reply(name, GetResource("TimeLimitMsg"));
    return true;
  }

  // False for a file this request has queued before: it is sent once.
  bool accept(const char* path, long size) const {
    if (!totals.queued.insert(path).second) return false;
    totals.bytes += size;
    totals.seconds += transfer_seconds(size);
    ++totals.count;
    queue_requested_file(path);
    return true;
  }
};

enum class Magic { none, served, refused };

// The first magic line of the name whose path names a file decides: the file is
// served (or refused by a limit), or a wrong password makes the name not found.
Magic resolve_magic(std::FILE* f, const char* name, const char* password, const Limits& limits) {
  char line[kMagicLine + 2];
  while (read_line(f, line, sizeof line)) {
    const char* p = line;
    const std::string magic = field(p);
    if (magic.empty()) continue;
    const std::string path = field(p);
    if (path.empty()) {
      log_line("Short line in magic file", '?');
      continue;
    }
    if (strcasecmp(magic.c_str(), name) != 0) continue;
    const std::vector<plat::DirEntry> found = plat::find_files(path);
    const std::string directory = directory_of(path);
    const auto first = std::find_if(found.begin(), found.end(), [&](const plat::DirEntry& e) {
      return servable(e, directory, path);
    });
    if (first == found.end()) continue;
    const plat::DirEntry& file = *first;
    if (limits.password_refused(field(p), password, file.path.c_str())) {
      add_failure_reply(name, "Password error");
      return Magic::refused;
    }
    if (limits.totals.queued.count(file.path)) return Magic::served;
    if (!limits.size_refused(name, file.path.c_str(), static_cast<long>(file.size)) &&
        !limits.time_refused(name, file.path.c_str(), static_cast<long>(file.size), false))
      limits.accept(file.path.c_str(), static_cast<long>(file.size));
    return Magic::served;
  }
  return Magic::none;
}

// Every file of the listed directories that matches the name; false when none.
bool resolve_directories(std::FILE* f, const char* name, const char* password,
                         const Limits& limits) {
  bool matched = false;
  char line[kDirectoryLine + 2];
  while (read_line(f, line, sizeof line)) {
    const char* p = line;
    std::string directory = field(p);
    if (directory.empty()) continue;
    if (directory.back() != '\\' && directory.back() != '/') directory += '\\';
    const std::string directory_password = field(p);
    if (directory.size() + std::strlen(name) >= kPathLimit) continue;
    for (const plat::DirEntry& file : plat::find_files(directory + name)) {
      if (freq_must_stop(limits.totals)) return matched;
      if (!servable(file, directory, name)) continue;
      matched = true;
      freq_keep_alive(1);
      const long size = static_cast<long>(file.size);
      if (limits.totals.queued.count(file.path)) continue;
      if (limits.password_refused(directory_password, password, file.path.c_str())) continue;
      if (limits.size_refused(name, file.path.c_str(), size)) continue;
      if (limits.time_refused(name, file.path.c_str(), size, true)) continue;
      if (cfg.request_max_files && limits.totals.count >= cfg.request_max_files) {
        log_fmt('?', GetResource("FREQBADNUM"), file.path.c_str());
        add_failure_reply(name, GetResource("NumFilesReq"));
        continue;
      }
      limits.accept(file.path.c_str(), size);
    }
    if (freq_must_stop(limits.totals)) return matched;
  }
  return matched;
}

}  // namespace

void clean_request_name(char* dest, std::size_t size, const char* name) {
  std::size_t n = 0;
  for (const char* p = name; *p && n + 1 < size; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (c >= 0x20 && (c < 0x7F || c > 0x9F)) dest[n++] = *p;
  }
  dest[n] = '\0';
}

void process_request_line(const char* name, const char* password, const char* addresses,
                          _FreqTotals& totals) {
  if (!plain_request_name(name)) {
    char shown[129];
    clean_request_name(shown, sizeof shown, name);
    log_fmt('?', GetResource("FREQBADNAME"), shown);
    add_failure_reply(shown, GetResource("NotFoundMsg"));
    return;
  }
  char list[sizeof remote.addresses];
  std::snprintf(list, sizeof list, "%s", addresses ? addresses : "");
  const char* first = blank_token(list, " ");
  char main_address[kAddrTextSize] = "";
  if (first) std::snprintf(main_address, sizeof main_address, "%s", addr_normalize(first));
  const Limits limits{totals, static_cast<long>(minutes_to_request_block(main_address)) * 60};

  const char* magic_path = control_file(MAGIC_LIST, MAGIC_LIST_PROTECTED);
  const char* directory_path = control_file(DIRECTORY_LIST, DIRECTORY_LIST_PROTECTED);
  plat::FilePtr magic(magic_path[0] ? plat::fopen_regular_ci(magic_path) : nullptr);
  plat::FilePtr directories(directory_path[0] ? plat::fopen_regular_ci(directory_path) : nullptr);
  if (!magic && !directories) log_line("Unable to open Directory file", '?');

  const Magic by_magic = magic ? resolve_magic(magic.get(), name, password, limits) : Magic::none;
  bool found = by_magic == Magic::served;
  if (by_magic == Magic::none && directories)
    found = resolve_directories(directories.get(), name, password, limits);
  if (!found) add_failure_reply(name, GetResource("NotFoundMsg"));
  // A password that opened nothing it was tried on is a guess; a line without one
  // is none.
  if (password[0] && limits.password_wrong && !limits.password_right &&
      ++totals.wrong_passwords == kWrongPasswordsMost)
    log_line("Too many wrong request passwords: protected files refused for the rest of the session",
             '?');
}
