// The text editor's word wrap, line split and line join.
#include <algorithm>
#include <cstring>
#include <string>

#include "ventanas/_mensaje.h"

// Where the text that moves to a new line starts: after the last blank at or
// before the right margin, else at the margin; -1 when nothing moves.
int _mensaje::split_point(const char* text, int length) const {
  for (int i = std::min(rmargin_, length - 1); i >= 0; --i)
    if (text[i] == ' ') return i + 1 < length ? i + 1 : -1;
  return length > rmargin_ ? rmargin_ : -1;
}

void _mensaje::wrap() {
  for (;;) {
    const int len = static_cast<int>(std::strlen(buf_));
    if (len < width_ - 1) return;
    const int s = split_point(buf_, len);
    if (s <= 0) return;
    std::string moved(buf_ + s);
    buf_[s] = 0;
    // The cut line is soft; the line end it had passes to the moved text.
    Line* next = insert_after(cur_);
    next->hard = cur_->hard;
    next->attr = cur_->attr;
    cur_->hard = 0;
    store();
    draw_line(row_, cur_);
    cur_ = next;
    ++line_;
    std::strcpy(buf_, moved.c_str());
    if (++row_ > height_ - 1) {
      win_->w_scrollu(0, height_ - 1, 1);
      row_ = height_ - 1;
    }
    col_ = static_cast<int>(std::strlen(buf_));
    draw_from(cur_, row_);
  }
}

// Wraps, then puts the cursor where the text at the given column of the
// current line went: on this line, or into the word that moved on.
void _mensaje::wrap_keeping(int position) {
  std::string text = buf_;
  int splits = 0, piece = 0, column = position;
  for (;;) {
    const int len = static_cast<int>(text.size());
    if (len < width_ - 1) break;
    const int s = split_point(text.c_str(), len);
    if (s <= 0) break;
    ++splits;
    if (piece == splits - 1 && column >= s) {
      piece = splits;
      column -= s;
    }
    text.erase(0, static_cast<size_t>(s));
  }
  wrap();
  for (int i = piece; i < splits; ++i) up();
  col_ = std::min(column, static_cast<int>(std::strlen(buf_)));
}

void _mensaje::createline() {
  changed_ = 1;
  cut_column();
  Line* next = insert_after(cur_);
  next->text = copy_text(buf_ + col_, std::strlen(buf_ + col_));
  next->attr = cur_->attr;
  next->hard = 1;
  buf_[col_] = 0;
  cur_->hard = 1;
  if (special_ && !std::strchr(buf_, special_)) cur_->attr = 0;
  store();
  if (row_ >= height_ - 1) {
    win_->w_scrollu(0, height_ - 1, 1);
    draw_line(row_ - 1, cur_);
  } else {
    win_->w_scrolld(row_ + 1, height_ - 1, 1);
    draw_line(row_, cur_);
    ++row_;
  }
  cur_ = next;
  ++line_;
  col_ = 0;
  load();
  draw_line(row_, cur_);
}

void _mensaje::join_previous() {
  Line* prev = cur_->prev;
  if (!prev) return;
  const size_t head = prev->text ? std::strlen(prev->text) : 0;
  const size_t tail = std::strlen(buf_);
  // Two lines that would not fit the buffer together stay apart.
  if (head + tail > static_cast<size_t>(kBufSize - 1)) return;
  changed_ = 1;
  std::string joined(prev->text ? prev->text : "");
  joined += buf_;
  if (cur_->attr) prev->attr = cur_->attr;
  // The joined line ends as the lower one did.
  prev->hard = cur_->hard;
  Line* gone = cur_;
  cur_ = prev;
  remove_line(gone);
  --line_;
  std::strcpy(buf_, joined.c_str());
  col_ = static_cast<int>(head);
  if (row_ > 0) --row_;
  draw_from(cur_, row_);
  if (static_cast<int>(joined.size()) >= width_ - 1) wrap_keeping(col_);
}
