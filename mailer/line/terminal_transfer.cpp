// Files through the terminal: Zmodem uploads of typed masks and downloads.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "mailer/core/config.h"
#include "mailer/core/line_state.h"
#include "mailer/line/session_transfer.h"
#include "mailer/line/term_console.h"
#include "mailer/line/terminal.h"
#include "mailer/line/terminal_state.h"
#include "mailer/outbound/file_picker.h"
#include "platform/clock.h"
#include "platform/file_io.h"
#include "platform/file_ptr.h"
#include "platform/paths.h"
#include "support/lang.h"
#include "ventanas/DList.h"
#include "ventanas/ventana.h"

namespace {

// Drives Zmodem uploads and downloads started from the terminal. An upload collects typed masks,
// expands them into picked paths and passes those to send_file between opening and closing calls.
// A download notes the size of the received-files list, lets receive_files run, then prints what
// was appended past that size. Both set term.protocol first and return 1 whatever the outcome.
constexpr int kMaskLines = 3;
constexpr int kMaskLength = 50;
constexpr int kMaskColumn = 14;
constexpr std::size_t kListMax = 4096;

// The size of this line's list of received files, which the receiver appends to.
long received_list_size() {
  plat::FilePtr f(plat::fopen_ci(fileinfo_path(), "rb"));
  // A list that does not exist yet counts as 0, so the report then starts at its beginning.
  return f ? std::max(0L, plat::file_size(f.get())) : 0;
}

// Received files are written to disk without a word on the terminal: each one
// the receiver listed after the offset is named there with its size.
void show_received(long from) {
  terminal_select_region(term.split ? term.upper : term.full);
  // Columns count from 1 here; a new line is started only when the cursor is not already at the
  // start of one.
  if (con::wherex() != 1) con::cputs("\r\n");
  int count = 0;
  plat::FilePtr list(plat::fopen_ci(fileinfo_path(), "rb"));
  if (list && std::fseek(list.get(), from, SEEK_SET) == 0) {
    char path[400];
    while (std::fgets(path, sizeof path, list.get())) {
      path[std::strcspn(path, "\r\n")] = 0;
      if (!path[0]) continue;
      plat::FilePtr f(plat::fopen_ci(path, "rb"));
      char text[600];
      // A listed file that cannot be opened is still named, with -1 as its size.
      std::snprintf(text, sizeof text, GetResource("T_RECEIVED"), path,
                    f ? plat::file_size(f.get()) : -1L);
      con::cputs(text);
      con::cputs("\r\n");
      ++count;
    }
  }
  if (!count) {
    con::cputs(GetResource("T_NOTRECEIVED"));
    con::cputs("\r\n");
  }
}

}  // namespace

bool ask_file_masks(std::vector<std::string>& files) {
  files.clear();
  std::size_t listed = 0;
  std::vector<std::string> masks;
  {
    // The inner block destroys this box before the first picker opens.
    ventana box(70, 5, nullptr, nullptr, colour_table[CLR_DIALOG]);
    box.w_setborder(5);
    // Each line opens the file picker only once the lines are ended.
    box.w_sett2(GetResource("T_FILESEND"));
    box.w_putsxy(1, 1, GetResource("FILESQUESTION"));
    box.w_showw(5, 12);
    for (int i = 0; i < kMaskLines; ++i) {
      char line[kMaskLength + 1] = "";
      // A zero result from edits or an empty line ends the input; masks from earlier lines are
      // kept.
      if (!box.edits(kMaskColumn, 1 + i, kMaskLength, line, 0) || !line[0]) break;
      // Blanks separate masks, so "*.zip read.me" gives two, and a name containing a blank would
      // be split.
      std::istringstream words(line);
      std::string mask;
      while (words >> mask) masks.push_back(mask);
    }
  }
  for (const std::string& mask : masks) {
    std::unique_ptr<DList, void (*)(DList*)> chosen(select_files(mask.c_str(), 0),
                                                     DestruyeDList);
    if (!chosen) continue;
    for (int i = 0; i < chosen->Total(); ++i) {
      const char* path = static_cast<const char*>((*chosen)[i]);
      // Each path costs its length plus one. With 4000 used, a 100-character path (4101) is
      // skipped, yet a later one of 90 (4091) still fits.
      if (!path || listed + std::strlen(path) + 1 > kListMax) continue;
      listed += std::strlen(path) + 1;
      files.emplace_back(path);
    }
  }
  con::place_cursor();
  return !files.empty();
}

int terminal_upload() {
  term.protocol = 'Z';
  if (!session_start) session_start = plat::clock().epoch();
  bool split = term.split;
  // The split is closed for the dialogs and the transfer, and restored below even when nothing was
  // picked.
  if (split) terminal_split_toggle();
  std::vector<std::string> files;
  if (ask_file_masks(files)) {
    send_file(nullptr, '@');
    for (const std::string& name : files) send_file(name.c_str(), term.protocol);
    send_file(nullptr, term.protocol);
    send_file(nullptr, '@');
  }
  if (split) terminal_split_toggle();
  con::place_cursor();
  return 1;
}

int terminal_download() {
  term.protocol = 'Z';
  // Must be read before receiving, because the receiver appends to the same list.
  const long before = received_list_size();
  receive_files(term.protocol);
  show_received(before);
  con::place_cursor();
  return 1;
}
