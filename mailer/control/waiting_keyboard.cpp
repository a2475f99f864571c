/*
 * Serves the operator's keys while the mailer waits for calls. idle_keyboard empties the key
 * queue, asking for the lock password first if one is set, and hands each key to act_on_key, which
 * tries the hot-key table, then the function-key programs, and otherwise beeps. A function key's
 * command line goes through run_user_key, which may end the whole program. Keys handled here count
 * as activity for the screen saver. The two functions at the end are separate polls that take
 * their key from the same platform queue.
 */
#include "mailer/control/waiting_keyboard.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mailer/core/beeps.h"
#include "mailer/control/call_step.h"
#include "mailer/core/config.h"
#include "mailer/core/exception.h"
#include "mailer/control/execcmd.h"
#include "mailer/core/idle.h"
#include "mailer/core/log.h"
#include "mailer/control/main_cycle.h"
#include "mailer/control/main_screen.h"
#include "mailer/control/operator_actions.h"
#include "mailer/control/operator_menu.h"
#include "mailer/control/screen_saver.h"
#include "mailer/control/startup.h"
#include "mailer/line/com.h"
#include "mailer/outbound/nodial.h"
#include "platform/keyboard.h"
#include "platform/keymap.h"
#include "support/lang.h"
#include "ventanas/ventana.h"

namespace {

constexpr int kKeyTimeoutS = 30;
constexpr int kLockFieldLength = kKeylockSize - 1;
constexpr int kProgramLongest = 127;

enum HotKeyFlag {
  MINUTE_FIRST = 1,  // the once-a-minute work becomes due before the action
  LEAVE_AFTER = 2,   // the handler returns at once; further keys wait
};

struct HotKey {
  // Scan code in the high byte and character in the low one. Alt keys have no character, so Alt-A
  // is 0x1E00, while Space is matched by its character alone.
  std::uint16_t key;
  void (*action)();
  int flags;
};

void call_now() { set_last_call_time(0); }
void answer_now_key() { manual_answer = true; }

const HotKey kHotKeys[] = {
    {0x0020, call_now, 0},                        // Space
    {0x1000, log_port_status, 0},                 // Alt-Q
    {0x1100, select_main_aka, 0},                 // Alt-W
    {0x1200, run_editor, MINUTE_FIRST},           // Alt-E
    {0x1300, request_rescan, 0},                  // Alt-R
    {0x1400, send_files, 0},                      // Alt-T
    {0x1500, reinit_modem, 0},                    // Alt-Y
    {0x1700, show_inbound_history, 0},            // Alt-I
    {0x1800, show_outbound_history, 0},           // Alt-O
    {0x1900, show_node_password, 0},              // Alt-P
    {0x1E00, answer_now_key, 0},                  // Alt-A
    {0x2100, forced_poll, 0},                     // Alt-F
    {0x2200, request_files, 0},                   // Alt-G
    {0x2400, menu_terminal, 0},                   // Alt-J
    {0x2500, show_hot_keys, 0},                   // Alt-K
    {0x2C00, run_shell, 0},                       // Alt-Z
    {0x2D00, user_exit, 0},                       // Alt-X
    {0x2E00, run_setup, MINUTE_FIRST},            // Alt-C
    {0x2F00, undialable_screen, LEAVE_AFTER},     // Alt-V
    {0x3000, open_job_editor, 0},                 // Alt-B
    {0x3100, run_nodelist_compiler, 0},           // Alt-N
    {0x3200, menu_bar, 0},                        // Alt-M
};

// One pair: 320 Hz, 40 ms; heard whatever the sound settings say.
void beep() {
  static const unsigned char kTune[] = {32, 40, 0};
  play_tune(kTune);
}

// The function-key slot of a scan code; -1 for any other key.
int fkey_slot(int scan) {
  // Slots run in rows of twelve: F1 to F12 take 0 to 11 and the shifted keys 12 to 23. F11 and F12
  // have scan codes apart from the first ten, hence the switch; 0x54, Shift-F1, gives 12.
  if (scan >= 0x3B && scan <= 0x44) return scan - 0x3B;
  if (scan >= 0x54 && scan <= 0x5D) return scan - 0x54 + 12;
  switch (scan) {
    case 0x85: return 10;
    case 0x86: return 11;
    case 0x87: return 22;
    case 0x88: return 23;
  }
  return -1;
}

// Takes the array itself so that N is the field's size; a field filled to its last byte has no
// terminator, and strnlen stops there.
template <std::size_t N>
std::string field_text(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

// Asks for the lock password; true when it was typed, which unlocks.
bool unlock_keyboard() {
  int old_timeout = ventana::w_settimeout(kKeyTimeoutS);
  const char* prompt = GetResource("KEYBOARDPWD");
  const int len = static_cast<int>(std::strlen(prompt));
  char typed[kKeylockSize] = {};
  {
    ventana box(len + 33, 1, GetResource("KEYBORADLOCK"), nullptr, colour_table[CLR_MENU], 1);
    box.w_putsxy(1, 0, prompt);
    box.w_showw(20, 12);
    // However the field ends: a password typed in full counts even when the
    // operator left it to the time-out.
    box.edits(len + 2, 0, kLockFieldLength, typed, 1, typed);
  }
  // Restored before the comparison, so both results leave the former time-out in force.
  ventana::w_settimeout(old_timeout);
  if (std::strcmp(typed, keylock_password_copy) != 0) return false;
  // The empty copy is the unlocked state: idle_keyboard asks for the password only while this
  // holds text.
  keylock_password_copy[0] = 0;
  return true;
}

// Acts on one key; false when the handler must return at once.
bool act_on_key(std::uint16_t key) {
  for (const HotKey& h : kHotKeys) {
    if (h.key != key) continue;
    if (h.flags & MINUTE_FIRST) minute_tick(true);
    h.action();
    return !(h.flags & LEAVE_AFTER);
  }
  // A zero low byte means a key without a character, which may be a function key. One with no
  // program set makes fkey_macro return 0 and beeps like an unknown key.
  if ((key & 0xFF) == 0) {
    if (!fkey_macro(key)) beep();
  } else {
    beep();
  }
  return true;
}

}  // namespace

void idle_keyboard() {
  idle_turn_end();
  // Returns before saver_activity when no key waits; otherwise mere polling would count as
  // activity and the screen would never blank.
  if (restart_request || !plat::key_waiting()) return;
  if (background_window) background_window->w_hidec();
  saver_activity();
  // After a wrong password nothing is acted on, and the next key brings the question up again.
  if (keylock_password_copy[0] && !unlock_keyboard()) return;
  // The restart request is tested on every turn, since an action may set it; remaining keys are
  // then left unread.
  while (plat::key_waiting() && !restart_request) {
    if (screen_ready) saver_activity();
    std::uint16_t key = background_window ? background_window->w_readkey(0) : plat::key_read();
    if (screen_ready) update_info_panel();
    // This return also skips the cursor and saver calls after the loop.
    if (!act_on_key(key)) return;
    if (screen_ready) update_info_panel();
  }
  if (screen_ready) {
    if (background_window) background_window->w_showc();
    saver_activity();
  }
}

// Returns 1 only if a program was started: 0x3B00 is scan code 0x3B, slot 0, and an empty program
// there gives 0.
int fkey_macro(std::uint16_t key) {
  int slot = fkey_slot(key >> 8);
  if (slot < 0) return 0;
  const _FKeyProgram& f = cfg.fkey[slot];
  std::string program = field_text(f.program);
  if (program.empty()) return 0;
  run_user_key(program.c_str(), field_text(f.title).c_str(), f.run_flags);
  update_info_panel();
  return 1;
}

int run_user_key(const char* program, const char* title, int run_flags) {
  char text[160];
  std::snprintf(text, sizeof text, GetResource("USERKEY"), title);
  log_line(text, '+');
  char pieces[kProgramLongest + 1];
  // strtok_r writes into its text, so it works on a copy, which keeps at most 127 characters.
  std::snprintf(pieces, sizeof pieces, "%s", program);
  char* save = nullptr;
  for (char* piece = strtok_r(pieces, ";", &save); piece; piece = strtok_r(nullptr, ";", &save)) {
    // "?" with a number ends the mailer with that errorlevel. "edit;scan;?40" runs two programs
    // and quits with 40; pieces after it are not reached, as quit does not return.
    if (piece[0] == '?') {
      remove_exception_handler();
      quit(std::atoi(piece + 1));
    }
    run_program(piece, 0, 0, run_flags);
  }
  log_line(GetResource("WAITING"), ' ');
  return 0;
}

// Polls without waiting. The key is taken from the queue even if it is not Esc, so other keys
// pressed meanwhile are lost.
int esc_pressed() {
  if (!plat::key_waiting()) return 0;
  return plat::key_read() == plat::kKeyEscape ? 1 : 0;
}

// Uses up the waiting key in the same way, whichever it is.
int enter_or_esc_pressed() {
  if (!plat::key_waiting()) return 0;
  const std::uint16_t key = plat::key_read();
  return key == plat::kKeyEscape || key == plat::kKeyEnter ? 1 : 0;
}
