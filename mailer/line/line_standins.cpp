// STAND-INS: see line_standins.h.
#include "mailer/line/line_standins.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "mailer/control/config.h"
#include "mailer/control/log.h"
#include "mailer/line/com.h"
#include "mailer/line/remote_info.h"
#include "support/lang.h"
#include "support/timers.h"

namespace standin {

char listed_addresses[256] = "";
std::vector<_NodeRecord> phone_book;

// No operator keys yet: none is ever waiting.
int operator_key() { return 0; }

// No nodelist yet: a system is listed when it stands in phone_book or in
// listed_addresses.
int get_phone(const char* address, char* dial, int) {
  node_record = _NodeRecord{};
  if (dial) dial[0] = 0;
  if (!address) return 0;
  unsigned short want[4] = {0, 0, 0, 0};
  std::sscanf(address, "%hu:%hu/%hu.%hu", &want[0], &want[1], &want[2], &want[3]);
  for (const _NodeRecord& r : phone_book) {
    unsigned short have[4] = {0, 0, 0, 0};
    std::sscanf(r.address, "%hu:%hu/%hu.%hu", &have[0], &have[1], &have[2], &have[3]);
    if (std::memcmp(have, want, sizeof have) != 0) continue;
    node_record = r;
    std::snprintf(node_record.address, sizeof node_record.address, "%s", address);
    connect_rate = std::min(r.speed, modem_block.max_rate);
    if (dial) std::snprintf(dial, sizeof r.phone, "%s", r.phone);
    return 1;
  }
  char list[sizeof listed_addresses];
  std::snprintf(list, sizeof list, "%s", listed_addresses);
  char* save = nullptr;
  for (char* a = strtok_r(list, " ", &save); a; a = strtok_r(nullptr, " ", &save)) {
    if (strcasecmp(a, address) == 0) {
      std::snprintf(node_record.address, sizeof node_record.address, "%s", address);
      return 1;
    }
  }
  return 0;
}

// No session driver yet: the identified call is marked for the other lines,
// logged and ended.
int answer_session() {
  create_insess_flag();
  if (remote.password_protected) log_line(GetResource("SESSWITHPASSWORD"), '-');
  log_line("Session identified; no session driver yet: hanging up", '+');
  delete_insess_flag();
  cuelga();
  return 1;
}

void count_mail_call() {}
void count_human_call() {}

}  // namespace standin
