/*
 * Checks the choice of the system that a netmail message is sent to: route_message returns its
 * address, or an empty string when the message is not to go now. The fixture lays down a small
 * nodelist, a send-to list and one route target each for mail and files; a test then adds event
 * lists or flags and routes records made by msg(). The call also works through side effects: it
 * may clear the crash bit in the record, fill the global node record and light the personal mail
 * lamp. Lists, options and event table are globals, so a test that tries several set-ups has to
 * clear the lists between them.
 */
#include "mailer/outbound/routing.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "mailer/core/globals.h"
#include "mailer/outbound/msg_cache.h"
#include "scan_fixture.h"

namespace {

using qztest::ScanTest;

class RoutingTest : public ScanTest {
 protected:
  void SetUp() override {
    ScanTest::SetUp();
    // The main address and the aka 2:999/50 both count as ours, which the cases on mail to
    // ourselves and to our points rely on. This comes after the base set-up, which resets the
    // lists and the node record.
    set_main("2:999/1");
    std::snprintf(cfg.aka[0], sizeof cfg.aka[0], "2:999/50");
    // The usual section: mail for zone 2 goes out, routed through 2:999/100
    // ("Route-To"), files through 2:999/200 ("Route-Files").
    set_list(send_to_list, "2:*/*");
    // The target's own mask is put in by hand here; reading a Route-To line would add it by
    // itself.
    AddSysToRoute("2:999/100", "2:999/100.*");
    AddSysToRoute("2:999/100", "2:*/*.*");
    AddSysToFilesRoute("2:999/200", "2:999/200.*");
    AddSysToFilesRoute("2:999/200", "2:*/*.*");
    // 2:999/8 is not listed; 2:999/6 is callable by its manual number only.
    use_nodelist("Zone,2,Zone_Two,Europe,Coordinator,-Unpublished-,9600,CM\n"
                 "Host,999,Net_999,Town,Host,49-30-999,9600,CM\n"
                 ",100,Route_Hub,Town,Op,49-30-100,9600,CM\n"
                 ",200,Files_Hub,Town,Op,49-30-200,9600,CM\n"
                 "Hub,300,Hub_300,Town,Op,49-30-300,9600,CM\n"
                 ",7,Seven,Town,Op,49-30-7777,9600,CM,XA\n"
                 ",9,Nine,Town,Op,-Unpublished-,9600,\n",
                 "Boss,2:999/7\n"
                 ",1,Point_One,Town,Op,49-30-71,9600,\n",
                 "Phone 2:999/6 49-30-6\n");
  }

  // The record is zeroed first because a destination such as "2:999/7" fills only three of the
  // four numbers, and the point must then be 0. The number 12 is what the trace lines are searched
  // for.
  static _MsgCacheRecord msg(const char* dest, std::uint16_t attr = 0,
                             std::uint16_t scan_flags = 0) {
    _MsgCacheRecord m{};
    std::sscanf(dest, "%hu:%hu/%hu.%hu", &m.zone, &m.net, &m.node, &m.point);
    m.attr = attr;
    m.scan_flags = scan_flags;
    std::snprintf(m.number, sizeof m.number, "12");
    return m;
  }
  // The record is taken by value, so a crash bit cleared by the routing is lost here. Tests that
  // look at attr afterwards call route_message on a record of their own.
  std::string route(_MsgCacheRecord m) { return route_message(m); }
};

TEST_F(RoutingTest, OrdinaryMailFollowsTheRouteTargets) {
  struct Case {
    const char* dest;
    std::uint16_t attr;
    std::uint16_t scan_flags;
    const char* target;
  } cases[] = {
      {"2:999/7", 0, 0, "2:999/100.0"},               // Route-To
      {"2:999/7", MSG_FILE, 0, "2:999/200.0"},        // a file attach: Route-Files
      {"2:999/7", MSG_FREQ, 0, "2:999/7.0"},          // a request goes to its destination
      {"2:999/7", MSG_URQ, 0, "2:999/7.0"},
      {"2:999/7", 0, SCAN_DIR, "2:999/7.0"},          // FLAGS DIR
      {"2:999/7", MSG_CRASH, 0, "2:999/7.0"},         // crash skips the targets
      {"2:999/7", 0, SCAN_IMM, "2:999/7.0"},
      {"2:999/1.5", 0, 0, "2:999/1.5"},               // a point of ours in send-to
      {"2:999/50.3", MSG_FILE, 0, "2:999/50.3"},
      {"2:999/1", 0, 0, ""},                          // to ourselves
      {"2:999/50", MSG_CRASH, 0, ""},
      {"1:1/1", 0, 0, ""},                            // outside send-to
      {"1:1/1", MSG_FREQ, 0, ""},
      {"1:1/1", MSG_CRASH, 0, "1:1/1.0"},             // crash bypasses send-to
      {"1:1/1", 0, SCAN_IMM, "1:1/1.0"},
      {"2:999/7", 0, SCAN_READ_ONLY, ""},             // an orphan
      {"2:999/7", MSG_CRASH, SCAN_READ_ONLY, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(route(msg(c.dest, c.attr, c.scan_flags)), c.target)
        << c.dest << " attr " << c.attr << " flags " << c.scan_flags;
}

TEST_F(RoutingTest, EventListsRedirectOrStopMail) {
  // The list is given by the address of its global head, so one loop can fill a different list for
  // each case.
  struct Case {
    _PatternNode** list;
    const char* words;
    const char* dest;
    std::uint16_t attr;
    const char* target;
  } cases[] = {
      {&deny_list, "2:999/7", "2:999/7", 0, ""},
      {&deny_list, "2:999/7", "2:999/7", MSG_CRASH, "2:999/7.0"},
      {&host_route_list, "2:999/*", "2:999/7", 0, "2:999/0.0"},
      {&host_route_list, "2:999/*", "2:999/7", MSG_CRASH, "2:999/0.0"},
      {&hub_route_list, "2:999/*", "2:999/7", 0, "2:999/300.0"},
      // Unlisted: its record was cleared, so the hub is the host.
      {&hub_route_list, "2:999/*", "2:999/8", 0, "2:999/0.0"},
      {&direct_list, "2:999/7", "2:999/7", 0, "2:999/7.0"},
      {&no_route_list, "2:999/7", "2:999/7", 0, "2:999/7.0"},
      // A point in no-route without a number of its own goes to its boss.
      {&no_route_list, "2:999/8.*", "2:999/8.2", 0, "2:999/8.0"},
      {&no_route_list, "2:999/7.*", "2:999/7.1", 0, "2:999/100.0"},
  };
  for (const Case& c : cases) {
    // Clearing empties send-to as well, and without it plain mail would get no target at all. The
    // route targets are not among these lists and stay, which is why 2:999/7.1, a point with a
    // number of its own, still goes to 2:999/100.0 despite its no-route entry.
    clear_lists();
    set_list(send_to_list, "2:*/*");
    set_list(*c.list, c.words);
    EXPECT_EQ(route(msg(c.dest, c.attr)), c.target) << c.words << " " << c.dest;
  }
}

TEST_F(RoutingTest, DirectAndNoRouteBringMailBackFromTheHost) {
  set_list(host_route_list, "2:999/*");
  set_list(direct_list, "2:999/7");
  EXPECT_EQ(route(msg("2:999/7")), "2:999/7.0");
  // The direct list has to go, or it could bring the mail back by itself and the no-route list
  // would prove nothing.
  clear_lists();
  set_list(send_to_list, "2:*/*");
  set_list(host_route_list, "2:999/*");
  set_list(no_route_list, "2:999/7");
  EXPECT_EQ(route(msg("2:999/7")), "2:999/7.0");
  // Our own host is no target: the route target takes over.
  set_main("2:999/0");
  // Node 8 is used because the no-route list still names node 7.
  EXPECT_EQ(route(msg("2:999/8")), "2:999/100.0");
}

TEST_F(RoutingTest, CrashOnlyEventsHoldNormalMail) {
  event_table[0].crash_only = 1;
  EXPECT_EQ(route(msg("2:999/7")), "");
  // SCAN_IMM gets mail past send-to and the route targets, but it does not count as crash in a
  // crash-only event.
  EXPECT_EQ(route(msg("2:999/7", 0, SCAN_IMM)), "");
  EXPECT_EQ(route(msg("2:999/7", MSG_CRASH)), "2:999/7.0");
}

TEST_F(RoutingTest, CrashToANodeWithoutNumberLosesItsCrashMark) {
  // The hold bit is set along with crash to show that only the crash bit is taken out.
  _MsgCacheRecord m = msg("2:999/8", MSG_CRASH | MSG_HOLD);
  EXPECT_EQ(std::string(route_message(m)), "2:999/8.0");
  EXPECT_EQ(m.attr, MSG_HOLD);
  m = msg("2:999/9", MSG_CRASH);  // unpublished
  route_message(m);
  EXPECT_EQ(m.attr, 0);
  // The nodelist gives this node 9600, yet the record ends with 33600, the value the fixture puts
  // in modem_block.max_rate.
  EXPECT_EQ(node_record.speed, 33600u);
  // A point keeps it: the scan marks its boss.
  m = msg("2:999/8.2", MSG_CRASH);
  EXPECT_EQ(std::string(route_message(m)), "2:999/8.2");
  EXPECT_EQ(m.attr, MSG_CRASH);
  // A listed node keeps it too, and so does one with a manual number.
  for (const char* dest : {"2:999/7", "2:999/6"}) {
    m = msg(dest, MSG_CRASH);
    EXPECT_EQ(std::string(route_message(m)), std::string(dest) + ".0");
    EXPECT_EQ(m.attr, MSG_CRASH) << dest;
  }
}

// Decided from memory, a message goes where it would have gone decided afresh,
// loses its crash mark as it would have, and still lights the lamp; the trace
// still tells each one.
TEST_F(RoutingTest, AMemoDecidesAsTheRoutingDoes) {
  const _MsgCacheRecord cases[] = {
      msg("2:999/7"),           msg("2:999/7", MSG_FILE), msg("2:999/8", MSG_CRASH | MSG_HOLD),
      msg("2:999/9", MSG_CRASH), msg("2:999/8.2", MSG_CRASH), msg("2:999/7", 0, SCAN_DIR),
      msg("1:1/1"),             msg("2:999/50", MSG_RECEIVED), msg("2:999/50"),
  };
  std::vector<std::pair<std::string, std::uint16_t>> afresh;
  // Each record is copied, since the routing may clear its crash bit and the memo rounds need the
  // cases as they were.
  for (_MsgCacheRecord m : cases) {
    const std::string target = route_message(m);
    afresh.emplace_back(target, m.attr);
  }
  RouteMemo memo;
  // The first round starts with an empty memo and fills it, the second meets the same messages
  // again. 2:999/7 comes plain, as a file attach and with SCAN_DIR, so a memo that went by address
  // alone would give wrong targets.
  for (int round = 0; round < 2; ++round) {
    // The lamp is put out before each round, so the second has to light it again from the memo.
    personal_mail = false;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      _MsgCacheRecord m = cases[i];
      EXPECT_EQ(route_message(m, &memo), afresh[i].first) << round << " " << i;
      EXPECT_EQ(m.attr, afresh[i].second) << round << " " << i;
    }
    EXPECT_TRUE(personal_mail) << round;
  }
  capture_log();
  options.route_debug = true;
  for (int i = 0; i < 2; ++i) {
    _MsgCacheRecord m = msg("2:999/7");
    route_message(m, &memo);
  }
  options.route_debug = false;
  const std::string log = captured_log();
  const std::string line = "Msg.  12 to 2:999/7.0 via 2:999/100.0";
  ASSERT_NE(log.find(line), std::string::npos) << log;
  // The first and last places found differ, so the line stands in the log at least twice, once for
  // each call.
  EXPECT_NE(log.find(line), log.rfind(line)) << log;
}

TEST_F(RoutingTest, UnreadMailToUsRaisesThePersonalMailLamp) {
  // The routing only lights the lamp here and does not put it out, so the message already received
  // has to come first.
  route(msg("2:999/50", MSG_RECEIVED));
  EXPECT_FALSE(personal_mail);
  route(msg("2:999/50"));
  EXPECT_TRUE(personal_mail);
}

TEST_F(RoutingTest, DecisionsAreTracedOnlyWithRdebug) {
  capture_log();
  route(msg("1:1/1"));
  options.route_debug = true;
  route(msg("1:1/1"));
  route(msg("2:999/7"));
  route(msg("2:999/8", MSG_CRASH));
  options.route_debug = false;
  const std::string log = captured_log();
  char line[128];
  std::snprintf(line, sizeof line, GetResource("SYSNOTQUALIFY"), "1:1/1.0", "12");
  ASSERT_NE(log.find(line), std::string::npos) << log;
  // The same message was routed once without tracing and once with it; one single line proves that
  // the first call stayed silent.
  EXPECT_EQ(log.find(line), log.rfind(line)) << log;
  EXPECT_EQ(log.find("@ "), 0u) << log;
  EXPECT_NE(log.find("Msg.  12 to 2:999/7.0 via 2:999/100.0"), std::string::npos) << log;
  EXPECT_NE(log.find(GetResource("NOPHONEINROUTE")), std::string::npos) << log;
}

}  // namespace
