// The menu's key loop, for bars and for pull-downs.
#include <algorithm>
#include <cctype>
#include <cstdio>

#include "platform/abort.h"
#include "platform/keymap.h"
#include "platform/screen.h"
#include "support/timers.h"
#include "ventanas/menu.h"

namespace {

constexpr unsigned char kArrowDown = 25;
constexpr unsigned char kArrowUp = 24;
constexpr unsigned char kBarTrack = 177;
constexpr unsigned char kBarTop = 30;
constexpr unsigned char kBarBottom = 31;
constexpr unsigned char kBarThumb = 219;

}  // namespace

// Sets the start position, shows the windows, hands over to the key loop for the menu's type and
// leaves through finish. Autoupdate stays off from here on, so the loops must call w_updatew
// themselves for changes to reach the screen.
int menu::run(int* row_ptr, int* item_ptr, int once) {
  if (win_) win_->w_autoupdate(0);
  int item = last_item_, row = last_row_;
  // A position passed in also overwrites the static one that all menus share.
  if (item_ptr) item = last_item_ = *item_ptr;
  if (row_ptr) row = last_row_ = *row_ptr;
  if (win_) {
    win_->w_settbattr(active_colour_);
    win_->w_redraw();
    // A menu still open from an earlier run is not shown again, which lets a caller run it
    // repeatedly with once.
    if (!win_->w_isopen()) win_->w_showw(x_, y_);
  }
  if (help_win_ && !help_win_->w_isopen()) {
    help_win_->w_cls();
    help_win_->w_showw(0, ventana::w_getmaxfil() - 1);
  }
  if (type_ != kMenuBar && type_ != kMenuVertical) {
    plat::screen_close();
    std::fputs("\r\nValor interno incorrecto(W_TIPO)\r\n", stderr);
    win_beep();
    plat::abnormal_end();
  }
  // A menu without its window has nothing to show: it is left at once.
  if (!win_) return plat::kKeyEscape;
  int result = type_ == kMenuVertical ? run_vertical(item, row, once) : run_bar(item, row, once);
  return finish(result, item, row, row_ptr, item_ptr);
}

// Stores the end position for the caller and for the next menu run without pointers, then repaints
// the frame in the inactive colour. It uses win_ unchecked, so run must have ruled out a null
// window first.
int menu::finish(int result, int item, int row, int* row_ptr, int* item_ptr) {
  last_item_ = item;
  last_row_ = row;
  if (item_ptr) *item_ptr = item;
  if (row_ptr) *row_ptr = row;
  win_->w_settbattr(inactive_colour_);
  win_->w_redraw();
  win_->w_updatew();
  return result;
}

// The bottom title shows whether items lie below or above the window.
void menu::bottom_arrows(int item, int row) {
  // item - row is the item on the top row. With height 5, item 7 and row 4, items 3 to 7 show; if
  // last is 9 and the lowest is 0, both arrows appear. Unused places stay zero, which also ends
  // the title string.
  char want[3] = {};
  int n = 0;
  if (height_ + item - row - 1 < items->last) want[n++] = static_cast<char>(kArrowDown);
  if (lowest() < item - row) want[n++] = static_cast<char>(kArrowUp);
  if (want[0] == arrows_[0] && want[1] == arrows_[1]) return;
  arrows_[0] = want[0];
  arrows_[1] = want[1];
  win_->w_sett2x(width_ - 4);
  win_->w_sett2(arrows_);
  win_->w_redraw();
}

// Rows 0 and h - 1 hold the arrows and the thumb moves between them. For h = 10 and n = 40 the
// thumb is 10 * 8 / 40 = 2 rows long; at item 20, p is 6 * 20 / 40 = 3, so it fills rows 4 and 5.
void menu::scroll_bar(int item) {
  const int h = height_;
  const int n = items->last - lowest();
  const int col = width_ - 1;
  if (scrollbar_ && h >= 4 && n > h) {
    int len = std::max(1, h * (h - 2) / n);
    int p = (h - len - 2) * item / n;
    // An item count past the leading lines can push the thumb onto the arrow.
    p = std::clamp(p, 0, std::max(0, h - 2 - len));
    for (int r = 0; r < h; ++r) {
      unsigned char c = r == 0 ? kBarTop : r == h - 1 ? kBarBottom : kBarTrack;
      if (r >= p + 1 && r <= p + len && r < h - 1 && r > 0) c = kBarThumb;
      win_->w_gotoxy(col, r);
      win_->w_putc(c, colour_);
    }
  } else if (nobar_char_) {
    for (int r = 0; r < h; ++r) {
      win_->w_gotoxy(col, r);
      win_->w_putc(nobar_char_, colour_);
    }
  }
}

// Brings the window in line with the current item and row: the previous item
// drawn plain, the page scrolled or redrawn so that the row lies in the window,
// the current item selected.
void menu::refresh_vertical(int& item, int& row) {
  // The old item must lose its highlight before the scrolling below, while drawn_row_ still tells
  // where it stands.
  if (drawn_item_ != item) {
    if (drawn_item_ >= 0 && drawn_row_ >= 0 && drawn_row_ < height_) {
      int oldpx = drawn_item_;
      QZ_ASSERT(items->opc[oldpx]);
      draw_item(oldpx, drawn_row_, false);
    }
    current_ = item;
    show_help();
  }
  // The key loop may leave row one outside the window. Up from item 5 on row 0 gives item 4 on row
  // -1; clamped to 0, the top item becomes 4, one less than before, and the page scrolls by one
  // line.
  row = std::clamp(row, 0, std::max(0, height_ - 1));
  int top = item - row;
  if (top == top_ + 1) {
    win_->w_scrollu(0, height_ - 1, 1);
    top_ = top;
    draw_vertical_row(height_ - 1);
  } else if (top == top_ - 1) {
    win_->w_scrolld(0, height_ - 1, 1);
    top_ = top;
    draw_vertical_row(0);
  } else if (top != top_) {
    top_ = top;
    for (int r = 0; r < height_; ++r) draw_vertical_row(r);
  }
  bottom_arrows(item, row);
  draw_item(item, row, true);
  drawn_item_ = item;
  drawn_row_ = row;
  scroll_bar(item);
}

int menu::run_vertical(int& item, int& row, int once) {
  const int last = std::min<int>(items->last, kMenuMaxItems - 1);
  const int lo = lowest();
  // A position kept from another menu may not fit this one: the item moves into
  // the menu's range and its row with it.
  if (item < lo) {
    // Row shifts by as much as item, here and in the other branch, so the top item stays the same:
    // item 12 on row 6 with last 9 becomes item 9 on row 3.
    row += lo - item;
    item = lo;
  } else if (item > last && last >= lo) {
    row -= item - last;
    item = last;
  }
  // Row may not exceed item, or the top item, item - row, would be negative.
  row = std::clamp(row, 0, std::max(0, std::min(height_ - 1, item)));
  // Up and Down try to wrap round only when the items fit in the window.
  const bool scrollable = last - items->first >= height_;
  auto home = [&] {
    // Gives the item on the top row. If that is a leading line, the first real item is taken on
    // its own row: with first 2, item 4 on row 4 leads to item 2 on row 2.
    item -= row;
    if (item < items->first) {
      item = items->first;
      row = items->first;
    } else {
      row = 0;
    }
  };
  auto end = [&] {
    int candidate = item + (height_ - 1 - row);
    if (candidate > last) return;
    item = candidate;
    row = height_ - 1;
  };
  bool once_done = false;
  for (;;) {
    refresh_vertical(item, row);
    // The test follows the refresh, so a once pass handles one key and draws its effect before it
    // returns.
    if (once_done) return 0;
    win_->w_updatew();
    int key = win_->w_readkey(0);
    const int old_item = item, old_row = row;
    switch (key) {
      case plat::kKeyEnter:
        return 13;
      case plat::kKeyHome:
      case plat::kKeyPgUp:
        home();
        break;
      case plat::kKeyEnd:
      case plat::kKeyPgDn:
        end();
        break;
      case plat::kKeyUp:
      case plat::kKeyDown: {
        // Separators are stepped over; a menu of nothing else stays put.
        for (int guard = 0; guard <= kMenuMaxItems + 1; ++guard) {
          if (key == plat::kKeyUp) {
            if (item > lo) {
              --item;
              --row;
            } else if (!scrollable) {
              end();
            }
          } else {
            if (item < last) {
              ++item;
              ++row;
            } else if (!scrollable) {
              home();
            }
          }
          if (items->opc[item]) break;
        }
        if (!items->opc[item]) {
          item = old_item;
          row = old_row;
        }
        break;
      }
      default: {
        if (!key) break;
        int found = -1;
        if (key < 256) {
          int wanted = std::toupper(key);
          // Letter case is ignored and the first match wins. Codes from 256 up are not characters
          // and are not looked up.
          for (int i = std::max<int>(items->first, 0); i <= last && found < 0; ++i)
            if (hotkey_[i] && std::toupper(static_cast<unsigned char>(hotkey_[i])) == wanted) found = i;
        }
        // A key that is neither a command nor a hot key ends the menu and goes to the caller;
        // Escape leaves this way too.
        if (found < 0) return key;
        item = found;
        // The found item's row on the page shown, or a page that shows it.
        row = found - top_;
        // Off the page, item 12 in a window of height 5 gets row 4, so the page starts at item 8;
        // item 2 gets row 2, so the page starts at 0.
        if (row < 0 || row >= height_) row = std::min(found, height_ - 1);
        refresh_vertical(item, row);
        return 13;
      }
    }
    if (once) once_done = true;
  }
}

// A bar has no rows, so row passes through unchanged to finish. Left and Right wrap round between
// lo and last; keys other than these and Enter end the run and are returned.
int menu::run_bar(int& item, int& row, int once) {
  const int lo = lowest();
  const int last = std::max(bar_last_, lo);
  item = std::clamp(item, lo, last);
  bool once_done = false;
  (void)row;
  for (;;) {
    // drawn_item_ outlives the run, so a bar started again on the same item is not redrawn.
    if (drawn_item_ != item) {
      current_ = item;
      draw_bar();
      show_help();
      drawn_item_ = item;
    }
    win_->w_updatew();
    if (once_done) return 0;
    int key = win_->w_readkey(0);
    switch (key) {
      case plat::kKeyEnter:
        return 13;
      case plat::kKeyLeft:
        item = item > lo ? item - 1 : last;
        break;
      case plat::kKeyRight:
        item = item < last ? item + 1 : lo;
        break;
      default:
        return key;
    }
    if (once) once_done = true;
  }
}
