// PASSWORD.QZ: the session passwords and permissions of other systems, edited
// as a pick list and written whole when the operator agrees.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "layouts/node_password.h"
#include "layouts/scramble.h"
#include "platform/file_ptr.h"
#include "platform/file_save.h"
#include "platform/keymap.h"
#include "platform/paths.h"
#include "setup/address_mask.h"
#include "setup/colours.h"
#include "setup/forms.h"
#include "setup/frame_window.h"
#include "setup/screens.h"
#include "setup/setup_boxes.h"
#include "setup/setup_program.h"
#include "setup/setup_state.h"
#include "support/lang.h"
#include "ventanas/DropDown.h"

namespace {

constexpr int kSecretFileMode = 0600;  // the file holds passwords
constexpr int kPasswordLength = 8;
constexpr int kPasswordColumn = 25;

// F2..F8 and their permission bits, in the order of the list's columns.
const std::uint16_t kPermissionBits[] = {0x20, 0x10, 0x01, 0x02, 0x04, 0x08, 0x40};

// The same call is made on loading and on saving, so scramble_string must undo itself when applied
// twice. The copy gives it a terminator, which a field filled to its N bytes lacks.
template <std::size_t N>
void scramble_field(char (&field)[N]) {
  char text[N + 1];
  std::memcpy(text, field, N);
  text[N] = '\0';
  scramble_string(text);
  std::memcpy(field, text, N);
}

// The password starts at offset 25 (flag, blank, 22 of address, blank), which must stay equal to
// kPasswordColumn. Only its length shows, as stars.
std::string entry_line(const _NodePassword& e) {
  char address[sizeof e.address + 1] = {};
  std::memcpy(address, e.address, sizeof e.address);
  std::string stars(strnlen(e.password, sizeof e.password), '*');
  const char* v[7];
  for (int i = 0; i < 7; ++i) v[i] = yes_no(e.permissions & kPermissionBits[i]);
  char line[128];
  std::snprintf(line, sizeof line, "%c %-22s %-8s %3s  %3s   %3s   %3s    %3s    %3s  %3s",
                e.inactive ? 'I' : ' ', address, stars.c_str(), v[0], v[1], v[2], v[3], v[4], v[5],
                v[6]);
  return line;
}

_DropItem make_item(_NodePassword* entry) {
  _DropItem item{};
  item.text = strdup(entry_line(*entry).c_str());
  item.display = kDropShow | kDropSelectable;
  item.data = entry;
  return item;
}

// The list gets its own copy of the record. Once AddItem succeeds, the text and the copy are left
// to the list; on failure both are freed here.
bool add_entry(DropDown& list, const _NodePassword& record, int sort) {
  auto* copy = static_cast<_NodePassword*>(std::malloc(sizeof(_NodePassword)));
  if (!copy) return false;
  *copy = record;
  _DropItem item = make_item(copy);
  if (!item.text || !list.AddItem(&item, copy->address, sort)) {
    std::free(const_cast<char*>(item.text));
    std::free(copy);
    return false;
  }
  return true;
}

// The list counts from 1, so loops run from 1 to Total(). The data pointer is the entry itself, so
// edits through it change the list's record.
_NodePassword* entry_at(DropDown& list, int index) {
  _DropItem* item = list.GetItem(index);
  return item ? static_cast<_NodePassword*>(item->data) : nullptr;
}

void reformat(DropDown& list, int index) {
  _DropItem* old = list.GetItem(index);
  if (!old) return;
  // Copied before the old item is marked, so the replacement does not carry the mark and still
  // owns the entry.
  _DropItem item = *old;
  item.text = strdup(entry_line(*static_cast<_NodePassword*>(old->data)).c_str());
  if (!item.text) return;
  // The data stays: only the text is replaced.
  old->display |= kDropDataNotOwned;
  list.SubstItem(index, &item);
}

}  // namespace

// Compares at most the field's length, with regard to case, so an address that fills the field
// without a terminator is still matched.
int pick_list_has_text(const char* text, DropDown& list) {
  for (int i = 1; i <= list.Total(); ++i) {
    _NodePassword* e = entry_at(list, i);
    if (e && std::strncmp(e->address, text, sizeof e->address) == 0) return 1;
  }
  return 0;
}

namespace {

// The new-entry dialog; true when an entry was added.
bool new_entry(DropDown& list) {
  ventana w(50, 3, "New", nullptr, setup_colours.form);
  if (!w.w_Ok()) return false;
  w.w_putsxy(1, 0, "Address:");
  w.w_putsxy(1, 2, "Password: ");
  w.w_showw(12, 10);
  w.setmask(nullptr);
  char typed[kAddressTextMax + 1] = {};
  w.edits(12, 0, kAddressTextMax, typed, 0);
  // The expansion, not the typed text, is checked for duplicates and stored, so the list compares
  // like with like.
  const char* expansion = accepted_address(typed);
  if (!expansion || pick_list_has_text(expansion, list)) {
    hidec();
    return false;
  }
  _NodePassword e{};
  std::snprintf(e.address, sizeof e.address, "%s", expansion);
  w.w_putsxy(12, 0, "                        ", setup_colours.form);
  w.w_putsxy(12, 0, e.address, setup_colours.form);
  char password[kPasswordLength + 1] = {};
  w.edits(11, 2, kPasswordLength, password, 1);
  hidec();
  // Without a password nothing is added.
  if (!password[0]) return false;
  std::memcpy(e.password, password, sizeof password);
  e.permissions = PERM_DEFAULT;
  return add_entry(list, e, kSortAddress);
}

std::unique_ptr<ventana> passwords_frame() {
  const int rows = ventana::w_getmaxfil();
  char title[16];
  // Padded and cut to exactly 9 characters, whatever the resource holds, so the top line stays 80
  // long: 1 + 66 + 1 + 9 + 3.
  std::snprintf(title, sizeof title, "%-9.9s", GetResource("MSG_ME1"));
  std::string top = "\xD6" + std::string(66, '\xC4') + " " + title + " \xC4\xB7";
  std::unique_ptr<ventana> frame = list_frame(top);
  frame->w_putsxy(1, 1, GetResource("MSG_ME2"));
  frame->w_gotoxy(0, rows - 2);
  frame->w_putsc(GetResource("MSG_ME3"));
  frame->w_putsxy(0, rows - 1, GetResource("MSG_ME4"));
  frame->w_showw(0, 0);
  return frame;
}

bool save_passwords(const std::string& name, DropDown& list) {
  std::vector<_NodePassword> records;
  for (int i = 1; i <= list.Total(); ++i) {
    // Copied before scrambling, so the passwords in the list stay readable.
    _NodePassword e = *entry_at(list, i);
    scramble_field(e.password);
    records.push_back(e);
  }
  return plat::save_file_whole(name, records.data(), records.size() * sizeof(_NodePassword),
                               kSecretFileMode);
}

}  // namespace

// Edits act on the list in memory and set changed; the file is written once, after Escape and a
// yes to the question. Without a change nothing is asked or written.
void node_passwords_editor() {
  std::unique_ptr<ventana> frame = passwords_frame();
  if (!setup_cfg.main_path[0]) {
    notice_box("Main path must be defined");
    return;
  }
  char name[300];
  std::snprintf(name, sizeof name, "%sPASSWORD.QZ", setup_cfg.main_path);
  expand_task_macro(name, sizeof name);

  // Declared before the list that is given its address, so it is destroyed after it.
  ventana window(78, ventana::w_getmaxfil() - 5, nullptr, nullptr, setup_colours.form);
  window.w_setborder(3);
  window.w_setshadow(0);
  window.w_autoupdate(0);
  DropDown list(0, setup_colours.form, setup_colours.selection, &window);
  window.w_showw(1, 2);
  if (plat::FilePtr f{plat::fopen_ci(name, "rb")}) {
    _NodePassword record;
    while (std::fread(&record, sizeof record, 1, f.get()) == 1) {
      scramble_field(record.password);
      if (!add_entry(list, record, kSortTail)) break;
    }
  }
  list.Show(1);
  bool changed = false;
  int index = 1, row = 0;
  for (;;) {
    std::uint16_t key = 0;
    list.RunCO(index, row, &key, 0);
    index = list.GetIdx();
    row = list.GetPosY();
    if (key == plat::kKeyEscape) break;
    if (key == plat::kKeyInsert) {
      if (new_entry(list)) {
        changed = true;
        if (list.Total() == 1) index = 1, row = 0;
      }
      continue;
    }
    _NodePassword* e = entry_at(list, index);
    if (!e) continue;
    if (key == plat::kKeyEnter) {
      char password[kPasswordLength + 1] = {};
      std::memcpy(password, e->password, sizeof password - 1);
      window.setmask(nullptr);
      window.edits(kPasswordColumn, row, kPasswordLength, password, 1);
      hidec();
      // Cleared first, since copying only the typed length would leave the tail of a longer old
      // password.
      std::memset(e->password, 0, sizeof e->password);
      std::memcpy(e->password, password, std::strlen(password));
    } else if (key == plat::kKeyDelete) {
      list.KillItem(index);
      window.w_cls();
      list.Show(1);
      // The place is pulled back into the shorter list. Deleting the last of 5 at row 4 leaves 4
      // entries: index 5 becomes 4, then row 4 becomes 3. An empty list ends at index 1, row 0.
      if (list.Total() <= 2) index = 1, row = 0;
      if (index > list.Total()) index = list.Total() > 0 ? list.Total() : 1;
      if (row >= index) row = index - 1;
      changed = true;
      continue;
    } else if (key == plat::kKeyF1) {
      e->inactive ^= 1;
    } else if (key >= 0x3C00 && key <= 0x4200) {
      // The high byte picks the bit: F4 is 0x3E00, 0x3E - 0x3C is 2, and kPermissionBits[2] is
      // 0x01.
      e->permissions = static_cast<std::uint16_t>(e->permissions ^ kPermissionBits[(key >> 8) - 0x3C]);
    } else {
      continue;
    }
    // Reached by Enter, F1 and F2..F8, and counts as a change even if the same password was typed
    // again.
    reformat(list, index);
    changed = true;
  }
  if (!changed) return;
  int answer = 0;
  do {
    answer = std::tolower(question_box("Save changes? (y/n)"));
  } while (answer != 'y' && answer != 'n');
  if (answer == 'y' && !save_passwords(name, list)) notice_box("Error writing to PASSWORD.QZ");
}
