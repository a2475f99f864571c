/*
 * Defines the state that the setup screens share; every variable starts as zero, empty, null or
 * false.
 */
#include "setup/setup_state.h"

_SetupConfig setup_cfg{};
_EventRecord setup_events[kEventCount]{};
_ModemBlock work_modem{};
long line_number = 0;
char config_path[300] = {};
std::uint16_t load_checksum = 0;
ventana* background = nullptr;
menu* top_menu = nullptr;
int saved_cursor_col = 0;
int saved_cursor_row = 0;
bool monochrome = false;
