// The list-file map FILEIDX.QZX and the manual "Phone" lines of QZNC.CTL.
#include "mailer/outbound/phone_tables.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <strings.h>

#include "mailer/core/config.h"
#include "mailer/core/log.h"
#include "mailer/core/address.h"
#include "mailer/outbound/getphone.h"
#include "platform/paths.h"
#include "support/control_lines.h"

namespace {

constexpr std::size_t kLineMax = 259;
constexpr std::size_t kPathMax = 259;

// Owns the one set of tables; a pointer from phone_tables() is good only until the next free or
// reload.
std::unique_ptr<_PhoneTables> tables;

// Ends the line at its first ';' or CR, so neither can be part of a name or number. The files are
// read in binary, where a CR may still be there.
void cut_comment(char* line) { line[std::strcspn(line, ";\r")] = 0; }

void load_file_map(_PhoneTables& t) {
  plat::FilePtr f(plat::fopen_ci(std::string(cfg.nodelist_dir) + "FILEIDX.QZX", "rb"));
  // A missing map is not logged; the file list just stays empty.
  if (!f) return;
  char line[kLineMax + 1];
  while (ctl_read_line(f.get(), line, sizeof line)) {
    cut_comment(line);
    char* rest = line;
    char* name = ctl_next_word(&rest);
    char* number = ctl_next_word(&rest);
    if (!name || !number) continue;
    _ListFile lf;
    lf.path = std::string(cfg.nodelist_dir) + name;
    if (lf.path.size() > kPathMax) lf.path.resize(kPathMax);
    lf.number = static_cast<std::uint16_t>(std::strtoul(number, nullptr, 10));
    t.files.push_back(std::move(lf));
  }
}

void load_manual_numbers(_PhoneTables& t) {
  const std::string path = std::string(cfg.main_path) + "QZNC.CTL";
  // Cleared so that a failed open which sets no errno is not logged with an older error.
  errno = 0;
  plat::FilePtr f(plat::fopen_ci(path, "rb"));
  if (!f) {
    const int e = errno;
    char text[400];
    std::snprintf(text, sizeof text, "Error %d opening %s:%s", e, path.c_str(), std::strerror(e));
    log_line(text, '?');
    return;
  }
  char line[kLineMax + 1];
  while (ctl_read_line(f.get(), line, sizeof line)) {
    cut_comment(line);
    char* rest = line;
    char* keyword = ctl_next_word(&rest);
    if (!keyword || strcasecmp(keyword, "Phone") != 0) continue;
    char* address = ctl_next_word(&rest);
    char* number = ctl_next_word(&rest);
    if (!address || !number) continue;
    _ManualPhone m;
    std::snprintf(m.address, sizeof m.address, "%s", addr_normalize(address));
    std::snprintf(m.number, sizeof m.number, "%s", number);
    // An address that normalizes to nothing is dropped; repeated ones are all kept.
    if (m.address[0]) t.manual.push_back(m);
  }
}

}  // namespace

// Frees the old tables first, so a failed allocation leaves none, and the next phone_tables()
// tries again.
void load_phone_tables() {
  free_phone_tables();
  tables.reset(new (std::nothrow) _PhoneTables);
  if (!tables) return;
  load_file_map(*tables);
  load_manual_numbers(*tables);
}

// Closes the handles but keeps paths and numbers, so the map need not be read again.
void close_list_files() {
  if (!tables) return;
  for (_ListFile& lf : tables->files) lf.handle.reset();
}

void free_phone_tables() {
  close_list_files();
  tables.reset();
}

// Tables left empty by missing files still count as loaded: those files are not tried again until
// a reload or free.
_PhoneTables* phone_tables() {
  if (!tables) load_phone_tables();
  return tables.get();
}
