/*
 * Carries out what the operator picks on the waiting screen. Outside programs run to their end
 * while the mailer waits. Most then set restart_request, which makes the wait loop return to the
 * outer part, where the task list is emptied and the netmail folder scanned again. The interactive
 * screens each hold a KeyTimeout while they are open, and forced_poll works on the shared task
 * list and the time of the last call.
 */
#include "mailer/control/operator_actions.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "mailer/control/call_step.h"
#include "mailer/core/config.h"
#include "mailer/control/execcmd.h"
#include "mailer/core/history.h"
#include "mailer/core/log.h"
#include "mailer/control/main_cycle.h"
#include "mailer/core/message_box.h"
#include "mailer/control/operator_menu.h"
#include "mailer/control/startup.h"
#include "mailer/control/title_line.h"
#include "mailer/line/emsi_exchange.h"
#include "mailer/line/terminal.h"
#include "mailer/line/modem.h"
#include "mailer/core/address.h"
#include "mailer/outbound/getphone.h"
#include "mailer/outbound/job_editor.h"
#include "mailer/outbound/node_record.h"
#include "mailer/outbound/task_list.h"
#include "mailer/outbound/transmission.h"
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/process.h"
#include "support/lang.h"
#include "ventanas/ventana.h"

namespace {

constexpr int kKeyTimeoutS = 30;
constexpr int kAddressField = 25;
constexpr int kPasswordBoxS = 5;
constexpr std::time_t kFirstCallS = 5;  // the poll is called this long after queueing

// The class-wide key time-out at 30 seconds for the life of a screen.
class KeyTimeout {
 public:
  // w_settimeout hands back the former value, which the destructor restores on each way out, early
  // returns included. Guards may nest: one opened from the menu restores the menu's time-out.
  KeyTimeout() : old_(ventana::w_settimeout(kKeyTimeoutS)) {}
  ~KeyTimeout() { ventana::w_settimeout(old_); }
  KeyTimeout(const KeyTimeout&) = delete;
  KeyTimeout& operator=(const KeyTimeout&) = delete;

 private:
  int old_;
};

// Runs an outside program in the foreground and waits for it.
void run_waited(const char* command) { run_program(command, 0, 0, 0); }

void waiting() { log_line(GetResource("WAITING"), ' '); }

}  // namespace

void run_nodelist_compiler() {
  run_waited("QZNC.EXE /C");
  restart_request = true;
  waiting();
}

void run_editor() {
  run_waited("QZED.EXE");
  restart_request = true;
  waiting();
}

void run_setup() {
  run_waited("QZSETUP.EXE");
  title_line();
  restart_request = true;
  waiting();
}

// No restart is requested here, so the task list and the wait loop go on as they were.
void run_shell() {
  run_waited(plat::command_processor().c_str());
  waiting();
}

void user_exit() {
  log_line(GetResource("USERBREAK"), '-');
  quit(0);
}

// The main cycle also calls this after its hourly reopening of the port. A modem that still fails
// is fatal only at the main cycle's own init_modem.
void reinit_modem() {
  log_line(GetResource("INITMODEM"), ' ');
  if (init_modem()) waiting();
  else log_line(GetResource("NOMODEM"), '?');
}

void request_rescan() {
  restart_request = true;
  log_line(GetResource("RESCAN"), '-');
  plat::key_flush();
}

void menu_terminal() {
  KeyTimeout t;
  terminal_mode(0);
}

void request_files() {
  KeyTimeout t;
  request_files_screen();
}

void send_files() {
  KeyTimeout t;
  new_transmission();
}

void show_outbound_history() {
  KeyTimeout t;
  history_viewer(false);
}

void show_inbound_history() {
  KeyTimeout t;
  history_viewer(true);
}

void open_job_editor() {
  KeyTimeout t;
  job_editor();
}

void select_main_aka() {
  // The inner block ends the time-out guard before the rescan is asked for. The dialog gives 1
  // only when an address was chosen.
  int chosen;
  {
    KeyTimeout t;
    chosen = select_main_aka_dialog();
  }
  if (chosen == 1) request_rescan();
}

void show_node_password() {
  KeyTimeout t;
  char typed[kAddressField + 1] = {};
  ask_string(GetResource("CHECKPASSWD1"), typed, kAddressField, GetResource("CHECKPASSWD2"));
  const char* password = session_password(typed);
  // A null result closes the screen without a word; an empty password shows the CHECKPASSWD3 text
  // in its place.
  if (!password) return;
  message_box_timed(password[0] ? password : GetResource("CHECKPASSWD3"), kPasswordBoxS);
}

void forced_poll() {
  KeyTimeout t;
  const char* prompt = GetResource("ADDRESSQUESTION");
  const int len = static_cast<int>(std::strlen(prompt));
  // One column of margin, the prompt, a gap, the 25-column field and a margin: a prompt of 20
  // gives a width of 48 with the field in columns 22 to 46.
  const int width = len + 28;
  ventana box(width, 3, GetResource("FPOLL"), nullptr, colour_table[CLR_DIALOG], 1);
  box.w_putsxy(1, 1, prompt);
  box.w_showw((ventana::w_getmaxcol() - width) / 2, 10);
  char text[kAddressField + 1] = {};
  if (!box.edits(len + 2, 1, kAddressField, text, 0)) return;
  char address[kAddrTextSize];
  if (!resolve_typed_address(text, sizeof text, address)) return;
  box.w_hidew();
  char dial[kDialSize];
  if (!get_phone(address, dial, 1)) {
    show_not_found(text);
    return;
  }
  // Find must succeed first: the setters below take no address and work on the task it found.
  if (!tasks || !tasks->Find(address, 1)) return;
  tasks->SetFlags(TASK_POLL);
  tasks->ClearFlags(TASK_HOLD | TASK_CRASH);
  tasks->SetBusyCount(0);
  // The least recently tried task is chosen first.
  tasks->SetAttemptTime(1);
  std::int16_t delay = static_cast<std::int16_t>(modem_block.call_delay);
  // Backdates the last call so that the delay runs out 5 seconds from now: with a delay of 40 it
  // is set to 35 seconds ago.
  set_last_call_time(plat::clock().epoch() - delay + kFirstCallS);
}

void show_hot_keys() {
  KeyTimeout t;
  ventana box(70, 16, GetResource("MENUKEYS1"), nullptr, colour_table[CLR_MENU], 1);
  box.w_showw(5, 3);
  // Two columns of 12 rows. In the second, i - 11 is both key number and row: index 14 is shown as
  // Sh F3 in row 3.
  for (int i = 0; i < kFKeyCount; ++i) {
    char name[8];
    char title[32];
    const _FKeyProgram& f = cfg.fkey[i];
    if (i < 12) {
      std::snprintf(name, sizeof name, "F%d", i + 1);
      std::snprintf(title, sizeof title, "%.29s", f.title);
      box.w_putsxy(2, i + 1, name);
      box.w_putsxy(6, i + 1, title);
    } else {
      std::snprintf(name, sizeof name, "Sh F%d", i - 11);
      // 27 characters from column 43 end in column 69, the last of the box; the left titles stop
      // at column 34, short of the second column.
      std::snprintf(title, sizeof title, "%.27s", f.title);
      box.w_putsxy(36, i - 11, name);
      box.w_putsxy(43, i - 11, title);
    }
  }
  box.w_gotoxy(0, 14);
  box.w_putsc(GetResource("PRESSKEYCONT"));
  box.w_updatew();
  box.w_readkey(0);
}
