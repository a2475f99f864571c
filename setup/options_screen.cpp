// Yes/no switches and small numbers of the mailer, one word of SETUP.QZ each.
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "platform/keymap.h"
#include "setup/forms.h"
#include "setup/menu_place.h"
#include "setup/screens.h"
#include "setup/setup_boxes.h"
#include "setup/setup_state.h"

namespace {

enum class Kind { yes_no, number };

struct OptionRow {
  const char* text_key;
  const char* help_key;
  std::size_t offset;  // of a 16-bit word in SETUP.QZ
  Kind kind;
};

const OptionRow kRows[] = {
    {"MSG_MA1", "MSG_HA1", 4478, Kind::yes_no},   // EMSI
    {"MSG_MA2", "MSG_HA2", 4480, Kind::yes_no},   // FTS-0006
    {"MSG_MA3", "MSG_HA3", 4482, Kind::yes_no},   // FTS-0001
    {"MSG_MA4", "MSG_HA4", 2495, Kind::yes_no},   // large Zmodem blocks
    {"MSG_MA5", "MSG_HA5", 2497, Kind::number},   // Zmodem retries
    {"MSG_MA6", "MSG_HA6", 4496, Kind::yes_no},   // unlisted systems
    {"MSG_MA7", "MSG_HA7", 4498, Kind::yes_no},   // sessions without password
    {"MSG_MA8", "MSG_HA8", 4500, Kind::yes_no},   // delete empty packets
    {"MSG_MA9", "MSG_HA9", 4502, Kind::yes_no},   // human callers
    {"MSG_MAA", "MSG_HAA", 4504, Kind::number},   // busy limit
    {"MSG_MAJ", "MSG_HAJ", 4506, Kind::number},   // failed-connect limit
    {"MSG_MAB", "MSG_HAB", 4508, Kind::number},   // escape seconds
    {"MSG_MAC", "MSG_HAC", 11200, Kind::yes_no},  // sysop-name index
    {"MSG_MAL", "MSG_HAL", 11385, Kind::yes_no},  // sysop names as written
    {"MSG_MAD", "MSG_HAD", 11202, Kind::yes_no},  // sounds
    {"MSG_MAE", "MSG_HAE", 11190, Kind::yes_no},  // clear the log window
    {"MSG_MAF", "MSG_HAF", 11192, Kind::yes_no},  // keyboard speed-up
    {"MSG_MAG", "MSG_HAG", 11204, Kind::yes_no},  // window shadows
    {"MSG_MAH", "MSG_HAH", 11338, Kind::yes_no},  // call windows from the nodelist
    {"MSG_MAI", "MSG_HAI", 11340, Kind::number},  // history days
    {"MSG_MAK", "MSG_HAK", 11383, Kind::yes_no},  // rescan option
};
constexpr int kRowCount = sizeof kRows / sizeof kRows[0];
constexpr int kValueColumn = 37;
constexpr int kHistoryRow = 19;

std::uint16_t word(int row) {
  std::uint16_t w;
  std::memcpy(&w, config_text(kRows[row].offset), sizeof w);
  return w;
}

void set_word(int row, std::uint16_t w) { std::memcpy(config_text(kRows[row].offset), &w, sizeof w); }

void draw_option(menu& m, int row) {
  char text[8];
  if (kRows[row].kind == Kind::number)
    std::snprintf(text, sizeof text, "%u", word(row));
  else
    std::snprintf(text, sizeof text, "%s", yes_no(word(row)));
  m.clrxy(kValueColumn, row);
  draw_value(m, kValueColumn, row, text);
}

}  // namespace

void mailer_options_screen() {
  if (word(kHistoryRow) < 1) set_word(kHistoryRow, 1);
  std::vector<const char*> text_keys, help_keys;
  for (const OptionRow& r : kRows) {
    text_keys.push_back(r.text_key);
    help_keys.push_back(r.help_key);
  }
  KeyItems items(text_keys, help_keys);
  std::unique_ptr<menu> m = make_form(items, {31, 1, 43, kRowCount, "Options", 33, true, true});
  for (int row = 0; row < kRowCount; ++row) draw_option(*m, row);
  static int row = 0, item = 0;
  static MenuPlace place(row, item);
  run_form(*m, row, item, [&] {
    if (kRows[item].kind == Kind::number) {
      char text[8];
      std::snprintf(text, sizeof text, "%u", word(item));
      m->setmask("0123456789");
      m->edits(kValueColumn, item, 2, text, 0);
      set_word(item, static_cast<std::uint16_t>(text_number(text)));
      hidec();
    } else {
      set_word(item, word(item) ? 0 : 1);
    }
    draw_option(*m, item);
  });
}
