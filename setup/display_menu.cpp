// The display pull-down, the function-key programs and the screen saver.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "platform/keymap.h"
#include "setup/colours.h"
#include "setup/display_settings.h"
#include "setup/forms.h"
#include "setup/menu_place.h"
#include "setup/screens.h"
#include "setup/setup_boxes.h"
#include "setup/setup_state.h"
#include "support/lang.h"
#include "ventanas/ventana.h"

namespace {

// The code is compared with what w_readkey() returns: the scan code in the high byte and zero in
// the low one. F11 and F12 do not continue the run of F1 to F10, which is why keys are looked up
// in a table and not calculated.
struct FunctionKey {
  const char* name;
  std::uint16_t code;
};

// F1..F12, then Shift-F1..Shift-F12: slots 0..23.
const FunctionKey kKeys[kFKeyCount] = {
    {"F1", 0x3B00},     {"F2", 0x3C00},     {"F3", 0x3D00},     {"F4", 0x3E00},
    {"F5", 0x3F00},     {"F6", 0x4000},     {"F7", 0x4100},     {"F8", 0x4200},
    {"F9", 0x4300},     {"F10", 0x4400},    {"F11", 0x8500},    {"F12", 0x8600},
    {"Sh F1", 0x5400},  {"Sh F2", 0x5500},  {"Sh F3", 0x5600},  {"Sh F4", 0x5700},
    {"Sh F5", 0x5800},  {"Sh F6", 0x5900},  {"Sh F7", 0x5A00},  {"Sh F8", 0x5B00},
    {"Sh F9", 0x5C00},  {"Sh F10", 0x5D00}, {"Sh F11", 0x8700}, {"Sh F12", 0x8800},
};

// Bits of run_flags. The form flips them one at a time with exclusive or, so the other bits of the
// word keep their values.
constexpr std::uint8_t kSeparateSession = 0x04;
constexpr std::uint8_t kFullScreen = 0x08;

// Draws two columns of twelve: slots 0 to 11 on the left and 12 to 23 on the right, both from row
// 1. Slot 15, Sh F4, goes to row 15 - 11 = 4 on the right.
void draw_fkey_list(ventana& w) {
  w.w_cls();
  for (int k = 0; k < kFKeyCount; ++k) {
    const bool left = k < 12;
    const int row = left ? k + 1 : k - 11;
    w.w_putsxy(left ? 5 : 41, row, kKeys[k].name);
    // Cut to 25 characters, a left title ends at column 33 at the latest and stays clear of the
    // bar in column 35.
    w.w_putsxy(left ? 9 : 48, row, bounded(setup_cfg.fkey[k].title, 25).c_str());
    if (left) {
      w.w_gotoxy(35, row);
      w.w_putc(0xB3);
    }
  }
  w.w_gotoxy(0, 14);
  w.w_putsc(GetResource("MSG_MQ2"));
  w.w_updatew();
}

}  // namespace

void display_menu() {
  KeyItems items({"MSG_MO1", "MSG_MO2", "MSG_MO3"});
  std::string title = GetResource("MSG_MO4");
  std::unique_ptr<menu> m = make_form(items, {43, 11, 20, 3, title.c_str(), 11, false, true});
  static int row = 0, item = 0;
  static MenuPlace place(row, item);
  // Functions and item texts are matched by position, so both lists must be kept in the same
  // order.
  run_screen_menu(*m, row, item, {fkey_programs_screen, screen_options_screen, colour_menu});
}

void fkey_programs_screen() {
  std::string title = GetResource("MSG_MQ1");
  ventana w(74, 16, title.c_str(), nullptr, setup_colours.form);
  // With automatic updating off, draw_fkey_list() can clear and refill the window, and the result
  // appears at its closing w_updatew().
  w.w_autoupdate(0);
  w.w_showw(3, 3);
  draw_fkey_list(w);
  for (;;) {
    std::uint16_t key = w.w_readkey(0);
    if (key == plat::kKeyEscape) return;
    for (int k = 0; k < kFKeyCount; ++k) {
      // The codes in the table are all different, so at most one slot matches and any other key is
      // ignored. The list is drawn again after the form because the title may have changed.
      if (kKeys[k].code != key) continue;
      fkey_program_form(kKeys[k].name, k);
      draw_fkey_list(w);
    }
  }
}

void fkey_program_form(const char* key_name, int slot) {
  // A reference into the record, so each edit takes effect at once and leaving the form does not
  // undo it.
  _FKeyProgram& p = setup_cfg.fkey[slot];
  KeyItems items(KeyItems::Texts{
      {GetResource("MSG_MQ9"), GetResource("MSG_MQA"), "Separate session", "Full screen"}});
  // Sets the title flush right: F1 starts at 61 and Sh F12 at 57, and both end at column 62.
  const int title_pos = 63 - static_cast<int>(std::strlen(key_name));
  std::unique_ptr<menu> m = make_form(items, {8, 14, 65, 4, key_name, title_pos, false, true});
  auto value = [&](int row) -> std::string {
    switch (row) {
      case 0: return bounded(p.title, 40);
      case 1: return bounded(p.program, 40);
      case 2: return yes_no(p.run_flags & kSeparateSession);
      default: return yes_no(p.run_flags & kFullScreen);
    }
  };
  for (int row = 0; row < 4; ++row) draw_value(*m, 23, row, value(row).c_str());
  static int row = 0, item = 0;
  static MenuPlace place(row, item);
  run_form(*m, row, item, [&] {
    // Allows the characters from blank up to 0x7F in the title and the program line.
    std::string mask = char_range(0x20, 0x7F);
    switch (item) {
      case 0:
      case 1:
        m->setmask(mask.c_str());
        m->edits(23, item, 40, item == 0 ? p.title : p.program, 0);
        break;
      case 2: p.run_flags ^= kSeparateSession; break;
      case 3: p.run_flags ^= kFullScreen; break;
    }
    hidec();
    // The old value is wiped first, or the end of a longer one would stay visible behind a shorter
    // one.
    m->clrxy(23, item);
    draw_value(*m, 23, item, value(item).c_str());
  });
}

void screen_options_screen() {
  KeyItems items({"MSG_MQ3", "MSG_MQ4", "MSG_MQ5"});
  std::string title = GetResource("MSG_MQ6");
  std::unique_ptr<menu> m = make_form(items, {31, 16, 35, 3, title.c_str(), 19, false, true});
  auto value = [&](int row) -> std::string {
    switch (row) {
      case 0: return yes_no(setup_cfg.saver != 0);
      case 1: return std::to_string(setup_cfg.saver_delay);
      default:
        // A kind other than 1 or 2 is shown as question marks; the next Enter on that row sets it
        // to 2, and from there it alternates between 2 and 1.
        return setup_cfg.saver_kind == 1   ? GetResource("MSG_MQ7")
               : setup_cfg.saver_kind == 2 ? GetResource("MSG_MQ8")
                                           : "???????";
    }
  };
  auto draw = [&](int row) {
    m->clrxy(17, row);
    draw_value(*m, 17, row, value(row).c_str());
  };
  for (int row = 0; row < 3; ++row) draw(row);
  static int row = 0, item = 0;
  static MenuPlace place(row, item);
  run_form(*m, row, item, [&] {
    if (item == 0) {
      // Flips the lowest bit only, while the row shows Yes for any value that is not zero.
      setup_cfg.saver ^= 1;
    } else if (item == 1) {
      char text[8];
      std::snprintf(text, sizeof text, "%u", setup_cfg.saver_delay);
      m->setmask(nullptr);
      m->edits(17, 1, 3, text, 0);
      int delay = text_number(text);
      // Stops a negative number from turning into a huge unsigned delay; it becomes 0.
      setup_cfg.saver_delay = static_cast<std::uint16_t>(delay > 0 ? delay : 0);
      // A delay of 0 also switches the saver off. Row 0 is drawn here because the common code at
      // the end redraws only the selected row, which is row 1.
      if (setup_cfg.saver_delay == 0) {
        setup_cfg.saver = static_cast<std::uint16_t>(setup_cfg.saver & ~1u);
        draw(0);
      }
    } else {
      setup_cfg.saver_kind = setup_cfg.saver_kind == 2 ? 1 : 2;
    }
    hidec();
    draw(item);
  });
}
