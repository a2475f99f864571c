// The menu bar on the top row and its pull-downs.
#include "platform/keymap.h"
#include "platform/process.h"
#include "setup/events_editor.h"
#include "setup/forms.h"
#include "setup/menu_place.h"
#include "setup/screens.h"
#include "setup/setup_boxes.h"
#include "setup/setup_program.h"
#include "setup/setup_state.h"

namespace {

using BarHandler = int (*)();
using ItemHandler = void (*)();

// The handler's result tells run_menu_bar whether to stay on this item or step to a neighbour.
struct BarItem {
  const char* text_key;
  const char* help_key;
  BarHandler open;
};

// The order is that of the bar on screen, since the chosen item number indexes this table.
const BarItem kBar[] = {
    {"MSG_TOP0", "MSG_TOPHLP0", paths_screen},
    {"MSG_TOP1", "MSG_TOPHLP1", general_menu},
    {"MSG_TOP2", "MSG_TOPHLP2", mailer_menu},
    {"MSG_TOP5", "MSG_TOPHLP5", modem_menu},
    {"MSG_TOP6", "MSG_TOPHLP6", exit_menu},
};

struct PullItem {
  const char* text_key;
  const char* help_key;
  ItemHandler open;
};

// One pull-down: where it stands, what its rows open and the place where it was left.
struct PullDown {
  FormShape shape;
  const PullItem* items;
  int count;
  int row, item;  // kept from one opening to the next
};

void save_and_exit_item() { save_and_exit(); }

// The temporary string lives until setup_shell returns, so the pointer stays valid throughout the
// call.
void shell_item() { setup_shell(plat::command_processor().c_str()); }

const PullItem kGeneral[] = {
    {"MSG_M61", "MSG_H61", addresses_screen},
    {"MSG_M62", "MSG_H62", system_info_screen},
    {"MSG_M63", "MSG_H63", users_screen},
    {"MSG_M64", "MSG_H64", task_number_screen},
};

const PullItem kMailer[] = {
    {"MSG_M11", "MSG_H11", mailer_options_screen},
    {"MSG_M1A", "MSG_H1A", message_flags_screen},
    {"MSG_M12", "MSG_H12", events_list_screen},
    {"MSG_M13", "MSG_H13", route_file_editor},
    {"MSG_M14", "MSG_H14", nodelist_ctl_editor},
    {"MSG_M15", "MSG_H15", node_passwords_editor},
    {"MSG_M16", "MSG_H16", errorlevels_screen},
    {"MSG_M17", "MSG_H17", request_settings_menu},
    {"MSG_M19", "MSG_H19", display_menu},
    {"MSG_M20", "MSG_H20", lock_password_screen},
};

const PullItem kExit[] = {
    {"MSG_M31", "MSG_H31", save_and_exit_item},
    {"MSG_M32", "MSG_H32", shell_item},
    {"MSG_M33", "MSG_H33", information_box},
};

// The height in the shape and the count after the table both equal the table's length. Adding a
// row means raising both, and a count that is too large would read past the table.
PullDown general_pull = {{24, 3, 28, 4, "General", 19, true, true}, kGeneral, 4, 0, 0};
PullDown mailer_pull = {{42, 3, 22, 10, "Mailer", 14, true, true}, kMailer, 10, 0, 0};
PullDown exit_pull = {{43, 3, 35, 3, "Exit", 28, true, true}, kExit, 3, 0, 0};

// Runs one pull-down and reports how it was left. After an ordinary item's screen closes, the loop
// goes on and the pull-down stays open at the same row. Left and Right end it with a result that
// sends the bar to the neighbouring item.
int run_pull_down(PullDown& p) {
  std::vector<const char*> text_keys, help_keys;
  for (int i = 0; i < p.count; ++i) {
    text_keys.push_back(p.items[i].text_key);
    help_keys.push_back(p.items[i].help_key);
  }
  KeyItems items(text_keys, help_keys);
  std::unique_ptr<menu> m = make_form(items, p.shape);
  for (;;) {
    int key = m->run(&p.row, &p.item, 0);
    if (key == plat::kKeyEnter) {
      // An entry without a handler does nothing.
      if (ItemHandler open = p.items[p.item].open) open();
      // Save and exit came back: the operator answered Esc to its question.
      if (&p == &exit_pull && p.item == 0) return PULL_CLOSED;
    } else if (key == plat::kKeyEscape) {
      return PULL_CLOSED;
    } else if (key == plat::kKeyLeft) {
      return PULL_LEFT;
    } else if (key == plat::kKeyRight) {
      return PULL_RIGHT;
    }
  }
}

}  // namespace

int general_menu() { return run_pull_down(general_pull); }
int mailer_menu() { return run_pull_down(mailer_pull); }
int exit_menu() { return run_pull_down(exit_pull); }

// The loop has no exit of its own: the program ends inside save_and_exit, and if that call
// returns, the bar carries on.
void run_menu_bar() {
  std::vector<const char*> text_keys, help_keys;
  for (const BarItem& b : kBar) {
    text_keys.push_back(b.text_key);
    help_keys.push_back(b.help_key);
  }
  KeyItems items(text_keys, help_keys);
  menu bar(items.items(), 0, 0, 80, 1, nullptr, 0, 0x07, 0x70, kMenuBar, 1, 0, 3, 0x07);
  // Lets other screens reach the bar. The pointer to this local holds because the function does
  // not return.
  top_menu = &bar;
  static int row = 0, item = 0;
  static MenuPlace place(row, item);
  for (;;) {
    int key = bar.run(&row, &item, 0);
    if (key == 0) continue;
    if (key == plat::kKeyEscape) {
      save_and_exit();
      continue;
    }
    // A key other than 0 or Esc opens the current item. PULL_CLOSED then simply leaves the bar
    // waiting on it.
    int result = kBar[item].open();
    if (result == PULL_LEFT || result == PULL_RIGHT) {
      // Step the bar to the neighbour and let the next run open it at once.
      bar.sendmessage(0, result == PULL_LEFT ? plat::kKeyLeft : plat::kKeyRight, 0);
      // This extra run takes in the arrow and updates item. Right from General moves item from 1
      // to 2, and the Enter sent next makes the following pass open Mailer.
      bar.run(&row, &item, 1);
      bar.sendmessage(0, plat::kKeyEnter, 0);
    }
  }
}
