// Shows the menu, pick-list and editor library on the terminal: a menu bar with
// a help line; the File pull-down opens the text editor (F10 leaves it, and the
// first line of its text is shown on the last row but one) or a pick list (the
// chosen item is shown there), and Quit ends; Escape on the bar ends too.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ventanas/DropDown.h"
#include "ventanas/_mensaje.h"
#include "ventanas/menu.h"

namespace {

constexpr int kBar = 0x70, kBarSelected = 0x1F;
constexpr int kPull = 0x1F, kPullSelected = 0x70;
constexpr std::uint16_t kF10 = 0x4400;

// The result row: a window of its own, so that writing it paints over nothing else.
void show_result(ventana& result, const std::string& text) {
  result.w_cls();
  result.w_putsxy(0, 0, text.substr(0, 79).c_str());
  result.w_updatew();
}

void run_editor(ventana& screen) {
  _mensaje ed(60, 12, 0x1E);
  ed.sett("Editor");
  ed.loadtext("The quick brown fox jumps over the lazy dog; pack my box with five dozen "
              "liquor jugs.\nSecond line.\n");
  ed.opendisp(10, 5);
  while (ed.edit(0, 0) != kF10) {
  }
  char* text = ed.QueryText();
  std::string first = text ? text : "";
  std::free(text);
  first = first.substr(0, first.find('\r'));
  show_result(screen, "TEXT: " + first + " (" + std::to_string(ed.QueryNumLines()) + " lines)");
}

void run_pick(ventana& screen) {
  ventana list(24, 8, "Pick", nullptr, 0x1F, 1);
  list.w_setwrap(0);
  list.w_showw(30, 6);
  DropDown pick(0, 0x1F, 0x70, &list);
  for (int i = 1; i <= 20; ++i) {
    char text[16];
    std::snprintf(text, sizeof text, "Item %02d", i);
    _DropItem item{strdup(text), kDropShow | kDropSelectable, strdup(text), kDropReturnData,
                   nullptr, 0};
    pick.AddItem(&item, text, kSortTail);
  }
  void* chosen = pick.RunCO(1, 0, nullptr, 0);
  show_result(screen, std::string("PICKED: ") + (chosen ? static_cast<char*>(chosen) : "none"));
}

// The File pull-down: stays open until Escape, Left or Right, or Quit.
bool file_menu(ventana& screen) {
  _menuitems items{};
  items.opc[0] = "~Edit text";
  items.help[0] = "Open the text editor; F10 leaves it";
  items.opc[1] = "~Pick from a list";
  items.help[1] = "Choose an item from a pick list";
  items.opc[2] = nullptr;
  items.opc[3] = "~Quit";
  items.help[3] = "End the demo";
  items.last = 3;
  menu pull(&items, 2, 2, 22, 4, nullptr, 0, kPull, kPullSelected, kMenuVertical, 1, 1, 5, 7);
  int item = 0, row = 0;
  for (;;) {
    if (pull.run(&row, &item, 0) != 13) return true;
    if (item == 0) run_editor(screen);
    if (item == 1) run_pick(screen);
    if (item == 3) return false;
  }
}

}  // namespace

int main() {
  const int cols = ventana::w_getmaxcol();
  const int rows = ventana::w_getmaxfil();
  ventana background(cols, rows, nullptr, nullptr, 0x17, 1);
  background.w_setborder(3);
  background.w_setshadow(0);
  background.w_setwrap(0);
  background.w_autoupdate(0);
  background.w_showw(0, 0);
  for (int r = 1; r < rows - 2; ++r) background.w_putsxy(0, r, std::string(cols, '\xb0').c_str());
  background.w_updatew();
  ventana screen(cols, 1, nullptr, nullptr, 0x17, 1);
  screen.w_setborder(3);
  screen.w_setshadow(0);
  screen.w_setwrap(0);
  screen.w_autoupdate(0);
  screen.w_showw(0, rows - 2);
  _menuitems bar_items{};
  bar_items.opc[0] = "~File";
  bar_items.help[0] = "Editor, pick list, quit";
  bar_items.opc[1] = "~Help";
  bar_items.help[1] = "Nothing more to say";
  bar_items.last = 1;
  menu bar(&bar_items, 0, 0, cols, 1, nullptr, 0, kBar, kBarSelected, kMenuBar, 1, 0, 3, 7);
  int item = 0, row = 0;
  for (;;) {
    int key = bar.run(&row, &item, 0);
    if (key == 27) break;
    if (item == 0 && !file_menu(screen)) break;
  }
  return 0;
}
