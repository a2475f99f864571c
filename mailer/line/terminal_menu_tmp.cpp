// TEMPORARY until the menu library lands: the menus do nothing.
#include "mailer/line/terminal.h"
int terminal_menu_bar() { return 4; }
int terminal_menu_transfer() { return 4; }
int terminal_menu_options() { return 4; }
