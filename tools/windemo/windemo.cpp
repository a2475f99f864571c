// Shows the window library on the terminal: a patterned screen; "w" opens a
// double-framed window with a shadow and titles, and any key closes it; other
// keys are shown as their key codes on the last row but one; Escape ends.
#include <cstdio>

#include "ventanas/ventana.h"

int main() {
  const int cols = ventana::w_getmaxcol();
  const int rows = ventana::w_getmaxfil();
  ventana screen(cols, rows, nullptr, nullptr, 0x17, 1);
  screen.w_setborder(3);
  screen.w_setshadow(0);
  screen.w_setwrap(0);
  screen.w_autoupdate(0);
  screen.w_showw(0, 0);
  for (int r = 0; r < rows - 2; ++r) {
    char line[256];
    std::snprintf(line, sizeof line,
                  "%02d \xb3 the quick brown fox jumps over the lazy dog \xb1\xb2\xdb "
                  "pack my box with five dozen liquor jugs %*s", r, cols, "");
    screen.w_putsxy(0, r, line, r % 2 ? 0x17 : 0x1E);
  }
  screen.w_putsxy(0, rows - 1, "READY  w: window  Esc: end", 0x70);
  screen.w_updatew();
  for (;;) {
    std::uint16_t key = screen.w_readkey(0);
    if (key == 27) break;
    if (key == 'w') {
      ventana* w = CreaVentana(40, 6, "Demo window", "any key closes", 0x1F);
      if (!w) return 1;
      w->w_setborder(1);
      w->w_sett1attr(0x1A);
      w->w_showw(20, 8);
      w->w_putsxy(2, 2, "A double frame with a shadow.");
      w->w_readkey(0);
      DestruyeVentana(w);
      continue;
    }
    char text[32];
    std::snprintf(text, sizeof text, "KEY %04X", key);
    screen.w_clrxy(0, rows - 2);
    screen.w_putsxy(0, rows - 2, text);
    screen.w_updatew();
  }
  return 0;
}
