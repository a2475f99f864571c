// The text editor's key loop, cursor commands and editing commands.
#include <algorithm>
#include <cstring>

#include "platform/keymap.h"
#include "platform/screen.h"
#include "ventanas/_mensaje.h"

namespace {

// Reads keys in a loop and turns them into cursor moves or edits, or into scrolling alone in view
// mode. handle_key tells edit() whether to stop, and edit() returns the last key so that the
// caller can act on one the editor does not know. Edits within a line touch only buf_; a move to
// another line stores the buffer, changes cur_, loads and then cuts the column. line_ counts from
// the start of the text and row_ from the top of the window, so both must be kept in step with
// cur_.
constexpr int kTabStop = 4;
constexpr int kCtrlY = 25;
constexpr int kAltD = 0x2000;
constexpr int kNoBorder = 3;
constexpr int kActiveBorder = 1;  // double while the loop runs
constexpr int kIdleBorder = 2;

}  // namespace

int _mensaje::edit(int mode, int one_key) {
  // A window without a border keeps that look; the others change border while the loop runs.
  const bool framed = win_->w_bordertype() != kNoBorder;
  if (framed) {
    win_->w_setborder(kActiveBorder);
    win_->w_redraw();
  }
  if (mode == 0) win_->w_showc();
  update();
  int key = 0;
  for (;;) {
    // Runs before each read, so the screen and the status function see the result of the previous
    // key.
    update();
    if (status_) status_(col_, line_, changed_, status_win_);
    key = win_->w_readkey(0);
    if (handle_key(key, mode)) break;
    if (one_key) break;
  }
  if (framed) {
    win_->w_setborder(kIdleBorder);
    win_->w_redraw();
  }
  update();
  return key;
}

// Acts on one key; true when the key ends the loop.
bool _mensaje::handle_key(int key, int mode) {
  const bool extended = key > 0xFF;
  if (mode != 0) {
    switch (key) {
      case plat::kKeyUp: {
        // The line on the window's top row becomes current, so that up scrolls.
        while (row_ > 0 && cur_->prev) {
          store();
          cur_ = cur_->prev;
          --line_;
          --row_;
          load();
        }
        row_ = 0;
        cut_column();
        // From row 0 this takes row_ to -1, which makes up() scroll the window by one line.
        up();
        return false;
      }
      case plat::kKeyDown: {
        // The line on the window's bottom row, when the text reaches it.
        const Line* l = cur_;
        int steps = 0;
        // With height 10 and row_ 3, six steps reach row 9 and down() then scrolls. If the text
        // ends sooner, the cursor stays where it is and down() only moves it one line.
        while (row_ + steps < height_ - 1 && l->next) {
          l = l->next;
          ++steps;
        }
        if (row_ + steps == height_ - 1) {
          store();
          cur_ = const_cast<Line*>(l);
          line_ += steps;
          row_ += steps;
          load();
          cut_column();
        }
        down();
        return false;
      }
      case plat::kKeyPgUp:
        pgup();
        return false;
      case plat::kKeyPgDn:
        pgdown();
        return false;
      case plat::kKeyShiftTab:
      case kAltD:
        return false;
      default:
        // Character keys are swallowed in view mode; an extended key without a case above ends the
        // loop.
        return extended;
    }
  }
  switch (key) {
    case plat::kKeyBackspace:
      backspace();
      return false;
    case '\t': {
      // Column 5 gets 3 blanks and lands on 8, while column 8 gets 4. The next line keeps the
      // blanks within the width.
      int n = kTabStop - col_ % kTabStop;
      n = std::min(n, width_ - col_);
      const int saved = insert_;
      // Insert mode is forced on so that a tab pushes the text along even when typing overwrites.
      insert_ = 1;
      for (int i = 0; i < n; ++i) add(' ');
      insert_ = saved;
      return false;
    }
    case plat::kKeyEnter:
      createline();
      return false;
    case kCtrlY:
    case kAltD:
      del_line();
      return false;
    case plat::kKeyShiftTab:
      // Subtracting 1 first lets a cursor already on a stop go back to the one before: 8 gives 4,
      // and 5 also gives 4.
      col_ = col_ > 0 ? (col_ - 1) / kTabStop * kTabStop : 0;
      return false;
    case plat::kKeyHome:
      gobol();
      return false;
    case plat::kKeyUp:
      up();
      return false;
    case plat::kKeyPgUp:
      pgup();
      return false;
    case plat::kKeyLeft:
      left();
      return false;
    case plat::kKeyRight:
      right();
      return false;
    case plat::kKeyEnd:
      goeol();
      return false;
    case plat::kKeyDown:
      down();
      return false;
    case plat::kKeyPgDn:
      pgdown();
      return false;
    case plat::kKeyInsert:
      toggle_ins();
      return false;
    case plat::kKeyDelete:
      del_char();
      return false;
    default:
      if (extended) return true;
      add(key);
      return false;
  }
}

int _mensaje::sendmessage(int message, int key, int /*unused*/) {
  if (message != 0) return message;
  if (!win_) return 0;
  win_->w_readkey(static_cast<std::uint16_t>(key));
  return edit(0, 1);
}

void _mensaje::up() {
  if (!cur_->prev) return;
  // Must come before cur_ changes, or the buffer would be written into the wrong line.
  store();
  cur_ = cur_->prev;
  --line_;
  load();
  if (--row_ < 0) {
    win_->w_scrolld(0, height_ - 1, 1);
    row_ = 0;
    // Only the row uncovered by the scroll needs drawing. It is drawn from buf_, so load() has to
    // run first.
    draw_line(0, cur_);
  }
  cut_column();
}

void _mensaje::down() {
  if (!cur_->next) return;
  store();
  cur_ = cur_->next;
  ++line_;
  load();
  if (++row_ > height_ - 1) {
    win_->w_scrollu(0, height_ - 1, 1);
    row_ = height_ - 1;
    draw_line(row_, cur_);
  }
  cut_column();
}

void _mensaje::right() {
  if (col_ < static_cast<int>(std::strlen(buf_))) {
    ++col_;
  } else if (cur_->next) {
    down();
    col_ = 0;
  }
}

void _mensaje::left() {
  if (col_ > 0) {
    --col_;
  } else if (cur_->prev) {
    up();
    // up() has already loaded the upper line, so this is that line's length.
    col_ = static_cast<int>(std::strlen(buf_));
  }
}

void _mensaje::gobol() { col_ = 0; }

void _mensaje::goeol() { col_ = static_cast<int>(std::strlen(buf_)); }

void _mensaje::pgup() { gotoxy(col_, std::max(line_ - height_, 0)); }

// May ask for a line past the end, since gotoxy stops at the last one.
void _mensaje::pgdown() { gotoxy(col_, line_ + height_); }

// The line counts from 0 and lands on the window's top row; a negative line gives the first.
void _mensaje::gotoxy(int column, int line) {
  store();
  win_->w_cls();
  Line* l = first_;
  int n = 0;
  while (n < line && l->next) {
    l = l->next;
    ++n;
  }
  cur_ = l;
  line_ = n;
  row_ = 0;
  load();
  col_ = std::max(column, 0);
  cut_column();
  draw_from(cur_, 0);
}

void _mensaje::toggle_ins() {
  insert_ = !insert_;
  plat::screen().set_cursor_shape(insert_ ? plat::CursorShape::normal : plat::CursorShape::block);
}

void _mensaje::add(int character) {
  if (character < 32 || character > 0xFF) return;
  changed_ = 1;
  cut_column();
  int len = static_cast<int>(std::strlen(buf_));
  if (col_ < len) {
    if (col_ >= width_ - 1 || len >= width_ - 1) {
      // The wrap can move both the cursor and the current line, so the length is read again
      // afterwards.
      wrap_keeping(col_);
      len = static_cast<int>(std::strlen(buf_));
    }
    if (insert_) {
      if (len >= kBufSize - 1) return;
      // The extra byte carries the terminator along.
      std::memmove(buf_ + col_ + 1, buf_ + col_, static_cast<size_t>(len - col_) + 1);
    }
    buf_[col_++] = static_cast<char>(character);
  } else {
    if (len >= kBufSize - 1) return;
    buf_[len] = static_cast<char>(character);
    buf_[len + 1] = 0;
    col_ = len + 1;
  }
  // With width 80, a character typed at the end of a 79-character line brings col_ to 80 and
  // starts the wrap.
  if (col_ > width_ - 1) wrap_keeping(col_);
}

void _mensaje::backspace() {
  if (col_ > 0) {
    left();
    del_char();
  } else {
    join_previous();
  }
}

void _mensaje::del_char() {
  changed_ = 1;
  const int len = static_cast<int>(std::strlen(buf_));
  if (len == 0) {
    del_line();
    return;
  }
  // The count includes the terminator: with length 5 and column 2, three bytes move. At the end of
  // the line nothing is deleted.
  if (col_ < len) std::memmove(buf_ + col_, buf_ + col_ + 1, static_cast<size_t>(len - col_));
}

void _mensaje::del_line() {
  changed_ = 1;
  col_ = 0;
  // The last line is emptied and not removed, so the list keeps at least one line.
  if (!cur_->next) {
    buf_[0] = 0;
    store();
    win_->w_clrxy(0, row_);
    return;
  }
  Line* gone = cur_;
  cur_ = cur_->next;
  remove_line(gone);
  load();
  win_->w_scrollu(row_, height_ - 1, 1);
  const Line* l = cur_;
  // Finds the line that now belongs on the bottom row; null, when the text ends above it, makes
  // draw_line clear that row.
  for (int r = row_; r < height_ - 1 && l; ++r) l = l->next;
  draw_line(height_ - 1, l);
}
