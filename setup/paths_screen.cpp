// Where the system keeps its files, and the texts and password for humans.
#include <cctype>
#include <cstddef>
#include <cstring>
#include <string>
#include <strings.h>

#include "platform/keymap.h"
#include "setup/forms.h"
#include "setup/menu_place.h"
#include "setup/screens.h"
#include "setup/setup_boxes.h"
#include "setup/setup_program.h"
#include "support/lang.h"
#include "ventanas/ventana.h"

namespace {

struct PathRow {
  const char* text_key;
  const char* help_key;
  std::size_t offset;  // in SETUP.QZ
  int width;
  bool check;
};

const PathRow kRows[] = {
    {"MSG_M21", "MSG_H21", 1061, 31, true},   // main path
    {"MSG_M22", "MSG_H22", 1011, 31, true},   // netmail
    {"MSG_M23", "MSG_H23", 1461, 31, true},
    {"MSG_M24", "MSG_H24", 911, 31, true},    // inbound
    {"MSG_M25", "MSG_H25", 11287, 31, true},  // secure inbound
    {"MSG_M2F", "MSG_H2F", 11704, 31, true},
    {"MSG_M26", "MSG_H26", 961, 31, true},    // packets
    {"MSG_M27", "MSG_H27", 1361, 31, true},   // nodelist
    {"MSG_M29", "MSG_H29", 1161, 31, true},   // flags
    {"MSG_M2A", "MSG_H2A", 1111, 31, false},  // log file
    {"MSG_M2B", "MSG_H2B", 1211, 31, false},
    {"MSG_M2C", "MSG_H2C", 1261, 31, false},
    {"MSG_M2D", "MSG_H2D", 1511, 10, false},  // VIP password
    {"MSG_M2E", "MSG_H2E", 11342, 31, false}, // bulletin-board name
};
constexpr int kRowCount = sizeof kRows / sizeof kRows[0];
constexpr int kValueColumn = 35;
constexpr int kMainRow = 0;
constexpr int kPacketsRow = 6;
constexpr int kPasswordRow = 12;
constexpr std::size_t kDirFieldSize = 50;

std::string shown_value(int row) {
  const char* field = config_text(kRows[row].offset);
  std::string value(field, strnlen(field, static_cast<std::size_t>(kRows[row].width)));
  if (row == kPasswordRow) value.assign(value.size(), '*');
  return value;
}

// Rows whose directory is the same as the Packets path (without regard to case).
bool packets_conflict(int edited) {
  const char* packets = config_text(kRows[kPacketsRow].offset);
  if (!packets[0]) return false;
  bool edited_takes_part = edited == kPacketsRow;
  bool any = false;
  for (int r : {0, 1, 2, 3, 4, 5, 7}) {
    if (strcasecmp(packets, config_text(kRows[r].offset)) != 0) continue;
    any = true;
    if (r == edited) edited_takes_part = true;
  }
  // why: a conflict read from disk between two other rows must not trap the
  // operator in a row that takes no part in it.
  return any && edited_takes_part;
}

void edit_row(menu& m, int row, const KeyItems& items) {
  const PathRow& r = kRows[row];
  char* field = config_text(r.offset);
  for (;;) {
    std::string mask = char_range(32, 255);
    m.setmask(mask.c_str());
    m.edits(kValueColumn, row, r.width, field, row == kPasswordRow);
    // The main path is the base of the other folders, and must itself be whole.
    if (r.check)
      check_path_field(field, kDirFieldSize, row == kMainRow ? nullptr : config_text(kRows[kMainRow].offset));
    // Paths and file names keep the case they were typed in; the password is
    // compared without regard to case and kept upper-cased.
    if (row == kPasswordRow)
      for (char* p = field; *p; ++p) *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    if (!packets_conflict(row)) break;
    hidec();
    notice_box("Packets path must be unique");
  }
  redraw_row(m, row, items.text(row), kValueColumn, shown_value(row).c_str());
}

}  // namespace

int paths_screen() {
  std::vector<const char*> text_keys, help_keys;
  for (const PathRow& r : kRows) {
    text_keys.push_back(r.text_key);
    help_keys.push_back(r.help_key);
  }
  KeyItems items(text_keys, help_keys);
  std::unique_ptr<menu> m = make_form(items, {2, 3, 68, kRowCount, "Paths", 55, true, true});
  for (int row = 0; row < kRowCount; ++row) draw_value(*m, kValueColumn, row, shown_value(row).c_str());
  static int row = 0, item = 0;
  static MenuPlace place(row, item);
  for (;;) {
    int key = m->run(&row, &item, 0);
    switch (key) {
      case plat::kKeyEnter: edit_row(*m, item, items); break;
      case plat::kKeyEscape: return PULL_CLOSED;
      case plat::kKeyLeft: return PULL_LEFT;
      case plat::kKeyRight: return PULL_RIGHT;
      default: break;
    }
  }
}
