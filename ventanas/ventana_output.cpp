// Text output into the window's cells. Every store is bounded by the interior:
// a cursor that tabs or control characters moved past the edge stores nothing.
#include <cstring>

#include "ventanas/ventana.h"

namespace {

// Turns text into cells of the window's interior, tracking a cursor and handling escapes, tabs,
// line ends, wrapping and scrolling. Strings go from w_putsw through put_text_char, which adjusts
// the cursor with fix_position and scroll_check before store writes the cell. The cursor may rest
// past the right edge after a character; the next one resolves it. Nothing here writes to the
// screen directly: repaint_if_auto follows the changes made by the string, clear and scroll
// methods.
constexpr int kEsc = 27;
constexpr int kTabWidth = 4;
constexpr int kFarColumn = 30000;  // a run of tabs stops here rather than wrap the counter

// Adds a fixed 4 columns instead of seeking a tab stop: 1 goes to 5.
std::int16_t tab(std::int16_t x) {
  return static_cast<std::int16_t>(x + kTabWidth > kFarColumn ? kFarColumn : x + kTabWidth);
}

}  // namespace

void ventana::store(int x, int y, int c, int attribute) {
  if (!cells_ || x < 0 || y < 0 || x >= width_ || y >= height_) return;
  plat::Cell& cell = cells_[static_cast<size_t>(y) * width_ + x];
  cell.ch = static_cast<std::uint8_t>(c);
  if (attribute >= 0) cell.attr = static_cast<std::uint8_t>(attribute);
}

// With wrap, a cursor at or past the right edge moves on to the rows below.
void ventana::fix_position() {
  // In a window 10 wide, column 10 becomes column 0 one row down, and column 23 becomes column 3
  // two rows down. Column 9 is left as it is.
  if (wrap_ && width_ > 0 && cursor_x_ + 1 >= width_) {
    cursor_y_ = static_cast<std::int16_t>(cursor_y_ + cursor_x_ / width_);
    cursor_x_ = static_cast<std::int16_t>(cursor_x_ % width_);
  }
}

// A cursor past the last cell scrolls the interior up one row.
void ventana::scroll_check() {
  // In a 10 by 4 interior, (5, 4) gives 45, which is past 39, so the rows move up and the cursor
  // lands at (0, 3). A line feed that scrolls therefore loses its column.
  if (cursor_x_ + cursor_y_ * width_ >= width_ * height_) {
    w_scrollu(0, height_ - 1, 1);
    // w_scrollu leaves the old text in the last row, so it has to be blanked here.
    w_clrxy(0, height_ - 1);
    cursor_x_ = 0;
    cursor_y_ = static_cast<std::int16_t>(height_ > 0 ? height_ - 1 : 0);
  }
}

// A line feed keeps the column.
void ventana::line_feed() {
  // Limits what fix_position adds to one row: column 23 in a window 10 wide counts as 10.
  if (cursor_x_ > width_) cursor_x_ = width_;
  ++cursor_y_;
}

void ventana::w_putc(int c) { w_putc(c, -1); }

// attribute < 0: the cell keeps its attribute.
void ventana::w_putc(int c, int attribute) {
  c &= 0xFF;
  if (c == 0 || !ok_ || width_ <= 0 || height_ <= 0) return;
  if (c == '\t') {
    cursor_x_ = tab(cursor_x_);
    return;
  }
  bool store_it = true;
  if (c == '\n') {
    line_feed();
    store_it = false;
  } else if (c == '\r') {
    cursor_x_ = 0;
    store_it = false;
  } else if (c < 32 && c != 14) {
    // Other control codes are stored as characters, without wrapping, scrolling or a repaint.
    store(cursor_x_, cursor_y_, c, attribute);
    if (cursor_x_ < kFarColumn) ++cursor_x_;
    return;
  }
  fix_position();
  // Without wrap, further characters keep overwriting the last column, whereas put_text_char drops
  // them.
  if (!wrap_ && cursor_x_ + 1 >= width_) cursor_x_ = static_cast<std::int16_t>(width_ - 1);
  scroll_check();
  if (store_it) {
    store(cursor_x_, cursor_y_, c, attribute);
    ++cursor_x_;
  }
  repaint_if_auto();
}

void ventana::w_putsw(const char* text) {
  if (!text || !ok_ || width_ <= 0 || height_ <= 0) return;
  bool clipping = false;
  bool lone_escape = false;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  while (*p) {
    int c = *p;
    if (c == kEsc && !lone_escape) {
      // An escape and the byte after it set text_attr_, which stays in force after the call. Of
      // two escapes in a row, the second is stored as a character.
      if (p[1] != 0 && p[1] != kEsc) {
        text_attr_ = p[1];
        p += 2;
      } else {
        lone_escape = true;
        ++p;
      }
      continue;
    }
    lone_escape = false;
    ++p;
    if (c == '\t')
      cursor_x_ = tab(cursor_x_);
    else
      put_text_char(c, -1, text_attr_, clipping);
  }
  repaint_if_auto();
}

void ventana::w_putsw(const char* text, int attribute) {
  if (!text || !ok_ || width_ <= 0 || height_ <= 0) return;
  bool clipping = false;
  int current = attribute;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  while (*p) {
    int c = *p;
    if (c == kEsc) {
      if (p[1] == 0) break;
      // An escape changes text_attr_ for later calls too; the attribute argument alone does not.
      // Tabs in this overload are stored as characters by put_text_char.
      current = text_attr_ = p[1];
      p += 2;
      continue;
    }
    ++p;
    put_text_char(c, current, current, clipping);
  }
  repaint_if_auto();
}

// Without wrap, clipping drops the rest of an over-long line up to the next
// carriage return.
void ventana::put_text_char(int c, int control_attribute, int attribute, bool& clipping) {
  // Only a carriage return ends clipping; a line feed moves down but text stays dropped. With 12
  // characters in a window 10 wide, the eleventh starts clipping.
  if (c == '\r') {
    cursor_x_ = 0;
    clipping = false;
  } else if (c < 32 && c != '\n') {
    if (!clipping) {
      store(cursor_x_, cursor_y_, c, control_attribute);
      if (cursor_x_ < kFarColumn) ++cursor_x_;
    }
  } else {
    if (c == '\n') line_feed();
    fix_position();
    if (!wrap_ && cursor_x_ >= width_) {
      cursor_x_ = static_cast<std::int16_t>(width_ - 1);
      clipping = true;
    }
    scroll_check();
    if (!clipping && c != '\n') {
      store(cursor_x_, cursor_y_, c, attribute);
      ++cursor_x_;
    }
  }
}

// Leaves the cursor where it was before the call and returns that row, not the row where the text
// ended.
int ventana::w_putsxy(int x, int y, const char* text) {
  int sx = cursor_x_, sy = cursor_y_;
  w_gotoxy(x, y);
  w_putsw(text);
  cursor_x_ = static_cast<std::int16_t>(sx);
  cursor_y_ = static_cast<std::int16_t>(sy);
  return cursor_y_;
}

int ventana::w_putsxy(int x, int y, const char* text, int attribute) {
  int sx = cursor_x_, sy = cursor_y_;
  w_gotoxy(x, y);
  w_putsw(text, attribute);
  cursor_x_ = static_cast<std::int16_t>(sx);
  cursor_y_ = static_cast<std::int16_t>(sy);
  return cursor_y_;
}

void ventana::w_putsc(const char* text) {
  int len = text ? static_cast<int>(std::strlen(text)) : 0;
  // Width 20 and 5 characters give 10 - 2 = column 8; text wider than the window starts at column
  // 0.
  int col = width_ / 2 - len / 2;
  cursor_x_ = static_cast<std::int16_t>(col < 0 ? 0 : col);
  w_putsw(text);
}

void ventana::w_putsc(const char* text, int attribute) {
  int len = text ? static_cast<int>(std::strlen(text)) : 0;
  int col = width_ / 2 - len / 2;
  cursor_x_ = static_cast<std::int16_t>(col < 0 ? 0 : col);
  w_putsw(text, attribute);
}

// Counts the characters without the escape pairs, so two letters, an escape with its attribute
// byte and two more letters give 4.
int ventana::w_strlen(const char* text) {
  if (!text) return 0;
  int n = 0;
  for (const char* p = text; *p; ++p) {
    if (*p == kEsc) {
      if (!p[1]) break;
      ++p;
      continue;
    }
    ++n;
  }
  return n;
}

void ventana::w_cls() { w_cls(text_attr_); }

// The attribute fills the cells only; text_attr_ keeps its value.
void ventana::w_cls(int attribute) {
  if (!cells_) return;
  for (int i = 0; i < width_ * height_; ++i)
    cells_[i] = plat::Cell{' ', static_cast<std::uint8_t>(attribute)};
  cursor_x_ = cursor_y_ = 0;
  repaint_if_auto();
}

void ventana::w_clrxy(int x, int y) {
  if (!cells_ || y > height_ - 1 || x > width_ - 1 || x < 0 || y < 0) return;
  for (int col = x; col < width_; ++col) store(col, y, ' ', text_attr_);
  repaint_if_auto();
}

// Clears the cursor's entire row, from column 0, and leaves the cursor in place.
void ventana::w_clreol() { w_clrxy(0, cursor_y_); }

// Copies from the top down so that each row is read before it is overwritten. Rows A B C D become
// B C D D: the last row is not cleared.
void ventana::w_scrollu(int top, int bottom, int count) {
  if (!cells_) return;
  if (bottom > height_ - 1) bottom = height_ - 1;
  if (top < 0) top = 0;
  for (int n = 0; n < count; ++n)
    for (int r = top + 1; r <= bottom; ++r)
      std::memcpy(&cells_[static_cast<size_t>(r - 1) * width_],
                  &cells_[static_cast<size_t>(r) * width_], sizeof(plat::Cell) * width_);
  repaint_if_auto();
}

// Copies from the bottom up for the same reason; A B C D becomes A A B C, and the top row keeps
// its text.
void ventana::w_scrolld(int top, int bottom, int count) {
  if (!cells_) return;
  if (bottom > height_ - 1) bottom = height_ - 1;
  if (top < 0) top = 0;
  for (int n = 0; n < count; ++n)
    for (int r = bottom; r > top; --r)
      std::memcpy(&cells_[static_cast<size_t>(r) * width_],
                  &cells_[static_cast<size_t>(r - 1) * width_], sizeof(plat::Cell) * width_);
  repaint_if_auto();
}
