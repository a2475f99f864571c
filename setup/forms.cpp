/*
 * Builds the menus of the setup screens and runs them. A KeyItems holds the texts and gives the
 * menu pointers to them, so it must outlive the menu made from it. make_form places and colours
 * that menu, and run_form then passes each Enter to the screen's own function until Esc. Values
 * beside the rows bypass the menu and are written straight to its window.
 */
#include "setup/forms.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/keymap.h"
#include "setup/colours.h"
#include "setup/screens.h"
#include "setup/setup_state.h"
#include "support/lang.h"
#include "ventanas/ventana.h"

KeyItems::KeyItems(const std::vector<const char*>& text_keys,
                   const std::vector<const char*>& help_keys) {
  // A null key still adds an empty text, so the items after it keep their numbers.
  for (const char* key : text_keys) texts_.emplace_back(key ? GetResource(key) : "");
  for (const char* key : help_keys) helps_.emplace_back(key ? GetResource(key) : "");
  // Pointers are taken only once all texts are in place: a growing vector moves its strings, which
  // could leave earlier pointers dangling.
  for (std::size_t i = 0; i < texts_.size() && i < kMenuMaxItems; ++i)
    items_.opc[i] = texts_[i].c_str();
  for (std::size_t i = 0; i < helps_.size() && i < kMenuMaxItems; ++i)
    items_.help[i] = helps_[i].c_str();
  items_.first = 0;
  // The last index is inclusive, so an empty list gives -1 and count() returns 0.
  items_.last = static_cast<std::int16_t>(static_cast<int>(texts_.size()) - 1);
}

KeyItems::KeyItems(const Texts& texts) : texts_(texts.texts) {
  for (std::size_t i = 0; i < texts_.size() && i < kMenuMaxItems; ++i)
    items_.opc[i] = texts_[i].c_str();
  items_.first = 0;
  items_.last = static_cast<std::int16_t>(static_cast<int>(texts_.size()) - 1);
}

void KeyItems::set_text(int i, const std::string& text) {
  texts_[static_cast<std::size_t>(i)] = text;
  // The assignment may move the string's storage, so the menu's pointer is renewed.
  items_.opc[i] = texts_[static_cast<std::size_t>(i)].c_str();
}

std::unique_ptr<menu> make_form(KeyItems& items, const FormShape& s) {
  // On a short screen a form that reaches the bottom row moves up, as far as
  // the top allows, so that the help line stays in sight.
  int y = s.y;
  // The move is capped at y - 1, so the form stays at row 1 or below: from y 3 it rises two rows
  // at most.
  if (y + s.height >= ventana::w_getmaxfil() - 1) y -= std::min(short_rows(), y - 1);
  auto m = std::make_unique<menu>(items.items(), s.x, y, s.width, s.height, s.title,
                                  s.title_pos, setup_colours.form, setup_colours.selection,
                                  kMenuVertical, s.help_line ? 1 : 0, s.shadow ? 1 : 0, 5, 0x07);
  m->sethcolor(setup_colours.help);
  m->setvnscolor(setup_colours.left_menu);
  return m;
}

const char* yes_no(int value) { return value ? "Yes" : "No "; }

std::string bounded(const char* text, std::size_t size) {
  return std::string(text, strnlen(text, size));
}

int text_number(const char* text) { return static_cast<int>(std::strtol(text, nullptr, 10)); }

char* config_text(std::size_t offset) { return reinterpret_cast<char*>(&setup_cfg) + offset; }

// on_enter takes no argument: callers read the choice from row and item, which the menu updates
// through these references.
void run_form(menu& m, int& row, int& item, const std::function<void()>& on_enter) {
  for (;;) {
    int key = m.run(&row, &item, 0);
    if (key == plat::kKeyEscape) return;
    if (key == plat::kKeyEnter) on_enter();
  }
}

void run_screen_menu(menu& m, int& row, int& item, const std::vector<void (*)()>& screens) {
  run_form(m, row, item, [&] {
    // A row with no matching screen is ignored.
    if (item >= 0 && static_cast<std::size_t>(item) < screens.size())
      screens[static_cast<std::size_t>(item)]();
  });
}

void redraw_row(menu& m, int row, const char* text, int value_column, const char* value) {
  hidec();
  m.clrxy(0, row);
  m.putsxy(1, row, text, setup_colours.form);
  // A null value leaves the value column blank after the clearing.
  if (value) draw_value(m, value_column, row, value);
}

// why: values may hold '~' (a pause in modem strings), which the menu's own
// writing takes for a hot-key mark and drops.
void draw_value(menu& m, int column, int row, const char* value) {
  if (ventana* w = m.window()) w->w_putsxy(column, row, value, setup_colours.form);
}

void repaint_menu(menu* m) {
  if (!m || !m->window()) return;
  m->window()->w_redraw();
  m->window()->w_updatew();
}
