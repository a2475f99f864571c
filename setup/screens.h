// The setup screens, opened from the menu bar and its pull-downs.
#pragma once
#include <cstdint>

// Results of a pull-down (and of the screens on the bar): where to go next.
enum PullDownResult { PULL_LEFT = 0, PULL_RIGHT = 1, PULL_CLOSED = 4 };

// The menu bar; never returns (the program ends in save and exit).
[[noreturn]] void run_menu_bar();
int general_menu();
int mailer_menu();
int exit_menu();

// Paths, addresses, system information, users and the line number.
int paths_screen();
void addresses_screen();
void system_info_screen();
void users_screen();
void task_number_screen();
void user_password_box(char* password);
void user_rights_screen(std::uint16_t& rights);

// Options, log kinds and the keyboard-lock password.
void mailer_options_screen();
void message_flags_screen();
void lock_password_screen();

// The text editors of the routing file and the nodelist control file.
void route_file_editor();
void nodelist_ctl_editor();

// Repaints a menu's window, when it has one.
class menu;
void repaint_menu(menu* m);
