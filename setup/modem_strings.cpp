// The modem's command strings and reply texts of the current line.
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "platform/keymap.h"
#include "setup/colours.h"
#include "setup/forms.h"
#include "setup/menu_place.h"
#include "setup/screens.h"
#include "setup/setup_boxes.h"
#include "setup/setup_state.h"

namespace {

struct StringRow {
  const char* text_key;
  const char* help_key;
  std::size_t offset;  // in the modem block; kPauseRow and kRingsRow are numbers
  int width;
};

const StringRow kRows[] = {
    {"MSG_MD1", "MSG_HD1", 1822, 42}, {"MSG_MD2", "MSG_HD2", 1873, 42},
    {"MSG_MD3", "MSG_HD3", 1924, 42}, {"MSG_MD4", "MSG_HD4", 87, 26},
    {"MSG_MD5", "MSG_HD5", 114, 26},  {"MSG_MD6", "MSG_HD6", 276, 26},
    {"MSG_MD7", "MSG_HD7", 249, 26},  {"MSG_MD8", "MSG_HD8", 465, 26},
    {"MSG_MD9", "MSG_HD9", 0, 3},     {"MSG_MDM", "MSG_HDM", 0, 3},
    {"MSG_MDA", "MSG_HDA", 60, 26},   {"MSG_MDB", "MSG_HDB", 303, 26},
    {"MSG_MDC", "MSG_HDC", 330, 26},  {"MSG_MDD", "MSG_HDD", 357, 26},
    {"MSG_MDE", "MSG_HDE", 384, 26},  {"MSG_MDF", "MSG_HDF", 411, 26},
    {"MSG_MDG", "MSG_HDG", 6, 26},    {"MSG_MDH", "MSG_HDH", 33, 26},
    {"MSG_MDI", "MSG_HDI", 438, 26},  {"MSG_MDJ", "MSG_HDJ", 141, 26},
    {"MSG_MDK", "MSG_HDK", 168, 26},  {"MSG_MDL", "MSG_HDL", 195, 26},
};
constexpr int kRowCount = sizeof kRows / sizeof kRows[0];
constexpr int kPauseRow = 8;
constexpr int kRingsRow = 9;
constexpr int kValueColumn = 32;
constexpr int kRowsAround = 3;  // the form's frame and the help line

}  // namespace

void modem_strings_screen() {
  char pause[8], rings[8];
  std::snprintf(pause, sizeof pause, "%u", work_modem.command_pause);
  std::snprintf(rings, sizeof rings, "%u", setup_cfg.rings);
  auto field = [&](int row) -> char* {
    if (row == kPauseRow) return pause;
    if (row == kRingsRow) return rings;
    return reinterpret_cast<char*>(&work_modem) + kRows[row].offset;
  };
  auto value = [&](int row) {
    const char* f = field(row);
    return std::string(f, strnlen(f, static_cast<std::size_t>(kRows[row].width)));
  };
  std::vector<const char*> text_keys, help_keys;
  for (const StringRow& r : kRows) {
    text_keys.push_back(r.text_key);
    help_keys.push_back(r.help_key);
  }
  KeyItems items(text_keys, help_keys);
  // Below the form's frame the help line takes the bottom row: on a short
  // screen the form is a row shorter and scrolls.
  const int height = std::min(kRowCount, ventana::w_getmaxfil() - kRowsAround);
  const bool scrolls = height < kRowCount;
  std::unique_ptr<menu> m = make_form(items, {2, 1, 75, height, "Strings", 0, true, true});
  // The menu draws only the rows' texts: a page it scrolled to gets its values
  // here, after each key it took (a pass of one key at a time).
  auto draw_page = [&](int top) {
    for (int r = 0; r < height && top + r < kRowCount; ++r)
      draw_value(*m, kValueColumn, r, value(top + r).c_str());
  };
  static int row = 0, item = 0;
  static MenuPlace place(row, item);
  if (scrolls) {
    // The title would change colour between the passes.
    m->setvnscolor(setup_colours.form);
    // A pass on a pushed key that the form ignores brings up the page of the
    // kept place.
    m->sendmessage(0, plat::kKeyRight, 0);
    m->run(&row, &item, 1);
  }
  draw_page(item - row);
  for (;;) {
    int key = m->run(&row, &item, scrolls ? 1 : 0);
    if (scrolls) draw_page(item - row);
    if (key == plat::kKeyEscape) break;
    if (key != plat::kKeyEnter) continue;
    m->setmask(nullptr);
    m->edits(kValueColumn, row, kRows[item].width, field(item), 0);
    hidec();
    m->clrxy(kValueColumn, row);
    draw_value(*m, kValueColumn, row, value(item).c_str());
  }
  work_modem.command_pause = static_cast<std::uint16_t>(text_number(pause));
  setup_cfg.rings = static_cast<std::uint16_t>(text_number(rings));
}
