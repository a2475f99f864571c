// The picker's list: the entries of one directory, chosen and entered with Enter.
#include "mailer/outbound/file_picker.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/console.h"
#include "platform/keymap.h"
#include "platform/paths.h"
#include "platform/screen.h"
#include "ventanas/DropDown.h"

namespace {

constexpr std::uint16_t kKeyF10 = 0x4400;
constexpr std::size_t kItemText = 48;

// The data of one list item, freed by the list with std::free.
struct _PickEntry {
  char name[260];
  unsigned attributes;
  unsigned char chosen;
  long long size;
};

[[noreturn]] void out_of_memory() {
  // The screen is closed first so that the message goes to the ordinary console.
  plat::screen_close();
  plat::console_write_error("Out of memory\n");
  std::exit(1);
}

// The directory as an absolute path on disk ending in '/'; "" names the current one.
std::string absolute_dir(const std::string& dir) {
  std::string real;
  if (!plat::resolve(dir, real)) return dir;
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(real.empty() ? "." : real, ec);
  if (ec) return dir;
  // Joining with "" adds the trailing separator and normalising folds the dots: "/a/b/../c"
  // becomes "/a/c/".
  std::string s = (p / "").lexically_normal().string();
  if (s.empty() || s.back() != '/') s += '/';
  return s;
}

// Works on the text alone and relies on dir ending in '/': "/a/b/" becomes "/a/b/../" and then
// "/a/". At the root the result is "/" again.
std::string parent_of(const std::string& dir) {
  return std::filesystem::path(dir + "../").lexically_normal().string();
}

// Holds the directory being shown and the name pattern applied to it. dir_ is joined directly to
// names, so it must end in '/'. The chosen list belongs to the caller and holds paths from the
// current directory only, because entering another one empties it.
class Picker {
 public:
  Picker(_PickSettings& s, DList* chosen)
      : s_(s), chosen_(chosen), list_(0, s.normal_attr, s.highlight_attr, s.list_window) {}

  void start(const char* mask) {
    const std::string m = plat::slashes(mask ? mask : "");
    // A directory's own name stands for all of its entries.
    if (m.find('*') == std::string::npos && !m.empty() && plat::dir_exists(m)) {
      name_ = "*.*";
      show(absolute_dir(m + "/"));
      return;
    }
    const std::size_t cut = m.rfind('/');
    name_ = cut == std::string::npos ? m : m.substr(cut + 1);
    show(absolute_dir(cut == std::string::npos ? "" : m.substr(0, cut + 1)));
  }

  void run() {
    int index = 1, row = 0;
    for (;;) {
      std::uint16_t key = 0;
      // Position goes in and is read back after each key, so the bar stays where the operator left
      // it.
      void* data = list_.RunCO(index, row, &key, 0);
      index = list_.GetIdx();
      row = list_.GetPosY();
      // Both keys leave with the choices intact; end_key lets the caller tell them apart.
      if (key == plat::kKeyEscape || key == kKeyF10) {
        s_.end_key = key;
        return;
      }
      if (key != plat::kKeyEnter || !data) continue;
      auto* entry = static_cast<_PickEntry*>(data);
      if (entry->attributes & kPickDirectories) {
        // show frees the entry along with the old list, so the new path is built in full as its
        // argument and entry must not be used afterwards.
        show(std::strcmp(entry->name, "..") == 0 ? parent_of(dir_) : dir_ + entry->name + "/");
        // The old position means nothing in the new directory, which may have fewer entries.
        index = 1;
        row = 0;
        continue;
      }
      toggle(*entry, index);
      // Feeds the list a Down key in place of the operator's, so that repeated Enter chooses one
      // file after another.
      list_.RunCO(index, row, nullptr, plat::kKeyDown);
      index = list_.GetIdx();
      row = list_.GetPosY();
    }
  }

 private:
  void totals(int op, long long bytes) {
    if (s_.totals) s_.totals(s_.totals_context, op, bytes);
  }

  void add(const char* name, unsigned attributes, long long size) {
    auto* entry = static_cast<_PickEntry*>(std::malloc(sizeof(_PickEntry)));
    auto* text = static_cast<char*>(std::malloc(kItemText));
    if (!entry || !text) out_of_memory();
    std::snprintf(entry->name, sizeof entry->name, "%s", name);
    entry->attributes = attributes;
    entry->chosen = 0;
    entry->size = size;
    // The display cuts the name to 12 characters, while entry->name keeps the longer one for
    // building paths. The leading blank is the column where toggle puts its '*'.
    if (attributes & kPickDirectories)
      std::snprintf(text, kItemText, " %-12.12s    <DIR>", name);
    else
      std::snprintf(text, kItemText, " %-12.12s %8lld", name, size);
    // Names from the disk may hold any byte: none may act as a colour escape.
    for (char* p = text; *p; ++p)
      if (static_cast<unsigned char>(*p) < ' ') *p = ' ';
    _DropItem item{text, kDropShow | kDropSelectable, entry, kDropReturnData, nullptr, 0};
    if (!list_.AddItem(&item, name, kSortTail)) out_of_memory();
  }

  // The entries of a directory, with nothing chosen.
  void show(const std::string& dir) {
    // Later steps depend on dir_ being set first. Choices and totals are dropped together, so the
    // byte count always matches the chosen list.
    dir_ = dir;
    list_.KillAll();
    chosen_->KillAll();
    totals(kTotalsReset, 0);
    s_.list_window->w_cls();
    const bool with_dirs = (s_.attributes & kPickDirectories) != 0;
    // The way up, as a directory search lists it everywhere but at the root.
    if (with_dirs && dir_ != "/" && plat::wild_match(name_, "..")) add("..", kPickDirectories, 0);
    for (const plat::DirEntry& e : plat::find_files(dir_ + name_, with_dirs))
      add(e.name.c_str(), e.is_dir ? kPickDirectories : 0, e.size);
  }

  // The choice is kept in three places that must agree: the entry's flag, the mark on its line and
  // the path in the chosen list.
  void toggle(_PickEntry& entry, int index) {
    _DropItem* item = list_.GetItem(index);
    const std::string path = dir_ + entry.name;
    entry.chosen = !entry.chosen;
    // Writing through the const pointer is allowed because add took this text from malloc.
    if (item) const_cast<char*>(item->text)[0] = entry.chosen ? '*' : ' ';
    if (entry.chosen) {
      char* data = strdup(path.c_str());
      if (!data || !chosen_->AddItem(data, 1, path.c_str(), kSortHead)) out_of_memory();
      totals(kTotalsAdd, entry.size);
      return;
    }
    // The chosen list has its own order, so the index in the pick list is no help and the path is
    // compared instead. The loop ends at the first match, since removal changes the positions
    // behind it.
    for (int i = 0; i < chosen_->Total(); ++i)
      if (path == static_cast<const char*>((*chosen_)[i])) {
        chosen_->KillItem(i);
        break;
      }
    totals(kTotalsSubtract, entry.size);
  }

  _PickSettings& s_;
  DList* chosen_;
  DropDown list_;
  std::string dir_;
  std::string name_;
};

}  // namespace

DList* pick_files(_PickSettings& settings) {
  DList* chosen = CreaDList();
  if (!chosen) out_of_memory();
  // Set before anything can return, so a call without a window looks like an abandoned choice with
  // an empty list.
  settings.end_key = plat::kKeyEscape;
  if (!settings.list_window) return chosen;
  {
    // The inner block destroys the picker, and with it the list drawn in the window, before the
    // window is hidden.
    Picker picker(settings, chosen);
    picker.start(settings.mask);
    picker.run();
  }
  settings.list_window->w_hidew();
  return chosen;
}
