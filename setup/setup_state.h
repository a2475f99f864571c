// What the setup program edits and keeps for its whole run: the configuration
// record, the current line's event table and modem block, and where they come
// from. Screens edit these in place; only the save and the line files write them.
#pragma once
#include <cstdint>

#include "layouts/event_record.h"
#include "layouts/modem_block.h"
#include "layouts/setup_config.h"

class ventana;
class menu;

// SETUP.QZ in memory, passwords plain; all zero until loaded or created.
extern _SetupConfig setup_cfg;
// The event table and modem block of the current line.
extern _EventRecord setup_events[kEventCount];
extern _ModemBlock work_modem;

// The current line (TASK); 0 = the line without a number.
extern long line_number;
// Where SETUP.QZ lives: $QZ with a separator, then the name.
extern char config_path[300];
// The checksum of the record as read; 0 for a record created in this run.
extern std::uint16_t load_checksum;

// The full-screen window drawn at start, and the menu bar over it.
extern ventana* background;
extern menu* top_menu;

// Where the screen cursor stood before the program drew anything.
extern int saved_cursor_col;
extern int saved_cursor_row;

// The "/m" option.
extern bool monochrome;
