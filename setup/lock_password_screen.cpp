// The password that unlocks the mailer's keyboard.
#include <cstring>
#include <string>

#include "setup/colours.h"
#include "setup/screens.h"
#include "setup/setup_boxes.h"
#include "setup/setup_state.h"
#include "ventanas/ventana.h"

void lock_password_screen() {
  const int label = static_cast<int>(std::strlen("Password:"));
  // The label has 9 characters, so the window is 30 wide and the entry starts at column 11.
  ventana w(label + 21, 1, nullptr, nullptr, setup_colours.form);
  w.w_putsxy(1, 0, "Password:");
  w.w_showw(40, 13);
  std::string mask = char_range(32, 255);
  w.setmask(mask.c_str());
  // Edits the configuration field in place, leaving its last byte for the closing zero.
  w.edits(label + 2, 0, sizeof setup_cfg.keylock_password - 1, setup_cfg.keylock_password, 1);
  hidec();
}
