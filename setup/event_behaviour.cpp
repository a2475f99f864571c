// What an event does: its action, errorlevel and command line, and what the
// mailer allows while it runs.
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "platform/keymap.h"
#include "setup/colours.h"
#include "setup/events_editor.h"
#include "setup/forms.h"
#include "setup/menu_place.h"
#include "setup/setup_boxes.h"
#include "setup/setup_line_files.h"
#include "support/lang.h"
#include "ventanas/ventana.h"

namespace {

// Decides both how shown() writes a value and what Enter does to it in event_behaviour_form().
enum class Kind { yes_no, number, errorlevel, three_way, command };

// Ties a line of the form to a 16-bit word of the event record by its byte offset, so one loop can
// show and edit fields of several kinds.
struct BehaviourRow {
  const char* text_key;
  std::size_t offset;  // in the event record; unused for the command row
  Kind kind;
};

// The order here is the order on the screen. kActionRow and kCommandRow are positions in this
// table, so they must be adjusted when rows are moved or inserted before them.
const BehaviourRow kRows[] = {
    {"MSG_M51", 16, Kind::yes_no},      // action
    {"MSG_M52", 10, Kind::errorlevel},  // errorlevel
    {"MSG_M5B", 22, Kind::yes_no},      // forced
    {"MSG_M5G", 0, Kind::command},      // command line
    {"MSG_M53", 44, Kind::yes_no},      // act on netmail
    {"MSG_M54", 42, Kind::yes_no},      // act on echomail
    {"MSG_M5F", 162, Kind::yes_no},     // act on files
    {"MSG_M55", 52, Kind::yes_no},      // answer calls
    {"MSG_M56", 12, Kind::number},      // call delay
    {"MSG_M57", 36, Kind::yes_no},      // no outgoing calls
    {"MSG_M58", 54, Kind::three_way},   // human callers
    {"MSG_M59", 56, Kind::three_way},   // file requests
    {"MSG_M5A", 26, Kind::yes_no},      // chat
    {"MSG_M5C", 28, Kind::yes_no},      // sounds
    {"MSG_M5D", 18, Kind::yes_no},      // crash mail only
    {"MSG_M5E", 160, Kind::yes_no},     // exit when no mail is left
};
constexpr int kRowCount = sizeof kRows / sizeof kRows[0];
constexpr int kActionRow = 0;
constexpr int kCommandRow = 3;
constexpr int kValueColumn = 30;
constexpr int kCommandShown = 14;
constexpr int kCommandLength = 60;

// Copies the bytes instead of casting the pointer, so it does not depend on the alignment or the
// declared type of the field at that offset.
std::uint16_t get(const _EventRecord& e, std::size_t offset) {
  std::uint16_t w;
  std::memcpy(&w, reinterpret_cast<const char*>(&e) + offset, sizeof w);
  return w;
}
void set(_EventRecord& e, std::size_t offset, std::uint16_t w) {
  std::memcpy(reinterpret_cast<char*>(&e) + offset, &w, sizeof w);
}

std::string shown(const _EventRecord& e, int row, const char* command) {
  const BehaviourRow& r = kRows[row];
  // Also done for the command row, whose offset 0 merely reads the first word; the result is not
  // used there.
  std::uint16_t w = get(e, r.offset);
  switch (r.kind) {
    // Only 1 counts as yes, so an event whose action is EVACT_COMMAND shows No in the action row
    // and its text in the command row.
    case Kind::yes_no: return yes_no(w == 1);
    case Kind::number:
    case Kind::errorlevel: return std::to_string(w);
    case Kind::three_way: return w == 0 ? "No " : w == 1 ? "Yes" : w == 2 ? "Vip" : "Error";
    // Shows the first 14 characters at most, and strnlen() stops sooner at the end of a shorter
    // command.
    case Kind::command: return std::string(command, strnlen(command, kCommandShown));
  }
  return "";
}

void draw_row(menu& m, const _EventRecord& e, int row, const char* command) {
  m.clrxy(kValueColumn, row);
  draw_value(m, kValueColumn, row, shown(e, row, command).c_str());
}

}  // namespace

// Edits the command in the caller's buffer and returns that same pointer, so the buffer must have
// room for kCommandLength characters and a closing zero. The action follows the text: a command
// selects EVACT_COMMAND, and an empty line takes back only that action and leaves another one
// alone.
char* event_command_box(_EventRecord& event, char* command) {
  const int width = 75;
  ventana w(width, 5, nullptr, nullptr, setup_colours.form);
  std::string prompt = GetResource("MSG_M5T");
  w.w_putsxy(2, 1, GetResource("MSG_M5H"));
  w.w_putsxy(2, 3, prompt.c_str());
  w.w_showw((ventana::w_getmaxcol() - width) / 2, ventana::w_getmaxfil() / 2 - 2);
  w.setmask(nullptr);
  // The field begins right after the prompt, so it moves with the length of the translated text.
  w.edits(2 + static_cast<int>(prompt.size()), 3, kCommandLength, command, 0);
  // Without a command line there is nothing left to run.
  if (command[0])
    event.action = EVACT_COMMAND;
  else if (event.action == EVACT_COMMAND)
    event.action = EVACT_NONE;
  hidec();
  return command;
}

// Changes the event record directly, but keeps the command line in a local buffer until the form
// is left. Each Enter edits one row according to its Kind and then redraws it.
void event_behaviour_form(_EventRecord& event) {
  const char letter = static_cast<char>(event.letter);
  char command[sizeof(_CmdEvtSlot) + 1] = {};
  // Works on a copy, which event_command_box() may change freely; it goes back through
  // write_event_command() at the end.
  std::snprintf(command, sizeof command, "%s", read_event_command(letter));
  // Values other than 0 and 1 of a yes/no word become 0; the action keeps 2.
  for (int row = 0; row < kRowCount; ++row) {
    if (kRows[row].kind != Kind::yes_no) continue;
    std::uint16_t w = get(event, kRows[row].offset);
    if (w > 1 && !(row == kActionRow && w == EVACT_COMMAND)) set(event, kRows[row].offset, 0);
  }
  std::vector<const char*> keys;
  for (const BehaviourRow& r : kRows) keys.push_back(r.text_key);
  KeyItems items(keys);
  char title[32];
  std::snprintf(title, sizeof title, "Behavior - Event %c", letter);
  std::unique_ptr<menu> m = make_form(items, {30, 4, 45, kRowCount, title, 0, false, true});
  for (int row = 0; row < kRowCount; ++row) draw_row(*m, event, row, command);
  static int row = 0, item = 0;
  static MenuPlace place(row, item);
  run_form(*m, row, item, [&] {
    const BehaviourRow& r = kRows[item];
    std::uint16_t w = get(event, r.offset);
    switch (r.kind) {
      // Any value but 1 becomes 1, so Enter on the action row turns EVACT_COMMAND into 1 and the
      // next Enter gives 0. The command text itself is not touched.
      case Kind::yes_no:
        set(event, r.offset, w == 1 ? 0 : 1);
        break;
      case Kind::number:
      case Kind::errorlevel: {
        char text[8];
        std::snprintf(text, sizeof text, "%u", w);
        m->setmask("0123456789");
        m->edits(kValueColumn, item, 3, text, 0);
        int value = text_number(text);
        // Leaves the switch without storing, so the redraw after it brings the old number back.
        // Rows of kind number have no such limit beyond their three digits.
        if (r.kind == Kind::errorlevel && value > kMaxErrorlevel) {
          hidec();
          notice_box(kErrorlevelTooHigh);
          break;
        }
        set(event, r.offset, static_cast<std::uint16_t>(value));
        break;
      }
      // Enter goes round in the order 0, 2, 1, 0, seen as No, Vip, Yes, No. Another value matches
      // no branch, so it stays and goes on showing Error.
      case Kind::three_way:
        if (w == 0) set(event, r.offset, 2);
        else if (w == 2) set(event, r.offset, 1);
        else if (w == 1) set(event, r.offset, 0);
        break;
      case Kind::command:
        event_command_box(event, command);
        break;
    }
    hidec();
    draw_row(*m, event, item, command);
    // The command box can change the action and its own text, so both rows are drawn again
    // whichever row was edited.
    draw_row(*m, event, kCommandRow, command);
    draw_row(*m, event, kActionRow, command);
  });
  // Reached however the form was left, so the command is handed on even when it was not changed.
  write_event_command(letter, command);
}
