// Terminal mode's menu bar and its two pull-downs.
#include "mailer/core/config.h"
#include "mailer/line/term_console.h"
#include "mailer/line/term_phone.h"
#include "mailer/line/terminal.h"
#include "mailer/line/terminal_state.h"
#include "mailer/core/up_calls.h"
#include "platform/keymap.h"
#include "support/lang.h"
#include "ventanas/menu.h"

namespace {

// What a pull-down gives the bar.
enum {
  PULL_LEFT = 0,    // open the pull-down on the left
  PULL_RIGHT = 1,   // open the one on the right
  PULL_STAY = 3,    // the pull-down stays open
  PULL_DONE = 4,    // back to the terminal
  PULL_LEAVE = 5,   // leave the terminal (the caller hangs up)
  PULL_ESCAPE = 6,  // back to the bar
};

constexpr int kPullWidth = 31;
constexpr int kPullRows = 5;

// Gives -1 for keys the pull-down handles itself, Enter included. PULL_LEFT is 0, so callers must
// test for r >= 0 and not for nonzero.
int pull_key(int key) {
  if (key == plat::kKeyEscape) return PULL_ESCAPE;
  if (key == plat::kKeyLeft) return PULL_LEFT;
  if (key == plat::kKeyRight) return PULL_RIGHT;
  return -1;
}

}  // namespace

// Runs the chosen action while the pull-down is still open and reports PULL_DONE whatever the
// action returned. Only the fourth item gives PULL_LEAVE, which the bar hands on to its caller as
// 5.
int terminal_menu_transfer() {
  _menuitems items{};
  items.opc[0] = GetResource("T_M21");
  items.opc[1] = GetResource("T_M22");
  items.opc[2] = GetResource("T_M23");
  items.opc[3] = GetResource("T_M24");
  items.opc[4] = GetResource("T_M25");
  items.first = 0;
  items.last = 4;
  menu m(&items, 2, 2, kPullWidth, kPullRows, nullptr, 0, colour_table[CLR_MENU],
         colour_table[CLR_MENU_SELECTED], kMenuVertical, 0, 1, 5, 7);
  // Kept outside the loop, so the selection survives a key that is ignored.
  int row = 0, item = 0;
  for (;;) {
    int key = m.run(&row, &item, 0);
    if (int r = pull_key(key); r >= 0) return r;
    if (key != plat::kKeyEnter) continue;
    switch (item) {
      case 0: terminal_upload(); return PULL_DONE;
      case 1: terminal_download(); return PULL_DONE;
      case 2: up_calls.run_shell(); return PULL_DONE;
      case 3: return PULL_LEAVE;
      case 4: up_user_exit();
      default: break;
    }
  }
}

int terminal_menu_options() {
  _menuitems items{};
  items.first = 0;
  items.last = 4;
  items.help[0] = GetResource("T_H31");
  items.help[1] = GetResource("T_H32");
  items.help[2] = GetResource("T_H33");
  items.help[4] = GetResource("T_H35");
  int row = 0, item = 0;
  // Each pass builds the menu anew, because two labels depend on term.split and term.capture. An
  // action that keeps the pull-down open thus comes back with labels that fit the new state, and
  // row and item keep the selection.
  for (;;) {
    items.opc[0] = GetResource("T_M31");
    items.opc[1] = GetResource(term.split ? "T_M32b" : "T_M32a");
    items.opc[2] = GetResource("T_M33");
    items.opc[3] = GetResource(term.capture ? "T_M34b" : "T_M34a");
    items.opc[4] = GetResource("T_M35");
    menu m(&items, 48, 2, kPullWidth, kPullRows, nullptr, 0, colour_table[CLR_MENU],
           colour_table[CLR_MENU_SELECTED], kMenuVertical, 1, 1, 5, 7);
    int key;
    do {
      key = m.run(&row, &item, 0);
      if (int r = pull_key(key); r >= 0) return r;
    } while (key != plat::kKeyEnter);
    // An item without a case leaves this value, so the pull-down is simply built again.
    int r = PULL_STAY;
    switch (item) {
      // The results of these three calls are used directly as PULL_ values, so their plain numbers
      // must match the enum: terminal_split_toggle gives 4 (PULL_DONE), terminal_hangup gives 3
      // (PULL_STAY).
      case 0: r = phonedir(); break;
      case 1: r = terminal_split_toggle(); break;
      case 2: r = terminal_hangup(); break;
      // Capture and calling a node give nothing of their own: back to the terminal.
      case 3: capture_toggle(); r = PULL_DONE; break;
      case 4: terminal_call_node(); r = PULL_DONE; break;
      default: break;
    }
    if (r != PULL_STAY) return r;
  }
}

int terminal_menu_bar() {
  _menuitems items{};
  items.opc[0] = GetResource("T_M11");
  items.opc[1] = GetResource("T_M12");
  items.help[0] = GetResource("T_H11");
  items.help[1] = GetResource("T_H12");
  items.first = 0;
  items.last = 1;
  // Also the answer when Escape is pressed on the bar itself: back to the terminal.
  int result = PULL_DONE;
  {
    // The bar lives in a block of its own, so it is destroyed before the cursor is placed below.
    menu bar(&items, 0, 0, ventana::w_getmaxcol(), 1, nullptr, 0, colour_table[CLR_MENU],
             colour_table[CLR_MENU_SELECTED], kMenuBar, 1, 0, 3, 7);
    int row = 0, item = 0;
    // While set, the bar reads no key and the next pull-down opens at once. Moving right from the
    // transfer menu turns item 0 into 1 and shows the options without another Enter.
    bool open = false;
    for (;;) {
      if (!open) {
        int key = bar.run(&row, &item, 0);
        if (key == plat::kKeyEscape) break;
        if (key != plat::kKeyEnter) continue;
      }
      int r = item == 0 ? terminal_menu_transfer() : terminal_menu_options();
      if (r == PULL_LEAVE || r == PULL_DONE) {
        result = r;
        break;
      }
      // PULL_ESCAPE clears the flag, so the bar waits for a key again with the same item selected.
      open = r == PULL_LEFT || r == PULL_RIGHT;
      // Two pull-downs: left and right both reach the other one.
      if (open) item = 1 - item;
    }
  }
  con::place_cursor();
  return result;
}
