// STAND-INS: see terminal_standins.h.
#include "mailer/line/terminal_standins.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <strings.h>

#include "mailer/control/config.h"
#include "mailer/control/fatal.h"
#include "mailer/control/globals.h"
#include "mailer/control/log.h"
#include "mailer/control/startup.h"
#include "mailer/line/com.h"
#include "mailer/line/line_state.h"
#include "mailer/line/modem.h"
#include "mailer/line/remote_info.h"
#include "mailer/line/zmodem.h"
#include "mailer/outbound/address.h"
#include "mailer/outbound/node_record.h"
#include "platform/clock.h"
#include "platform/file_ptr.h"
#include "platform/keyboard.h"
#include "platform/paths.h"
#include "support/lang.h"
#include "support/timers.h"
#include "ventanas/ventana.h"

namespace standin {

int browse_by_address(const char*) { return -1; }
int search_by_sysop(char*) { return 0; }

int phone_lookup(const char* address, char* dial, int) {
  if (dial) dial[0] = 0;
  node_record = _NodeRecord{};
  plat::FilePtr f(plat::fopen_ci(std::string(cfg.main_path) + "QZNC.CTL", "r"));
  if (!f) return 0;
  std::string wanted = addr_normalize(address);
  char line[256];
  while (std::fgets(line, sizeof line, f.get())) {
    if (char* semi = std::strchr(line, ';')) *semi = 0;
    char* save = nullptr;
    const char* word = strtok_r(line, " \t\r\n", &save);
    if (!word || strcasecmp(word, "Phone") != 0) continue;
    const char* addr = strtok_r(nullptr, " \t\r\n", &save);
    const char* number = strtok_r(nullptr, " \t\r\n", &save);
    if (!addr || !number || wanted != addr_normalize(addr)) continue;
    std::snprintf(node_record.address, sizeof node_record.address, "%s", address);
    std::snprintf(node_record.system_name, sizeof node_record.system_name, "%s", address);
    std::snprintf(node_record.phone, sizeof node_record.phone, "%s", number);
    node_record.speed = modem_block.max_rate;
    if (dial) std::snprintf(dial, 128, "%s", number);
    return 1;
  }
  return 0;
}

bool select_files(const char* mask, long, std::vector<std::string>& paths) {
  paths.clear();
  for (const plat::DirEntry& e : plat::find_files(mask)) paths.push_back(e.path);
  return !paths.empty();
}

}  // namespace standin
