// The level browser: the entries of one level of the node index in a pick list,
// read from their list files, and the moves between levels.
#include "mailer/outbound/nodelist_browser.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "mailer/core/config.h"
#include "mailer/core/globals.h"
#include "mailer/outbound/browse_state.h"
#include "mailer/outbound/getphone.h"
#include "platform/keymap.h"
#include "platform/paths.h"
#include "support/index_file.h"
#include "support/lang.h"

// Shared by all functions here: the list-file map, the window, the pick list in it and the hint
// line. browse_by_address sets it up and empties it again.
_BrowseState browse;

namespace {

constexpr int kListNormal = 0x70;
constexpr int kListHighlight = 0x07;
constexpr int kEmptyBoxColour = 0x70;
constexpr int kMapLine = 260;  // characters of a FILEIDX.QZX line
constexpr int kListFilePath = 259;
constexpr int kNodeLine = 511;

int dialog_colour() { return colour(CLR_MENU); }
int help_colour() { return colour(CLR_MESSAGE_BOX); }

// The list-file map: one entry per line "name number".
bool load_list_files() {
  browse.files.clear();
  const std::string dir = cfg.nodelist_dir;
  plat::FilePtr f{plat::fopen_ci(dir + "FILEIDX.QZX", "r")};
  if (!f) return false;
  char line[kMapLine + 1];
  while (std::fgets(line, sizeof line, f.get())) {
    // The line ends at the first ';' as well as at the line break, so "LIST.001 4 ; note" is read
    // as the name LIST.001 and the number 4.
    line[std::strcspn(line, ";\r\n")] = 0;
    std::string_view rest(line);
    std::string_view words[2];
    // The words are views into line, which the next fgets overwrites, so both are copied into
    // strings before the entry is stored.
    for (std::string_view& w : words) {
      const std::size_t from = rest.find_first_not_of(" \t");
      if (from == std::string_view::npos) break;
      rest.remove_prefix(from);
      const std::size_t to = std::min(rest.find_first_of(" \t"), rest.size());
      w = rest.substr(0, to);
      rest.remove_prefix(to);
    }
    // Blank lines and lines with a name but no number leave the second word empty and add no
    // entry.
    if (words[1].empty()) continue;
    _ListFile lf;
    lf.path = (dir + std::string(words[0])).substr(0, kListFilePath);
    lf.number =
        static_cast<std::uint16_t>(std::strtoul(std::string(words[1]).c_str(), nullptr, 10));
    browse.files.push_back(std::move(lf));
  }
  return true;
}

void close_browse_files() {
  // Only the handles go; the entries keep path and number, so list_stream can open the files
  // again.
  for (_ListFile& lf : browse.files) lf.handle.reset();
}

// The open list file of the number; null when there is none or it cannot be
// opened even after the others were closed to free handles.
std::FILE* list_stream(std::uint16_t number, bool& known) {
  // A null result has two meanings, and known tells them apart: false when the map lacks the
  // number, true when the file is there but did not open. build_level skips the entry in the first
  // case and stops in the second.
  known = false;
  for (_ListFile& lf : browse.files) {
    if (lf.number != number) continue;
    known = true;
    if (!lf.handle) {
      lf.handle.reset(plat::fopen_ci(lf.path, "rb"));
      if (!lf.handle) {
        close_browse_files();
        lf.handle.reset(plat::fopen_ci(lf.path, "rb"));
      }
    }
    return lf.handle.get();
  }
  return nullptr;
}

// One blank-delimited word at the position: a nodelist line, whose blanks are
// underscores.
bool read_entry(std::FILE* f, long position, char* line) {
  if (std::fseek(f, position, SEEK_SET) != 0) return false;
  int c;
  while ((c = std::fgetc(f)) != EOF && std::isspace(c)) {
  }
  int n = 0;
  // At most 511 characters are stored, which leaves the last byte of the caller's buffer for the
  // closing 0. A longer word is cut there.
  for (; c != EOF && !std::isspace(c) && n < kNodeLine; c = std::fgetc(f))
    line[n++] = static_cast<char>(c);
  line[n] = 0;
  return n > 0;
}

// Fills the pick list with the index entries whose key starts with the prefix, in index order. It
// seeks to the prefix and walks on from there; each entry gives the list file's number and the
// position of its line, and the line gives the texts shown.
void build_level(const std::string& prefix) {
  if (!node_index || !node_index->handle) return;
  _IndexEntry entry;
  std::snprintf(entry.key, sizeof entry.key, "%s", prefix.c_str());
  for (int r = idx_seek(&entry, node_index); r >= 0; r = idx_next(&entry, node_index)) {
    char word[sizeof entry.key] = "";
    unsigned short number = 0, hub = 0;
    char status = 0;
    std::sscanf(entry.key, "%69s %hu %hu %c", word, &number, &hub, &status);
    // The first key outside the prefix ends the level, so the walk does not run through the rest
    // of the index.
    if (std::strncmp(word, prefix.c_str(), prefix.size()) != 0) break;
    node_record.hub = hub;
    // node_display_address returns a static buffer that its next call overwrites, so the text is
    // copied. parse_node_line sets neither address nor hub, and both values set here survive it.
    std::snprintf(node_record.address, sizeof node_record.address, "%s",
                  node_display_address(entry.key));
    bool known = false;
    std::FILE* f = list_stream(number, known);
    if (!known) continue;
    char line[kNodeLine + 1];
    if (!f || !read_entry(f, entry.position, line)) break;
    parse_node_line(line);
    char text[160];
    // Each column is padded and cut to a fixed width so that the rows line up: 21 + 14 + 21 + 18
    // characters and three blanks make 77.
    std::snprintf(text, sizeof text, "%-21.21s %-14.14s %-21.21s %-18.18s",
                  shown_list_text(node_record.sysop).c_str(), node_record.address,
                  shown_list_text(node_record.system_name).c_str(),
                  shown_list_text(node_record.location).c_str());
    add_browse_item(text, node_record.address);
  }
}

// The box of a level without systems: 1 never, -1 left, -2 another level.
int empty_level(const std::string& title) {
  const int cols = ventana::w_getmaxcol();
  WindowPtr box = make_window(cols - 4, 3, title.c_str(), kEmptyBoxColour);
  if (!box) return -1;
  put_centred(box.get(), 1, GetResource("NOSYSTEMS"));
  box->w_showw(2, ventana::w_getmaxfil() / 2 - 1);
  for (;;) {
    const std::uint16_t key = box->w_readkey(0);
    if (key == plat::kKeyEscape) return -1;
    // At the top level path_ascend returns 0, and the box goes on waiting for a key.
    if (key == plat::kKeyLeft && path_ascend()) return -2;
    if (key == plat::kKeyRight) {
      // No entry is selected here that could name the way down, so the own zone stands in: a
      // main_zone of 2 gives "2:0".
      char own_zone[16];
      std::snprintf(own_zone, sizeof own_zone, "%hu:0", static_cast<unsigned short>(cfg.main_zone));
      if (path_descend(own_zone)) return -2;
    }
  }
}

}  // namespace

bool open_browser() {
  const int cols = ventana::w_getmaxcol();
  const int rows = ventana::w_getmaxfil();
  browse.window = make_window(cols - 2, rows - 3, nullptr, dialog_colour());
  if (!browse.window) return false;
  browse.window->w_setshadow(0);
  browse.window->w_autoupdate(0);
  browse.window->w_hidec();
  browse.window->w_showw(1, 1);
  browse.list = std::make_unique<DropDown>(0, kListNormal, kListHighlight, browse.window.get());
  return true;
}

void close_browser() {
  // The list was built on the window's raw pointer, so it is destroyed before the window.
  browse.list.reset();
  browse.window.reset();
}

// Text and address are copied to the heap because the caller's buffers change with the next entry.
// The address copy is what RunCO later hands back for the selected row. Only when a copy or
// AddItem fails are both freed here; otherwise they stay with the list.
void add_browse_item(const char* text, const char* address) {
  char* shown = strdup(shown_text(text).c_str());
  char* data = strdup(address);
  _DropItem item{shown, kDropShow | kDropSelectable, data, kDropReturnData, nullptr, 0};
  if (!shown || !data || !browse.list->AddItem(&item, nullptr, kSortTail)) {
    std::free(shown);
    std::free(data);
  }
}

int browse_by_address(const char* text) {
  browse.hint = GetResource("ESCABORTSELLEVEL");
  if (!load_list_files()) return -1;
  // Without a '?' the browse starts at the nodes of the own net: main_zone 2 and main_net 5 give
  // the path "2:5/".
  const char* start = text && std::strchr(text, '?') ? browse_start_level(text) : nullptr;
  if (start)
    std::snprintf(browse_path, sizeof browse_path, "%s", start);
  else
    std::snprintf(browse_path, sizeof browse_path, "%hu:%hu/",
                  static_cast<unsigned short>(cfg.main_zone),
                  static_cast<unsigned short>(cfg.main_net));
  int result = -1;
  if (open_browser()) result = browse_level();
  // This also runs when open_browser failed; resetting the empty pointers then does nothing.
  close_browser();
  close_browse_files();
  // "0" marks that no browse is running, so the path is put back on the way out whatever the
  // result was.
  std::snprintf(browse_path, sizeof browse_path, "0");
  browse.files.clear();
  return result;
}

// One turn of the loop shows one level. A result of -2 means that browse_path has changed, so the
// list is built again from the new path; 1 and -1 go to the caller.
int browse_level() {
  for (;;) {
    node_record = _NodeRecord{};
    browse.window->w_cls();
    {
      // The box lives only in this inner block, so it is gone before the pick list runs. If it
      // cannot be made, the level is built without it.
      WindowPtr box = make_window(60, 5, nullptr, help_colour());
      if (box) {
        put_centred(box.get(), 2, GetResource("SEARCHBASE"));
        box->w_showw(10, 9);
      }
      build_level(level_prefix());
    }
    const int result = browse_screen();
    if (result != -2) return result;
  }
}

int browse_screen() {
  const std::string title = level_title();
  browse.window->w_sett1(title.c_str());
  // The frame line under a longer title of the level before is drawn again.
  browse.window->w_redraw();
  // An empty list takes its own box and leaves early; there are no items to remove.
  if (browse.list->Total() == 0) return empty_level(title);

  WindowPtr hint = make_plain_window(ventana::w_getmaxcol(), 1, dialog_colour());
  if (hint) {
    put_cut(hint.get(), 1, 0, browse.hint);
    hint->w_showw(0, ventana::w_getmaxfil() - 1);
  }
  int result = 0;
  int index = 1, row = 0;
  while (!result) {
    std::uint16_t key = 0;
    const char* address = static_cast<const char*>(browse.list->RunCO(index, row, &key, 0));
    // Position and row are read back after each key, so that after the details box, or a key that
    // changes nothing, the list goes on at the same entry.
    index = browse.list->GetIdx();
    row = browse.list->GetPosY();
    switch (key) {
      case plat::kKeyEnter:
        if (address) {
          char dial[kDialSize];
          // The call is made for node_record, which building the list left at the last entry read;
          // the dial text is not used here.
          get_phone(address, dial, 1);
          result = 1;
        }
        break;
      case plat::kKeyEscape:
        result = -1;
        break;
      case '\t':
        if (address) node_details(address);
        break;
      case plat::kKeyLeft:
        if (path_ascend()) result = -2;
        break;
      case plat::kKeyRight:
        // At the points level path_descend returns 0 and the same list stays up.
        if (address && path_descend(address)) result = -2;
        break;
      default:
        break;
    }
  }
  hint.reset();
  // The list object is used again for the next level, and build_level only adds to it, so the old
  // items have to go first.
  browse.list->KillAll();
  return result;
}
