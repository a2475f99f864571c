// The Modem Manager table of the current line, edited whole and written back
// each time the editor is left.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "layouts/modem_cnf.h"
#include "platform/file_ptr.h"
#include "platform/file_save.h"
#include "platform/keymap.h"
#include "platform/paths.h"
#include "setup/colours.h"
#include "setup/forms.h"
#include "setup/frame_window.h"
#include "setup/menu_place.h"
#include "setup/screens.h"
#include "setup/setup_boxes.h"
#include "setup/setup_program.h"
#include "setup/setup_state.h"
#include "support/lang.h"
#include "ventanas/ventana.h"

namespace {

constexpr int kShownEntries = 63;  // menu items, with room for the end mark
constexpr int kTextWidth = 30;
constexpr int kMatchColumn = 8;
constexpr int kSendColumn = 39;
constexpr std::uint16_t kF2 = 0x3C00;
constexpr int kTableFileMode = 0644;

std::string table_name() {
  char name[300];
  if (line_number != 0)
    std::snprintf(name, sizeof name, "%sMODEM%02ld.CNF", setup_cfg.main_path, line_number);
  else
    std::snprintf(name, sizeof name, "%sMODEM.CNF", setup_cfg.main_path);
  expand_task_macro(name, sizeof name);
  return name;
}

// The match text starts at offset 7 here and the send text at 38, each one less than kMatchColumn
// and kSendColumn, where the edit fields open: change the format and the columns together.
std::string entry_line(int number, const _ModemMgrEntry& e) {
  char line[128];
  // Only the shown text is replaced: e.send is kept, so clearing the flag brings it back.
  const char* send = (e.flags & MODEMMGR_NO_CALL) ? "****** Don't call *****" : e.send;
  std::snprintf(line, sizeof line, "%-3d%c%c%c %-30.30s %-30.30s", number, e.deleted ? 'D' : ' ',
                (e.flags & MODEMMGR_INACTIVE) ? 'I' : ' ', (e.flags & MODEMMGR_NO_CALL) ? 'X' : ' ',
                e.match, send);
  return line;
}

// A file that cannot be opened leaves the list empty, and a short record at the end is dropped
// because fread then returns 0.
void load(const std::string& name, std::vector<_ModemMgrEntry>& entries) {
  plat::FilePtr f(plat::fopen_ci(name, "rb"));
  if (!f) return;
  _ModemMgrEntry record;
  while (std::fread(&record, sizeof record, 1, f.get()) == 1) {
    // Built from zeroes with just the two strings and the flags copied, so each entry starts with
    // its deleted mark clear whatever the record held.
    _ModemMgrEntry e{};
    std::memcpy(e.match, record.match, 40);
    std::memcpy(e.send, record.send, 40);
    e.flags = record.flags;
    entries.push_back(e);
  }
}

// Written beside the old table and renamed over it, so that a failed write
// keeps the old table whole.
void save(const std::string& name, const std::vector<_ModemMgrEntry>& entries) {
  // Entries marked deleted are dropped here, not in the editor, so the marks can be undone until
  // it is left.
  std::vector<_ModemMgrEntry> kept;
  for (const _ModemMgrEntry& e : entries)
    if (!e.deleted) kept.push_back(e);
  if (!plat::save_file_whole(name, kept.data(), kept.size() * sizeof(_ModemMgrEntry),
                             kTableFileMode))
    notice_box("Unable to open MODEM.CNF");
}

// A string longer than the list shows is edited whole, so that Enter does not cut it.
void edit_string(menu& m, int column, int row, char* text) {
  std::string mask = char_range(0x20, 0x7F);
  m.setmask(mask.c_str());
  // A string of 36 characters gets a field of 36, one of 12 gets the usual 30.
  int width = std::max(kTextWidth, static_cast<int>(strnlen(text, 40)));
  m.edits(column, row, width, text, 0);
  char shown[48];
  std::snprintf(shown, sizeof shown, "%-30.30s", text);
  m.putsxy(column, row, shown, setup_colours.selection);
}

// Gives false, and nothing is added, when the first edit returns 0 or leaves no text; if the
// second returns 0, the entry is still made with an empty send text.
bool new_entry(_ModemMgrEntry& e) {
  ventana w(60, 3, "New", nullptr, setup_colours.form);
  w.w_putsxy(1, 0, "String to match:");
  w.w_putsxy(1, 2, "String to send:");
  w.w_showw(7, 10);
  std::string mask = char_range(0x20, 0x7F);
  w.setmask(mask.c_str());
  char text[kTextWidth + 1] = {};
  if (!w.edits(18, 0, kTextWidth, text, 0) || !text[0]) {
    hidec();
    return false;
  }
  std::memcpy(e.match, text, sizeof text);
  w.w_putsxy(18, 0, text, setup_colours.form);
  char send[kTextWidth + 1] = {};
  if (w.edits(18, 2, kTextWidth, send, 0)) std::memcpy(e.send, send, sizeof send);
  hidec();
  return true;
}

void key_help(ventana& frame) {
  const int rows = ventana::w_getmaxfil();
  auto coloured = [](const char* key, const char* text) {
    return std::string("\x1B\x71") + key + "\x1B\x1F" + text;
  };
  std::string line1 = coloured("F1", GetResource("MSG_MH1")) + " " + coloured("F2", GetResource("MSG_MH9"));
  std::string line2 = coloured("Enter", GetResource("MSG_MH2")) +
                      coloured(GetResource("MSG_MH3"), GetResource("MSG_MH4")) +
                      coloured(GetResource("MSG_MH5"), GetResource("MSG_MH6")) +
                      coloured(GetResource("MSG_MH7"), GetResource("MSG_MH8"));
  frame.w_putsxy(0, rows - 2, line1.c_str());
  frame.w_putsxy(0, rows - 1, line2.c_str());
  frame.w_setattr(setup_colours.form);
}

}  // namespace

// Two loops: the outer builds the menu from the table, the inner handles keys. Inserting sets
// rebuild and breaks out, since a new line needs a new menu; Escape breaks with rebuild false,
// which ends both and leads to the save. Other changes redraw their own row.
void modem_manager_editor() {
  std::string top = "\xD6" + std::string(62, '\xC4') + " Modem Manager " + "\xC4\xB7";
  std::unique_ptr<ventana> frame = list_frame(top);
  frame->w_putsxy(1, 1, " #      String to match                String to send ");
  frame->w_showw(0, 0);
  if (!setup_cfg.main_path[0]) {
    notice_box("Main path must be defined");
    return;
  }
  const std::string name = table_name();
  std::vector<_ModemMgrEntry> entries;
  load(name, entries);
  key_help(*frame);
  static int row = 0, item = 0;
  static MenuPlace place(row, item);
  for (bool rebuild = true; rebuild;) {
    rebuild = false;
    std::vector<std::string> lines;
    // why: entries beyond what the list shows stay in the table and are written back.
    for (std::size_t i = 0; i < entries.size() && i < kShownEntries; ++i)
      lines.push_back(entry_line(static_cast<int>(i) + 1, entries[i]));
    KeyItems items(KeyItems::Texts{lines});
    menu m(items.items(), 1, 2, 78, ventana::w_getmaxfil() - 5, nullptr, 0, setup_colours.form,
           setup_colours.selection, kMenuVertical, 0, 0, 3, 0x07);
    // The statics outlive a visit, and the line edited now may have a shorter table than the last
    // one, so a place past its end goes back to the top.
    if (item >= static_cast<int>(lines.size())) row = item = 0;
    for (;;) {
      int key = m.run(&row, &item, 0);
      if (key == plat::kKeyEscape) break;
      if (key == plat::kKeyInsert) {
        _ModemMgrEntry e{};
        // The limit counts deleted entries too: with 63 in the table a new one would not be shown,
        // so the key is ignored.
        if (entries.size() < kShownEntries && new_entry(e)) {
          entries.push_back(e);
          rebuild = true;
          break;
        }
        continue;
      }
      if (lines.empty()) continue;
      // Valid as an index because the list shows the entries in table order, deleted ones
      // included.
      _ModemMgrEntry& e = entries[static_cast<std::size_t>(item)];
      if (key == plat::kKeyEnter) {
        edit_string(m, kMatchColumn, row, e.match);
        edit_string(m, kSendColumn, row, e.send);
        hidec();
      } else if (key == plat::kKeyF1) {
        e.flags ^= MODEMMGR_INACTIVE;
      } else if (key == kF2) {
        e.flags ^= MODEMMGR_NO_CALL;
      } else if (key == plat::kKeyDelete) {
        e.deleted = e.deleted ? 0 : 1;
      } else {
        continue;
      }
      items.set_text(item, entry_line(item + 1, e));
      m.clrxy(0, row);
    }
  }
  save(name, entries);
}
