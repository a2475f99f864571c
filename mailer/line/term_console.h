// The console text layer that terminal mode writes to: a region of the screen
// with its own 1-based cursor and text attribute, written straight to the screen
// grid (not through a window). It interprets CR, LF, BS and BEL and scrolls its
// region; every other byte is shown as its code-page-437 character.
#pragma once
#include <cstddef>

namespace con {

// The region, in 1-based screen columns and rows; the cursor goes to its (1, 1).
// A region that does not fit on the screen is refused (nothing changes).
void window(int left, int top, int right, int bottom);
int region_width();
int region_height();

// Cursor in region coordinates from (1, 1); a position outside the region is
// ignored.
void gotoxy(int x, int y);
int wherex();
int wherey();
// Puts the screen cursor where the console's is (after other output moved it).
void place_cursor();

void textattr(int attribute);
int gettextattr();

// Clears the region in the text attribute and homes the cursor.
void clrscr();
// Clears from the cursor to the end of its row.
void clreol();

void putch(int c);
void cputs(const char* text);
void write(const void* bytes, std::size_t length);

}  // namespace con
