// Route targets from the lines of an event's section: include and except
// patterns, the order of the look-up, keywords, and the texts of short lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mailer/outbound/routes.h"
#include "tests/mailer/outbound/outbound_fixture.h"

namespace {

using qztest::OutboundTest;
using W = std::vector<std::string>;

// A null list gives an empty vector, and masks come out in list order, so the comparisons below
// check the order of patterns as well as their text.
W masks(const _RoutePattern* p) {
  W out;
  for (; p; p = p->next) out.push_back(p->mask);
  return out;
}

class RoutesTest : public OutboundTest {
 protected:
  // The route lists are globals that outlive a test, so they are emptied before and after each
  // one. The log is captured from here on, ahead of the first line read, so that warnings about it
  // are seen.
  void SetUp() override {
    OutboundTest::SetUp();
    FreeRoutes();
    capture_log();
  }
  void TearDown() override {
    FreeRoutes();
    OutboundTest::TearDown();
  }
  // A miss gives "-" instead of a null pointer, so hits and misses can both be compared as
  // strings.
  static std::string via(const char* address) {
    const _RouteTarget* t = FindRouteTarget(address);
    return t ? t->address : "-";
  }
  static std::string files_via(const char* address) {
    const _RouteTarget* t = FindFilesTarget(address);
    return t ? t->address : "-";
  }
};

TEST_F(RoutesTest, ExceptCoversTheNodeOnly) {
  read_route_lines("ROUTE-TO 7:70/1 7:70/*\nEXCEPT 7:70/5\n");
  ASSERT_NE(route_targets, nullptr);
  EXPECT_EQ(masks(route_targets->include), (W{"7:70/1.*", "7:70/*.*"}));
  EXPECT_EQ(masks(route_targets->except), (W{"7:70/5.0"}));
  EXPECT_EQ(via("7:70/5.0"), "-");
  EXPECT_EQ(via("7:70/5.2"), "7:70/1.0");
  EXPECT_EQ(via("7:70/9.0"), "7:70/1.0");
  EXPECT_EQ(via("7:71/9.0"), "-");
}

TEST_F(RoutesTest, LaterTargetWinsOverlaps) {
  read_route_lines("Route-To 1:1/1 1:2/*\nRoute-To 1:1/2 1:2/*\nRoute-To 1:1/1 1:3/*\n");
  EXPECT_EQ(via("1:2/9.0"), "1:1/2.0");
  // The third line adds to the first target, which keeps its place in the list.
  EXPECT_EQ(via("1:3/9.0"), "1:1/1.0");
  int targets = 0;
  for (const _RouteTarget* t = route_targets; t; t = t->next) ++targets;
  EXPECT_EQ(targets, 2);
}

TEST_F(RoutesTest, OnlyTheExceptLineRightAfterATargetCounts) {
  // The second Except follows another Except, and the last one follows HOLD, so neither is tied to
  // a target: 7:70/6 and 7:70/7 stay routed.
  read_route_lines(
      "Route-To 7:70/1 7:70/*\nExcept 7:70/5\nExcept 7:70/6\n"
      "Route-Files 7:70/2 7:70/*\nHOLD 1:2/3\nExcept 7:70/7\n");
  EXPECT_EQ(via("7:70/5.0"), "-");
  EXPECT_EQ(via("7:70/6.0"), "7:70/1.0");
  EXPECT_EQ(files_via("7:70/7.0"), "7:70/2.0");
}

TEST_F(RoutesTest, TargetAloneRoutesItselfAndItsPoints) {
  // With no patterns the target still gets its own mask, 7:70/1.*, which covers point 5 but not
  // node 2. The line counts as short and is reported all the same.
  read_route_lines("Route-To 7:70/1\n");
  EXPECT_EQ(via("7:70/1.0"), "7:70/1.0");
  EXPECT_EQ(via("7:70/1.5"), "7:70/1.0");
  EXPECT_EQ(via("7:70/2.0"), "-");
  EXPECT_NE(captured_log().find(GetResource("SHORTROUTETO")), std::string::npos);
}

TEST_F(RoutesTest, KeywordPatterns) {
  // The target of the last line is tried first.
  read_route_lines("Route-To 2:999/300 myzone\nRoute-To 2:999/200 MyNet\nRoute-To 2:999/100 MYPOINTS\n");
  // The addresses run from the narrowest keyword to the widest: 2:999/1.7 is taken by MYPOINTS,
  // 2:999/50.0 falls through to MyNet and 2:5/5.0 to myzone.
  EXPECT_EQ(via("2:999/1.7"), "2:999/100.0");
  EXPECT_EQ(via("2:999/50.0"), "2:999/200.0");
  EXPECT_EQ(via("2:5/5.0"), "2:999/300.0");
  EXPECT_EQ(via("3:5/5.0"), "-");
  // New targets go to the head, so the second of three lines is the second entry. A keyword is
  // stored as written, without the ".*" that an address gets.
  EXPECT_EQ(masks(route_targets->next->include), (W{"2:999/200.*", "MyNet"}));
}

TEST_F(RoutesTest, MailAndFilesListsAreSeparate) {
  read_route_lines("Route-To 1:1/1 1:*\nROUTE-FILES\t1:1/2\t1:2/*\n");
  EXPECT_EQ(via("1:2/5.0"), "1:1/1.0");
  EXPECT_EQ(files_via("1:2/5.0"), "1:1/2.0");
  // Mail for 1:3/5 would go by 1:*, but the file look-up does not fall back on the mail targets.
  EXPECT_EQ(files_via("1:3/5.0"), "-");
}

TEST_F(RoutesTest, ShortLinesAreReported) {
  struct Case {
    const char* lines;
    const char* key;
  } cases[] = {
      {"Route-To\n", "SHORTROUTETO"},
      {"Route-Files\n", "SHORTROUTEFILES"},
      {"Route-Files 1:1/1\n", "SHORTROUTE2"},
      {"Route-To 1:1/1 1:2/*\nExcept\n", "SHORTROUTE"},
      {"Route-Files 1:1/1 1:2/*\nExcept  \n", "SHORTROUTE3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    // Each case starts without targets, so an Except line can only belong to the target in its own
    // lines.
    FreeRoutes();
    capture_log();
    read_route_lines(c.lines);
    std::string log = captured_log();
    EXPECT_NE(log.find(std::string("? ")), std::string::npos) << log;
    EXPECT_NE(log.find(GetResource(c.key)), std::string::npos) << log;
  }
}

TEST_F(RoutesTest, TracingWithRouteDebug) {
  options.route_debug = true;
  read_route_lines("Route-To 1:1/1 1:2/*\nExcept 1:2/5\nRoute-Files 1:1/2 1:3/*\nExcept 1:3/5\n");
  std::string log = captured_log();
  char line[200];
  for (auto [format, a, b] :
       {std::tuple{"CREATINGTARGET", "1:1/1.0", ""}, {"ADDINGTOROUTE", "1:2/*.*", "1:1/1.0"},
        {"ADDINGEXCEPTTO", "1:2/5.0", "1:1/1.0"}, {"CREATINGROUTEFILES", "1:1/2.0", ""},
        {"ADDINGTOFILE", "1:3/*.*", "1:1/2.0"}, {"ADDINGEXCEPTFILES", "1:3/5.0", "1:1/2.0"}}) {
    std::snprintf(line, sizeof line, GetResource(format), a, b);
    EXPECT_NE(log.find(std::string("@ ")), std::string::npos);
    EXPECT_NE(log.find(line), std::string::npos) << format << "\n" << log;
  }
}

TEST_F(RoutesTest, DirectOperations) {
  _RouteTarget* t = CreateNewRouteTarget("1:1/1");
  ASSERT_NE(t, nullptr);
  AddSysToTarget("", t);
  AddSysToTarget("1:2/*.*", nullptr);
  AddSysToTarget("1:2/*.*", t);
  AddExcSysToTarget("1:2/3.0", t);
  // The empty address and the null target were ignored. A target made directly has no mask of its
  // own either, unlike one read from a line.
  EXPECT_EQ(masks(t->include), (W{"1:2/*.*"}));
  EXPECT_EQ(masks(t->except), (W{"1:2/3.0"}));
  // The target is found by its canonical address without regard to case.
  AddSysToRoute("1:1/1.0", "1:4/*");
  EXPECT_EQ(route_targets, t);
  EXPECT_EQ(route_targets->next, nullptr);
  EXPECT_EQ(masks(t->include), (W{"1:2/*.*", "1:4/*.*"}));
  FreeRoutes();
  EXPECT_EQ(route_targets, nullptr);
  EXPECT_EQ(files_targets, nullptr);
}

}  // namespace
