// The line whose per-line files are being edited.
#include <cstdio>

#include "setup/colours.h"
#include "setup/forms.h"
#include "setup/screens.h"
#include "setup/setup_boxes.h"
#include "setup/setup_line_files.h"
#include "setup/setup_state.h"
#include "ventanas/menu.h"
#include "ventanas/ventana.h"

void task_number_screen() {
  // Kept because switch_line_files needs both the old and the new line.
  long old_line = line_number;
  char field[8];
  std::snprintf(field, sizeof field, "%ld", old_line);
  ventana w(14, 1, nullptr, nullptr, setup_colours.form);
  w.w_putsxy(0, 0, "Task #:");
  w.w_showw(30, 10);
  w.setmask(nullptr);
  if (w.edits(7, 0, 2, field, 0)) {
    hidec();
    long line = text_number(field);
    // A negative entry counts as 0, for which the status line shows no task.
    if (line < 0) line = 0;
    if (line != old_line) {
      // Set before the redraw, because show_status_line reads line_number itself.
      line_number = line;
      show_status_line(background, config_path);
      switch_line_files(old_line, line);
      repaint_menu(top_menu);
    }
  }
  hidec();
}
