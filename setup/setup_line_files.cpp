#include "setup/setup_line_files.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "platform/file_ptr.h"
#include "platform/file_save.h"
#include "platform/paths.h"
#include "setup/setup_boxes.h"
#include "setup/setup_state.h"
#include "support/task_macro.h"

namespace {

constexpr int kSlotSize = static_cast<int>(sizeof(_CmdEvtSlot));
constexpr int kLineFileMode = 0644;

void write_error(const std::string& name) {
  char text[400];
  std::snprintf(text, sizeof text, "Error al abrir %s para escritura", name.c_str());
  notice_box(text);
}

plat::FileToSave file_to_save(const std::string& name, const void* data, std::size_t size) {
  return {name, std::string(static_cast<const char*>(data), size), kLineFileMode};
}

// A short or damaged file leaves the rest as the defaults were.
bool read_whole(const std::string& name, void* data, std::size_t size) {
  plat::FilePtr f(plat::fopen_ci(name, "rb"));
  if (!f) return false;
  static_cast<void>(std::fread(data, 1, size, f.get()));
  return true;
}

struct LineTables {
  _EventRecord events[kEventCount];
  _ModemBlock modem;
};

// What loading a line gives: its own files; without them the main line's event
// table and the record's modem block, as the mailer of that line takes them;
// without EVENTS.QZ either, the one-event default.
void loaded_tables(long line, LineTables& t) {
  std::memset(t.events, 0, sizeof t.events);
  set_base_event(t.events[0]);
  if (!read_whole(setup_line_file(LineFile::events, line), t.events, sizeof t.events) && line > 0)
    read_whole(setup_line_file(LineFile::events, 0), t.events, sizeof t.events);
  t.modem = setup_cfg.modem;
  if (line > 0)
    read_whole(setup_line_file(LineFile::modem_block, line), &t.modem, sizeof t.modem);
}

// The command file of the current line as the operator left it, saved with the
// event table.
std::string& pending_commands() {
  static std::string bytes;
  return bytes;
}

// A file that cannot be read counts as empty.
std::string commands_on_disk(long line) {
  std::string bytes;
  plat::FilePtr f(plat::fopen_ci(setup_line_file(LineFile::commands, line), "rb"));
  if (!f) return bytes;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) bytes.append(buf, n);
  if (std::ferror(f.get())) bytes.clear();
  return bytes;
}

bool events_changed(const LineTables& t) {
  return std::memcmp(t.events, setup_events, sizeof t.events) != 0;
}
// Line 0 keeps its modem block in the record: it reaches the disk with SETUP.QZ.
bool modem_changed(long line, const LineTables& t) {
  return line > 0 && std::memcmp(&t.modem, &work_modem, sizeof t.modem) != 0;
}

}  // namespace

// why: "$TASK$" is replaced by the number of the line whose files are named, not
// by the current one, so that a change of line saves the old line's files in
// its own directory.
std::string setup_line_file(LineFile kind, long line) {
  char main_path[kPathSize + 1];
  std::memcpy(main_path, setup_cfg.main_path, kPathSize);
  main_path[kPathSize] = '\0';
  std::string name = line_file_name(kind, main_path, static_cast<int>(line));
  if (name.empty()) return name;
  char text[512];
  std::snprintf(text, sizeof text, "%s", name.c_str());
  expand_task_token(text, sizeof text, static_cast<int>(line));
  return text;
}

void modem_block_into_record(long line) {
  if (line <= 0) setup_cfg.modem = work_modem;
}

bool line_files_changed(long line) {
  LineTables loaded;
  loaded_tables(line, loaded);
  return events_changed(loaded) || modem_changed(line, loaded) ||
         commands_on_disk(line) != pending_commands();
}

// why: a file that holds what loading gives is left alone, so that a line without
// files of its own goes on following the main line's as the mailer does.
void add_changed_line_files(long line, std::vector<plat::FileToSave>& files) {
  modem_block_into_record(line);
  LineTables loaded;
  loaded_tables(line, loaded);
  if (events_changed(loaded))
    files.push_back(file_to_save(setup_line_file(LineFile::events, line), setup_events,
                                 sizeof setup_events));
  if (modem_changed(line, loaded))
    files.push_back(file_to_save(setup_line_file(LineFile::modem_block, line), &work_modem,
                                 sizeof work_modem));
  if (commands_on_disk(line) != pending_commands())
    files.push_back(file_to_save(setup_line_file(LineFile::commands, line),
                                 pending_commands().data(), pending_commands().size()));
}

bool save_line_files(long line) {
  std::vector<plat::FileToSave> files;
  add_changed_line_files(line, files);
  std::string failed;
  return files.empty() || save_setup_files(files, failed);
}

bool save_setup_files(const std::vector<plat::FileToSave>& files, std::string& failed) {
  if (plat::save_file_set(setup_save_journal(config_path), files, &failed)) return true;
  if (failed != config_path) write_error(failed);
  return false;
}

void settle_setup_files() {
  plat::settle_file_set(setup_save_journal(config_path));
  // Saves of older versions wrote SETUP.QZ beside itself under a name of six
  // random characters after it, and a kill could leave that file behind.
  const std::string name = plat::slashes(config_path);
  const std::string base = name.substr(name.rfind('/') == std::string::npos ? 0 : name.rfind('/') + 1);
  for (const plat::DirEntry& e : plat::find_files(std::string(config_path) + ".??????")) {
    if (e.is_dir || e.name.size() != base.size() + 7) continue;
    const std::string tail = e.name.substr(base.size() + 1);
    if (std::all_of(tail.begin(), tail.end(), [](unsigned char c) { return std::isalnum(c); }))
      plat::unlink_ci(e.path);
  }
}

void load_line_files(long line) {
  LineTables loaded;
  loaded_tables(line, loaded);
  std::memcpy(setup_events, loaded.events, sizeof setup_events);
  work_modem = loaded.modem;
  load_event_commands(line);
}

void switch_line_files(long save_line, long load_line) {
  if (save_line != -1) save_line_files(save_line);
  if (load_line != -1) load_line_files(load_line);
}

// why: a slot changed in the file at once would outlive a table the operator
// then declines to save; held here, the slots reach the disk with the table.
bool write_event_command(char letter, const char* command) {
  if (letter < 'A' || letter > 'Z') return false;
  std::string& bytes = pending_commands();
  _CmdEvtSlot slot{};
  std::snprintf(slot.command, sizeof slot.command, "%s", command ? command : "");
  const std::size_t at = static_cast<std::size_t>(letter - 'A') * kSlotSize;
  // A slot beyond the end reads as empty already: the file is not grown for it.
  if (bytes.size() < at + kSlotSize) {
    if (!slot.command[0]) return true;
    bytes.resize(at + kSlotSize);
  }
  bytes.replace(at, kSlotSize, reinterpret_cast<const char*>(&slot), kSlotSize);
  return true;
}

void move_event_command(char from, char to) {
  std::string command = read_event_command(from);
  if (command.empty() && !read_event_command(to)[0]) return;
  if (write_event_command(to, command.c_str())) write_event_command(from, "");
}

void clear_event_command(char letter) {
  if (read_event_command(letter)[0]) write_event_command(letter, "");
}

const char* read_event_command(char letter) {
  static char command[kSlotSize + 1];
  std::memset(command, 0, sizeof command);
  if (letter < 'A' || letter > 'Z') return command;
  const std::string& bytes = pending_commands();
  const std::size_t at = static_cast<std::size_t>(letter - 'A') * kSlotSize;
  if (at < bytes.size()) bytes.copy(command, std::min<std::size_t>(kSlotSize, bytes.size() - at), at);
  return command;
}

void load_event_commands(long line) { pending_commands() = commands_on_disk(line); }
