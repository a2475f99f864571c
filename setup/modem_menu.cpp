// The Modem pull-down: port, speed, modem present, and the modem's screens.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "platform/keymap.h"
#include "setup/forms.h"
#include "setup/menu_place.h"
#include "setup/screens.h"
#include "setup/setup_boxes.h"
#include "setup/setup_state.h"

namespace {

const std::uint32_t kSpeeds[] = {300, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
constexpr int kSpeedCount = sizeof kSpeeds / sizeof kSpeeds[0];
// Each value is both the menu item and the form row its value is drawn on, so the order must
// follow the keys given to KeyItems.
enum { ROW_PORT, ROW_SPEED, ROW_PRESENT, ROW_MESSAGES, ROW_STRINGS, ROW_MANAGER };

// A speed not in the table counts as index 0, which is 300.
int speed_index(std::uint32_t speed) {
  for (int i = 0; i < kSpeedCount; ++i)
    if (kSpeeds[i] == speed) return i;
  return 0;
}

void draw_values(menu& m, int speed) {
  m.clrxy(26, ROW_PORT);
  draw_value(m, 26, ROW_PORT, std::to_string(work_modem.port).c_str());
  // Cleared first, so that 300 drawn over 115200 leaves no old digits behind.
  m.clrxy(23, ROW_SPEED);
  draw_value(m, 23, ROW_SPEED, std::to_string(kSpeeds[speed]).c_str());
  m.clrxy(25, ROW_PRESENT);
  draw_value(m, 25, ROW_PRESENT, yes_no(setup_cfg.modem_present));
}

}  // namespace

// The speed is held as an index into kSpeeds and stored once, after the loop that Escape, Left and
// Right all leave; port and modem present are stored as soon as they change.
int modem_menu() {
  int speed = speed_index(work_modem.max_rate);
  KeyItems items({"MSG_MC1", "MSG_MC3", "MSG_MC4", "MSG_MF1", "MSG_MC5", "MSG_MC6"});
  std::unique_ptr<menu> m = make_form(items, {32, 3, 30, 6, "Modem", 0, true, true});
  draw_values(*m, speed);
  static int row = 0, item = 0;
  static MenuPlace place(row, item);
  int result = PULL_CLOSED;
  for (;;) {
    int key = m->run(&row, &item, 0);
    if (key == plat::kKeyEscape) break;
    if (key == plat::kKeyLeft || key == plat::kKeyRight) {
      result = key == plat::kKeyLeft ? PULL_LEFT : PULL_RIGHT;
      break;
    }
    if (key != plat::kKeyEnter) continue;
    switch (item) {
      case ROW_PORT: {
        char text[8];
        std::snprintf(text, sizeof text, "%u", work_modem.port);
        m->setmask("0123456789");
        m->edits(26, ROW_PORT, 2, text, 0);
        int port = text_number(text);
        // A number of 0 is stored as 1, so this form never sets port 0.
        work_modem.port = static_cast<std::uint16_t>(port > 0 ? port : 1);
        break;
      }
      // Enter steps through the table and wraps: after 115200 (index 8) comes 300 (index 0).
      case ROW_SPEED: speed = (speed + 1) % kSpeedCount; break;
      case ROW_PRESENT: setup_cfg.modem_present = setup_cfg.modem_present ? 0 : 1; break;
      case ROW_MESSAGES: user_messages_screen(); break;
      case ROW_STRINGS: modem_strings_screen(); break;
      case ROW_MANAGER: modem_manager_editor(); break;
    }
    hidec();
    draw_values(*m, speed);
  }
  work_modem.max_rate = kSpeeds[speed];
  return result;
}
