// The ten users: names, passwords and rights.
#include <cstring>
#include <string>

#include "platform/keymap.h"
#include "setup/colours.h"
#include "setup/forms.h"
#include "setup/menu_place.h"
#include "setup/screens.h"
#include "setup/setup_boxes.h"
#include "setup/setup_state.h"
#include "ventanas/ventana.h"

namespace {

constexpr int kNameColumn = 14;
constexpr int kNameWidth = 29;
constexpr int kPasswordWidth = 9;
constexpr std::uint16_t kEmptySlotRights = 0;

// In slot order: the place of a key here is the index into the user arrays, so the list must have
// kUserCount keys.
const std::vector<const char*> kUserKeys = {"MSG_M91", "MSG_M92", "MSG_M93", "MSG_M94", "MSG_M95",
                                            "MSG_M96", "MSG_M97", "MSG_M98", "MSG_M99", "MSG_M9A"};

struct RightRow {
  const char* text_key;
  const char* help_key;
  std::uint16_t bit;
};
// The rows do not follow the bit order: the first holds 0x0002, the second 0x0001. A bit is
// therefore looked up here and not worked out from the row.
const RightRow kRights[] = {
    {"MSG_MU1", "MSG_HU1", 0x0002},
    {"MSG_MU2", "MSG_HU2", 0x0001},
    {"MSG_MU3", "MSG_HU3", 0x0004},
    {"MSG_MU4", "MSG_HU4", 0x0008},
};
constexpr int kBoxColumn = 27;

// Stops after kUserNameSize - 1 characters, even when the stored name has no NUL.
std::string name_of(int slot) {
  return std::string(setup_cfg.user_name[slot],
                     strnlen(setup_cfg.user_name[slot], kUserNameSize - 1));
}

}  // namespace

// The field starts empty, so the old password is not put on the screen; it stays in force when the
// edit is not accepted.
void user_password_box(char* password) {
  ventana w(62, 5, "Password", nullptr, setup_colours.password);
  w.w_putsxy(1, 1, "Password: ");
  w.w_gotoxy(0, 3);
  w.w_putsc("Enter password or press ESC if there are no changes");
  w.w_showw(10, 17);
  std::string mask = char_range(32, 127);
  w.setmask(mask.c_str());
  char typed[kPasswordWidth + 1] = {};
  // All 10 bytes are copied, not just the typed ones, so that nothing of a longer old password
  // remains. The target must hold that many.
  if (w.edits(11, 1, kPasswordWidth, typed, 1)) std::memcpy(password, typed, sizeof typed);
  hidec();
}

// Changes the caller's variable at every toggle; Escape leaves the screen but does not undo
// anything.
void user_rights_screen(std::uint16_t& rights) {
  std::vector<const char*> text_keys, help_keys;
  for (const RightRow& r : kRights) {
    text_keys.push_back(r.text_key);
    help_keys.push_back(r.help_key);
  }
  KeyItems items(text_keys, help_keys);
  std::unique_ptr<menu> m = make_form(items, {20, 17, 36, 4, "Options", 20, true, true});
  auto draw_boxes = [&] {
    for (int row = 0; row < 4; ++row)
      draw_value(*m, kBoxColumn, row, (rights & kRights[row].bit) ? "[X]" : "[ ]");
  };
  draw_boxes();
  static int row = 0, item = 0;
  static MenuPlace place(row, item);
  for (;;) {
    int key = m->run(&row, &item, 0);
    if (key == plat::kKeyEscape) return;
    if (key != plat::kKeyEnter && key != ' ') continue;
    // Flips this one bit and keeps the others: 0x0005 with 0x0004 becomes 0x0001, and a second
    // press brings 0x0005 back.
    rights = static_cast<std::uint16_t>(rights ^ kRights[item].bit);
    draw_boxes();
  }
}

void users_screen() {
  KeyItems items(kUserKeys);
  std::unique_ptr<menu> m = make_form(items, {19, 4, 45, kUserCount, "Users", 30, false, true});
  for (int slot = 0; slot < kUserCount; ++slot)
    draw_value(*m, kNameColumn, slot, name_of(slot).c_str());
  static int row = 0, item = 0;
  static MenuPlace place(row, item);
  run_form(*m, row, item, [&] {
    std::string mask = char_range(32, 255);
    m->setmask(mask.c_str());
    m->edits(kNameColumn, item, kNameWidth, setup_cfg.user_name[item], 0);
    redraw_row(*m, item, items.text(item), kNameColumn, name_of(item).c_str());
    if (setup_cfg.user_name[item][0]) {
      user_password_box(setup_cfg.user_password[item]);
      std::uint16_t rights = setup_cfg.user_rights[item];
      user_rights_screen(rights);
      setup_cfg.user_rights[item] = rights;
    } else {
      // An empty name frees the slot. Password and rights are cleared with it, so that the next
      // user entered here does not inherit them.
      std::memset(setup_cfg.user_password[item], 0, kUserPasswordSize);
      setup_cfg.user_rights[item] = kEmptySlotRights;
    }
  });
}
