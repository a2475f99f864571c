// Records and settings of the mailer that many routines share, set at start.
#pragma once
#include <cstdint>

#include "support/index_file.h"

// Line number from TASK: -1 unset; above 0 names a line.
extern int task_number;

// The five extensions of the line's own files: "PKT" "REQ" "NOW" "RQP" "FRS"
// without a line number, "P03" "R03" "003" "Q03" "F03" on line 3.
enum { EXT_PKT, EXT_REQ, EXT_NOW, EXT_RQP, EXT_FRS, EXT_COUNT };
extern char task_ext[EXT_COUNT][8];
// Line number and task extensions from the TASK text (nullptr when unset).
void set_line_number(const char* task_text);

// "Tessaron/2+": heads the log, the title line, the greeting and the banners.
extern char product_title[16];

struct _Options {
  bool normal_emsi = false;
  bool wait_chat = false;
  bool route_debug = false;
  bool emsi_debug = false;
  int special_modem = 0;     // flow-control mode of the port
  bool complete_lookup = false;
  long max_block = 0;        // Zmodem data block limit; 0 none
  bool no_unpack = false;
  bool log_frames = false;
};
extern _Options options;

constexpr int kGeneralBufferSize = 2000;
constexpr int kModemLineSize = 1000;
extern char* gbuf;          // general text buffer
extern char* modem_line;    // text received from the modem while waiting

// The node index of the nodelist (Tsron.Ndx), opened read-only at start.
extern _IndexFile* node_index;

// Minute of the day when the day-change test last saw it.
extern int day_start_minute;

// Routine the orderly exits call before the program ends (the netmail-cache
// rebuild releases its lock through it).
extern void (*cleanup_hook)();
