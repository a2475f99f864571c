// Errorlevels after received mail, strings to match in the greeting and the
// user-defined modem messages.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "platform/keymap.h"
#include "setup/colours.h"
#include "setup/forms.h"
#include "setup/menu_place.h"
#include "setup/screens.h"
#include "setup/setup_boxes.h"
#include "setup/setup_state.h"
#include "support/lang.h"

namespace {

constexpr int kEntries = kModemMessageCount;
constexpr int kTextColumn = 5;
// This column and kTextColumn are one more than the offsets in the lines built below. There the
// mark, two digits and a blank put the text at offset 4, and 25 characters and a blank put the
// number at 30.
constexpr int kNumberColumn = 31;
constexpr int kTextWidth = 25;

// 0 (no exit) and 33 to 255 are taken; 1..32 are refused with the text, and
// values above what an exit code holds with a text of their own.
std::uint16_t edit_errorlevel(menu& m, int column, int row, std::uint16_t old, const char* refusal) {
  char text[8];
  std::snprintf(text, sizeof text, "%u", old);
  m.setmask("0123456789");
  // Digits alone in three places keep the input between 0 and 999, so the checks below need only
  // deal with 1 to 32 and with values above kMaxErrorlevel.
  m.edits(column, row, 3, text, 0);
  int value = text_number(text);
  if ((value >= 1 && value <= 32) || value > kMaxErrorlevel) {
    hidec();
    notice_box(value > kMaxErrorlevel ? kErrorlevelTooHigh : refusal);
    // A refused value gives back the old one, so callers can store the result without asking
    // whether it was accepted.
    return old;
  }
  return static_cast<std::uint16_t>(value);
}

// Takes the number of the list item, which counts from 1 because item 0 is the header; the record
// arrays count from 0. An asterisk marks an entry that has a text.
std::string match_line(int i) {
  const char* text = work_modem.match_string[i - 1];
  char line[96];
  std::snprintf(line, sizeof line, "%c%2d %-25s %3d               ", text[0] ? '*' : ' ', i,
                bounded(text, kTextWidth).c_str(), work_modem.match_errorlevel[i - 1]);
  return line;
}

const char* action_text(std::uint16_t action) {
  static const char* const keys[] = {"MSG_MS3", "MSG_MS4", "MSG_MS5", "MSG_MS6"};
  // The range check guards the table: action 1 takes the first key and 4 the last, while 0 or a
  // damaged value gives an empty text.
  return action >= 1 && action <= 4 ? GetResource(keys[action - 1]) : "";
}

std::string message_line(int i) {
  const char* text = work_modem.user_message[i - 1];
  // The action of an entry without text is shown as dashes, whatever number is stored for it.
  std::string action = text[0] ? action_text(work_modem.message_action[i - 1]) : "--------";
  char line[120];
  // The action is both padded and cut to 11 characters, so a long translation cannot widen the
  // line.
  std::snprintf(line, sizeof line, "%c%2d %-25s %3d               %-11.11s", text[0] ? '*' : ' ', i,
                bounded(text, kTextWidth).c_str(), work_modem.message_value[i - 1], action.c_str());
  return line;
}

// The text of an entry, edited and drawn in the selection colour.
void edit_entry_text(menu& m, int row, char* text) {
  std::string mask = char_range(0x20, 0x7F);
  m.setmask(mask.c_str());
  m.edits(kTextColumn, row, kTextWidth, text, 0);
  char shown[32];
  // Padded to the full 25 places so that deleted characters vanish from the screen: after ABC come
  // 22 blanks.
  std::snprintf(shown, sizeof shown, "%-25s", bounded(text, kTextWidth).c_str());
  m.putsxy(kTextColumn, row, shown, setup_colours.selection);
}

void draw_number(menu& m, int row, std::uint16_t value) {
  char shown[8];
  std::snprintf(shown, sizeof shown, "%3d", value);
  m.putsxy(kNumberColumn, row, shown, setup_colours.selection);
}

// Asks what the mailer does on a modem message; left only by Enter.
std::uint16_t choose_action(std::uint16_t current) {
  KeyItems items({"MSG_HS1", "MSG_HS2", "MSG_HS3", "MSG_HS4", "MSG_HS5"});
  // Item 0 is a heading; making 1 the first item keeps the selection off it and lets the item
  // number serve as the action.
  items.items()->first = 1;
  std::unique_ptr<menu> m = make_form(items, {14, 11, 25, 5, nullptr, 0, false, true});
  // A new or damaged entry has an action outside 1 to 4, and the choice then starts at 1.
  int item = current >= 1 && current <= 4 ? current : 1;
  int row = item;
  // Escape simply runs the menu again, so the caller gets an action in every case.
  while (m->run(&row, &item, 0) != plat::kKeyEnter) {
  }
  return static_cast<std::uint16_t>(item);
}

// A list of a header and ten entries whose lines are rebuilt after each Enter.
template <typename Line, typename Edit>
void entry_list(const char* title, int y, const char* header, int& row, int& item, Line line,
                Edit edit) {
  // The header becomes item 0 and entry i becomes item i, which is why line() is called with
  // numbers from 1.
  std::vector<std::string> lines{header};
  for (int i = 1; i <= kEntries; ++i) lines.push_back(line(i));
  KeyItems items(KeyItems::Texts{lines});
  items.items()->first = 1;
  std::unique_ptr<menu> m = make_form(items, {9, y, 61, kEntries + 1, title, 0, false, true});
  run_form(*m, row, item, [&] {
    // The edit function needs both positions: the screen row to draw at, and the index from 0 into
    // the record arrays, which is one less than the item.
    edit(*m, row, item - 1);
    hidec();
    // The item text was put together before the edit, so it is rebuilt from the record; otherwise
    // the list would go on showing the old entry.
    items.set_text(item, line(item));
    m->clrxy(0, row);
  });
}

}  // namespace

void errorlevels_screen() {
  KeyItems items({"MSG_MF2", "MSG_MF3", "MSG_MF4", "MSG_MF5"});
  std::unique_ptr<menu> m = make_form(items, {4, 4, 36, 4, "Errorlevels", 0, true, true});
  // Items 1 to 3 stand for the three errorlevels, and put() must use the same numbering. Item 0
  // opens another screen and has no value.
  auto get = [](int row) -> std::uint16_t {
    return row == 1 ? setup_cfg.netmail_errorlevel
                    : row == 2 ? setup_cfg.echomail_errorlevel : setup_cfg.echo_net_errorlevel;
  };
  auto put = [](int row, std::uint16_t v) {
    if (row == 1) setup_cfg.netmail_errorlevel = v;
    else if (row == 2) setup_cfg.echomail_errorlevel = v;
    else setup_cfg.echo_net_errorlevel = v;
  };
  auto draw = [&](int row) {
    char text[8];
    std::snprintf(text, sizeof text, "%hd", static_cast<short>(get(row)));
    m->clrxy(29, row);
    draw_value(*m, 29, row, text);
  };
  for (int row = 1; row <= 3; ++row) draw(row);
  static int row = 0, item = 0;
  static MenuPlace place(row, item);
  run_form(*m, row, item, [&] {
    if (item == 0) {
      match_strings_screen();
      // Leaves before the drawing below, since item 0 has no number to show.
      return;
    }
    put(item, edit_errorlevel(*m, 29, item, get(item),
                              "Value must be 0 (don't exit) or greater than 32"));
    hidec();
    draw(item);
  });
}

void match_strings_screen() {
  // Starts at 1 because item 0 is the header. Being static, the position lasts until the list is
  // opened again.
  static int row = 1, item = 1;
  static MenuPlace place(row, item);
  entry_list("Strings to match", 7, "  #    String               Errlevel  ", row, item, match_line,
             [](menu& m, int row, int i) {
               edit_entry_text(m, row, work_modem.match_string[i]);
               work_modem.match_errorlevel[i] = edit_errorlevel(
                   m, kNumberColumn, row, work_modem.match_errorlevel[i], GetResource("MSG_MS2"));
               draw_number(m, row, work_modem.match_errorlevel[i]);
               // Runs after the number has been edited, so an errorlevel typed for an entry
               // without a string is dropped again.
               if (!work_modem.match_string[i][0]) work_modem.match_errorlevel[i] = 0;
             });
}

void user_messages_screen() {
  static int row = 1, item = 1;
  static MenuPlace place(row, item);
  entry_list("User-defined messages", 6, "  # String                     Errlevel         Action",
             row, item, message_line, [](menu& m, int row, int i) {
               edit_entry_text(m, row, work_modem.user_message[i]);
               // Action and errorlevel are asked for only when there is a message to act on;
               // clearing the text resets both to 0.
               if (work_modem.user_message[i][0]) {
                 std::uint16_t action = choose_action(work_modem.message_action[i]);
                 work_modem.message_action[i] = action;
                 // Hanging up needs no errorlevel, so the question is left out and the stored
                 // number stays as it was.
                 if (action != MSGACT_HANGUP) {
                   work_modem.message_value[i] = edit_errorlevel(
                       m, kNumberColumn, row, work_modem.message_value[i], GetResource("MSG_MS2"));
                   draw_number(m, row, work_modem.message_value[i]);
                 }
               } else {
                 work_modem.message_value[i] = 0;
                 work_modem.message_action[i] = 0;
               }
             });
}
