#include "mailer/line/session_work.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <strings.h>
#include <vector>

#include "mailer/core/route_lists.h"
#include "mailer/core/log.h"
#include "mailer/core/short_address.h"
#include "mailer/line/com.h"
#include "mailer/line/remote_info.h"
#include "mailer/line/session_transfer.h"
#include "mailer/line/terminal.h"
#include "mailer/line/zmodem.h"
#include "mailer/core/address.h"
#include "mailer/core/log_fmt.h"
#include "mailer/outbound/task_list.h"
#include "platform/clock.h"
#include "support/lang.h"

namespace {

constexpr std::time_t kChatRecent = 20;  // seconds since the last chat activity

bool listed(const std::vector<std::string>& done, const char* address) {
  for (const std::string& d : done)
    if (strcasecmp(d.c_str(), address) == 0) return true;
  return false;
}

}  // namespace

int send_remote_work(bool log_address_failure) {
  if (!tasks) return 1;
  // Each task goes out once, even when the remote lists an address twice or a
  // point both as an address and behind its node.
  std::vector<std::string> done;
  char list[sizeof remote.addresses];
  std::snprintf(list, sizeof list, "%s", remote.addresses);
  std::vector<std::string> addresses;
  for (char* a = blank_token(list, " "); a; a = blank_token(nullptr, " ")) {
    const char* canonical = addr_normalize(a);
    if (canonical[0]) addresses.emplace_back(canonical);
  }
  for (const std::string& address : addresses) {
    if (!listed(done, address.c_str()) && tasks->Find(address.c_str(), 0)) {
      done.push_back(address);
      if (!send_work()) {
        if (log_address_failure) log_line(GetResource("TRANSMIT_ERROR"), '?');
        return 0;
      }
    }
    // The points are listed first: sending may delete a task, and the list walk
    // must not start again from the head.
    std::vector<std::string> points;
    tasks->ResetPointTask();
    while (_Task* t = tasks->NextPointTask(address.c_str())) points.emplace_back(t->address);
    tasks->ResetPointTask();
    for (const std::string& point : points) {
      if (listed(done, point.c_str())) continue;
      done.push_back(point);
      if (addr_in_list(point.c_str(), no_route_boss_list)) {
        log_fmt('-', GetResource("NOROUTEBOSS"), point.c_str());
        continue;
      }
      // A point's mail goes to its boss only with the point's own password.
      if (!password_proven(point.c_str())) {
        log_unproven_address(short_address(point.c_str()));
        continue;
      }
      if (!tasks->Find(point.c_str(), 0)) continue;
      if (!send_work()) {
        log_line(GetResource("TRANSMIT_ERROR"), '?');
        return 0;
      }
    }
  }
  return 1;
}

void session_chat() {
  const std::time_t last = last_chat_activity();
  if (last && plat::clock().epoch() - last <= kChatRecent && remote.extension[0] && m_dcd())
    terminal_mode(TERM_CHAT);
}
