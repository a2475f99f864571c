/*
 * Works out where one message travels in the current event, an empty target meaning it is not sent
 * now. route_message() first tries the memo; on a miss it runs decide_route(), whose tests depend
 * on their order, and stores the outcome with its side effects. Along the way target_callable()
 * may refill or clear the shared node record, from which the hub step later takes its number.
 * Stored decisions are not checked again, so the lists, routes and nodelist must not change while
 * a memo is in use.
 */
#include "mailer/outbound/routing.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <strings.h>
#include <unordered_map>
#include <unordered_set>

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
  // The test for an empty address keeps a cleared record, whose address is empty too, from passing
  // as a hit.
  bool found = strcasecmp(node_record.address, address) == 0 && address[0];
  if (!found) found = get_phone(address, nullptr, 0) != 0;
  if (found && strncasecmp(node_record.phone, "-Un", 3) != 0) return true;
  // Wiping the address as well makes the next call for it search again instead of trusting this
  // record.
  node_record = _NodeRecord{};
  node_record.speed = modem_block.max_rate;
  return false;
}

namespace {

// What route_message() decides from: every field of the message it reads, and
// the event's kind.
struct RouteKey {
  // A further message field that influences decide_route() must be added here, or a memo hit would
  // ignore it. The message number is left out because only the trace uses it, and tracing turns
  // the memo off.
  std::uint16_t zone, net, node, point, attr, scan_flags;
  bool crash_only;
  bool operator==(const RouteKey&) const = default;
};

struct RouteKeyHash {
  std::size_t operator()(const RouteKey& k) const {
    std::uint64_t h = (std::uint64_t{k.zone} << 48) ^ (std::uint64_t{k.net} << 32) ^
                      (std::uint64_t{k.node} << 16) ^ k.point;
    // The shifted fields overlap, so different keys may share a hash; the full comparison of the
    // keys keeps them apart.
    h ^= (std::uint64_t{k.attr} << 20) ^ (std::uint64_t{k.scan_flags} << 4) ^ k.crash_only;
    return std::hash<std::uint64_t>{}(h);
  }
};

struct RouteDecision {
  std::string target;
  bool own = false;          // to this system: only the lamp to light
  bool drops_crash = false;  // crash to a system that cannot be called
};

void note_personal_mail(std::uint16_t attr) {
  if (!personal_mail && !(attr & MSG_RECEIVED)) {
    personal_mail = true;
    if (screen_ready) up_calls.update_info_panel();
  }
}

const char* decide_route(_MsgCacheRecord& msg, bool crash_only, bool& own);

}  // namespace

struct RouteMemo::Decisions : std::unordered_map<RouteKey, RouteDecision, RouteKeyHash> {
  std::unordered_set<std::string> looked_at;
};

// If memory fails the pointer stays null: messages are then decided one by one and first_look()
// returns true each time.
RouteMemo::RouteMemo() : decisions_(new (std::nothrow) Decisions) {}

// Defined here because unique_ptr needs the complete Decisions type to delete it.
RouteMemo::~RouteMemo() = default;

bool RouteMemo::first_look(const char* target) {
  return !decisions_ || decisions_->looked_at.insert(target).second;
}

const char* route_message(_MsgCacheRecord& msg, RouteMemo* route_memo) {
  static char target[kAddrTextSize];
  const bool crash_only = event_table[current_event()].crash_only == 1;
  // The trace tells each message's way, so it is decided each time.
  RouteMemo::Decisions* decisions =
      route_memo && !options.route_debug ? route_memo->decisions() : nullptr;
  const bool memo = decisions != nullptr;
  const RouteKey key{msg.zone, msg.net, msg.node, msg.point, msg.attr, msg.scan_flags,
                     crash_only};
  if (memo) {
    if (const auto it = decisions->find(key); it != decisions->end()) {
      const RouteDecision& d = it->second;
      // A hit skips decide_route(), so its effects on the panel and on this message's crash bit
      // are repeated here.
      if (d.own) note_personal_mail(msg.attr);
      if (d.drops_crash) msg.attr &= static_cast<std::uint16_t>(~MSG_CRASH);
      std::memcpy(target, d.target.c_str(), d.target.size() + 1);
      return target;
    }
  }
  bool own = false;
  // The key was built before decide_route() may clear the crash bit, so the next such message
  // still finds it; the saved value shows whether the bit went.
  const std::uint16_t attr = msg.attr;
  const char* decided = decide_route(msg, crash_only, own);
  std::snprintf(target, sizeof target, "%s", decided);
  if (memo) {
    RouteDecision d;
    d.target = target;
    d.own = own;
    d.drops_crash = msg.attr != attr;
    decisions->emplace(key, std::move(d));
  }
  return target;
}

namespace {

const char* decide_route(_MsgCacheRecord& msg, bool crash_only, bool& own) {
  static char target[kAddrTextSize];
  target[0] = 0;
  NetAddress to;
  to.zone = msg.zone;
  to.net = msg.net;
  to.node = msg.node;
  to.point = msg.point;
  char d[kAddrNumbersSize];
  addr_numbers(to, true, d);
  const char* n = msg.number;
  const bool crash = (msg.attr & MSG_CRASH) != 0;

  if (own_address(d)) {
    own = true;
    note_personal_mail(msg.attr);
    return target;
  }
  if (!crash && crash_only) {
    route_log(GetResource("NOTCRASH"), n, d);
    return target;
  }
  if (msg.scan_flags & SCAN_READ_ONLY) {
    route_log(GetResource("ORPHAN"), n, d);
    return target;
  }
  const bool send_to = addr_in_list(d, send_to_list) != 0;
  // Returns before the nodelist lookup, so such an address need not be listed.
  if (send_to && addr_in_mypoints(d)) {
    std::snprintf(target, sizeof target, "%s", d);
    route_log("Msg. %3s to %s via %s", n, d, d);
    return target;
  }
  // Must run before the hub step even where its result is not used, because it sets node_record
  // for this destination.
  const bool callable = target_callable(d);

  if (crash || (msg.scan_flags & SCAN_IMM)) {
    route_log(GetResource("CRASH"), n, d);
    if (!callable && msg.point == 0) {
      route_log("%s", GetResource("NOPHONEINROUTE"));
      msg.attr &= static_cast<std::uint16_t>(~MSG_CRASH);
    }
    // With a target set, the two refusals and the route target lookup below are passed over; the
    // host and hub lists may still replace it.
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
    // For 2:5020/100 this gives 2:5020/0.0. When that is this system itself, it is not taken and
    // the later rules decide.
    std::snprintf(collector, sizeof collector, "%hu:%hu/0.0", msg.zone, msg.net);
    if (!own_address(collector)) std::snprintf(target, sizeof target, "%s", collector);
  }
  // Comes second, so for an address on both lists the hub wins: with hub 50 the target is
  // 2:5020/50.0.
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
    // A point that cannot be called goes to its boss node, 2:5020/100.7 to 2:5020/100.0, unless a
    // target was chosen before.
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

}  // namespace
