/*
 * Draws the frame with automatic updating off and turns it back on before handing the window to
 * the caller.
 */
#include "setup/frame_window.h"

#include "setup/colours.h"

std::unique_ptr<ventana> list_frame(const std::string& top_row) {
  const int cols = ventana::w_getmaxcol();
  const int rows = ventana::w_getmaxfil();
  auto w = std::make_unique<ventana>(cols, rows, nullptr, nullptr, setup_colours.form);
  w->w_setborder(3);
  w->w_setshadow(0);
  w->w_autoupdate(0);
  w->w_setwrap(0);
  w->w_putsxy(0, 0, top_row.c_str());
  for (int r = 1; r <= rows - 4; ++r) {
    w->w_gotoxy(0, r);
    w->w_putc(0xBA);
    w->w_gotoxy(79, r);
    w->w_putc(0xBA);
  }
  // One corner, 78 line characters and one corner fill 80 columns. On 25 rows the sides cover rows
  // 1 to 21 and this line is row 22.
  std::string bottom = "\xD3" + std::string(78, '\xC4') + "\xBD";
  w->w_putsxy(0, rows - 3, bottom.c_str());
  w->w_autoupdate(1);
  return w;
}
