// The list of the events of the current line.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/keymap.h"
#include "setup/colours.h"
#include "setup/events_editor.h"
#include "setup/forms.h"
#include "setup/menu_place.h"
#include "setup/setup_boxes.h"
#include "setup/setup_line_files.h"
#include "setup/setup_state.h"
#include "support/lang.h"
#include "ventanas/ventana.h"

namespace {

// Event A covers the whole week and is always active.
void force_event_a(bool active) {
  _EventRecord& a = setup_events[0];
  a.letter = 'A';
  a.days = DAY_ALL;
  a.start = 0;
  a.end = 1439;
  // Called with false, the function restores only the letter, days and times and leaves the state
  // as it stands.
  if (active) a.state = EVSTATE_ACTIVE;
}

char state_char(std::uint16_t state) {
  switch (state) {
    case EVSTATE_ACTIVE: return ' ';
    case EVSTATE_INACTIVE: return 'I';
    case EVSTATE_DELETED: return 'D';
    default: return '?';
  }
}

// The two times become strings of their own because minutes_text reuses one buffer; passing both
// results straight to snprintf would print the same time twice.
std::string event_line(int slot) {
  const _EventRecord& e = setup_events[slot];
  // The extra byte stays zero and ends a description that fills its whole field.
  char description[sizeof e.description + 1] = {};
  std::memcpy(description, e.description, sizeof e.description);
  std::string start = minutes_text(e.start);
  std::string end = minutes_text(e.end);
  char line[160];
  std::snprintf(line, sizeof line, "%c  %c  %s  %s  %s    %-44.44s", state_char(e.state),
                static_cast<char>(e.letter), day_letters(e.days), start.c_str(), end.c_str(),
                description);
  return line;
}

std::unique_ptr<ventana> key_help_line() {
  auto w = std::make_unique<ventana>(ventana::w_getmaxcol(), 1, nullptr, nullptr,
                                     setup_colours.form);
  w->w_setborder(3);
  w->w_setshadow(0);
  w->w_putsc(GetResource("MSG_MS1"));
  w->w_showw(0, ventana::w_getmaxfil() - 1);
  return w;
}

}  // namespace

// The outer loop rebuilds the list after each visit to event_form, because events may have been
// added or moved. The inner loop handles keys on one built menu until Esc, Enter or Insert.
void events_list_screen() {
  // Gives slot 0 its letter before the list is built, so there is at least one line to choose
  // from.
  force_event_a(false);
  static int row = 0, item = 0;
  static MenuPlace place(row, item);
  for (bool open = true; open;) {
    std::vector<std::string> lines;
    std::vector<int> slot_of;
    for (int slot = 0; slot < kEventCount; ++slot) {
      if (!setup_events[slot].letter) continue;
      lines.push_back(event_line(slot));
      slot_of.push_back(slot);
    }
    // The kept place is dropped when the list has become shorter than it, or when it was left
    // scrolled, where screen row and item number differ.
    if (row != item || item >= static_cast<int>(lines.size())) row = item = 0;
    KeyItems items(KeyItems::Texts{lines});
    auto m = std::make_unique<menu>(items.items(), 1, 1, ventana::w_getmaxcol() - 2,
                                    ventana::w_getmaxfil() - 3, "Events", 0, setup_colours.form,
                                    setup_colours.selection, kMenuVertical, 0, 0, 5, 0x07);
    auto help = key_help_line();
    for (;;) {
      int key = m->run(&row, &item, 0);
      int slot = slot_of[static_cast<std::size_t>(item)];
      if (key == plat::kKeyEnter || key == plat::kKeyInsert) {
        m.reset();
        help.reset();
        event_form(key == plat::kKeyEnter ? slot : -1);
        break;
      }
      if (key == plat::kKeyEscape) {
        open = false;
        break;
      }
      _EventRecord& e = setup_events[slot];
      if (key == plat::kKeyF1) {
        if (slot == 0)
          cannot_modify_box();
        else
          e.state = e.state == EVSTATE_INACTIVE ? EVSTATE_ACTIVE : EVSTATE_INACTIVE;
      } else if (key == plat::kKeyDelete && slot != 0) {
        // Delete only marks the event, and a second press makes it active again. The slot is
        // emptied after the list is left.
        e.state = e.state == EVSTATE_DELETED ? EVSTATE_ACTIVE : EVSTATE_DELETED;
      }
      // Puts event A back in order before the chosen line is built again.
      force_event_a(true);
      items.set_text(item, event_line(slot));
      m->clrxy(0, row);
    }
  }
  // Carries out the marked deletions, starting after event A. The command line goes with the
  // event, so a later event given the same letter does not inherit it. A zero letter frees the
  // slot.
  for (int slot = 1; slot < kEventCount; ++slot) {
    _EventRecord& e = setup_events[slot];
    if (e.state == EVSTATE_DELETED && e.letter != 'A') {
      clear_event_command(static_cast<char>('A' + slot));
      e.letter = 0;
      e.description[0] = '\0';
    }
  }
  force_event_a(false);
}
