// Terminal mode: the mailer as an ANSI terminal on its own line, for calls made
// by hand (mode 0) and for the operators' chat after a mail session (mode 2).
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "ventanas/ventana.h"

enum { TERM_INTERACTIVE = 0, TERM_CHAT = 2 };

// 1 when the terminal was left, 0 when the user has no terminal right.
int terminal_mode(int mode);

void terminal_screen_setup(ventana* area, ventana* status);
void terminal_status_line(ventana* status);
void terminal_full_window();
void terminal_modem_reset();
// The "please wait" box, shown.
std::unique_ptr<ventana> terminal_wait_notice();

// The menus: the bar gives 5 when the terminal is to be left, else 4.
int terminal_menu_bar();
int terminal_menu_transfer();
int terminal_menu_options();

int terminal_upload();
int terminal_download();
// The files chosen for the typed masks, in order, each whole (a name may hold
// blanks); false when none.
bool ask_file_masks(std::vector<std::string>& files);
int terminal_split_toggle();
int terminal_hangup();
// 5 connected, 0 abandoned; failed calls are dialled again.
int terminal_dial(const char* dial);
int terminal_call_node();
void terminal_tell_busy();
void terminal_tell_back();

// One-line input box; nonzero on Enter.
int ask_string(const char* prompt, char* buffer, int length, const char* title);
// A box with the text for 2.5 seconds; nothing for an empty text.
void notice_box(const char* text);
// The same box left up. Null for an empty text.
std::unique_ptr<ventana> open_notice_box(const char* text);
