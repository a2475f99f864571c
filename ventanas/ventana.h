// Text-mode windows: a buffer of cells for the interior, a frame of one of five
// styles with a top and a bottom title, a shadow, and the screen beneath saved
// while the window is shown. Output goes into the buffer; the screen is painted
// from it after each change (autoupdate) or when asked. Keys, formatted output
// and the one-line field editor are read through the same class.
//
// Shown windows lie on the screen in the order they were shown, the last on
// top. Painting a window paints only the cells that no window above it covers;
// what falls under an upper window goes into that window's saved screen, so
// hiding it shows the lower window's newest content. An upper window that saves
// nothing keeps nothing either: when it hides, the windows beneath repaint the
// cells it covered.
#pragma once
#include <cstdint>
#include <memory>

#include "platform/screen.h"

class ventana {
 public:
  // The setup program's windows always save the screen beneath: it leaves the
  // flag out.
  ventana(int width, int height, const char* top_title, const char* bottom_title, int attribute,
          int save_background = 1);
  virtual ~ventana();
  ventana(const ventana&) = delete;
  ventana& operator=(const ventana&) = delete;

  // Video mode (7 monochrome, 0 colour), screen columns and rows.
  static int w_getvmode();
  static int w_getmaxcol();
  static int w_getmaxfil();

  // Shows the window with its interior's top-left cell at column x, row y;
  // 0 when the window is not ok or the screen beneath cannot be saved.
  virtual int w_showw(int x, int y);
  int w_explodew(int x, int y);
  void w_hidew();
  void w_updatew();
  void w_redraw();
  // Class-wide painting switch: 1 or 0 sets it, anything else only asks; returns
  // the previous setting.
  static int w_active(int flag);

  // Settings; each returns the new value (w_autoupdate the previous one).
  int w_setattr(int attribute);
  int w_setborder(int type);
  int w_setshadow(int flag);
  int w_setwrap(int flag);
  int w_autoupdate(int flag);
  int w_forcecursor(int flag);
  const char* w_sett1(const char* title);
  const char* w_sett2(const char* title);
  int w_sett1x(int column);
  int w_sett2x(int column);
  int w_sett1attr(int attribute);
  int w_sett2attr(int attribute);
  int w_settbattr(int attribute);
  int w_setasterisc(int flag);
  int w_setasterisc() { return w_setasterisc(1); }
  int w_deleteasterisc() { return w_setasterisc(0); }

  int w_x0() const { return left_; }
  int w_y0() const { return top_; }
  int w_sx() const { return width_; }
  int w_sy() const { return height_; }
  int w_wherex() const { return cursor_x_; }
  int w_wherey() const { return cursor_y_; }
  int w_isopen() const { return open_; }
  int w_bordertype() const { return border_; }
  int w_Ok() const { return ok_; }

  int w_gotoxy(int x, int y);
  void w_gotoxyh(int x, int y);
  int w_hidec();
  int w_showc();

  void w_putc(int c);
  void w_putc(int c, int attribute);
  void w_putsw(const char* text);
  void w_putsw(const char* text, int attribute);
  int w_putsxy(int x, int y, const char* text);
  int w_putsxy(int x, int y, const char* text, int attribute);
  void w_putsc(const char* text);
  void w_putsc(const char* text, int attribute);
  // Printed length: an escape and the byte after it count nothing.
  static int w_strlen(const char* text);
  void w_cls();
  void w_cls(int attribute);
  void w_clrxy(int x, int y);
  void w_clreol();
  void w_scrollu(int top, int bottom, int count);
  void w_scrolld(int top, int bottom, int count);

  // Keys: a non-zero key is pushed back and returned; 0 reads the pushed-back
  // key or the next key, or Escape (27) when the class-wide time-out passes.
  std::uint16_t w_readkey(std::uint16_t key);
  static int w_settimeout(int seconds);
  static int w_querytimeout();
  void w_speedupkbd() {}
  // Characters that the field editor accepts; null or empty accepts all.
  void setmask(const char* characters);
  // printf into the window (escape codes work); the result must stay below 128
  // characters.
  int w_printfw(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Edits buffer (length + 1 bytes) in a field of length cells at x, y; buffer
  // on Enter, null on Escape (buffer unchanged). A caller that needs what was
  // typed before an Escape or a time-out (the keyboard lock) passes escaped
  // (length + 1 bytes), which then receives the field's text.
  char* edits(int x, int y, int length, char* buffer, int hidden, char* escaped = nullptr);

  // The cell at interior column x, row y (tests and screen savers read it).
  plat::Cell w_cell(int x, int y) const;

 private:
  void store(int x, int y, int c, int attribute);  // attribute < 0 keeps the cell's
  void fix_position();
  void scroll_check();
  void line_feed();
  // One character of a text write after its escapes; control characters below
  // 32 other than line feed take control_attribute, the rest attribute.
  void put_text_char(int c, int control_attribute, int attribute, bool& clipping);
  void repaint_if_auto() {
    if (autoupdate_) w_updatew();
  }
  void draw_title(const char* title, int column, int attribute, int row, int& from, int& to);
  // The screen's rectangle, last column and row included.
  struct Rect {
    int x0, y0, x1, y1;
    bool has(int col, int row) const { return x0 <= col && col <= x1 && y0 <= row && row <= y1; }
    bool meets(const Rect& o) const { return x0 <= o.x1 && o.x0 <= x1 && y0 <= o.y1 && o.y0 <= y1; }
  };
  // What a shown window does to the layer beneath at a cell.
  enum class Cover { none, hides, shades, shows_through };
  Cover cover_at(int col, int row) const;
  // Whether any shown window from `from` up lies over part of area.
  static bool meets_from(const ventana* from, const Rect& area);
  // A cell of the layer beneath `from`: kept in the saved screen of every window
  // from `from` up that lies over it, and on the screen if none hides it.
  static void place(const ventana* from, int col, int row, plat::Cell c);
  // What the layer just above this window shows at a cell.
  plat::Cell beneath(int col, int row) const;
  void paint(const Rect& clip);
  void put_cell(int col, int row, int ch, int attribute);
  void link_on_top();
  void unlink();
  void draw_field(int x, int y, const char* text, int length, int attribute);
  bool frame_cell_free(int col, int from, int to) const { return col < from || col >= to; }

  unsigned char open_ = 0;
  std::int16_t autoupdate_ = 1;
  std::int16_t forcecursor_ = 0;
  std::int16_t cursor_moved_ = 0;
  char top_title_[50] = {};
  char bottom_title_[50] = {};
  int saved_cursor_x_ = 0;
  int saved_cursor_y_ = 0;
  std::int16_t top_title_x_ = 0;
  std::int16_t bottom_title_x_ = 0;
  std::int16_t cursor_x_ = 0;
  std::int16_t cursor_y_ = 0;
  std::int16_t width_;
  std::int16_t height_;
  std::int16_t left_ = 0;
  std::int16_t top_ = 0;
  std::int16_t right_ = 0;
  std::int16_t bottom_ = 0;
  std::unique_ptr<plat::Cell[]> saved_;
  std::unique_ptr<plat::Cell[]> cells_;
  std::int16_t top_title_attr_;
  std::int16_t bottom_title_attr_;
  std::int16_t border_attr_;
  std::int16_t text_attr_;
  std::int16_t border_ = 5;
  std::int16_t shadow_ = 1;
  std::int16_t asterisc_ = 0;
  std::int16_t wrap_ = 1;
  std::int16_t frame_drawn_ = 0;
  std::int16_t save_background_;
  char mask_[256] = {};
  std::int16_t ok_ = 1;
  // The rectangle the saved screen came from, so that it goes back where it was
  // even when the border or shadow changed meanwhile.
  int saved_x_ = 0, saved_y_ = 0, saved_w_ = 0, saved_h_ = 0;
  // While shown: the rectangle covered (the saved one, for every window), the
  // frame and interior within it, and whether a shadow was drawn.
  Rect covers_ = {0, 0, -1, -1};
  Rect body_ = {0, 0, -1, -1};
  bool shaded_ = false;
  // The order of the shown windows, bottom to top.
  ventana* below_ = nullptr;
  ventana* above_ = nullptr;
  bool linked_ = false;
  // The paint under way: its clip, and whether any window lies above it.
  Rect paint_clip_ = {0, 0, -1, -1};
  bool paint_covered_ = false;

  static int vmode_;
  static int maxcol_;
  static int maxfil_;
  static bool first_window_;
  static int painting_;
  static int timeout_;
  static std::uint16_t pushed_key_;
  static ventana* bottom_shown_;
  static ventana* top_shown_;
};

// A window that saves the screen beneath it; null when memory fails.
ventana* CreaVentana(int width, int height, const char* top_title, const char* bottom_title,
                     int attribute);
void DestruyeVentana(ventana* w);

// The rows a screen lacks of the 25 that the fixed layouts are drawn for: 1 on
// a 24-row screen, 0 on 25 rows or more. Windows at fixed rows move up by it and
// full-height ones shrink by it, so the bottom row stays free.
int short_rows();

// The screen cursor off, or on with its normal shape (only while painting is on).
int hidec();
int showc();

// A programming error of the window library: the message on the standard error
// stream, then the abnormal end (exit code 3).
[[noreturn]] void window_fatal(const char* message);
