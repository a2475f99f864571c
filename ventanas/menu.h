// Menus: a horizontal bar or a vertical pull-down with hot keys, an optional
// help line at the bottom of the screen, an optional scroll bar, and a one-line
// field editor for the setup screens (vertical menus whose items carry values).
// A menu owns its window and its help-line window; the items are the caller's.
#pragma once
#include <cstdint>

#include "ventanas/ventana.h"

constexpr int kMenuMaxItems = 64;
constexpr int kMenuBar = 0;
constexpr int kMenuVertical = 255;

struct _menuitems {
  const char* help[kMenuMaxItems];  // the help line of each item
  // Item texts; '~' marks the next character as the hot key. A null text is a
  // separator line in a vertical menu and ends the items of a bar.
  const char* opc[kMenuMaxItems];
  std::int16_t first;  // items before it are leading lines, never current
  std::int16_t last;   // index of the last item
};

class menu {
 public:
  menu(_menuitems* items, int x, int y, int width, int height, const char* title, int title_pos,
       int colour, int selected_colour, int type, int help_line, int shadow, int border,
       int leading_colour);
  ~menu();
  menu(const menu&) = delete;
  menu& operator=(const menu&) = delete;

  // Shows the menu and reads keys: 13 when an item was chosen, 0 after a once
  // pass, otherwise the key that ended the menu. Without position pointers it
  // starts from the position the last run of any menu ended on.
  int run(int* row, int* item, int once);
  // Message 0 hands the key to the window's key reader (a non-zero key is pushed
  // back, 0 reads one) and returns it; another message is returned unchanged.
  int sendmessage(int message, int key, int unused);
  // The field editor of vertical menus: buffer on Enter and on Escape (then
  // unchanged); null when the window is not ok or memory fails. A bar menu
  // returns the buffer untouched.
  char* edits(int x, int y, int length, char* buffer, int hidden);
  // Write the text with its '~' removed; return the text.
  const char* putsxy(int x, int y, const char* text);
  const char* putsxy(int x, int y, const char* text, int attribute);
  void clrxy(int x, int y);

  void sethcolor(int attribute);
  void setvscolor(int attribute) { active_colour_ = attribute; }
  void setvnscolor(int attribute) { inactive_colour_ = attribute; }
  void setmask(const char* characters);
  void setscrollb(int flag) { scrollbar_ = flag; }
  void setnobarchr(int character) { nobar_char_ = character; }
  static int MaxItems() { return kMenuMaxItems; }
  // The menu's window (null when it could not be made), for repainting it.
  ventana* window() const { return win_; }
  void close_windows();

 private:
  int lowest() const { return items->first > 0 ? items->first : 0; }
  void draw_item(int index, int row, bool selected);
  void draw_vertical_row(int row);
  void draw_bar();
  void show_help();
  void refresh_vertical(int& item, int& row);
  void bottom_arrows(int item, int row);
  void scroll_bar(int item);
  int run_vertical(int& item, int& row, int once);
  int run_bar(int& item, int& row, int once);
  int finish(int result, int item, int row, int* row_ptr, int* item_ptr);

  char hotkey_[kMenuMaxItems] = {};
  std::int16_t hotcol_[kMenuMaxItems] = {};
  int type_;
  int current_ = 0;
  int colour_;
  int selected_colour_;
  int active_colour_;
  int inactive_colour_;
  int hot_colour_;
  int selected_hot_colour_;
  int leading_colour_;
  int x_, y_;
  int help_line_;
  int scrollbar_ = 0;
  int nobar_char_ = 0;
  _menuitems* items;
  ventana* win_ = nullptr;
  ventana* help_win_ = nullptr;
  int gap_ = 0;  // blanks between bar items
  char mask_[256] = {};
  int width_, height_;
  int bar_last_ = -1;  // last bar item before a null text
  // What the window shows: the item drawn selected (-1 none), its row, and the
  // item on row 0.
  int drawn_item_ = -1;
  int drawn_row_ = 0;
  int top_ = 0;
  char arrows_[3] = {};

  static int last_item_;
  static int last_row_;
};

// Leading lines in colour 7; null when memory fails.
menu* CreaMenu(_menuitems* items, int x, int y, int width, int height, const char* title,
               int title_pos, int colour, int selected_colour, int type, int help_line, int shadow,
               int border);
void DestruyeMenu(menu* m);
