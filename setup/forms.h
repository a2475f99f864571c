// What the setup screens share: menus whose rows are language texts, built in
// the setup colours, and the way values are shown beside the rows.
#pragma once
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ventanas/menu.h"

// Menu items looked up from language keys when the menu is built; the texts are
// copies, so later look-ups cannot change them.
class KeyItems {
 public:
  KeyItems(const std::vector<const char*>& text_keys,
           const std::vector<const char*>& help_keys = {});
  // Items from ready texts (not keys).
  struct Texts {
    std::vector<std::string> texts;
  };
  explicit KeyItems(const Texts& texts);
  KeyItems(const KeyItems&) = delete;
  KeyItems& operator=(const KeyItems&) = delete;
  _menuitems* items() { return &items_; }
  int count() const { return items_.last + 1; }
  const char* text(int i) const { return texts_[static_cast<std::size_t>(i)].c_str(); }
  // Replaces the text of item i (the menu draws the new one).
  void set_text(int i, const std::string& text);

 private:
  std::vector<std::string> texts_;
  std::vector<std::string> helps_;
  _menuitems items_{};
};

struct FormShape {
  int x, y, width, height;
  const char* title;
  int title_pos;
  bool help_line;
  bool shadow;
};

// A vertical menu in the form and selection colours with border type 5, its
// help line in the help colour and the left-menu colour while another screen
// runs over it.
std::unique_ptr<menu> make_form(KeyItems& items, const FormShape& shape);

// "Yes" or "No " (with its blank, so that it covers a "Yes").
const char* yes_no(int value);

// The text of a fixed-size field, which need not end in a zero within its size.
std::string bounded(const char* text, std::size_t size);

// Decimal digits of a text; 0 when it starts with none.
int text_number(const char* text);

// An errorlevel becomes the mailer's exit code, which holds 8 bits.
constexpr int kMaxErrorlevel = 255;
inline constexpr const char* kErrorlevelTooHigh = "Errorlevels go up to 255";

// The text field of the configuration record at a file offset. Some fields are
// edited a character beyond their declared size, into the reserved bytes after
// them, as the file layout allows; the offset keeps that within the record.
char* config_text(std::size_t offset);

// Runs a form until Esc, calling on_enter at each Enter on the chosen item.
// row and item are the form's kept place.
void run_form(menu& m, int& row, int& item, const std::function<void()>& on_enter);
// A form whose rows open screens: Enter opens the screen of the chosen row.
void run_screen_menu(menu& m, int& row, int& item, const std::vector<void (*)()>& screens);

// The screen cursor off, the row cleared, its text and the value drawn again.
void redraw_row(menu& m, int row, const char* text, int value_column, const char* value);
// A value beside a row, in the form colour, exactly as it stands.
void draw_value(menu& m, int column, int row, const char* value);
