// The login of a configured user before anything can be changed.
#include <cstring>

#include "setup/colours.h"
#include "setup/setup_boxes.h"
#include "setup/setup_program.h"
#include "setup/setup_state.h"
#include "ventanas/menu.h"

namespace {

constexpr int kPasswordLength = 9;

// The password typed for a user equals the stored one, case included.
bool password_accepted(const char* stored) {
  ventana w(62, 3, "Password", nullptr, setup_colours.password);
  w.w_putsxy(1, 1, "Password: ");
  w.w_showw(10, 16);
  std::string mask = char_range(32, 127);
  w.setmask(mask.c_str());
  char typed[kPasswordLength + 1] = {};
  // Esc leaves the entry empty: a wrong password.
  if (!w.edits(11, 1, kPasswordLength, typed, 1)) typed[0] = '\0';
  hidec();
  return std::strncmp(typed, stored, kUserPasswordSize) == 0;
}

}  // namespace

std::uint16_t setup_login() {
  _menuitems items{};
  int slot_of_row[kUserCount] = {};
  // A damaged record need not end its names.
  char names[kUserCount][kUserNameSize + 1] = {};
  int named = 0, with_password = 0;
  for (int i = 0; i < kUserCount; ++i) {
    if (!setup_cfg.user_name[i][0]) continue;
    std::memcpy(names[named], setup_cfg.user_name[i], kUserNameSize);
    items.opc[named] = names[named];
    slot_of_row[named++] = i;
    if (setup_cfg.user_password[i][0]) ++with_password;
  }
  if (named < 2 && with_password == 0) return RIGHT_ALL;
  items.first = 0;
  items.last = static_cast<std::int16_t>(named - 1);

  menu list(&items, 24, 10, 30, named, "Users", 0, setup_colours.form, setup_colours.selection,
            kMenuVertical, 1, 1, 5, 7);
  list.sethcolor(setup_colours.help);
  list.setvnscolor(setup_colours.left_menu);
  int row = 0, item = 0;
  for (;;) {
    int key = list.run(&row, &item, 0);
    if (key == 27) setup_quit(SETUP_EXIT_LOGIN_ESC);
    if (key != 13) continue;
    int slot = slot_of_row[item];
    if (setup_cfg.user_password[slot][0] && !password_accepted(setup_cfg.user_password[slot]))
      setup_quit(SETUP_EXIT_PASSWORD);
    return item == 0 ? static_cast<std::uint16_t>(RIGHT_ALL) : setup_cfg.user_rights[slot];
  }
}
