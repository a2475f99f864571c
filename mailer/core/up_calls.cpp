/*
 * Fills the table with do-nothing functions, so that lower layers can call an entry before
 * anything is installed, and ends the process when an installed exit returns.
 */
#include "mailer/core/up_calls.h"

#include <cstdlib>

namespace {

void nothing() {}
int no() { return 0; }
void nothing_int(int) {}

}  // namespace

// Initialised at compile time, so calls from other files' static constructors already find valid
// pointers.
constinit UpCalls up_calls = {
    .dtr_off = nothing,
    .deinit_drv = no,
    .esc_pressed = no,
    .enter_or_esc_pressed = no,
    .idle_keyboard = nothing,
    .redraw_main_screen = nothing,
    .update_info_panel = nothing,
    .clear_next_call = nothing,
    .saver_activity = nothing,
    .write_dobbs = nothing,
    .write_dofax = nothing,
    .run_bbs = no,
    .run_fax = no,
    .run_program = [](const char*, int, int, int) {},
    .split_command = [](const char*, std::string&, std::vector<std::string>&) { return false; },
    .run_shell = nothing,
    .user_login = no,
    .exit_errorlevel = nothing_int,
    .quit = nothing_int,
    .user_exit = nothing,
    .signal_rescan_lines = nothing,
    .set_last_call_time = [](std::time_t) {},
    .session_password = [](const char*) -> const char* { return ""; },
    .find_request_file = [](const char*) -> const char* { return nullptr; },
    .mark_msg_sent = nothing_int,
    .ask_string = [](const char*, char*, int, const char*) { return 0; },
};

void up_quit(int errorlevel) {
  up_calls.quit(errorlevel);
  // Reached when the installed quit returns; it keeps the [[noreturn]] promise.
  std::exit(errorlevel);
}

void up_user_exit() {
  // user_exit takes no errorlevel, so the fallback ends with 0.
  up_calls.user_exit();
  std::exit(0);
}
