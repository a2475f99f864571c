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

// The Modem pull-down and its screens.
int modem_menu();
void modem_strings_screen();
void user_messages_screen();
void modem_manager_editor();

// Errorlevels and strings to match.
void errorlevels_screen();
void match_strings_screen();

// Node passwords.
void node_passwords_editor();

// Inbound requests.
void request_settings_menu();
void request_control_files_screen();
void request_policy_screen();
void request_processor_screen();

// Function keys, screen saver and colours of the mailer.
void display_menu();

// 1 when an entry of the node-password pick list has exactly this address.
class DropDown;
int pick_list_has_text(const char* text, DropDown& list);
