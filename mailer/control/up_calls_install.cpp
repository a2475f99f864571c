/*
 * Fills the global table up_calls with functions of the upper layers, through which lower layers
 * can reach them without including their headers. qz_main runs it before anything else, because an
 * entry can be used only once it is set.
 */
#include "mailer/control/up_calls_install.h"

#include "mailer/control/call_step.h"
#include "mailer/control/execcmd.h"
#include "mailer/control/flag_files.h"
#include "mailer/control/main_screen.h"
#include "mailer/control/operator_actions.h"
#include "mailer/control/screen_saver.h"
#include "mailer/control/startup.h"
#include "mailer/control/user_login.h"
#include "mailer/control/waiting_keyboard.h"
#include "mailer/core/up_calls.h"
#include "mailer/line/com.h"
#include "mailer/line/emsi_exchange.h"
#include "mailer/line/procesfr.h"
#include "mailer/line/session_transfer.h"
#include "mailer/line/terminal.h"

// The whole table is assigned at once, so an entry dropped from the list loses its earlier value.
// Designated initializers must follow the order in which the members are declared, so a new entry
// goes in at the matching place.
void install_up_calls() {
  up_calls = {
      .dtr_off = dtr_off,
      .deinit_drv = deinit_drv,
      .esc_pressed = esc_pressed,
      .enter_or_esc_pressed = enter_or_esc_pressed,
      .idle_keyboard = idle_keyboard,
      .redraw_main_screen = redraw_main_screen,
      .update_info_panel = update_info_panel,
      .clear_next_call = clear_next_call,
      .saver_activity = saver_activity,
      .write_dobbs = write_dobbs,
      .write_dofax = write_dofax,
      .run_bbs = run_bbs,
      .run_fax = run_fax,
      .run_program = run_program,
      .split_command = split_command,
      .run_shell = run_shell,
      .user_login = user_login,
      .exit_errorlevel = exit_errorlevel,
      .quit = quit,
      .user_exit = user_exit,
      .signal_rescan_lines = signal_rescan_lines,
      .set_last_call_time = set_last_call_time,
      .session_password = session_password,
      .find_request_file = find_request_file,
      .mark_msg_sent = mark_msg_sent,
      .ask_string = ask_string,
  };
}
