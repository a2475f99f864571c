/*
 * Repaints one window row with the path in use: the fill goes first, so that a shorter text leaves
 * nothing of a longer one.
 */
#include <cctype>
#include <cstdio>

#include "setup/colours.h"
#include "setup/setup_boxes.h"
#include "setup/setup_state.h"
#include "ventanas/ventana.h"

void show_status_line(ventana* window, char* path) {
  if (!window) return;
  char task[32] = "";
  if (line_number != 0) std::snprintf(task, sizeof task, "TASK %ld; ", line_number);
  char text[128];
  // At most 50 characters of the path are shown.
  std::snprintf(text, sizeof text, " %sUsing %-.50s ", task, path);
  int row = ventana::w_getmaxfil() / 2 + 3;
  char fill[81];
  for (int i = 0; i < 80; ++i) fill[i] = static_cast<char>(0xB0);
  fill[80] = '\0';
  window->w_gotoxy(0, row);
  window->w_putsw(fill, setup_colours.desktop);
  window->w_gotoxy(0, row);
  window->w_putsc(text, setup_colours.banner);
}
