// Window construction, settings and queries.
#include "ventanas/ventana.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "platform/abort.h"
#include "platform/screen.h"

// Builds a window's cell buffer and keeps its settings, while painting is left to w_updatew. Each
// construction refreshes the screen size and video mode that all windows share. Setters for titles
// and frame store their value and repaint at once while autoupdate is on, so a caller changing
// several of them can turn it off first and call w_updatew at the end. A window whose buffer could
// not be allocated has ok_ at 0, which callers must ask for through w_Ok.
int ventana::vmode_ = -1;
int ventana::maxcol_ = 0;
int ventana::maxfil_ = 0;
bool ventana::first_window_ = true;
int ventana::painting_ = 0;
int ventana::timeout_ = 0;
std::uint16_t ventana::pushed_key_ = 0;
ventana* ventana::bottom_shown_ = nullptr;
ventana* ventana::top_shown_ = nullptr;

namespace {

constexpr int kMargin = 5;  // spare columns and rows of the cell buffer

// Titles hold up to 49 characters; a longer one is cut, never stored past the field.
void copy_title(char (&dst)[50], const char* src) {
  if (!src) return;
  // strncpy leaves a longer title without a terminator, so the last byte is set by hand. A null
  // title leaves the field as it is, which is why w_sett1 and w_sett2 empty it first.
  std::strncpy(dst, src, sizeof dst - 1);
  dst[sizeof dst - 1] = 0;
}

}  // namespace

void window_fatal(const char* message) {
  // The text screen is closed before the message is written to the standard error stream.
  plat::screen_close();
  std::fprintf(stderr, "\r\nWindow CLASS: %s\r\nPrograma abortado.\r\n", message);
  plat::abnormal_end();
}

ventana::ventana(int width, int height, const char* top_title, const char* bottom_title,
                 int attribute, int save_background)
    : width_(static_cast<std::int16_t>(width < 0 ? 0 : width)),
      height_(static_cast<std::int16_t>(height < 0 ? 0 : height)),
      top_title_attr_(static_cast<std::int16_t>(attribute)),
      bottom_title_attr_(static_cast<std::int16_t>(attribute)),
      border_attr_(static_cast<std::int16_t>(attribute)),
      text_attr_(static_cast<std::int16_t>(attribute)),
      save_background_(static_cast<std::int16_t>(save_background ? 1 : 0)) {
  // Only the first window switches painting on; later ones respect a w_active(0) made since.
  if (first_window_) {
    first_window_ = false;
    painting_ = 1;
  }
  plat::Screen& s = plat::screen();
  maxcol_ = s.cols();
  maxfil_ = s.rows();
  vmode_ = s.colour() ? 0 : 7;
  // A 40 by 10 window gets 45 * 15 = 675 cells. Rows are still width_ cells apart, so the spare
  // cells all lie after the last row.
  size_t n = static_cast<size_t>(width_ + kMargin) * static_cast<size_t>(height_ + kMargin);
  cells_.reset(new (std::nothrow) plat::Cell[n]);
  if (!cells_) {
    ok_ = 0;
    return;
  }
  copy_title(top_title_, top_title);
  copy_title(bottom_title_, bottom_title);
  w_cls();
}

// Deleting a window that is still shown also takes it off the screen.
ventana::~ventana() { w_hidew(); }

ventana* CreaVentana(int width, int height, const char* top_title, const char* bottom_title,
                     int attribute) {
  ventana* w = new (std::nothrow) ventana(width, height, top_title, bottom_title, attribute, 1);
  // A window without its buffer is deleted here, so callers need to test only for null.
  if (w && !w->w_Ok()) {
    delete w;
    return nullptr;
  }
  return w;
}

void DestruyeVentana(ventana* w) { delete w; }

int ventana::w_getvmode() {
  // Zero columns means that no window has been built yet. The temporary probe's constructor fills
  // the shared values, and the probe is gone when the statement ends.
  if (maxcol_ == 0) ventana probe(40, 10, nullptr, nullptr, 0x70, 1);
  return vmode_;
}

int ventana::w_getmaxcol() {
  if (maxcol_ == 0) ventana probe(40, 10, nullptr, nullptr, 0x70, 1);
  return maxcol_;
}

int ventana::w_getmaxfil() {
  if (maxcol_ == 0) ventana probe(40, 10, nullptr, nullptr, 0x70, 1);
  return maxfil_;
}

int ventana::w_active(int flag) {
  int previous = painting_;
  if (flag == 0 || flag == 1) painting_ = flag;
  return previous;
}

int ventana::w_setattr(int attribute) { return text_attr_ = static_cast<std::int16_t>(attribute); }

int ventana::w_setborder(int type) {
  border_ = static_cast<std::int16_t>(type);
  repaint_if_auto();
  return border_;
}

int ventana::w_setshadow(int flag) {
  shadow_ = static_cast<std::int16_t>(flag);
  repaint_if_auto();
  return shadow_;
}

int ventana::w_setwrap(int flag) {
  wrap_ = static_cast<std::int16_t>(flag);
  repaint_if_auto();
  return wrap_;
}

// The previous value lets a caller suspend painting and then restore what it found.
int ventana::w_autoupdate(int flag) {
  int previous = autoupdate_;
  autoupdate_ = static_cast<std::int16_t>(flag);
  return previous;
}

int ventana::w_forcecursor(int flag) { return forcecursor_ = static_cast<std::int16_t>(flag); }

const char* ventana::w_sett1(const char* title) {
  top_title_[0] = 0;
  copy_title(top_title_, title);
  repaint_if_auto();
  return top_title_;
}

const char* ventana::w_sett2(const char* title) {
  bottom_title_[0] = 0;
  copy_title(bottom_title_, title);
  repaint_if_auto();
  return bottom_title_;
}

int ventana::w_sett1x(int column) {
  top_title_x_ = static_cast<std::int16_t>(column);
  repaint_if_auto();
  return top_title_x_;
}

int ventana::w_sett2x(int column) {
  bottom_title_x_ = static_cast<std::int16_t>(column);
  repaint_if_auto();
  return bottom_title_x_;
}

int ventana::w_sett1attr(int attribute) {
  top_title_attr_ = static_cast<std::int16_t>(attribute);
  repaint_if_auto();
  return top_title_attr_;
}

int ventana::w_sett2attr(int attribute) {
  bottom_title_attr_ = static_cast<std::int16_t>(attribute);
  repaint_if_auto();
  return bottom_title_attr_;
}

int ventana::w_settbattr(int attribute) {
  border_attr_ = static_cast<std::int16_t>(attribute);
  repaint_if_auto();
  return border_attr_;
}

// Paints nothing itself: it clears frame_drawn_ and leaves the change to a later paint.
int ventana::w_setasterisc(int flag) {
  asterisc_ = static_cast<std::int16_t>(flag);
  frame_drawn_ = 0;
  return asterisc_;
}

int ventana::w_gotoxy(int x, int y) {
  if (x < 0) x = 0;
  if (y < 0) y = 0;
  cursor_x_ = static_cast<std::int16_t>(x < width_ - 1 ? x : width_ - 1);
  cursor_y_ = static_cast<std::int16_t>(y < height_ - 1 ? y : height_ - 1);
  // In a window of zero width, width_ - 1 is -1, so the lower limit has to be applied again.
  if (cursor_x_ < 0) cursor_x_ = 0;
  if (cursor_y_ < 0) cursor_y_ = 0;
  return cursor_y_;
}

// Unlike w_gotoxy, this allows a position one past the last column or row, as a field editor needs
// after its last cell, and it moves the screen cursor at once.
void ventana::w_gotoxyh(int x, int y) {
  if (x < 0) x = 0;
  if (y < 0) y = 0;
  cursor_x_ = static_cast<std::int16_t>(x < width_ ? x : width_);
  cursor_y_ = static_cast<std::int16_t>(y < height_ ? y : height_);
  cursor_moved_ = 1;
  plat::screen().set_cursor(left_ + cursor_x_, top_ + cursor_y_);
}

int short_rows() {
  const int rows = ventana::w_getmaxfil();
  return rows < 25 ? 25 - rows : 0;
}

int hidec() {
  plat::screen().set_cursor_shape(plat::CursorShape::off);
  return 1;
}

int showc() {
  // The value 2 only asks for the painting switch without changing it.
  if (!ventana::w_active(2)) return 0;
  plat::screen().set_cursor_shape(plat::CursorShape::normal);
  return 1;
}

int ventana::w_hidec() { return hidec(); }

int ventana::w_showc() { return showc(); }

void ventana::setmask(const char* characters) {
  // Emptied first, so a null argument removes the filter.
  mask_[0] = 0;
  if (!characters) return;
  std::strncpy(mask_, characters, sizeof mask_ - 1);
  mask_[sizeof mask_ - 1] = 0;
}

int ventana::w_settimeout(int seconds) {
  int previous = timeout_;
  timeout_ = seconds;
  return previous;
}

int ventana::w_querytimeout() { return timeout_; }

plat::Cell ventana::w_cell(int x, int y) const {
  // Positions outside the interior give a default cell. Inside, cells lie row by row: in a window
  // 40 wide, column 5 of row 2 is cell 85.
  if (!cells_ || x < 0 || y < 0 || x >= width_ || y >= height_) return plat::Cell{};
  return cells_[static_cast<size_t>(y) * width_ + x];
}
