/*
 * Draws bytes into a rectangular region of the screen grid, with one shared state for the region,
 * its cursor and its attribute. Text from putch and cputs passes through write, which hands each
 * byte to put and moves the screen cursor once at the end. Until a region is set, fit turns the
 * unset marker into the whole screen, so the functions that use the region's size or origin call
 * it first.
 */
#include "mailer/line/term_console.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/screen.h"
#include "support/timers.h"

namespace con {
namespace {

// Region in 0-based screen cells, cursor relative to it (0-based).
struct State {
  int left = 0, top = 0, right = -1, bottom = -1;  // right < 0: the whole screen
  int x = 0, y = 0;
  int attr = 0x07;
};
State st;

void fit() {
  // The whole-screen size is taken once: after that right is no longer negative.
  if (st.right >= 0) return;
  plat::Screen& s = plat::screen();
  st.left = st.top = 0;
  st.right = s.cols() - 1;
  st.bottom = s.rows() - 1;
}

int width() { return st.right - st.left + 1; }
int height() { return st.bottom - st.top + 1; }

void clear_row(plat::Screen& s, int row, int from) {
  // Clamped at zero, since a negative count would turn into a huge size_t.
  std::vector<plat::Cell> blank(static_cast<size_t>(std::max(0, width() - from)),
                                plat::Cell{' ', static_cast<std::uint8_t>(st.attr)});
  if (!blank.empty()) s.write(st.left + from, st.top + row, blank.data(), static_cast<int>(blank.size()));
}

void scroll_up(plat::Screen& s) {
  std::vector<plat::Cell> row(static_cast<size_t>(width()));
  // From the top down, so that each row is read before the row below it is copied over it.
  for (int r = 1; r < height(); ++r) {
    s.read(st.left, st.top + r, row.data(), width());
    s.write(st.left, st.top + r - 1, row.data(), width());
  }
  clear_row(s, height() - 1, 0);
}

void line_feed(plat::Screen& s) {
  if (st.y + 1 < height()) {
    ++st.y;
  } else {
    scroll_up(s);
  }
}

// One byte without moving the screen cursor.
void put(plat::Screen& s, int c) {
  switch (c) {
    case '\a': win_beep(); return;
    case '\b':
      if (st.x > 0) --st.x;
      return;
    case '\r': st.x = 0; return;
    // LF keeps the column; a text line that should start at the left needs CR as well.
    case '\n': line_feed(s); return;
    default: break;
  }
  s.write_cell(st.left + st.x, st.top + st.y,
               plat::Cell{static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(st.attr)});
  // The wrap comes at once, not with the next byte: at width 80 a byte put at x = 79 leaves the
  // cursor at x = 0 one row down, and on the last row the region scrolls.
  if (++st.x >= width()) {
    st.x = 0;
    line_feed(s);
  }
}

}  // namespace

void window(int left, int top, int right, int bottom) {
  plat::Screen& s = plat::screen();
  if (left < 1 || top < 1 || right > s.cols() || bottom > s.rows() || left > right || top > bottom)
    return;
  st.left = left - 1;
  st.top = top - 1;
  st.right = right - 1;
  st.bottom = bottom - 1;
  // The old position could lie outside a smaller new region.
  st.x = st.y = 0;
  place_cursor();
}

int region_width() {
  fit();
  return width();
}

int region_height() {
  fit();
  return height();
}

void gotoxy(int x, int y) {
  fit();
  if (x < 1 || y < 1 || x > width() || y > height()) return;
  st.x = x - 1;
  st.y = y - 1;
  place_cursor();
}

int wherex() { return st.x + 1; }
int wherey() { return st.y + 1; }

void place_cursor() {
  fit();
  plat::screen().set_cursor(st.left + st.x, st.top + st.y);
}

void textattr(int attribute) { st.attr = attribute & 0xFF; }
int gettextattr() { return st.attr; }

void clrscr() {
  fit();
  plat::Screen& s = plat::screen();
  plat::ScreenBatch batch;
  for (int r = 0; r < height(); ++r) clear_row(s, r, 0);
  st.x = st.y = 0;
  place_cursor();
}

void clreol() {
  fit();
  plat::Screen& s = plat::screen();
  clear_row(s, st.y, st.x);
}

void putch(int c) {
  unsigned char b = static_cast<unsigned char>(c);
  write(&b, 1);
}

void cputs(const char* text) {
  if (text) write(text, std::strlen(text));
}

void write(const void* bytes, std::size_t length) {
  if (!length) return;
  fit();
  plat::Screen& s = plat::screen();
  plat::ScreenBatch batch;
  const unsigned char* p = static_cast<const unsigned char*>(bytes);
  for (std::size_t i = 0; i < length; ++i) put(s, p[i]);
  place_cursor();
}

}  // namespace con
