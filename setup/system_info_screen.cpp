// The system's name, place, phone and nodelist flags, sent in the handshakes.
#include <cstddef>
#include <cstring>
#include <string>

#include "platform/keymap.h"
#include "setup/forms.h"
#include "setup/menu_place.h"
#include "setup/screens.h"
#include "setup/setup_boxes.h"

namespace {

// One form row: the keys of its text and help, and where its value lies in the configuration.
struct InfoRow {
  const char* text_key;
  const char* help_key;
  std::size_t offset;
  int width;
};

// Each width leaves out the NUL and ends before the next offset: 711 + 49 + 1 = 761, below 771.
const InfoRow kRows[] = {
    {"MSG_MR1", "MSG_HR1", 711, 49},
    {"MSG_MR2", "MSG_HR2", 771, 39},
    {"MSG_MR3", "MSG_HR3", 821, 19},
    {"MSG_MR4", "MSG_HR4", 851, 49},
};
constexpr int kValueColumn = 12;

// Reads at most width characters, so a field without a NUL does not run on into the next one.
std::string value(int row) {
  const char* f = config_text(kRows[row].offset);
  return std::string(f, strnlen(f, static_cast<std::size_t>(kRows[row].width)));
}

}  // namespace

void system_info_screen() {
  std::vector<const char*> text_keys, help_keys;
  for (const InfoRow& r : kRows) {
    text_keys.push_back(r.text_key);
    help_keys.push_back(r.help_key);
  }
  KeyItems items(text_keys, help_keys);
  std::unique_ptr<menu> m = make_form(items, {12, 4, 65, 4, "Information", 52, true, true});
  for (int row = 0; row < 4; ++row) draw_value(*m, kValueColumn, row, value(row).c_str());
  // Static, so the position outlives the call.
  static int row = 0, item = 0;
  static MenuPlace place(row, item);
  run_form(*m, row, item, [&] {
    std::string mask = char_range(32, 255);
    m->setmask(mask.c_str());
    // The field edited is the configuration text itself; no copy has to be stored back.
    m->edits(kValueColumn, item, kRows[item].width, config_text(kRows[item].offset), 0);
    redraw_row(*m, item, items.text(item), kValueColumn, value(item).c_str());
  });
}
