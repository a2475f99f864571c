#include "mailer/control/read_config.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "mailer/core/config.h"
#include "mailer/core/globals.h"
#include "layouts/line_files.h"
#include "mailer/core/log.h"
#include "layouts/scramble.h"
#include "mailer/control/startup.h"
#include "mailer/core/address.h"
#include "platform/file_save.h"
#include "platform/paths.h"
#include "support/lang.h"
#include "support/timers.h"
#include "ventanas/ventana.h"

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Set by the first read that succeeds: from then on a failed read keeps it.
bool config_loaded = false;

void log_text(const char* text, char marker = '?') { log_line(text, marker); }

// Opens a file for reading; a directory counts as a file that does not open.
// why: fopen() on Linux opens a directory and only the read fails.
FilePtr open_for_reading(const std::string& path, long& size, const char*& reason) {
  plat::FileInfo fi;
  if (plat::file_info(path, fi) && fi.is_dir) {
    reason = "is a directory";
    return nullptr;
  }
  FilePtr f(plat::fopen_ci(path, "rb"));
  if (!f) {
    reason = std::strerror(errno);
    return nullptr;
  }
  size = fi.size;
  return f;
}

// The box opens over whatever the screen shows, in the colours in use: at start-up
// the built-in ones, after a refused re-read those of the last good file.
void config_error_box(int width, int height, int column, int row, const char* first_row,
                      const char* third_row, std::uint32_t ms) {
  ventana box(width, height, GetResource("ERROR"), nullptr, colour_table[CLR_ERROR_BOX]);
  box.w_gotoxy(0, 1);
  box.w_putsc(first_row);
  if (third_row) {
    box.w_gotoxy(0, 3);
    box.w_putsc(third_row);
  }
  box.w_explodew(column, row);
  qz_delay(ms);
  box.w_hidew();
}

template <std::size_t N>
void terminate(char (&field)[N]) {
  field[N - 1] = '\0';
}
template <std::size_t M, std::size_t N>
void terminate(char (&fields)[M][N]) {
  for (auto& f : fields) terminate(f);
}

// A valid file never fills a text field; one that does (a damaged or made-up
// file) must not let a reader run into the next field.
void terminate_texts(_ModemBlock& m) {
  terminate(m.dial_prefix); terminate(m.dial_suffix); terminate(m.no_carrier);
  terminate(m.connect); terminate(m.error); terminate(m.answer); terminate(m.hangup);
  terminate(m.busy); terminate(m.ok); terminate(m.ring); terminate(m.no_dial);
  terminate(m.no_answer); terminate(m.escape); terminate(m.probe); terminate(m.offline);
  terminate(m.user_message); terminate(m.match_string); terminate(m.init);
}

void terminate_texts(_EventRecord& e) {
  terminate(e.modem_init);
  terminate(e.description);
}

void terminate_texts(_SetupConfig& c) {
  terminate(c.header_text); terminate(c.main_address); terminate(c.aka);
  terminate(c.default_domain); terminate(c.keylock_password); terminate(c.system_name);
  terminate(c.location); terminate(c.phone); terminate(c.nodelist_flags);
  terminate(c.inbound_dir); terminate(c.packets_dir); terminate(c.netmail_dir);
  terminate(c.main_path); terminate(c.log_file); terminate(c.flag_dir);
  terminate(c.human_text); terminate(c.refused_text); terminate(c.further_path_1311);
  terminate(c.nodelist_dir); terminate(c.further_path_1411); terminate(c.further_dir_1461);
  terminate(c.vip_password); terminate(c.request_file); terminate(c.vip_request_list);
  terminate(c.user_name); terminate(c.user_password);
  for (auto& k : c.fkey) {
    terminate(k.title);
    terminate(k.program);
  }
  terminate(c.request_processor); terminate(c.secure_inbound_dir);
  // The BBS name may hold 31 characters, its NUL in the reserved byte after them.
  c.reserved_11372[1] = 0;
  terminate(c.domain); terminate(c.further_dir_11704);
  terminate_texts(c.modem);
}

// Steps that can refuse the file; on success the scratch record holds it.
int read_setup_file(_SetupConfig& scratch) {
  std::string path = config_file_path(kConfigFileName);
  // A save of the setup program that a kill cut short: SETUP.QZ and the line
  // files are read as one of its sets, the old or the new, never a mix.
  plat::settle_file_set(setup_save_journal(path));
  char buf[300];
  long size = 0;
  const char* reason = "";
  FilePtr f = open_for_reading(path, size, reason);
  if (!f) {
    std::snprintf(buf, sizeof buf, GetResource("CFGOPENERROR"), path.c_str(), reason);
    log_text(buf);
    return -1;
  }
  std::size_t got = std::fread(&scratch, 1, sizeof scratch, f.get());
  f.reset();

  // A file that ends before its checksum text is refused, whatever it holds.
  if (got < sizeof scratch) {
    std::snprintf(buf, sizeof buf, GetResource("CFGSHORT"), path.c_str(),
                  static_cast<long>(got), static_cast<long>(sizeof scratch));
    log_text(buf);
    return -2;
  }
  if (std::strncmp(scratch.signature, kConfigSignature, sizeof scratch.signature) != 0) {
    std::snprintf(buf, sizeof buf, GetResource("CFGSIGNATURE"), path.c_str());
    log_text(buf);
    return -2;
  }
  if (std::strncmp(scratch.version, kConfigVersion, sizeof scratch.version) != 0) {
    log_text(GetResource("CFGVERERROR"));
    config_error_box(55, 3, 15, 10, GetResource("CFGVERERROR"), nullptr, 500);
    return -2;
  }
  std::uint16_t computed = config_checksum(scratch);
  std::uint16_t stored = 0;
  if (!stored_config_checksum(scratch, stored) || stored != computed) {
    char expected[80];
    std::snprintf(expected, sizeof expected, GetResource("CFGCRCEXPECTED"),
                  static_cast<unsigned>(computed), static_cast<unsigned>(stored));
    std::snprintf(buf, sizeof buf, "%s: %s", GetResource("CFGCRCERROR"), expected);
    log_text(buf);
    config_error_box(40, 5, 20, 10, GetResource("CFGCRCERROR"), expected, 2000);
    return -2;
  }
  return 0;
}

// The line's own block when its file holds one, else the block of SETUP.QZ.
void read_modem_block() {
  if (task_number > 0) {
    std::string name = line_file_name(LineFile::modem_block, cfg.main_path, task_number);
    long size = 0;
    const char* reason = "";
    if (FilePtr f = open_for_reading(name, size, reason)) {
      _ModemBlock block;
      std::size_t got = std::fread(&block, 1, sizeof block, f.get());
      char buf[300];
      if (got == sizeof block) {
        modem_block = block;
        if (size > static_cast<long>(sizeof block)) {
          std::snprintf(buf, sizeof buf, GetResource("LINEFILELONG"), name.c_str(), size,
                        static_cast<long>(sizeof block));
          log_text(buf);
        }
        return;
      }
      // A part of a block would leave the line with half its settings.
      std::snprintf(buf, sizeof buf, GetResource("LINEFILESHORT"), name.c_str(),
                    static_cast<long>(got), static_cast<long>(sizeof block));
      log_text(buf);
    }
  }
  modem_block = cfg.modem;
}

// Reads whole event records from a table file into the event table; the records
// after a short file's end keep what they held. False when the file does not
// open or holds not even one record.
bool read_event_file(const std::string& name) {
  long size = 0;
  const char* reason = "";
  FilePtr f = open_for_reading(name, size, reason);
  if (!f) return false;
  _EventRecord table[kEventCount];
  std::size_t got = std::fread(table, 1, sizeof table, f.get());
  std::size_t records = got / sizeof(_EventRecord);
  char buf[300];
  if (got < sizeof table) {
    std::snprintf(buf, sizeof buf, GetResource("EVENTFILESHORT"), name.c_str(),
                  static_cast<long>(got), static_cast<long>(sizeof table));
    log_text(buf);
  } else if (size > static_cast<long>(sizeof table)) {
    std::snprintf(buf, sizeof buf, GetResource("LINEFILELONG"), name.c_str(), size,
                  static_cast<long>(sizeof table));
    log_text(buf);
  }
  for (std::size_t i = 0; i < records; ++i) event_table[i] = table[i];
  return records > 0;
}

void read_event_table() {
  bool read = false;
  if (task_number > 0)
    read = read_event_file(line_file_name(LineFile::events, cfg.main_path, task_number));
  if (!read) read = read_event_file(line_file_name(LineFile::events, cfg.main_path, 0));
  if (!read) {
    char buf[200];
    std::snprintf(buf, sizeof buf, "%sEVENTS??.QZ not found; using defaults", cfg.main_path);
    log_text(buf);
    set_base_event(event_table[0]);
  }
  for (auto& e : event_table) terminate_texts(e);
}

void free_list(_PasswordItem* item) {
  while (item) {
    _PasswordItem* next = item->next;
    delete item;
    item = next;
  }
}

// The node passwords in file order, inactive records left out. A missing file
// keeps the list as it was.
void read_password_list() {
  std::string name = line_file_name(LineFile::passwords, cfg.main_path, 0);
  long size = 0;
  const char* reason = "";
  FilePtr f = open_for_reading(name, size, reason);
  if (!f) return;
  _PasswordItem* head = nullptr;
  _PasswordItem** tail = &head;
  _NodePassword rec;
  std::size_t got;
  while ((got = std::fread(&rec, 1, sizeof rec, f.get())) == sizeof rec) {
    if (rec.inactive == 1) continue;
    auto* item = new (std::nothrow) _PasswordItem{};
    if (!item) break;
    char address[sizeof rec.address + 1];
    std::memcpy(address, rec.address, sizeof rec.address);
    address[sizeof rec.address] = '\0';
    std::snprintf(item->address, sizeof item->address, "%s", addr_normalize(address));
    for (char* p = item->address; *p; ++p)
      *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    std::memcpy(item->password, rec.password, sizeof rec.password);
    item->password[sizeof item->password - 1] = '\0';
    scramble_string(item->password);
    item->inactive = rec.inactive;
    item->permissions = rec.permissions;
    *tail = item;
    tail = &item->next;
  }
  if (got != 0 && got != sizeof rec) {
    char buf[300];
    std::snprintf(buf, sizeof buf, GetResource("PWDFILEPARTIAL"), name.c_str(), size);
    log_text(buf);
  }
  free_list(password_list);
  password_list = head;
}

}  // namespace

std::string config_missing_text() {
  const std::string path = config_file_path(kConfigFileName);
  long size = 0;
  const char* reason = "";
  if (open_for_reading(path, size, reason)) reason = "it opens now, but did not when it was read";
  char text[400];
  std::snprintf(text, sizeof text, GetResource("CFGNOTFOUND"), path.c_str(), reason);
  return text;
}

std::string config_file_path(const char* name) {
  const char* qz = std::getenv("QZ");
  std::string path = (qz && *qz) ? qz : "./";
  // Either separator will do; the one the text already uses reads best.
  if (path.back() != '\\' && path.back() != '/')
    path += (path.find('\\') != std::string::npos && path.find('/') == std::string::npos) ? '\\'
                                                                                      : '/';
  return path + name;
}

void scramble_user_passwords() {
  for (auto& p : cfg.user_password) scramble_string(p);
}

void free_password_list() {
  free_list(password_list);
  password_list = nullptr;
}

int read_config() {
  // The record is checked in a scratch copy: a refused file never reaches the
  // configuration in use.
  _SetupConfig scratch{};
  int r = read_setup_file(scratch);
  if (r != 0) {
    if (config_loaded) log_text(GetResource("CFGKEPT"));
    return r;
  }
  cfg = scratch;
  terminate_texts(cfg);

  std::memcpy(sysop_name, cfg.user_name[0], kSysopNameLength);
  sysop_name[kSysopNameLength] = '\0';

  for (char* field : {cfg.inbound_dir, cfg.packets_dir, cfg.netmail_dir, cfg.main_path,
                      cfg.log_file, cfg.flag_dir, cfg.human_text, cfg.refused_text,
                      cfg.further_path_1311, cfg.nodelist_dir, cfg.further_path_1411,
                      cfg.further_dir_1461, cfg.request_file[0], cfg.request_file[1],
                      cfg.request_file[2], cfg.request_file[3], cfg.request_file[4],
                      cfg.vip_request_list})
    expand_task_macro(field, kPathSize);
  expand_task_macro(cfg.request_processor, sizeof cfg.request_processor);
  expand_task_macro(cfg.secure_inbound_dir, sizeof cfg.secure_inbound_dir);

  read_modem_block();
  terminate_texts(modem_block);  // a line's own block may come from any file
  read_event_table();

  modem_block.port = static_cast<std::uint16_t>(modem_block.port - 1);
  connect_rate = modem_block.max_rate;

  parse_main_address(cfg);
  if (cfg.rings < 1) cfg.rings = 1;

  read_password_list();

  for (int i = 0; i < kColourCount; ++i) colour_table[i] = cfg.colours[i];
  scramble_user_passwords();
  config_loaded = true;
  return 0;
}
