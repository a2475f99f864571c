// The in-session file of the line and one empty marker per remote address, in the
// flags directory, so that no other line calls a system this one is talking to.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "mailer/core/config.h"
#include "mailer/core/globals.h"
#include "mailer/core/short_address.h"
#include "support/crc.h"
#include "mailer/line/remote_info.h"
#include "mailer/core/address.h"
#include "mailer/core/log_fmt.h"
#include "platform/file_ptr.h"
#include "platform/paths.h"

namespace {

constexpr std::size_t kListedInFile = 1000;  // characters of the address list written
constexpr int kLineRead = 127;

// The marker files created for the running session, removed exactly.
std::vector<std::string> created_markers;

std::string flag_dir() { return cfg.flag_dir; }

std::string insess_path() { return flag_dir() + "QZINSESS." + task_ext[EXT_NOW]; }

std::string marker_path(const char* address) {
  char canonical[kAddrTextSize];
  std::snprintf(canonical, sizeof canonical, "%s", addr_normalize(address));
  char name[32];
  std::snprintf(name, sizeof name, "%08lX.`%02d",
                static_cast<unsigned long>(crc32_text(short_address(canonical))),
                task_number > 0 ? task_number : 0);
  return flag_dir() + name;
}

}  // namespace

void create_address_markers() {
  char list[sizeof remote.addresses];
  std::memcpy(list, remote.addresses, sizeof list);
  // memcpy takes the whole array and promises no terminator, so one is set before the list is cut
  // into words.
  list[sizeof list - 1] = '\0';
  for (char* a = blank_token(list, " "); a; a = blank_token(nullptr, " ")) {
    std::string path = marker_path(a);
    plat::FilePtr f(plat::fopen_ci(path, "wb"));
    if (!f) {
      log_fmt('?', "Error creating %s", path.c_str());
      continue;
    }
    // Only a file that was really opened is remembered, so the deletion touches nothing this
    // session did not make.
    created_markers.push_back(path);
  }
}

void delete_address_markers() {
  for (const std::string& path : created_markers) plat::unlink_ci(path);
  created_markers.clear();
}

void create_insess_flag() {
  create_address_markers();
  if (cfg.flag_dir[0] == '\0') return;
  std::string path = insess_path();
  plat::FilePtr f(plat::fopen_ci(path, "wb"));
  if (!f) {
    // errno is copied at once, since the calls that build the log line may overwrite it.
    int e = errno;
    log_fmt('?', "Unable to create %s, err=%d (%s)", path.c_str(), e, std::strerror(e));
    return;
  }
  std::fprintf(f.get(), "%u:%u/%u", unsigned{cfg.main_zone}, unsigned{cfg.main_net},
               unsigned{cfg.main_node});
  // The point is written only when there is one: 2:345/6 or 2:345/6.7. This first line is the one
  // insess_file_lists skips.
  if (cfg.main_point != 0) std::fprintf(f.get(), ".%u", unsigned{cfg.main_point});
  std::fputc('\n', f.get());
  char list[kListedInFile + 1];
  std::size_t n = strnlen(remote.addresses, kListedInFile);
  std::memcpy(list, remote.addresses, n);
  list[n] = '\0';
  for (char* a = blank_token(list, " "); a; a = blank_token(nullptr, " "))
    std::fprintf(f.get(), "%s\n", a);
}

// The result is that of the in-session file alone; a marker that cannot be removed is not
// reported.
int delete_insess_flag() {
  delete_address_markers();
  return plat::unlink_ci(insess_path());
}

int insess_file_lists(const char* address, const char* file) {
  char wanted[kAddrTextSize];
  std::snprintf(wanted, sizeof wanted, "%s", addr_normalize(address));
  // An empty wanted address would match any line that also normalises to nothing, such as a blank
  // one.
  if (!wanted[0]) return 0;
  plat::FilePtr f(plat::fopen_ci(file, "r"));
  if (!f) return 0;
  char line[kLineRead + 1];
  bool first = true;
  while (std::fgets(line, sizeof line, f.get())) {
    // This must be tested before the next statement cuts the newline off.
    bool whole = std::strchr(line, '\n') != nullptr;
    line[std::strcspn(line, "\r\n")] = '\0';
    // A line longer than the read is taken in pieces; the rest of it is skipped.
    if (!whole) {
      int c;
      while ((c = std::fgetc(f.get())) != EOF && c != '\n') {
      }
    }
    if (first) {  // this line's own address
      first = false;
      continue;
    }
    if (strcasecmp(addr_normalize(line), wanted) == 0) return 1;
  }
  return 0;
}

// The pattern also covers this line's own in-session file, so an address in its own session counts
// too.
int address_in_session(const char* address) {
  for (const plat::DirEntry& e : plat::find_files(flag_dir() + "QZINSESS.*"))
    if (insess_file_lists(address, e.path.c_str())) return 1;
  return 0;
}
