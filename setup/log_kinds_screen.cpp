// Which kinds of log lines the mailer writes: bits of the log mask.
#include "platform/keymap.h"
#include "setup/forms.h"
#include "setup/menu_place.h"
#include "setup/screens.h"
#include "setup/setup_state.h"
#include "support/lang.h"

namespace {

struct KindRow {
  const char* text_key;
  std::uint16_t bit;
};

// A row's position is its item number on screen, so texts and bits stay paired when rows are added
// or moved. The bits need not follow on: the last row uses 0x8000.
const KindRow kRows[] = {
    {"MSG_MT2", 0x0001}, {"MSG_MT3", 0x0002}, {"MSG_MT4", 0x0004}, {"MSG_MT5", 0x0008},
    {"MSG_MT6", 0x0010}, {"MSG_MT7", 0x0020}, {"MSG_MT8", 0x0040}, {"MSG_MT9", 0x8000},
};
constexpr int kRowCount = sizeof kRows / sizeof kRows[0];
constexpr int kBoxColumn = 30;

}  // namespace

// Enter or the space bar flips a bit directly in the configuration record, so Esc closes the box
// without undoing anything.
void message_flags_screen() {
  std::vector<const char*> keys;
  for (const KindRow& r : kRows) keys.push_back(r.text_key);
  KeyItems items(keys);
  std::string title = GetResource("MSG_MT1");
  std::unique_ptr<menu> m = make_form(items, {24, 6, 37, kRowCount, title.c_str(), 16, false, true});
  auto draw_boxes = [&] {
    for (int row = 0; row < kRowCount; ++row)
      draw_value(*m, kBoxColumn, row, (setup_cfg.log_mask & kRows[row].bit) ? "[X]" : "[ ]");
  };
  draw_boxes();
  static int row = 0, item = 0;
  static MenuPlace place(row, item);
  for (;;) {
    int key = m->run(&row, &item, 0);
    if (key == plat::kKeyEscape) return;
    if (key != plat::kKeyEnter && key != ' ') continue;
    // With a mask of 0x0003, the third row (0x0004) gives 0x0007, and a second press gives 0x0003
    // again. Bits without a row are left as they are.
    setup_cfg.log_mask = static_cast<std::uint16_t>(setup_cfg.log_mask ^ kRows[item].bit);
    draw_boxes();
  }
}
