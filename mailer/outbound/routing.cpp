#include "mailer/outbound/routing.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <strings.h>

#include "mailer/core/config.h"
#include "mailer/core/schedule.h"
#include "mailer/core/route_lists.h"
#include "mailer/core/globals.h"
#include "mailer/core/log.h"
#include "mailer/core/address.h"
#include "mailer/outbound/getphone.h"
#include "mailer/outbound/msg.h"
#include "mailer/outbound/msg_cache.h"
#include "mailer/outbound/node_record.h"
#include "mailer/outbound/routes.h"
#include "mailer/core/screen_panels.h"
#include "mailer/core/up_calls.h"
#include "support/lang.h"

namespace {

// A routing trace line, only with the "rdebug" option.
[[gnu::format(printf, 1, 2)]] void route_log(const char* format, ...) {
  if (!options.route_debug) return;
  char text[256];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  log_line(text, '@');
}

bool own_address(const char* address) { return addr_is_mine(address) != 0; }

}  // namespace

bool target_callable(const char* address) {
  bool found = strcasecmp(node_record.address, address) == 0 && address[0];
  if (!found) found = get_phone(address, nullptr, 0) != 0;
  if (found && strncasecmp(node_record.phone, "-Un", 3) != 0) return true;
  node_record = _NodeRecord{};
  node_record.speed = modem_block.max_rate;
  return false;
}

const char* route_message(_MsgCacheRecord& msg) {
  static char target[kAddrTextSize];
  target[0] = 0;
  char d[kAddrTextSize];
  std::snprintf(d, sizeof d, "%hu:%hu/%hu.%hu", msg.zone, msg.net, msg.node, msg.point);
  const char* n = msg.number;
  const bool crash = (msg.attr & MSG_CRASH) != 0;

  if (own_address(d)) {
    if (!personal_mail && !(msg.attr & MSG_RECEIVED)) {
      personal_mail = true;
      if (screen_ready) up_calls.update_info_panel();
    }
    return target;
  }
  if (!crash && event_table[current_event()].crash_only == 1) {
    route_log(GetResource("NOTCRASH"), n, d);
    return target;
  }
  if (msg.scan_flags & SCAN_READ_ONLY) {
    route_log(GetResource("ORPHAN"), n, d);
    return target;
  }
  const bool send_to = addr_in_list(d, send_to_list) != 0;
  if (send_to && addr_in_mypoints(d)) {
    std::snprintf(target, sizeof target, "%s", d);
    route_log("Msg. %3s to %s via %s", n, d, d);
    return target;
  }
  const bool callable = target_callable(d);

  if (crash || (msg.scan_flags & SCAN_IMM)) {
    route_log(GetResource("CRASH"), n, d);
    if (!callable && msg.point == 0) {
      route_log("%s", GetResource("NOPHONEINROUTE"));
      msg.attr &= static_cast<std::uint16_t>(~MSG_CRASH);
    }
    std::snprintf(target, sizeof target, "%s", d);
  }
  if (!target[0] && !send_to) {
    route_log(GetResource("SYSNOTQUALIFY"), d, n);
    return target;
  }
  if (!target[0] && addr_in_list(d, deny_list)) {
    route_log(GetResource("DENY"), d, n);
    return target;
  }
  if (msg.attr & (MSG_FREQ | MSG_URQ)) {
    route_log(GetResource("FREQDBG"), n, d);
    std::snprintf(target, sizeof target, "%s", d);
    return target;
  }
  if (msg.scan_flags & SCAN_DIR) {
    std::snprintf(target, sizeof target, "%s", d);
    route_log(GetResource("DIRECT"), n, d);
    return target;
  }

  char collector[kAddrTextSize];
  if (addr_in_list(d, host_route_list)) {
    std::snprintf(collector, sizeof collector, "%hu:%hu/0.0", msg.zone, msg.net);
    if (!own_address(collector)) std::snprintf(target, sizeof target, "%s", collector);
  }
  if (addr_in_list(d, hub_route_list)) {
    // An uncallable destination has a cleared record: hub 0, its host.
    std::snprintf(collector, sizeof collector, "%hu:%hu/%hu.0", msg.zone, msg.net,
                  node_record.hub);
    if (!own_address(collector)) std::snprintf(target, sizeof target, "%s", collector);
  }
  const bool direct = addr_in_list(d, direct_list) != 0;
  const bool no_route = addr_in_list(d, no_route_list) != 0;
  if (direct) {
    std::snprintf(target, sizeof target, "%s", d);
  } else {
    if (no_route && msg.point == 0) std::snprintf(target, sizeof target, "%s", d);
    if (!target[0] && msg.point != 0 && no_route && !callable) {
      std::snprintf(target, sizeof target, "%hu:%hu/%hu.0", msg.zone, msg.net, msg.node);
      route_log(GetResource("NOROUTEPHONE"), d, target);
    }
    if (!target[0]) {
      const _RouteTarget* via =
          (msg.attr & MSG_FILE) ? FindFilesTarget(d) : FindRouteTarget(d);
      if (via) std::snprintf(target, sizeof target, "%s", via->address);
    }
  }
  if (!target[0]) std::snprintf(target, sizeof target, "%s", d);
  route_log("Msg. %3s to %s via %s", n, d, target);
  return target;
}
