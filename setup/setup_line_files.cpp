#include "setup/setup_line_files.h"

#include <cstdio>
#include <cstring>

#include "platform/file_ptr.h"
#include "platform/paths.h"
#include "setup/setup_boxes.h"
#include "setup/setup_state.h"
#include "support/task_macro.h"

namespace {

constexpr int kSlotSize = static_cast<int>(sizeof(_CmdEvtSlot));

void write_error(const std::string& name) {
  char text[400];
  std::snprintf(text, sizeof text, "Error al abrir %s para escritura", name.c_str());
  notice_box(text);
}

void write_whole(const std::string& name, const void* data, std::size_t size) {
  plat::FilePtr f(plat::fopen_ci(name, "wb"));
  if (!f || std::fwrite(data, size, 1, f.get()) != 1) {
    write_error(name);
  }
}

// A short or damaged file leaves the rest as the defaults were.
bool read_whole(const std::string& name, void* data, std::size_t size) {
  plat::FilePtr f(plat::fopen_ci(name, "rb"));
  if (!f) return false;
  static_cast<void>(std::fread(data, 1, size, f.get()));
  return true;
}

void default_events() {
  std::memset(setup_events, 0, sizeof setup_events);
  set_base_event(setup_events[0]);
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

void switch_line_files(long save_line, long load_line) {
  if (save_line != -1) {
    write_whole(setup_line_file(LineFile::events, save_line), setup_events, sizeof setup_events);
    if (save_line <= 0)
      setup_cfg.modem = work_modem;
    else
      write_whole(setup_line_file(LineFile::modem_block, save_line), &work_modem,
                  sizeof work_modem);
  }
  if (load_line != -1) {
    default_events();
    read_whole(setup_line_file(LineFile::events, load_line), setup_events, sizeof setup_events);
    work_modem = setup_cfg.modem;
    if (load_line > 0)
      read_whole(setup_line_file(LineFile::modem_block, load_line), &work_modem,
                 sizeof work_modem);
  }
}

void write_event_command(char letter, const char* command) {
  if (letter < 'A' || letter > 'Z') return;
  std::string name = setup_line_file(LineFile::commands, line_number);
  plat::FilePtr f(plat::fopen_ci(name, plat::file_exists(name) ? "r+b" : "wb"));
  if (!f) return;
  _CmdEvtSlot slot{};
  std::snprintf(slot.command, sizeof slot.command, "%s", command ? command : "");
  if (std::fseek(f.get(), static_cast<long>(letter - 'A') * kSlotSize, SEEK_SET) == 0)
    std::fwrite(&slot, sizeof slot, 1, f.get());
}

const char* read_event_command(char letter) {
  static char command[kSlotSize + 1];
  std::memset(command, 0, sizeof command);
  if (letter < 'A' || letter > 'Z') return command;
  std::string name = setup_line_file(LineFile::commands, line_number);
  plat::FilePtr f(plat::fopen_ci(name, "rb"));
  if (!f) return command;
  if (std::fseek(f.get(), static_cast<long>(letter - 'A') * kSlotSize, SEEK_SET) == 0)
    static_cast<void>(std::fread(command, 1, kSlotSize, f.get()));
  return command;
}
