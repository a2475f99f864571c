// Files through the terminal: Zmodem uploads of typed masks and downloads.
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "mailer/control/config.h"
#include "mailer/line/line_state.h"
#include "mailer/line/session_transfer.h"
#include "mailer/line/term_console.h"
#include "mailer/line/terminal.h"
#include "mailer/line/terminal_state.h"
#include "mailer/outbound/file_picker.h"
#include "platform/clock.h"
#include "support/lang.h"
#include "ventanas/DList.h"
#include "ventanas/ventana.h"

namespace {

constexpr int kMaskLines = 3;
constexpr int kMaskLength = 50;
constexpr int kMaskColumn = 14;
constexpr std::size_t kListMax = 4096;

}  // namespace

bool ask_file_masks(std::string& list) {
  list.clear();
  std::vector<std::string> masks;
  {
    ventana box(70, 5, nullptr, nullptr, colour_table[CLR_DIALOG]);
    box.w_setborder(5);
    box.w_putsxy(1, 1, GetResource("FILESQUESTION"));
    box.w_showw(5, 12);
    for (int i = 0; i < kMaskLines; ++i) {
      char line[kMaskLength + 1] = "";
      if (!box.edits(kMaskColumn, 1 + i, kMaskLength, line, 0) || !line[0]) break;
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
      if (!path || list.size() + std::strlen(path) + 1 > kListMax) continue;
      list += path;
      list += ' ';
    }
  }
  con::place_cursor();
  return !list.empty();
}

int terminal_upload() {
  term.protocol = 'Z';
  if (!session_start) session_start = plat::clock().epoch();
  bool split = term.split;
  if (split) terminal_split_toggle();
  std::string list;
  if (ask_file_masks(list)) {
    send_file(nullptr, '@');
    std::istringstream names(list);
    std::string name;
    while (names >> name) send_file(name.c_str(), term.protocol);
    send_file(nullptr, term.protocol);
    send_file(nullptr, '@');
  }
  if (split) terminal_split_toggle();
  con::place_cursor();
  return 1;
}

int terminal_download() {
  term.protocol = 'Z';
  receive_files(term.protocol);
  con::place_cursor();
  return 1;
}
