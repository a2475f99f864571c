// The text editor's lines, loading, saving and screen update.
#include "ventanas/_mensaje.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "platform/abort.h"
#include "platform/paths.h"
#include "platform/screen.h"

// Keeps the text as a doubly linked list of lines, while the line under the cursor is edited in
// buf_ and its stored copy may be stale. store() writes the buffer back into cur_ and load()
// refills it, so loading, saving and querying here begin with store(). draw_line follows the same
// split, taking buf_ for the current line and the stored text for the others. update() then
// redraws the current row, places the cursor and has the window brought up to date. The two
// statics remember what was last shown and are shared by all editors.
int _mensaje::shown_pos_len_ = 0;
int _mensaje::shown_changed_ = 0;

namespace {

// A loaded tab becomes this many blanks whatever its column, so "a", tab, "b" loads as "a", four
// blanks, "b".
constexpr int kTabBlanks = 4;

}  // namespace

void _mensaje::error(const char* text) {
  plat::screen_close();
  std::fprintf(stderr, "_mensaje: %s\r\n", text);
  plat::abnormal_end();
}

// Length 0 gives null, the form an empty line has in the list, so readers of Line::text must test
// it first. There is no return when memory fails.
char* _mensaje::copy_text(const char* text, size_t length) {
  if (length == 0) return nullptr;
  char* p = static_cast<char*>(std::malloc(length + 1));
  if (!p) error("Out of memory");
  std::memcpy(p, text, length);
  p[length] = 0;
  return p;
}

_mensaje::Line* _mensaje::new_line() {
  Line* l = new (std::nothrow) Line{};
  if (!l) error("Out of memory");
  // A line counts as its own paragraph until a wrap or a load marks it soft.
  l->hard = 1;
  return l;
}

_mensaje::Line* _mensaje::insert_after(Line* line) {
  Line* l = new_line();
  l->prev = line;
  l->next = line->next;
  if (line->next)
    line->next->prev = l;
  else
    last_ = l;
  // Changed last, because the steps above still read the old successor from it.
  line->next = l;
  return l;
}

// Leaves cur_ alone, so a caller that removes the current line must first move cur_ to a
// neighbour.
void _mensaje::remove_line(Line* line) {
  if (line->prev)
    line->prev->next = line->next;
  else
    first_ = line->next;
  if (line->next)
    line->next->prev = line->prev;
  else
    last_ = line->prev;
  std::free(line->text);
  delete line;
}

// The right margin stands five columns inside the cut width and is at least 1: width 80 gives 75,
// and 300 is cut to 256 and gives 251.
_mensaje::_mensaje(int width, int height, int attribute)
    : rmargin_(std::max(std::min(width, kMaxWidth) - 5, 1)),
      height_(height),
      width_(std::min(width, kMaxWidth)),
      attr_(attribute) {
  // Even an empty editor has one line, which lets the other methods use cur_ without a null test.
  first_ = last_ = cur_ = new_line();
  win_ = new (std::nothrow) ventana(width_, height_, nullptr, nullptr, attribute, 1);
  if (!win_ || !win_->w_Ok()) error("Out of memory");
  win_->w_autoupdate(0);
  win_->w_setborder(2);
  win_->w_sett2x(width_ - 9);
  std::strcpy(pos_, "1:1");
  win_->w_sett2(pos_);
  // A new window shows neither the mark nor more than "1:1".
  shown_pos_len_ = 3;
  shown_changed_ = 0;
}

_mensaje::~_mensaje() {
  while (first_) remove_line(first_);
  delete win_;
}

// The editing buffer goes back into the current line.
void _mensaje::store() {
  std::free(cur_->text);
  cur_->text = copy_text(buf_, std::strlen(buf_));
}

void _mensaje::load() {
  buf_[0] = 0;
  if (cur_->text) {
    std::strncpy(buf_, cur_->text, kBufSize - 1);
    // strncpy writes no terminator when the text fills the buffer; what lies beyond 512 characters
    // is dropped.
    buf_[kBufSize - 1] = 0;
  }
}

// The column may equal the length, which puts the cursor just after the last character.
void _mensaje::cut_column() {
  col_ = std::min(col_, static_cast<int>(std::strlen(buf_)));
}

void _mensaje::draw_text(int row, const char* text, int attr) {
  if (row < 0 || row >= height_) return;
  win_->w_clrxy(0, row);
  int len = text ? static_cast<int>(std::strlen(text)) : 0;
  // Cells are stored one by one so that control characters of the text show
  // as glyphs and never act as the window's escapes.
  for (int i = 0; i < width_; ++i) {
    // The row was cleared above, so with attribute 0 the rest can stay as it is; a line with its
    // own attribute is filled with blanks to the full width.
    if (i >= len && !attr) break;
    win_->w_gotoxy(i, row);
    int c = i < len ? static_cast<unsigned char>(text[i]) : ' ';
    if (attr)
      win_->w_putc(c, attr);
    else
      win_->w_putc(c);
  }
}

void _mensaje::draw_line(int row, const Line* line) {
  if (!line) {
    if (row >= 0 && row < height_) win_->w_clrxy(0, row);
    return;
  }
  draw_text(row, line == cur_ ? buf_ : line->text, line->attr);
}

// Goes on to the bottom row after the list has ended, which blanks rows left over from a longer
// text.
void _mensaje::draw_from(const Line* line, int row) {
  for (int r = row; r < height_; ++r) {
    draw_line(r, line);
    if (line) line = line->next;
  }
}

// The first piece replaces the current line and later pieces go in before the lines that already
// followed. With width 4, "abcdefg" becomes a soft "abcd" and a hard "efg", which file_text joins
// again. An empty text empties the current line.
void _mensaje::loadtext(const char* text) {
  if (!text) return;
  Line* const start = cur_;
  const int start_line = line_, start_row = row_;
  store();
  Line* l = cur_;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  std::string piece;
  for (;;) {
    enum { kLineEnd, kWidth, kTextEnd } ended = kTextEnd;
    piece.clear();
    while (*p) {
      // Tested before the width, so a line exactly as wide as the window is still marked hard and
      // no empty line follows it.
      if (*p == '\r' || *p == '\n') {
        // CR LF counts as one line end, and so does a lone CR or LF.
        if (*p++ == '\r' && *p == '\n') ++p;
        ended = kLineEnd;
        break;
      }
      if (static_cast<int>(piece.size()) >= width_) {
        ended = kWidth;
        break;
      }
      if (*p == '\t') {
        for (int k = 0; k < kTabBlanks && static_cast<int>(piece.size()) < width_; ++k) piece += ' ';
      } else {
        piece += static_cast<char>(*p);
      }
      ++p;
    }
    std::free(l->text);
    l->text = copy_text(piece.data(), piece.size());
    // When the text simply ends, the flag stays: hard for a new line, unchanged for the current
    // one.
    if (ended == kLineEnd) l->hard = 1;
    if (ended == kWidth) l->hard = 0;
    if (special_) {
      size_t at = piece.find(static_cast<char>(special_));
      if (at != std::string::npos && static_cast<int>(at) <= special_col_)
        l->attr = static_cast<std::uint16_t>(special_attr_);
    }
    // No line is made for the empty rest after a final line end.
    if (ended == kTextEnd || !*p) break;
    l = insert_after(l);
  }
  cur_ = start;
  line_ = start_line;
  row_ = start_row;
  // The buffer must take the new text now, or the next store() would put the old text back.
  load();
  cut_column();
  draw_from(cur_, row_);
}

int _mensaje::graba(FILE* file) {
  if (!file) return 0;
  std::string text = file_text();
  return std::fwrite(text.data(), 1, text.size(), file) == text.size() ? 1 : 0;
}

std::string _mensaje::file_text() {
  store();
  std::string text;
  for (const Line* l = first_; l; l = l->next) {
    if (l->text) text += l->text;
    if (l->hard) text += '\n';
  }
  return text;
}

char* _mensaje::QueryText() {
  store();
  size_t size = 512;
  // Two bytes per line cover CR LF, and the 512 to start with leave room for the terminator.
  for (const Line* l = first_; l; l = l->next) size += (l->text ? std::strlen(l->text) : 0) + 2;
  char* out = static_cast<char*>(std::malloc(size));
  if (!out) return nullptr;
  char* p = out;
  for (const Line* l = first_; l; l = l->next) {
    if (l->text) {
      size_t n = std::strlen(l->text);
      std::memcpy(p, l->text, n);
      p += n;
    }
    if (l->hard) {
      *p++ = '\r';
      *p++ = '\n';
    }
  }
  *p = 0;
  return out;
}

int _mensaje::QueryNumLines() const {
  int n = 0;
  for (const Line* l = first_; l; l = l->next) ++n;
  return n;
}

FILE* _mensaje::Abre(const char* path, const char* mode) {
  if (!path || !mode) return nullptr;
  return plat::fopen_ci(path, mode);
}

void _mensaje::Cierra(FILE* file) {
  if (file) std::fclose(file);
}

int _mensaje::opendisp(int x, int y) { return win_->w_showw(x, y); }

void _mensaje::sett(const char* title) {
  title_[0] = 0;
  if (title) {
    std::strncpy(title_, title, sizeof title_ - 1);
    title_[sizeof title_ - 1] = 0;
  }
  // The window gets the editor's own copy, cut to 49 characters, and not the caller's pointer.
  win_->w_sett1(title_);
}

void _mensaje::SetSpecialChar(int character, int attribute, int last_column) {
  special_ = character & 0xFF;
  special_attr_ = attribute;
  special_col_ = last_column;
}

void _mensaje::update() {
  // Both numbers are shown from 1. Going from "10:10" to "9:10" shortens the text from 5 to 4
  // characters and so forces the redraw below.
  std::snprintf(pos_, sizeof pos_, "%d:%d", col_ + 1, line_ + 1);
  int len = static_cast<int>(std::strlen(pos_));
  // A shorter position text would leave digits of the longer one on the frame.
  if (len < shown_pos_len_) win_->w_redraw();
  shown_pos_len_ = len;
  if (changed_ != shown_changed_) {
    win_->w_setasterisc(changed_ ? 1 : 0);
    shown_changed_ = changed_;
  }
  draw_text(row_, buf_, cur_->attr);
  // Comes after draw_text, which moves the window's position from cell to cell.
  win_->w_gotoxyh(col_, row_);
  win_->w_sett2(pos_);
  win_->w_updatew();
}
