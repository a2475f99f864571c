// The calls that go up. The line and the packer reach the operator's keyboard,
// the main screen, outside programs and the program's exits only through these;
// the mailer's top sets them once at start (install_up_calls), as a test's
// program does. Unset, each does nothing, sees no key, and an exit just exits.
#pragma once
#include <ctime>
#include <string>
#include <vector>

struct UpCalls {
  // The line's port: DTR down, the port given back (the fatal stop).
  void (*dtr_off)();
  int (*deinit_drv)();

  // The operator's keyboard while the line waits: 1 for a pending Esc (or
  // Enter); idle_keyboard is the keyboard's turn of a long scan.
  int (*esc_pressed)();
  int (*enter_or_esc_pressed)();
  void (*idle_keyboard)();

  // The main screen and the screen saver.
  void (*redraw_main_screen)();
  void (*update_info_panel)();
  void (*clear_next_call)();
  void (*saver_activity)();

  // Outside programs: the bulletin board and fax hand-offs, any command, the
  // command shell and the user's log-in before it.
  void (*write_dobbs)();
  void (*write_dofax)();
  int (*run_bbs)();
  int (*run_fax)();
  void (*run_program)(const char* command, int unused, int background, int flags);
  bool (*split_command)(const char* command, std::string& program,
                        std::vector<std::string>& args);
  void (*run_shell)();
  int (*user_login)();

  // The program's ends: after a session's errorlevel, at once, on the
  // operator's exit from the terminal.
  void (*exit_errorlevel)(int errorlevel);
  void (*quit)(int errorlevel);
  void (*user_exit)();

  // The other lines rescan; the call's time for the next-call countdown.
  void (*signal_rescan_lines)();
  void (*set_last_call_time)(std::time_t time);

  // What the packer and the request processor take from the session: the
  // session's password, a request list, the mark of a message sent, and the
  // job editor's question window.
  const char* (*session_password)(const char* addresses);
  const char* (*find_request_file)(const char* own_address);
  void (*mark_msg_sent)(int number);
  int (*ask_string)(const char* prompt, char* buffer, int length, const char* title);
};

extern UpCalls up_calls;

// The exits never come back: when the installed call returns (or none is
// installed), the program ends here with the errorlevel.
[[noreturn]] void up_quit(int errorlevel);
[[noreturn]] void up_user_exit();
