// qzcfg: writes SETUP.QZ and the per-line control files from field=value lines
// over the defaults of a new configuration. A test aid until the setup program
// exists; the layouts are the mailer's own.
//
//   qzcfg DIR [field=value ...]     settings from the arguments
//   qzcfg DIR < settings.txt        or one per line from standard input
//                                   (blank lines and lines starting with # skipped)
//
// SETUP.QZ goes to DIR; the per-line files go to the configured main path
// ("$TASK$" replaced by the line number). Fields are the member names of the
// layout headers, arrays indexed from 0:
//   system_name=My BBS   main_address=2:240/5   aka.0=2:240/6   netmail_dir=/x/net/
//   user_name.0=Sysop    user_password.0=secret keylock_password=lock
//   fkey.0.title=Edit    colours.20=0x4E
//   modem.max_rate=38400            the block in SETUP.QZ (line 0)
//   line3.modem.port=2              QZMCFG03.QZ, over a copy of the line-0 block
//   event.B.start=22:00             EVENTS.QZ; line3.event.B.start: EVENTS03.QZ
//   cmdevt.B=mail.cmd               CMDEVT.QZ; line3.cmdevt.B: CMDEVT03.QZ
//   password=2:240/7,SECRET[,PERMISSIONS[,inactive]]   a PASSWORD.QZ record, in order
//   password=                       writes PASSWORD.QZ even with no record
// Numbers are decimal or 0x hex; minutes may be given as HH:MM; a one-letter value
// of a number field is its character code. Directory fields get a trailing '/'
// when they have no separator at the end. Passwords are scrambled as the setup
// program does. An event table file starts from the base event A and every event
// named gets its letter. SETUP.QZ and PASSWORD.QZ are written with mode 0600.
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "layouts/event_record.h"
#include "layouts/line_files.h"
#include "layouts/modem_block.h"
#include "layouts/node_password.h"
#include "layouts/scramble.h"
#include "layouts/setup_config.h"
#include "platform/paths.h"

namespace {

// How store() treats a value. The first three are char arrays: a dir gets its separator and a
// secret is scrambled after copying. The numbers differ in the largest value they accept, and a
// record hands the rest of the path to its own table.
enum class Kind { text, dir, secret, u8, u16, u32, record };

// Declared ahead because a table points to its fields and a field may point to another table.
struct Field;
struct Table {
  const Field* fields;
  std::size_t count;
};

// One settable member, found by name and reached by its byte offset from the start of the record.
// Nothing checks that the record passed to store() is the type the offsets were taken from; the
// caller must pair them.
struct Field {
  const char* name;
  std::size_t offset;
  std::size_t size;    // of one element
  Kind kind;
  int count;           // elements; 1 for a single field
  const Table* sub;    // fields of each element, for Kind::record
};

// Picks the kind from the member's size, so a change of type in a layout header carries over by
// itself. Any size other than one or two bytes counts as u32.
template <class T>
constexpr Kind number_kind() {
  return sizeof(T) == 1 ? Kind::u8 : sizeof(T) == 2 ? Kind::u16 : Kind::u32;
}

// A single field: a text (char[N]) or a number.
#define ONE(S, m, k) Field{#m, offsetof(S, m), sizeof(S::m), k, 1, nullptr}
// The name a user types is the member's own name, turned into text by the macro, so renaming a
// member in a layout header also renames its setting.
#define NUM(S, m) \
  Field{#m, offsetof(S, m), sizeof(S::m), number_kind<decltype(S::m)>(), 1, nullptr}
// An array of texts or numbers, indexed from 0.
#define ARR(S, m, k)                                                                   \
  Field{#m, offsetof(S, m), sizeof(std::remove_extent_t<decltype(S::m)>), k,           \
        static_cast<int>(std::extent_v<decltype(S::m)>), nullptr}
// Size and kind describe one element and the count is the array's extent: an array of four 16-bit
// numbers gives size 2 and count 4, and index 3 lies 6 bytes in.
#define NUMARR(S, m)                                                                   \
  Field{#m, offsetof(S, m), sizeof(std::remove_extent_t<decltype(S::m)>),              \
        number_kind<std::remove_extent_t<decltype(S::m)>>(),                           \
        static_cast<int>(std::extent_v<decltype(S::m)>), nullptr}

constexpr Kind kTxt = Kind::text, kDir = Kind::dir, kPwd = Kind::secret;

const Field fkey_fields[] = {
    ONE(_FKeyProgram, title, kTxt), ONE(_FKeyProgram, program, kTxt),
    NUM(_FKeyProgram, run_flags), NUM(_FKeyProgram, time),
};
const Table fkey_table{fkey_fields, std::size(fkey_fields)};

// Serves both the block inside SETUP.QZ and the separate per-line blocks; offsets count from the
// start of a _ModemBlock, not of the configuration.
const Field modem_fields[] = {
    NUM(_ModemBlock, max_rate), NUM(_ModemBlock, port),
    ONE(_ModemBlock, dial_prefix, kTxt), ONE(_ModemBlock, dial_suffix, kTxt),
    ONE(_ModemBlock, no_carrier, kTxt), ONE(_ModemBlock, connect, kTxt), ONE(_ModemBlock, error, kTxt),
    ARR(_ModemBlock, answer, kTxt), ONE(_ModemBlock, hangup, kTxt), ONE(_ModemBlock, busy, kTxt),
    ONE(_ModemBlock, ok, kTxt), ONE(_ModemBlock, ring, kTxt), ONE(_ModemBlock, no_dial, kTxt),
    ONE(_ModemBlock, no_answer, kTxt), ONE(_ModemBlock, escape, kTxt), ONE(_ModemBlock, probe, kTxt),
    ONE(_ModemBlock, offline, kTxt), ARR(_ModemBlock, user_message, kTxt),
    ARR(_ModemBlock, match_string, kTxt), NUMARR(_ModemBlock, message_value),
    NUMARR(_ModemBlock, match_errorlevel), NUMARR(_ModemBlock, message_action),
    NUM(_ModemBlock, command_pause), NUM(_ModemBlock, call_delay), ARR(_ModemBlock, init, kTxt),
};
const Table modem_table{modem_fields, std::size(modem_fields)};

// The letter can be set like any other field. It is filled in from the key before the values are
// applied, so an explicit letter setting wins.
const Field event_fields[] = {
    NUM(_EventRecord, letter), NUM(_EventRecord, days), NUM(_EventRecord, start),
    NUM(_EventRecord, end), NUM(_EventRecord, errorlevel), NUM(_EventRecord, call_delay),
    NUM(_EventRecord, state), NUM(_EventRecord, action), NUM(_EventRecord, crash_only),
    NUM(_EventRecord, forced), NUM(_EventRecord, chat), NUM(_EventRecord, sounds),
    NUM(_EventRecord, no_calls), NUM(_EventRecord, act_echomail),
    NUM(_EventRecord, act_netmail), NUM(_EventRecord, answer), NUM(_EventRecord, humans),
    NUM(_EventRecord, requests), ONE(_EventRecord, modem_init, kTxt),
    ONE(_EventRecord, description, kTxt), NUM(_EventRecord, exit_no_mail),
    NUM(_EventRecord, act_files),
};
const Table event_table{event_fields, std::size(event_fields)};

using C = _SetupConfig;
// The modem block is not listed, because main() takes keys that start with "modem." to modem_table
// before it looks here. The function keys are the one entry with a table of their own.
const Field config_fields[] = {
    ONE(C, signature, kTxt), ONE(C, version, kTxt), ONE(C, header_text, kTxt),
    ONE(C, main_address, kTxt), ARR(C, aka, kTxt), ONE(C, default_domain, kTxt),
    ONE(C, keylock_password, kPwd), ONE(C, system_name, kTxt), ONE(C, location, kTxt),
    ONE(C, phone, kTxt), ONE(C, nodelist_flags, kTxt),
    ONE(C, inbound_dir, kDir), ONE(C, packets_dir, kDir), ONE(C, netmail_dir, kDir),
    ONE(C, main_path, kDir), ONE(C, log_file, kTxt), ONE(C, flag_dir, kDir), ONE(C, human_text, kTxt),
    ONE(C, refused_text, kTxt), ONE(C, further_path_1311, kTxt), ONE(C, nodelist_dir, kDir),
    ONE(C, further_path_1411, kTxt), ONE(C, further_dir_1461, kDir),
    ONE(C, vip_password, kTxt), ARR(C, request_file, kTxt), NUM(C, request_policy),
    ONE(C, vip_request_list, kTxt), NUM(C, request_max_files), NUM(C, request_max_minutes),
    NUM(C, request_max_size), NUM(C, request_min_speed), NUMARR(C, port_base),
    NUMARR(C, port_irq), NUM(C, rings), NUM(C, external_requests), NUM(C, processor_option),
    ARR(C, user_name, kTxt), ARR(C, user_password, kPwd),
    NUM(C, echomail_errorlevel), NUM(C, netmail_errorlevel), NUM(C, echo_net_errorlevel),
    NUMARR(C, bbs_errorlevel), NUMARR(C, user_rights), NUM(C, country_code),
    NUM(C, setting_2493), NUM(C, large_zmodem_blocks), NUM(C, zmodem_retries),
    NUM(C, setting_2499),
    NUM(C, modem_present), NUM(C, emsi), NUM(C, fts0006), NUM(C, fts0001),
    NUMARR(C, setting_4486), NUM(C, program_option), NUM(C, unlisted_allowed),
    NUM(C, unprotected_allowed), NUM(C, delete_empty_packets), NUM(C, human_callers),
    NUM(C, busy_limit), NUM(C, failed_limit), NUM(C, escape_seconds),
    Field{"fkey", offsetof(C, fkey), sizeof(_FKeyProgram), Kind::record, kFKeyCount,
          &fkey_table},
    NUMARR(C, colours), NUM(C, saver), NUM(C, saver_delay), NUM(C, saver_kind),
    NUM(C, clear_log_on_change), NUM(C, keyboard_speedup), NUM(C, sysop_index),
    NUM(C, sounds), NUM(C, shadows), ONE(C, request_processor, kTxt),
    ONE(C, secure_inbound_dir, kDir), NUM(C, nodelist_call_windows), NUM(C, history_days),
    ONE(C, bbs_name, kTxt), NUM(C, rescan_option), NUM(C, names_as_written),
    ARR(C, domain, kTxt), NUM(C, log_mask), ONE(C, further_dir_11704, kDir),
};
const Table setup_table{config_fields, std::size(config_fields)};

// Empty parts are kept: "a,,b" gives three parts and an empty text gives one empty part. The
// result therefore has at least one element, which store() relies on when it reads parts[0].
std::vector<std::string> split(const std::string& text, char sep) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t at = text.find(sep, start);
    parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return parts;
    start = at + 1;
  }
}

bool parse_number(const std::string& value, unsigned long& out) {
  // A single digit is left for the number code below, so "7" gives 7 while "Y" gives 89. This test
  // comes first, so a lone punctuation mark is a character code too.
  if (value.size() == 1 && !std::isdigit(static_cast<unsigned char>(value[0]))) {
    out = static_cast<unsigned char>(value[0]);
    return true;
  }
  unsigned hours = 0, minutes = 0;
  char tail = 0;
  if (value.find(':') != std::string::npos) {
    // The extra %c catches trailing text: "22:00" converts two items and passes, "22:00x" converts
    // three and is refused. The result is in minutes, 22 * 60 + 0 = 1320. Hours have no limit
    // here; only the field's own range bounds them.
    if (std::sscanf(value.c_str(), "%u:%u%c", &hours, &minutes, &tail) != 2 || minutes > 59)
      return false;
    out = hours * 60 + minutes;
    return true;
  }
  // strtoul accepts a minus sign and wraps the value round to a huge one, so negative numbers are
  // refused beforehand.
  if (value.empty() || value[0] == '-') return false;
  char* end = nullptr;
  errno = 0;
  // Base 0 lets the prefix choose: "0x4E" gives 78, and a leading 0 means octal, so "010" gives 8.
  out = std::strtoul(value.c_str(), &end, 0);
  // errno reports a value too big for unsigned long. A character left over at end refuses "12x",
  // and also "abc", where nothing was converted.
  return errno == 0 && *end == '\0';
}

// Stores one value into a field of the record at base. Returns an error text or "".
std::string store(const Table& table, unsigned char* base, const std::string& path,
                  const std::string& value) {
  // For "fkey.2.title" the parts are fkey, 2 and title. The name gives the field's offset, the
  // index adds two element sizes, and the remaining "title" is looked up in the record's own
  // table.
  std::vector<std::string> parts = split(path, '.');
  const Field* field = nullptr;
  for (std::size_t i = 0; i < table.count; ++i)
    if (parts[0] == table.fields[i].name) field = &table.fields[i];
  if (!field) return "no field " + parts[0];
  std::size_t offset = field->offset;
  // Counts the parts of the path already consumed: the name, and the index when the field is an
  // array.
  std::size_t used = 1;
  if (field->count > 1) {
    if (parts.size() < 2) return parts[0] + " needs an index";
    char* end = nullptr;
    long index = std::strtol(parts[1].c_str(), &end, 10);
    // The test for an empty part is needed because strtol turns "" into 0 without leaving a
    // character behind, which would pass as index 0. An index too big for long comes back as
    // LONG_MAX and fails the range test.
    if (parts[1].empty() || *end || index < 0 || index >= field->count)
      return "index " + parts[1] + " out of 0.." + std::to_string(field->count - 1);
    offset += static_cast<std::size_t>(index) * field->size;
    used = 2;
  }
  if (field->kind == Kind::record) {
    if (parts.size() <= used) return parts[0] + " needs a field";
    std::string rest;
    // Puts the unused parts back together with dots, so the nested call sees a path of the same
    // form as this one got.
    for (std::size_t i = used; i < parts.size(); ++i) rest += (rest.empty() ? "" : ".") + parts[i];
    return store(*field->sub, base + offset, rest, value);
  }
  // Refuses a path that goes on below a plain value, such as "system_name.x", instead of ignoring
  // the tail.
  if (parts.size() != used) return "too many parts in " + path;
  unsigned char* at = base + offset;
  switch (field->kind) {
    case Kind::text: case Kind::dir: case Kind::secret: {
      std::string text = value;
      // An empty directory stays empty; adding the separator would turn it into the root
      // directory.
      if (field->kind == Kind::dir && !text.empty() && text.back() != '/' && text.back() != '\\')
        text += '/';
      // One byte is kept for the closing zero, so a char[40] takes 39 characters. The separator
      // added above counts towards them.
      if (text.size() >= field->size)
        return path + " holds at most " + std::to_string(field->size - 1) + " characters";
      // The whole field is cleared because records go to disk byte for byte: a value shorter than
      // the default would otherwise leave the default's tail in the file.
      std::memset(at, 0, field->size);
      std::memcpy(at, text.data(), text.size());
      // Works in place on the stored copy, so it has to follow the clearing and copying that give
      // the text its closing zero.
      if (field->kind == Kind::secret) scramble_string(reinterpret_cast<char*>(at));
      return "";
    }
    // The number kinds arrive here; a record has already returned above.
    default: {
      unsigned long n = 0;
      if (!parse_number(value, n)) return "not a number for " + path + ": " + value;
      unsigned long max = field->kind == Kind::u8 ? 0xFFul : field->kind == Kind::u16 ? 0xFFFFul
                                                                                      : 0xFFFFFFFFul;
      // Checked before storing, since the loop below would silently drop the high bytes: 300 in a
      // one-byte field would become 44.
      if (n > max) return value + " is too large for " + path;
      // The lowest byte goes first whatever the machine's own order: 0x1234 is stored as 34 12.
      for (std::size_t i = 0; i < field->size; ++i) at[i] = static_cast<unsigned char>(n >> (8 * i));
      return "";
    }
  }
}

// What one line of the configuration asks for besides SETUP.QZ.
struct LineFiles {
  // Kept as text until all settings are read, because a line's block starts as a copy of the
  // finished line-0 block. The pairs are applied in the order given, so a repeated field takes its
  // last value.
  std::vector<std::pair<std::string, std::string>> modem;   // field, value
  // Index 0 is event A and 25 is event Z.
  std::map<int, std::vector<std::pair<std::string, std::string>>> events;  // event index
  std::map<int, std::string> commands;                       // event index, command
};

// Writes to a file beside the target and renames it over the target at the end, so a failure on
// the way leaves the old file as it was. A size of 0 is valid and gives an empty file.
bool write_file(const std::string& path, const void* data, std::size_t size, int mode) {
  std::string tmp = path + ".new";
  int fd = plat::open_ci(tmp, O_WRONLY | O_CREAT | O_TRUNC, mode);
  bool ok = fd >= 0;
  const char* p = static_cast<const char*>(data);
  while (ok && size > 0) {
    // write() may take only part of the data, so the loop goes on from where it stopped. An
    // interrupted call is repeated, and a return of 0 counts as failure, which keeps the loop from
    // running for ever.
    ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) {
      p += n;
      size -= static_cast<std::size_t>(n);
    }
  }
  // Some file systems report a failed write only when the file is closed, so that result counts
  // too, and it has to be known before the rename.
  if (fd >= 0 && ::close(fd) != 0) ok = false;
  // The rename makes the new file appear whole to a mailer that reads it meanwhile.
  if (ok && plat::rename_ci(tmp, path) != 0) ok = false;
  if (!ok) {
    std::fprintf(stderr, "qzcfg: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
    plat::unlink_ci(tmp);
    return false;
  }
  std::printf("wrote %s\n", path.c_str());
  return true;
}

std::string expand_task(const char* path, int line) {
  std::string text(path);
  std::size_t at = text.find("$TASK$");
  if (at != std::string::npos) text.replace(at, 6, line > 0 ? std::to_string(line) : "");
  return text;
}

std::string trim(const std::string& s) {
  std::size_t a = s.find_first_not_of(" \t\r\n");
  // A text of blanks alone has no first character to keep; without this return substr would be
  // given npos as its start and throw.
  if (a == std::string::npos) return "";
  std::size_t b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
}

int usage() {
  std::fprintf(stderr,
               "usage: qzcfg DIR [field=value ...]\n"
               "       qzcfg DIR < settings   (one field=value per line)\n");
  return 2;
}

}  // namespace

// Runs in two passes. The first reads all settings, puts the SETUP.QZ values straight into the
// configuration and collects the rest by line; the second writes the files. Exit code 0 means all
// were written, 1 that a write failed and 2 that a setting or the command line was wrong.
int main(int argc, char** argv) {
  if (argc < 2 || argv[1][0] == '-') return usage();
  std::string dir = argv[1];
  std::vector<std::string> settings;
  for (int i = 2; i < argc; ++i) settings.push_back(argv[i]);
  // Input is read only when no settings came as arguments and it is not a terminal, so a bare
  // "qzcfg DIR" typed at a prompt writes the defaults instead of waiting.
  if (argc == 2 && !isatty(STDIN_FILENO)) {
    char line[4096];
    while (std::fgets(line, sizeof line, stdin)) {
      std::string s = trim(line);
      if (!s.empty() && s[0] != '#') settings.push_back(s);
    }
  }

  static _SetupConfig config{};
  // The defaults go in first, so that each setting replaces just its own field.
  set_default_config(config);
  std::map<int, LineFiles> lines;
  std::vector<_NodePassword> passwords;
  bool password_file = false;
  int errors = 0;
  // Counts the error and lets the loop go on, so one run reports all bad settings it meets there.
  auto fail = [&](const std::string& what) {
    std::fprintf(stderr, "qzcfg: %s\n", what.c_str());
    ++errors;
  };

  for (const std::string& setting : settings) {
    // The first equals sign divides the setting, so a value may contain more of them.
    std::size_t eq = setting.find('=');
    if (eq == std::string::npos) {
      fail("not field=value: " + setting);
      continue;
    }
    std::string key = trim(setting.substr(0, eq));
    std::string value = trim(setting.substr(eq + 1));
    int line = 0;
    // The digit is required so that a field whose name merely begins with "line" is not taken for
    // a prefix.
    if (key.rfind("line", 0) == 0 && key.size() > 4 && std::isdigit(static_cast<unsigned char>(key[4]))) {
      std::size_t dot = key.find('.');
      line = std::atoi(key.c_str() + 4);
      if (dot == std::string::npos || line < 1) {
        fail("bad line prefix in " + key);
        continue;
      }
      key = key.substr(dot + 1);
    }
    if (key.rfind("modem.", 0) == 0) {
      if (line == 0) {
        std::string err = store(modem_table, reinterpret_cast<unsigned char*>(&config.modem),
                                key.substr(6), value);
        if (!err.empty()) fail(err);
      } else {
        lines[line].modem.emplace_back(key.substr(6), value);
      }
    } else if (key.rfind("event.", 0) == 0 || key.rfind("cmdevt.", 0) == 0) {
      bool command = key[0] == 'c';
      std::string rest = key.substr(command ? 7 : 6);
      // Small letters are accepted. An empty rest gives 0, which the range test below refuses.
      char letter = rest.empty() ? 0 : static_cast<char>(std::toupper(static_cast<unsigned char>(rest[0])));
      // A command key is the letter and nothing more. An event key needs the letter, a dot and at
      // least one character of a field name, as in "B.start", so three characters are the minimum.
      if (letter < 'A' || letter > 'Z' || (command ? rest.size() != 1 : rest.size() < 3 || rest[1] != '.')) {
        fail("bad event key " + key);
        continue;
      }
      if (command) {
        // One byte stays free for the closing zero. The command is stored even when too long, but
        // the error ends the run before the copy into the slot, and that copy relies on this check
        // for its length.
        if (value.size() >= sizeof(_CmdEvtSlot::command)) fail("command too long: " + key);
        lines[line].commands[letter - 'A'] = value;
      } else {
        lines[line].events[letter - 'A'].emplace_back(rest.substr(2), value);
      }
    } else if (key == "password") {
      if (line != 0) {
        fail("PASSWORD.QZ is shared by all lines: " + setting);
        continue;
      }
      // Set before the test for an empty value, so that "password=" alone still produces a file,
      // one without records.
      password_file = true;
      if (value.empty()) continue;
      std::vector<std::string> p = split(value, ',');
      _NodePassword rec{};
      unsigned long perms = PERM_DEFAULT;
      // Two to four parts are needed, so a password cannot contain a comma. It may be empty, but
      // the address may not, and both must leave room for a closing zero. parse_number also fills
      // perms here; without a third part the default stays.
      if (p.size() < 2 || p.size() > 4 || p[0].empty() || p[0].size() >= sizeof rec.address ||
          p[1].size() >= sizeof rec.password ||
          (p.size() > 2 && (!parse_number(trim(p[2]), perms) || perms > 0xFFFF)) ||
          (p.size() > 3 && trim(p[3]) != "inactive")) {
        fail("password=ADDRESS,PASSWORD[,PERMISSIONS[,inactive]]: " + value);
        continue;
      }
      // The record began zeroed, so the copied texts are already terminated when the scrambling
      // reads them.
      std::memcpy(rec.address, p[0].data(), p[0].size());
      std::memcpy(rec.password, p[1].data(), p[1].size());
      scramble_string(rec.password);
      rec.permissions = static_cast<std::uint16_t>(perms);
      rec.inactive = p.size() > 3 ? 1 : 0;
      passwords.push_back(rec);
    } else {
      if (line != 0) {
        fail("only modem, event and cmdevt fields belong to a line: " + setting);
        continue;
      }
      std::string err = store(setup_table, reinterpret_cast<unsigned char*>(&config), key, value);
      if (!err.empty()) fail(err);
    }
  }
  // Nothing has been written up to here, so an error in the first pass leaves all files alone.
  if (errors) return 2;

  parse_main_address(config);
  // The stamp follows the last change to the configuration. Code that alters a field must go above
  // it, or the checksum would no longer match the record.
  stamp_config_checksum(config);
  std::string setup_path = dir;
  if (!setup_path.empty() && setup_path.back() != '/' && setup_path.back() != '\\') setup_path += '/';
  setup_path += kConfigFileName;
  // A failed write is remembered in ok but does not keep the remaining files from being tried.
  bool ok = write_file(setup_path, &config, sizeof config, 0600);

  // Goes through the lines in rising order. Entry 0 holds events and commands given without a
  // prefix; its modem list stays empty because those values went into the configuration.
  for (auto& [line, files] : lines) {
    std::string main_path = expand_task(config.main_path, line);
    if (!files.modem.empty()) {
      // Starts from the finished line-0 block, so the line's file holds that block's value for
      // each field the settings did not name.
      _ModemBlock block = config.modem;
      for (auto& [field, value] : files.modem) {
        // Field names and values for a line meet their table only at this point, after SETUP.QZ is
        // written; a bad one ends the run with 2.
        std::string err = store(modem_table, reinterpret_cast<unsigned char*>(&block), field, value);
        if (!err.empty()) {
          fail(err);
          return 2;
        }
      }
      ok &= write_file(line_file_name(LineFile::modem_block, main_path.c_str(), line), &block,
                       sizeof block, 0644);
    }
    if (!files.events.empty()) {
      // The file holds the full table, with events that were not named left as zeros. Letters run
      // to Z, index 25, so kEventCount must be at least 26.
      _EventRecord table[kEventCount] = {};
      // The base goes in before the loop, so settings for event A change it rather than being
      // overwritten by it.
      set_base_event(table[0]);
      table[0].letter = 'A';
      for (auto& [index, fields] : files.events) {
        // The index gives the letter back: 1 becomes 'B'.
        table[index].letter = static_cast<std::uint16_t>('A' + index);
        for (auto& [field, value] : fields) {
          std::string err = store(event_table, reinterpret_cast<unsigned char*>(&table[index]),
                                  field, value);
          if (!err.empty()) {
            fail(err);
            return 2;
          }
        }
      }
      ok &= write_file(line_file_name(LineFile::events, main_path.c_str(), line), table,
                       sizeof table, 0644);
    }
    if (!files.commands.empty()) {
      // The file is just long enough for the highest letter: a command for C alone has index 2 and
      // makes three slots, with A and B zeroed. The list is not empty here, so rbegin() is valid.
      std::vector<_CmdEvtSlot> slots(static_cast<std::size_t>(files.commands.rbegin()->first) + 1,
                                     _CmdEvtSlot{});
      for (auto& [index, command] : files.commands)
        std::memcpy(slots[static_cast<std::size_t>(index)].command, command.data(), command.size());
      ok &= write_file(line_file_name(LineFile::commands, main_path.c_str(), line), slots.data(),
                       slots.size() * sizeof(_CmdEvtSlot), 0644);
    }
  }
  if (password_file) {
    std::string main_path = expand_task(config.main_path, 0);
    ok &= write_file(line_file_name(LineFile::passwords, main_path.c_str(), 0), passwords.data(),
                     passwords.size() * sizeof(_NodePassword), 0600);
  }
  return ok ? 0 : 1;
}
