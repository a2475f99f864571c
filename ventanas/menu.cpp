// Menus: construction, drawing of items, settings.
#include "ventanas/menu.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace {

// Draws a menu from a table of items, either as a vertical list or as a one-row bar, with an
// optional window for help text. The constructor finds the hot keys, opens the windows and draws
// the items; the other drawing methods work from the same table and from current_ or top_. The
// menu keeps the caller's table pointer, so the table must outlive it. If a window cannot be made
// its pointer stays null, and the methods that use it skip their work.
constexpr unsigned char kSeparatorChar = 196;  // horizontal line

// The text with its first '~' removed.
std::string strip(const char* text) {
  // A null text gives an empty string. Later tildes stay: "a~b~c" becomes "ab~c".
  std::string s = text ? text : "";
  size_t tilde = s.find('~');
  if (tilde != std::string::npos) s.erase(tilde, 1);
  return s;
}

// A window that reports failure is deleted here, so callers have only null to test for.
ventana* make_window(int width, int height, const char* title, int colour, int line) {
  ventana* w = new (std::nothrow) ventana(width, height, title, nullptr, colour);
  if (w && !w->w_Ok()) {
    delete w;
    w = nullptr;
  }
  if (!w)
    std::fprintf(stderr, "\r\n\nFalta de memoria inesperada en %s (%hd)\r\n\n", "ventanas\\v_menus",
                 static_cast<short>(line));
  return w;
}

}  // namespace

int menu::last_item_ = 0;
int menu::last_row_ = 0;

// The hot-key colours keep the high four bits of the given colours and set the low four to 12, so
// 0x1F gives 0x1C.
menu::menu(_menuitems* items_table, int x, int y, int width, int height, const char* title,
           int title_pos, int colour, int selected_colour, int type, int help_line, int shadow,
           int border, int leading_colour)
    : type_(type),
      colour_(colour),
      selected_colour_(selected_colour),
      active_colour_(colour),
      inactive_colour_(colour),
      hot_colour_((colour & 0xF0) | 0x0C),
      selected_hot_colour_((selected_colour & 0xF0) | 0x0C),
      leading_colour_(leading_colour),
      x_(x),
      y_(y),
      help_line_(help_line),
      items(items_table),
      width_(width),
      height_(height) {
  // An index and not a count, held below kMenuMaxItems for the per-item arrays.
  const int last = items->last < kMenuMaxItems ? items->last : kMenuMaxItems - 1;
  for (int i = 0; i <= last; ++i) {
    const char* t = items->opc[i];
    const char* tilde = t ? std::strchr(t, '~') : nullptr;
    if (!tilde) continue;
    // A tilde at the very end stores 0, which draw_item takes as no hot key.
    hotkey_[i] = tilde[1];
    // Texts are drawn from column 1 without the tilde. In "Sa~ve" the tilde is at 2, so the "v"
    // stands in column 3.
    hotcol_[i] = static_cast<std::int16_t>(tilde - t + 1);
  }
  if (help_line_) {
    help_win_ = make_window(ventana::w_getmaxcol(), 1, nullptr, colour_, __LINE__);
    if (help_win_) {
      help_win_->w_setborder(3);
      help_win_->w_setshadow(0);
      help_win_->w_autoupdate(0);
    }
  }
  if (type_ == kMenuVertical) {
    win_ = make_window(width, height, title, colour_, __LINE__);
    if (!win_) return;
    win_->w_autoupdate(0);
    win_->w_setborder(border);
    win_->w_setshadow(shadow);
    hidec();
    win_->w_sett1x(title_pos);
    for (int i = 0; i <= last && i < height_; ++i) draw_vertical_row(i);
  } else if (type_ == kMenuBar) {
    int total = 0, count = 0;
    // A null text ends the bar, whereas in a vertical menu it is a separator.
    for (int i = 0; i <= last && items->opc[i]; ++i) {
      total += static_cast<int>(strip(items->opc[i]).size());
      ++count;
    }
    bar_last_ = count - 1;
    int gaps = count - 1;
    // One item has no gap to share out.
    gap_ = gaps > 0 ? (width - total - 1) / gaps : 0;
    if (total + gaps * gap_ >= width) --gap_;
    // Items wider than the bar make the gap negative, and the cast to size_t below would turn that
    // into a huge length.
    if (gap_ < 0) gap_ = 0;
    win_ = make_window(width, 1, title, colour_, __LINE__);
    if (!win_) return;
    hidec();
    win_->w_sett1x(title_pos);
    win_->w_setborder(border);
    win_->w_setshadow(shadow);
    // A gap follows the last item too. Three items of 20 characters in all on width 80 have gaps
    // of 29, which makes 107 columns, more than the one row holds.
    win_->w_setwrap(0);
    win_->w_autoupdate(1);
    win_->w_gotoxy(1, 0);
    for (int i = 0; i <= bar_last_; ++i) {
      win_->w_putsw(strip(items->opc[i]).c_str());
      win_->w_putsw(std::string(static_cast<size_t>(gap_), ' ').c_str());
    }
  }
}

menu::~menu() { close_windows(); }

// The pointers are set to null so that a second call, such as the destructor's, deletes nothing
// twice.
void menu::close_windows() {
  delete help_win_;
  help_win_ = nullptr;
  delete win_;
  win_ = nullptr;
}

menu* CreaMenu(_menuitems* items, int x, int y, int width, int height, const char* title,
               int title_pos, int colour, int selected_colour, int type, int help_line, int shadow,
               int border) {
  // Null means there was no memory for the menu itself; a failed window still gives a menu, one
  // whose win_ is null.
  return new (std::nothrow) menu(items, x, y, width, height, title, title_pos, colour,
                                 selected_colour, type, help_line, shadow, border, 7);
}

void DestruyeMenu(menu* m) { delete m; }

// One item of a vertical menu on a row: leading lines as they are, a separator
// line for a null text, else the text with its hot key in the hot-key colour.
void menu::draw_item(int index, int row, bool selected) {
  if (!win_ || row < 0 || row >= height_) return;
  // An index past the table draws nothing, so the rows below the last item stay cleared.
  if (index < 0 || index > items->last || index >= kMenuMaxItems) return;
  const char* text = items->opc[index];
  if (index < items->first) {
    if (text) win_->w_putsxy(1, row, text, leading_colour_);
    return;
  }
  if (!text) {
    // The line's foreground is the background number plus 8, kept to four bits: colour 0x17 gives
    // 0x19.
    int bg = (colour_ & 0xF0) >> 4;
    int attr = (colour_ & 0xF0) | ((bg + 8) & 0x0F);
    for (int col = 0; col < width_; ++col) {
      win_->w_gotoxy(col, row);
      win_->w_putc(kSeparatorChar, attr);
    }
    return;
  }
  win_->w_putsxy(1, row, strip(text).c_str(), selected ? selected_colour_ : colour_);
  if (hotkey_[index]) {
    // Written over the text just drawn, so it has to come after it.
    win_->w_gotoxy(hotcol_[index], row);
    win_->w_putc(static_cast<unsigned char>(hotkey_[index]),
                 selected ? selected_hot_colour_ : hot_colour_);
  }
}

// The item that belongs on a row of the page, drawn afresh on a cleared row.
void menu::draw_vertical_row(int row) {
  if (!win_) return;
  win_->w_clrxy(0, row);
  // With top_ 5, row 2 shows item 7. The highlight is not drawn here.
  draw_item(top_ + row, row, false);
}

void menu::draw_bar() {
  if (!win_) return;
  // The former setting is kept and put back at the end, so the bar is drawn with automatic
  // updating off.
  int previous = win_->w_autoupdate(0);
  win_->w_gotoxy(1, 0);
  std::string gap(static_cast<size_t>(gap_), ' ');
  for (int i = 0; i <= bar_last_; ++i) {
    int attr = i == current_ ? selected_colour_ : colour_;
    win_->w_putsw(strip(items->opc[i]).c_str(), attr);
    // The gap keeps the normal colour, so the highlight covers only the item's text.
    win_->w_putsw(gap.c_str(), colour_);
  }
  win_->w_autoupdate(previous);
}

void menu::show_help() {
  if (!help_win_) return;
  // Cleared first, so that an item without help leaves a blank line and not its predecessor's
  // text.
  help_win_->w_cls();
  const char* help = current_ >= 0 && current_ < kMenuMaxItems ? items->help[current_] : nullptr;
  if (help) {
    if (type_ == kMenuBar)
      help_win_->w_putsxy(0, 0, help, colour_);
    else
      help_win_->w_putsxy(0, 0, help);
  }
  help_win_->w_updatew();
}

// Returns the text as given, tilde included, even when nothing was drawn.
const char* menu::putsxy(int x, int y, const char* text) {
  if (win_ && text) win_->w_putsxy(x, y, strip(text).c_str());
  return text;
}

const char* menu::putsxy(int x, int y, const char* text, int attribute) {
  if (win_ && text) win_->w_putsxy(x, y, strip(text).c_str(), attribute);
  return text;
}

void menu::clrxy(int x, int y) {
  if (win_) win_->w_clrxy(x, y);
}

void menu::sethcolor(int attribute) {
  if (help_win_) help_win_->w_setattr(attribute);
}

void menu::setmask(const char* characters) {
  // A null argument leaves the mask empty; a longer one is cut to fit.
  mask_[0] = 0;
  if (!characters) return;
  std::strncpy(mask_, characters, sizeof mask_ - 1);
  mask_[sizeof mask_ - 1] = 0;
}

int menu::sendmessage(int message, int key, int /*unused*/) {
  if (message != 0) return message;
  // Without a window the key comes straight back to the caller.
  if (!win_) return key;
  return win_->w_readkey(static_cast<std::uint16_t>(key));
}
