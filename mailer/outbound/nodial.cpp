/*
 * Keeps a file of failed calls per address and phone hash in fixed 14-byte records and lets the
 * operator delete entries. nodial_add and nodial_delete pass a change to change_list, which reads,
 * edits and rewrites the whole file, while nodial_count and nodial_next only read and take no turn
 * on the directory. undialable_screen collects the records through nodial_next, shows them as a
 * menu, gives the chosen address to nodial_delete and starts again. nodial_next keeps one shared
 * handle open between calls, so a new pass has to start after nodial_close.
 */
#include "mailer/outbound/nodial.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "mailer/core/config.h"
#include "support/crc.h"
#include "mailer/core/log_fmt.h"
#include "mailer/outbound/outbound_ui.h"
#include "platform/exclusive_file.h"
#include "platform/file_ptr.h"
#include "platform/file_save.h"
#include "platform/keymap.h"
#include "platform/paths.h"
#include "support/lang.h"
#include "ventanas/menu.h"
#include "ventanas/ventana.h"

namespace {

constexpr int kListMax = 63;          // records the window shows
constexpr int kMenuRows = 15;
constexpr int kWindowTimeoutS = 30;   // an unattended list closes by itself
constexpr unsigned char kFailMark = 0xAF;
constexpr int kBorder = 5;            // as the mailer's other windows
constexpr int kListMode = 0644;
// The address and hash of a record: what identifies it.
constexpr std::size_t kKeyBytes = offsetof(_NodialRecord, count);

// The reading handle of nodial_next.
plat::FilePtr reader;

std::string list_path() { return std::string(cfg.flag_dir) + "NODIAL.QZ"; }

_NodialRecord key_of(const char* address, const char* phone) {
  // Zeroing first gives parts missing from the address the value 0, so "2:5/10" becomes point 0
  // and matches records stored for the node itself.
  _NodialRecord r{};
  std::sscanf(address, "%hu:%hu/%hu.%hu", &r.zone, &r.net, &r.node, &r.point);
  r.phone_hash = nodial_phone_hash(phone);
  return r;
}

bool same_key(const _NodialRecord& a, const _NodialRecord& b) {
  // A byte comparison works because the record is packed: four 16-bit parts and the 32-bit hash
  // fill the first 12 bytes without gaps, and the count behind them is left out.
  return std::memcmp(&a, &b, kKeyBytes) == 0;
}

// Position of the record with the key, -1 when there is none; found receives it.
long find_record(std::FILE* f, const _NodialRecord& key, _NodialRecord& found) {
  std::rewind(f);
  long pos = 0;
  // An incomplete record at the end of the file fails the read and ends the search. found is
  // overwritten by each record read, so it holds the match only when the result is not -1.
  while (std::fread(&found, sizeof found, 1, f) == 1) {
    if (same_key(found, key)) return pos;
    pos += static_cast<long>(sizeof found);
  }
  return -1;
}

// All lines share the list: each change reads it, changes it and writes it
// beside under a name of its own, renamed over it in one step, all in one turn
// on the flag directory, so that no line's change is lost to another's. The
// change returns false when the list stays as it is.
template <typename Change>
void change_list(const std::string& path, Change change) {
  plat::DirectoryTurn turn(cfg.flag_dir);
  if (!turn.held()) {
    log_fmt('?', "Unable to create %s", path.c_str());
    return;
  }
  std::string records;
  // A file that does not open leaves records empty, and the first nodial_add then starts a new
  // list.
  if (plat::FilePtr in{plat::fopen_ci(path, "rb")}) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, in.get())) > 0) records.append(buf, n);
    // After a read error records may hold just part of the list; writing that back would lose the
    // rest, so nothing is changed.
    if (std::ferror(in.get())) {
      log_fmt('?', "Unable to create %s", path.c_str());
      return;
    }
  }
  // Drops an incomplete record at the end, so that an appended one starts on a multiple of 14: 30
  // bytes become 28, which is two records.
  records.resize(records.size() - records.size() % sizeof(_NodialRecord));
  if (!change(records)) return;
  if (!plat::save_file_whole(path, records.data(), records.size(), kListMode))
    log_fmt('?', "Unable to create %s", path.c_str());
}

// The line is the address, one blank and a mark per failed call. undialable_screen cuts at that
// blank to get the address back, so it has to stay the first blank in the line. Parts are shown
// signed: 65535 appears as -1, which key_of reads back as 65535.
std::string list_line(const _NodialRecord& r) {
  char text[64];
  if (r.point)
    std::snprintf(text, sizeof text, "%hd:%hd/%hd.%hd ", r.zone, r.net, r.node, r.point);
  else
    std::snprintf(text, sizeof text, "%hd:%hd/%hd ", r.zone, r.net, r.node);
  std::string line = text;
  // The count comes from the file, so the marks stop at 3 whatever value is stored.
  for (int i = 0; i < r.count && i < kNodialMaxCount; ++i) line += static_cast<char>(kFailMark);
  return line;
}

int centred(const char* text, int width) {
  int len = ventana::w_strlen(text);
  // Text as wide as the field or wider starts at column 0; 20 characters in a width of 50 start at
  // 15.
  return len >= width ? 0 : (width - len) / 2;
}

void show_empty_notice() {
  const int attr = colour_table[CLR_MESSAGE_BOX] & 0xFF;
  std::unique_ptr<ventana> box(CreaVentana(50, 3, "", "", attr));
  if (!box) return;
  const char* notice = GetResource("UNDIAL1");
  const char* press = GetResource("PRESSKEYCONT");
  box->w_putsxy(centred(notice, 50), 0, notice);
  box->w_putsxy(centred(press, 50), 2, press);
  box->w_showw(15, 10);
  box->w_readkey(0);
}

}  // namespace

std::uint32_t nodial_phone_hash(const char* phone) {
  // One table step per byte and no shift: the records on disk depend on it.
  std::uint32_t h = 0;
  // Each step takes only the low byte of the hash so far, mixed with the next character. A null or
  // empty phone gives 0.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(phone); p && *p; ++p)
    h = crc32_update(0, static_cast<std::uint8_t>((h ^ *p) & 0xFF));
  return h;
}

void nodial_add(const char* address, const char* phone) {
  if (!address || !*address || !phone || !*phone) return;
  const std::string path = list_path();
  const _NodialRecord key = key_of(address, phone);
  change_list(path, [&](std::string& records) {
    for (std::size_t pos = 0; pos + sizeof(_NodialRecord) <= records.size();
         pos += sizeof(_NodialRecord)) {
      _NodialRecord r;
      std::memcpy(&r, records.data() + pos, sizeof r);
      if (!same_key(r, key)) continue;
      // At 3 the record stays as it is, and returning false spares the rewrite of the file.
      if (r.count >= kNodialMaxCount) return false;
      ++r.count;
      std::memcpy(records.data() + pos, &r, sizeof r);
      return true;
    }
    _NodialRecord r = key;
    // The key has a count of 0, and this call is the first failure for the address and phone.
    r.count = 1;
    records.append(reinterpret_cast<const char*>(&r), sizeof r);
    return true;
  });
}

int nodial_count(const char* address, const char* phone) {
  if (!address || !*address || !phone || !*phone) return 0;
  // Reading needs no turn on the directory, since a changed list replaces the old file in one
  // step.
  plat::FilePtr f(plat::fopen_ci(list_path(), "rb"));
  if (!f) return 0;
  _NodialRecord found{};
  return find_record(f.get(), key_of(address, phone), found) < 0 ? 0 : found.count;
}

void nodial_delete(const char* address) {
  if (!address || !*address) return;
  // The empty phone only fills the hash field; the comparison below leaves the hash out, so
  // records of the address go whatever their phone.
  const _NodialRecord key = key_of(address, "");
  change_list(list_path(), [&](std::string& records) {
    std::string kept;
    for (std::size_t pos = 0; pos + sizeof(_NodialRecord) <= records.size();
         pos += sizeof(_NodialRecord)) {
      _NodialRecord r;
      std::memcpy(&r, records.data() + pos, sizeof r);
      if (r.zone == key.zone && r.net == key.net && r.node == key.node && r.point == key.point)
        continue;
      kept.append(reinterpret_cast<const char*>(&r), sizeof r);
    }
    // Equal sizes mean that no record matched, and the file is not written.
    if (kept.size() == records.size()) return false;
    records.swap(kept);
    return true;
  });
}

const _NodialRecord* nodial_next() {
  static _NodialRecord record;
  // The first call opens the file and later calls read on from there. At the end the handle stays
  // open, so further calls do not start over until nodial_close.
  if (!reader) reader.reset(plat::fopen_ci(list_path(), "rb"));
  if (!reader || std::fread(&record, sizeof record, 1, reader.get()) != 1) return nullptr;
  return &record;
}

void nodial_close() { reader.reset(); }

void undialable_screen() {
  KeyTimeout timeout(kWindowTimeoutS);
  for (;;) {
    std::vector<std::string> lines;
    // Closing first makes the pass begin at the first record even if an earlier one was left in
    // the middle.
    nodial_close();
    while (lines.size() < kListMax) {
      const _NodialRecord* r = nodial_next();
      if (!r) break;
      lines.push_back(list_line(*r));
    }
    nodial_close();
    if (lines.empty()) {
      show_empty_notice();
      return;
    }

    const int dialog = colour_table[CLR_DIALOG] & 0xFF;
    std::unique_ptr<ventana> title(CreaVentana(50, 1, "", "", dialog));
    if (!title) return;
    const char* heading = "Undialable systems - ENTER to delete";
    title->w_putsxy(centred(heading, 50), 0, heading);
    title->w_showw(15, 2);
    _menuitems items{};
    for (std::size_t i = 0; i < lines.size(); ++i) {
      items.help[i] = "";
      // The menu items point into the strings of lines, which therefore must not change while the
      // menu exists.
      items.opc[i] = lines[i].c_str();
    }
    items.first = 0;
    items.last = static_cast<std::int16_t>(lines.size() - 1);
    const int rows = static_cast<int>(lines.size()) < kMenuRows ? static_cast<int>(lines.size())
                                                                 : kMenuRows;
    std::unique_ptr<menu, void (*)(menu*)> list(
        CreaMenu(&items, 35, 5, 25, rows, "", 0, colour_table[CLR_MENU] & 0xFF,
                 colour_table[CLR_MENU_SELECTED] & 0xFF, kMenuVertical, 0, 1, kBorder),
        DestruyeMenu);
    if (!list) return;
    int row = 0, item = 0;
    // Any result other than Enter leaves the screen without deleting.
    if (list->run(&row, &item, 0) != plat::kKeyEnter) return;
    std::string chosen = lines[static_cast<std::size_t>(item)];
    // Keeps the part before the blank, so "2:5/10 " with its marks becomes "2:5/10". list_line
    // puts a blank in each line, so find has a match. The loop then reads the file again and shows
    // what is left.
    chosen.resize(chosen.find(' '));
    nodial_delete(chosen.c_str());
  }
}
