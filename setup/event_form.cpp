// One event: description, letter, days, times and modem string; its days.
#include <cctype>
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
#include "setup/setup_state.h"
#include "ventanas/ventana.h"

namespace {

// The numbers serve twice: as the item number that the menu reports and as the screen row of the
// value, so the order must match the keys listed in event_form.
enum FormRow { ROW_DESCRIPTION, ROW_LETTER, ROW_DAYS, ROW_START, ROW_END, ROW_MODEM, ROW_BEHAVIOUR };
constexpr int kValueColumn = 28;
// The last minute of a day, 23 * 60 + 59.
constexpr int kMaxMinute = 1439;

// Description and modem string are cut at the field size, since a full field may hold no closing
// zero. The behaviour row has no value of its own and falls to the empty default.
std::string row_value(const _EventRecord& e, char letter, int row) {
  switch (row) {
    case ROW_DESCRIPTION: return std::string(e.description, strnlen(e.description, sizeof e.description));
    case ROW_LETTER: return std::string(1, letter);
    case ROW_DAYS: return day_letters(e.days);
    case ROW_START: return minutes_text(e.start);
    case ROW_END: return minutes_text(e.end);
    case ROW_MODEM: return std::string(e.modem_init, strnlen(e.modem_init, sizeof e.modem_init));
    default: return "";
  }
}

// Stops before ROW_BEHAVIOUR. Each value column is cleared first, so a shorter new value leaves no
// tail of the old one.
void draw_values(menu& m, const _EventRecord& e, char letter) {
  for (int row = ROW_DESCRIPTION; row < ROW_BEHAVIOUR; ++row) {
    m.clrxy(kValueColumn, row);
    draw_value(m, kValueColumn, row, row_value(e, letter, row).c_str());
  }
}

// A start stays below its end, both within the day.
void edit_time(menu& m, _EventRecord& e, int row) {
  // minutes_text returns a shared buffer, so the time is copied here before it is edited in place.
  char text[8];
  std::snprintf(text, sizeof text, "%s", minutes_text(row == ROW_START ? e.start : e.end));
  m.setmask("01234567890:");
  m.edits(kValueColumn, row, 5, text, 0);
  // Out-of-range parts arrive already clamped: "9:75" gives 9 * 60 + 59 = 599.
  unsigned minute = parse_minutes(text);
  if (row == ROW_START) {
    // Leaves room for an end after the start: 23:59 typed here becomes 23:58.
    if (minute >= kMaxMinute) minute = kMaxMinute - 1;
    e.start = static_cast<std::uint16_t>(minute);
  } else {
    if (minute > kMaxMinute) minute = kMaxMinute;
    e.end = static_cast<std::uint16_t>(minute);
  }
  // It is the end that gives way, whichever time was edited. With a start of 10:00 (600), an end
  // typed as 09:00 becomes 601, shown as 10:01.
  if (e.end <= e.start) e.end = static_cast<std::uint16_t>(std::min(e.start + 1, kMaxMinute));
}

// An existing event's command line goes with it to its new letter.
void edit_letter(menu& m, char& letter, bool existing) {
  char text[2] = {letter, '\0'};
  m.setmask("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
  m.edits(kValueColumn, ROW_LETTER, 1, text, 0);
  char typed = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  // A cleared entry gives a zero byte and fails the range test. A letter whose slot in the table
  // is in use is refused too, and the old letter stays.
  if (typed < 'A' || typed > 'Z' || setup_events[typed - 'A'].letter != 0) return;
  // Command lines are kept by letter, so this one moves at once, while the record itself moves
  // when the form is left.
  if (existing && typed != letter) move_event_command(letter, typed);
  letter = typed;
}

}  // namespace

// Edits a local copy and stores it after Esc, so Esc keeps the changes. Slot and letter are tied
// together: slot 2 is event C.
void event_form(int index) {
  _EventRecord copy{};
  char letter = 0;
  if (index >= 0) {
    copy = setup_events[index];
    letter = static_cast<char>('A' + index);
  } else {
    init_new_event(copy);
    letter = first_free_event();
    // With no slot free there is nowhere to store a new event, so the form does not open.
    if (!letter) return;
  }
  // Compared on leaving to tell whether the event has moved to another slot.
  const char original = letter;
  char title[32];
  if (index >= 0)
    std::snprintf(title, sizeof title, "Editing - Event %c", letter);
  else
    std::snprintf(title, sizeof title, "Creation");
  KeyItems items({"MSG_M40", "MSG_M401", "MSG_M41", "MSG_M42", "MSG_M43", "MSG_M44", "MSG_M45"});
  std::unique_ptr<menu> m =
      make_form(items, {1, ventana::w_getmaxfil() - 8, 78, 7, title, 0, false, true});
  draw_values(*m, copy, letter);
  static int row = 0, item = 0;
  static MenuPlace place(row, item);
  for (;;) {
    // Refreshed on each pass so that event_behaviour_form receives the letter now chosen, not the
    // one from before an edit.
    copy.letter = static_cast<std::uint16_t>(letter);
    int key = m->run(&row, &item, 0);
    if (key == plat::kKeyEscape) break;
    if (key != plat::kKeyEnter) continue;
    // Event A has a fixed letter, days and times. Its description, modem string and behaviour can
    // still be edited.
    const bool base = letter == 'A';
    std::string mask;
    switch (item) {
      case ROW_DESCRIPTION:
        mask = char_range(0x20, 0xFF);
        m->setmask(mask.c_str());
        m->edits(kValueColumn, item, 44, copy.description, 0);
        break;
      case ROW_LETTER:
        if (base) cannot_modify_box(); else edit_letter(*m, letter, index >= 0);
        break;
      case ROW_DAYS:
        if (base) {
          cannot_modify_box();
        } else {
          std::uint16_t days = copy.days;
          days_dialog(days);
          copy.days = days;
        }
        break;
      case ROW_START:
      case ROW_END:
        if (base) cannot_modify_box(); else edit_time(*m, copy, item);
        break;
      case ROW_MODEM:
        mask = char_range(0x20, 0x7F);
        m->setmask(mask.c_str());
        m->edits(kValueColumn, item, 31, copy.modem_init, 0);
        break;
      case ROW_BEHAVIOUR:
        event_behaviour_form(copy);
        break;
    }
    hidec();
    // The whole set is drawn again because one edit can change two rows: a later start may push
    // the end along.
    draw_values(*m, copy, letter);
  }
  copy.letter = static_cast<std::uint16_t>(letter);
  // Frees the slot left behind, or the event would be listed twice. Going from B to D clears slot
  // 1, and the copy then lands in slot 3.
  if (index >= 0 && letter != original) {
    setup_events[index].letter = 0;
    setup_events[index].description[0] = '\0';
  }
  setup_events[letter - 'A'] = copy;
}

// Toggles the caller's bits directly, so Esc leaves with the changes made. Rows 0 to 6 are single
// days in bits 0 to 6; row 7 is the whole week in bit 0x80.
void days_dialog(std::uint16_t& days) {
  KeyItems items({"MSG_MB1", "MSG_MB2", "MSG_MB3", "MSG_MB4", "MSG_MB5", "MSG_MB6", "MSG_MB7",
                  "MSG_MB8"});
  std::unique_ptr<menu> m = make_form(items, {24, 10, 20, 8, "Days", 0, false, true});
  auto draw_boxes = [&] {
    for (int row = 0; row < 8; ++row) {
      std::uint16_t bit = static_cast<std::uint16_t>(row == 7 ? 0x80u : 1u << row);
      draw_value(*m, 13, row, (days & bit) ? "[X]" : "[ ]");
    }
  };
  draw_boxes();
  static int row = 0, item = 0;
  static MenuPlace place(row, item);
  for (;;) {
    int key = m->run(&row, &item, 0);
    if (key == plat::kKeyEscape) return;
    if (key != plat::kKeyEnter && key != ' ') continue;
    if (item < 7)
      days = static_cast<std::uint16_t>(days ^ (1u << item));
    else
      days = static_cast<std::uint16_t>((days & DAY_ALL) ? days & ~DAY_ALL : 0x80u);
    // A single day and the whole-week flag exclude each other, and this test must come before the
    // next. From 0x80, toggling row 0 gives 0x81 and then 0x01. From 0x3F, toggling row 6 gives
    // 0x7F, which the next line turns into the whole-week flag.
    if (days & 0x7F) days = static_cast<std::uint16_t>(days & ~DAY_ALL);
    if (days == 0x7F) days = DAY_ALL;
    draw_boxes();
  }
}
