// The phone directory: TermPhon.QZ, its list screen and its edit boxes.
#include "mailer/line/term_phone.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>

#include "mailer/core/config.h"
#include "mailer/core/log.h"
#include "mailer/line/term_console.h"
#include "mailer/line/terminal.h"
#include "mailer/outbound/node_record.h"
#include "platform/file_ptr.h"
#include "platform/file_save.h"
#include "platform/keymap.h"
#include "platform/paths.h"
#include "support/lang.h"
#include "ventanas/DropDown.h"
#include "ventanas/menu.h"
#include "ventanas/ventana.h"

namespace {

constexpr unsigned kRates[] = {1200, 2400, 9600, 19200, 38400};
constexpr std::uint16_t kKeyF6 = 0x4000;
constexpr int kListColour = 0x70;
constexpr int kHighlight = 0x07;
constexpr int kValueColumn = 13;
// Twenty stars; phone_list_line points into the tail of this text to get as many as it needs.
constexpr char kStars[] = "********************";
constexpr int kSecretMode = 0600;  // the directory holds login passwords

std::string directory_path() { return std::string(cfg.main_path) + kPhoneDirFile; }

// The directory while its screen runs.
struct Directory {
  // Declared before the list so that it outlives it: members are destroyed in reverse order, and
  // the list is built on this window.
  std::unique_ptr<ventana> list_window;
  std::unique_ptr<DropDown> list;
};

// An item that owns a copy of the record and its line (both from malloc, as the
// pick list frees them).
bool add_entry(DropDown& list, const _PhoneDirRecord& record) {
  _DropItem item{};
  item.text = strdup(phone_list_line(record).c_str());
  auto* data = static_cast<_PhoneDirRecord*>(std::malloc(sizeof record));
  // free accepts null, so one branch cleans up whichever of the two allocations succeeded.
  if (!item.text || !data) {
    std::free(const_cast<char*>(item.text));
    std::free(data);
    return false;
  }
  *data = record;
  item.data = data;
  item.display = kDropShow | kDropSelectable;
  item.action = kDropReturnData;
  // From here the list owns both blocks; when it refuses the item they are still ours to free.
  if (list.AddItem(&item, record.name, kSortTail)) return true;
  std::free(const_cast<char*>(item.text));
  std::free(data);
  return false;
}

bool replace_entry(DropDown& list, int index, const _PhoneDirRecord& record) {
  // Starts from a copy of the current item, so its display and action settings carry over. The new
  // text and record are both made before SubstItem, so a failed allocation leaves the entry as it
  // was.
  _DropItem item = *list.GetItem(index);
  item.text = strdup(phone_list_line(record).c_str());
  auto* data = static_cast<_PhoneDirRecord*>(std::malloc(sizeof record));
  if (!item.text || !data) {
    std::free(const_cast<char*>(item.text));
    std::free(data);
    return false;
  }
  *data = record;
  item.data = data;
  list.SubstItem(index, &item);
  return true;
}

void load(Directory& d) {
  int cols = ventana::w_getmaxcol();
  int rows = ventana::w_getmaxfil();
  d.list_window.reset(new (std::nothrow) ventana(cols - 4, rows - 3, nullptr, nullptr, kListColour));
  // A window that could not be made stays null here; directory_screen tests for it and returns 0
  // before it shows anything.
  if (d.list_window) {
    d.list_window->w_setshadow(0);
    d.list_window->w_setborder(3);
  }
  d.list.reset(new (std::nothrow) DropDown(0, kListColour, kHighlight, d.list_window.get()));
  if (!d.list) return;
  for (const _PhoneDirRecord& r : read_phone_records(directory_path())) add_entry(*d.list, r);
}

void save(Directory& d) {
  // Without a list the file was not read either, so it is left alone rather than overwritten with
  // nothing.
  if (!d.list) return;
  std::vector<_PhoneDirRecord> records;
  // Items are numbered from 1, and their order in the list becomes the order in the file.
  for (int i = 1; i <= d.list->Total(); ++i)
    records.push_back(*static_cast<_PhoneDirRecord*>(d.list->GetItem(i)->data));
  const std::string path = directory_path();
  if (write_phone_records(path, records)) return;
  // The sysop must know that what he typed is not kept.
  const int err = errno;
  char text[400];
  std::snprintf(text, sizeof text, GetResource("T_PHONENOTSAVED"), path.c_str(), std::strerror(err));
  log_line(text, '?');
  notice_box(GetResource("T_PHONENOTSAVEDBOX"));
}

// The edit box with its labels and the record's values.
std::unique_ptr<ventana> entry_box(const char* title, const _PhoneDirRecord& r) {
  std::unique_ptr<ventana> box(new (std::nothrow)
                                   ventana(50, 6, title, nullptr, colour_table[CLR_DIALOG]));
  if (!box) return nullptr;
  const char* labels[] = {GetResource("T_MSG2"), GetResource("T_MSG3"), GetResource("T_MSG4"),
                          GetResource("T_MSG5")};
  for (int i = 0; i < 4; ++i) box->w_putsxy(1, 1 + i, labels[i]);
  box->w_putsxy(kValueColumn, 1, r.name);
  // A new entry has rate 0, and its field stays blank.
  if (r.rate) {
    char rate[8];
    std::snprintf(rate, sizeof rate, "%u", static_cast<unsigned>(r.rate));
    box->w_putsxy(kValueColumn, 2, rate);
  }
  box->w_putsxy(kValueColumn, 3, r.phone);
  // Shows the password's length but not its characters.
  box->w_putsxy(kValueColumn, 4, std::string(std::strlen(r.password), '*').c_str());
  box->w_showw(20, 5);
  return box;
}

// Esc in a field keeps what it held.
void edit_entry(DropDown& list) {
  int index = list.GetIdx();
  _DropItem* item = list.GetItem(index);
  if (!item) return;
  // The boxes work on a copy; the list changes only through replace_entry, which also rebuilds the
  // visible line to match.
  _PhoneDirRecord r = *static_cast<_PhoneDirRecord*>(item->data);
  {
    std::unique_ptr<ventana> box = entry_box(GetResource("T_MSG6"), r);
    if (!box) return;
    // One byte of each field is kept for the NUL: 30 characters for the 31-byte name.
    box->edits(kValueColumn, 1, sizeof r.name - 1, r.name, 0);
    // 0 means Esc in the rate menu, so the old rate stays.
    if (unsigned rate = pick_speed(r.rate)) r.rate = static_cast<std::uint16_t>(rate);
    box->edits(kValueColumn, 3, sizeof r.phone - 1, r.phone, 0);
    box->edits(kValueColumn, 4, sizeof r.password - 1, r.password, 1);
  }
  replace_entry(list, index, r);
}

// Esc anywhere, or no rate, drops the entry.
void new_entry(DropDown& list) {
  // Zeroed, so that the texts start empty and the unused bytes reach the file as zeros.
  _PhoneDirRecord r{};
  {
    std::unique_ptr<ventana> box = entry_box(GetResource("T_MSG1"), r);
    if (!box || !box->edits(kValueColumn, 1, sizeof r.name - 1, r.name, 0)) return;
    unsigned rate = pick_speed(0);
    if (!rate) return;
    r.rate = static_cast<std::uint16_t>(rate);
    char rate_text[12];
    std::snprintf(rate_text, sizeof rate_text, "%u", rate);
    box->w_putsxy(kValueColumn, 2, rate_text);
    if (!box->edits(kValueColumn, 3, sizeof r.phone - 1, r.phone, 0)) return;
    if (!box->edits(kValueColumn, 4, sizeof r.password - 1, r.password, 1)) return;
  }
  // The first entry of an empty list has to be made the selected one, at the top row.
  if (add_entry(list, r) && list.Total() == 1) {
    list.SetIdx(1);
    list.SetPosY(0);
  }
}

void delete_entry(DropDown& list, ventana& window) {
  if (!list.GetItem(list.GetIdx())) return;
  list.KillItem(list.GetIdx());
  window.w_cls();
  if (list.Total() <= 2) {
    list.SetIdx(1);
    list.SetPosY(0);
  }
  // Show gets the index less the row it stands on: index 7 at row 3 starts the display at item 4.
  list.Show(list.GetIdx() - list.GetPosY());
}

// 2 connected, 1 left, 0 when a window could not be made.
int directory_screen(Directory& d) {
  int cols = ventana::w_getmaxcol();
  int rows = ventana::w_getmaxfil();
  ventana frame(cols, rows, nullptr, nullptr, kListColour);
  frame.w_setshadow(0);
  frame.w_setborder(3);
  if (!frame.w_Ok() || !d.list_window || !d.list_window->w_Ok() || !d.list) return 0;
  frame.w_putsxy(0, 0, GetResource("T_HDR1"));
  frame.w_putsxy(0, rows - 1, GetResource("T_HDR2"));
  frame.w_hidec();
  frame.w_showw(0, 0);
  d.list_window->w_showw(1, 1);
  DropDown& list = *d.list;
  int result = 0;
  // The key that ended RunCO picks the step, then the list is entered again at its current index
  // and row, until a call connects or Esc is pressed.
  while (!result) {
    std::uint16_t key = 0;
    list.RunCO(list.GetIdx(), list.GetPosY(), &key, 0);
    _DropItem* item = list.GetItem(list.GetIdx());
    switch (key) {
      case plat::kKeyEnter: {
        // With no item selected, Enter does nothing.
        if (!item) break;
        const auto& r = *static_cast<_PhoneDirRecord*>(item->data);
        char text[160];
        std::snprintf(text, sizeof text, GetResource("CALLINGTO"), r.name, r.phone, "");
        log_line(text, '+');
        node_record.speed = r.rate;
        std::snprintf(node_record.system_name, sizeof node_record.system_name, "%s", r.name);
        char dial[sizeof r.phone];
        // terminal_dial gets a copy, so the record in the list cannot be changed through it.
        std::memcpy(dial, r.phone, sizeof dial);
        // After any other result the screen stays, and another entry can be tried.
        if (terminal_dial(dial) == 5) result = 2;
        break;
      }
      case plat::kKeyEscape: result = 1; break;
      case kKeyF6: edit_entry(list); break;
      case plat::kKeyInsert: new_entry(list); break;
      case plat::kKeyDelete: delete_entry(list, *d.list_window); break;
      default: break;
    }
  }
  d.list_window->w_hidew();
  return result;
}

}  // namespace

void to_pascal_string(char* text, std::size_t size) {
  // One byte goes to the length, so at most size - 1 characters fit. "Bob" in a 31-byte field
  // becomes the byte 3, the three letters and 27 zeros; the zeros keep old contents out of the
  // file.
  std::size_t n = strnlen(text, size - 1);
  // memmove, because source and target overlap by all but one byte.
  std::memmove(text + 1, text, n);
  text[0] = static_cast<char>(n);
  std::memset(text + 1 + n, 0, size - 1 - n);
}

void from_pascal_string(char* text, std::size_t size) {
  // Unsigned, so that a first byte above 127 counts as large and not as negative.
  auto length = static_cast<unsigned char>(text[0]);
  if (length <= size) {
    // A length of 31 in a 31-byte field is cut to 30 to leave room for the NUL. A first byte of
    // 'B' (66) is above 31, so that text is taken as it stands and only its last byte is forced to
    // NUL.
    std::size_t n = length < size - 1 ? length : size - 1;
    std::memmove(text, text + 1, n);
    text[n] = 0;
  } else {
    text[size - 1] = 0;
  }
}

std::vector<_PhoneDirRecord> read_phone_records(const std::string& path) {
  std::vector<_PhoneDirRecord> records;
  plat::FilePtr f(plat::fopen_ci(path, "rb"));
  if (!f) return records;
  _PhoneDirRecord r;
  // Only whole records count; a short piece at the end of the file is dropped.
  while (std::fread(&r, sizeof r, 1, f.get()) == 1) {
    from_pascal_string(r.name, sizeof r.name);
    from_pascal_string(r.phone, sizeof r.phone);
    from_pascal_string(r.password, sizeof r.password);
    records.push_back(r);
  }
  return records;
}

bool write_phone_records(const std::string& path, const std::vector<_PhoneDirRecord>& records) {
  std::string bytes;
  // By value, because the conversion works in place and the caller's records must keep their
  // memory form.
  for (_PhoneDirRecord r : records) {
    to_pascal_string(r.name, sizeof r.name);
    to_pascal_string(r.phone, sizeof r.phone);
    to_pascal_string(r.password, sizeof r.password);
    // The record is packed and its offsets are asserted in the header, so its raw bytes are the
    // file format, with the rate in the machine's byte order.
    bytes.append(reinterpret_cast<const char*>(&r), sizeof r);
  }
  // The file holds login passwords: for the owner only, and written beside the
  // old one, so that a full disk leaves the old directory whole.
  return plat::save_file_whole(path, bytes.data(), bytes.size(), kSecretMode);
}

std::string phone_list_line(const _PhoneDirRecord& r) {
  char rate[8];
  std::snprintf(rate, sizeof rate, "%u", static_cast<unsigned>(r.rate));
  std::size_t stars = std::min(std::strlen(r.password), sizeof kStars - 1);
  char line[128];
  // Each column is both padded and cut to its width, so a long name cannot push the others aside.
  // The last argument starts that many stars before the NUL: for a 5-character password it is
  // kStars + 15, which leaves five.
  std::snprintf(line, sizeof line, "%-25.25s %-20.20s %-6.6s %-17.17s", r.name, r.phone, rate,
                kStars + (sizeof kStars - 1 - stars));
  return line;
}

unsigned pick_speed(unsigned current) {
  // The menu items point into these texts, so they must live as long as the menu does.
  char texts[std::size(kRates)][8];
  _menuitems items{};
  int selected = 0;
  for (std::size_t i = 0; i < std::size(kRates); ++i) {
    std::snprintf(texts[i], sizeof texts[i], "%u", kRates[i]);
    items.opc[i] = texts[i];
    // A current rate of 9600 preselects index 2; one that is not in the table, such as the 0 of a
    // new entry, leaves the first item selected.
    if (kRates[i] == current) selected = static_cast<int>(i);
  }
  items.first = 0;
  items.last = static_cast<std::int16_t>(std::size(kRates) - 1);
  unsigned rate = 0;
  {
    // The inner block ends the menu's life before the console cursor is put back below.
    menu m(&items, 34, 9, 7, static_cast<int>(std::size(kRates)), nullptr, 0,
           colour_table[CLR_MENU], colour_table[CLR_MENU_SELECTED], kMenuVertical, 0, 1, 5, 7);
    int row = selected, item = selected;
    // A key other than Enter or Esc runs the menu again, with row and item as the last run left
    // them.
    for (;;) {
      int key = m.run(&row, &item, 0);
      if (key == plat::kKeyEnter) {
        rate = kRates[item];
        break;
      }
      if (key == plat::kKeyEscape) break;
    }
  }
  con::place_cursor();
  return rate;
}

int phonedir() {
  Directory d;
  load(d);
  int result = directory_screen(d);
  // Edits exist only in the list until now, so the save must come before the list is released.
  save(d);
  d.list.reset();
  d.list_window.reset();
  con::place_cursor();
  // Esc and a window that could not be made both come back as 3.
  return result == 2 ? 4 : 3;
}
