// The file picker: the entries of a file mask in a sorted pick list, where files
// are chosen with Enter and directories entered, beside a panel with the bytes
// chosen and, when the receiving system's speed is known, the minutes they take.
#pragma once
#include <cstdint>

#include "ventanas/DList.h"
#include "ventanas/ventana.h"

// What the totals callback is told.
enum _TotalsOps { kTotalsAdd, kTotalsSubtract, kTotalsSet, kTotalsReset };
using TotalsFunc = void (*)(void* context, int op, long long bytes);

// Attribute bit of the directory search: directories are listed too.
constexpr unsigned kPickDirectories = 0x10;

struct _PickSettings {
  const char* mask = nullptr;
  unsigned attributes = kPickDirectories;
  int normal_attr = 0x70;
  int highlight_attr = 0x07;
  TotalsFunc totals = nullptr;
  void* totals_context = nullptr;
  ventana* list_window = nullptr;  // shown by the caller
  std::uint16_t end_key = 0;       // the key that ended the picker
};

// The full paths of the chosen files (each item's data is its path), or null
// when the operator abandoned the choice. The caller destroys the list
// (DestruyeDList). speed 0: no time estimate.
DList* select_files(const char* mask, unsigned long speed);

// Runs the picker in settings.list_window; the chosen paths (never null).
DList* pick_files(_PickSettings& settings);

// A box at column 10, row 10 with the text; the key pressed.
std::uint16_t confirm_box(const char* text);
