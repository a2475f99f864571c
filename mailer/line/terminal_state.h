// The state of one run of terminal mode, shared by its files.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>

#include "platform/file_ptr.h"
#include "ventanas/ventana.h"

// A part of the terminal area with a cursor of its own.
struct _TermRegion {
  int top = 1;
  int bottom = 1;
  bool used = false;  // cleared on first use
  int x = 1;
  int y = 1;
};

struct _TerminalState {
  // An exit from inside the terminal (the menu's quit) may come after the screen
  // is gone: the windows are then left to the end of the process.
  ~_TerminalState() {
    (void)busy_box.release();
    (void)separator.release();
    (void)status.release();
    (void)area.release();
  }

  int mode = 0;
  bool main_screen = false;       // it was shown when the terminal came up
  int idle_limit = 120;           // seconds
  std::time_t last_activity = 0;
  std::time_t last_key = 0;       // the local operator's last key, or the start
  std::time_t connect_time = 0;
  int carrier = 0;

  bool split = false;
  std::unique_ptr<ventana> separator;
  _TermRegion full;
  _TermRegion upper;
  _TermRegion lower;
  _TermRegion* region = nullptr;  // the one the console writes to

  char escape[256] = {};          // ESC first
  std::size_t escape_len = 0;

  char watch[15] = {};            // seen since the last '*'
  std::size_t watch_len = 0;
  int watch_countdown = 0;

  // Received bytes not yet shown because they may be the start of a Zmodem
  // download, which is no text for the screen.
  char held[16] = {};
  std::size_t held_len = 0;
  std::int64_t held_since = 0;    // ms, monotonic

  std::unique_ptr<ventana> busy_box;  // the remote is in a menu

  plat::FilePtr replay;           // HUNT.TER while the replay is on
  plat::FilePtr capture;          // Capture.txt while capture is on
  int pending_blanks = 0;
  char protocol = 'Z';

  std::unique_ptr<ventana> area;
  std::unique_ptr<ventana> status;
};

// The running terminal's state; all fields at rest between runs.
extern _TerminalState term;

// Makes the region the console's, saving the cursor of the one before; a region
// used for the first time is cleared.
void terminal_select_region(_TermRegion& region);
// The regions' rows for the screen and the split; all forget their cursors.
void terminal_reset_regions();
void terminal_remove_busy_box();
// A window without shadow or frame of its own; null when it cannot be made.
std::unique_ptr<ventana> terminal_plain_window(int width, int height, int attribute);
