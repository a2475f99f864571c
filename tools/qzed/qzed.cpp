// Test rig: the netmail editor that the waiting screen's Alt-E starts as
// "QZED.EXE". It lists the messages of the configured netmail folder, newest
// first; Enter shows the chosen one read-only in the mailer's netmail reader
// and Esc leaves.
//
//   qzed      the configuration from $QZ (else the current folder), line $TASK
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "mailer/core/config.h"
#include "mailer/control/read_config.h"
#include "mailer/core/globals.h"
#include "mailer/control/up_calls_install.h"
#include "mailer/outbound/msg.h"
#include "mailer/outbound/netmail_ui.h"
#include "mailer/outbound/outbound_ui.h"
#include "platform/console.h"
#include "platform/file_ptr.h"
#include "platform/keymap.h"
#include "platform/paths.h"
#include "platform/screen.h"
#include "support/lang.h"
#include "ventanas/menu.h"

namespace {

constexpr int kListWidth = 76;
constexpr int kFreeRows = 4;  // above and below the list, its frame included

struct Listed {
  unsigned number;
  std::string line;
};

// The folder's messages whose headers can be read, newest (highest number) first.
std::vector<Listed> list_messages(const char* folder) {
  std::vector<Listed> found;
  for (const plat::DirEntry& e : plat::find_files(std::string(folder) + "*.MSG")) {
    char* end = nullptr;
    const long n = std::strtol(e.name.c_str(), &end, 10);
    if (n <= 0 || n > kMaxMsgNumber || !end || *end != '.') continue;
    plat::FilePtr f{plat::fopen_ci(std::string(folder) + e.name, "rb")};
    _MsgHeader h;
    if (!f || msg_read_header(f.get(), &h) != 1) continue;
    char line[160];
    std::snprintf(line, sizeof line, "%5ld  %-20.20s %-15.15s %-30.30s", n,
                  shown_text(h.from, sizeof h.from).c_str(),
                  msg_address_text(h.orig_zone, h.orig_net, h.orig_node, h.orig_point).c_str(),
                  shown_text(h.subject, sizeof h.subject).c_str());
    std::string text = line;
    std::replace(text.begin(), text.end(), '~', '-');  // '~' would mark a hot key
    found.push_back({static_cast<unsigned>(n), text});
  }
  std::sort(found.begin(), found.end(),
            [](const Listed& a, const Listed& b) { return a.number > b.number; });
  if (found.size() > static_cast<std::size_t>(kMenuMaxItems)) found.resize(kMenuMaxItems);
  return found;
}

void pick_and_read(const char* folder) {
  const std::vector<Listed> listed = list_messages(folder);
  if (listed.empty()) {
    press_key_box((std::string("No messages in ") + folder).c_str());
    return;
  }
  _menuitems items{};
  for (std::size_t i = 0; i < listed.size(); ++i) {
    items.help[i] = " Enter reads the message   Esc leaves";
    items.opc[i] = listed[i].line.c_str();
  }
  items.first = 0;
  items.last = static_cast<std::int16_t>(listed.size() - 1);
  const int height =
      std::min(static_cast<int>(listed.size()), ventana::w_getmaxfil() - kFreeRows);
  const int x = (ventana::w_getmaxcol() - kListWidth) / 2;
  std::unique_ptr<menu, void (*)(menu*)> list(
      CreaMenu(&items, x, 2, kListWidth, height, GetResource("MESSAGES"), 0, colour(CLR_MENU),
               colour(CLR_MENU_SELECTED), kMenuVertical, 1, 0, 2),
      DestruyeMenu);
  if (!list) return;
  list->sethcolor(colour(CLR_BOTTOM_ROW));
  list->setscrollb(1);
  int row = 0, item = 0;
  while (list->run(&row, &item, 0) == plat::kKeyEnter)
    netmail_read(folder, listed[static_cast<std::size_t>(item)].number);
}

int fail(const std::string& text) {
  plat::console_write((text + "\n").c_str());
  return 1;
}

}  // namespace

int main() {
  install_up_calls();
  const std::string lang = plat::program_dir() + "TSRON.LNG";
  if (LoadResource(lang.c_str(), kMailerFormats) != 0) return fail("Cannot load " + lang);
  if (!plat::terminal_fits("qzed")) return 1;
  set_line_number(std::getenv("TASK"));
  switch (read_config()) {
    case -1: return fail(config_missing_text());
    case -2: return fail(GetResource("BADCFGF"));
  }
  pick_and_read(cfg.netmail_dir);
  return 0;
}
