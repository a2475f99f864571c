#include <cstdio>
#include <string>

#include "setup/colours.h"
#include "setup/forms.h"
#include "setup/setup_boxes.h"
#include "setup/setup_state.h"
#include "ventanas/menu.h"

int choose_route_file() {
  char own[32];
  std::snprintf(own, sizeof own, "ROUTE%ld.QZ", line_number);
  KeyItems items(KeyItems::Texts{{"ROUTE.QZ", own}});
  menu m(items.items(), 53, 7, 15, 2, nullptr, 0, setup_colours.form, setup_colours.selection,
         kMenuVertical, 0, 1, 5, 0x07);
  int row = 0, item = 0;
  // Esc chooses the highlighted row as Enter does.
  for (;;) {
    int key = m.run(&row, &item, 0);
    if (key == 13 || key == 27) return item;
  }
}
