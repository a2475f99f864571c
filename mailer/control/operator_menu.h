// The operator menu behind Alt-M: a bar of five pull-downs (programs, settings of
// the current event, information, mail, help) and their small dialogs. Changes
// are made in memory only and last until the configuration is read again.
#pragma once

// Runs the bar until Esc.
void menu_bar();

// The pull-downs: 0 when left with Left, 1 with Right, 4 with Esc.
int menu_programs();
int menu_event_settings();
int menu_information();
int menu_mail();
int menu_help();

// Boxes shown until a key is pressed.
void show_quick_help();
void show_about();
void event_info_box();

// 1 when a new main address was chosen among the system's addresses, 0 on Esc.
int select_main_aka_dialog();
// Edits the current event's modem string.
void edit_event_modem_string();
// Sets the keyboard-lock password: the waiting screen asks for it from then on.
void console_lock();
