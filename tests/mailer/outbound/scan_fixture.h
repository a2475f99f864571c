// Set-up shared by the tests of the routing and of the netmail scan: the flag
// directory, an event table with only the base event, routing lists and route
// targets made by hand, a node index compiled from a nodelist of a few entries
// and stored messages written byte by byte.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <sstream>
#include <string>

#include "mailer/core/config.h"
#include "mailer/control/eventos.h"
#include "mailer/control/main_screen.h"
#include "mailer/core/pattern_node.h"
#include "mailer/outbound/msg.h"
#include "mailer/outbound/node_record.h"
#include "mailer/outbound/routes.h"
#include "mailer/outbound/task_list.h"
#include "nodelist_fixture.h"
#include "outbound_fixture.h"

namespace qztest {

// Sets TZ for the life of the object and puts the old value back.
class ScopedTz {
 public:
  explicit ScopedTz(const char* tz) {
    if (const char* old = std::getenv("TZ")) {
      had_ = true;
      old_ = old;
    }
    setenv("TZ", tz, 1);
    plat::apply_time_zone();
  }
  ~ScopedTz() {
    if (had_) setenv("TZ", old_.c_str(), 1);
    else unsetenv("TZ");
    plat::apply_time_zone();
  }
  ScopedTz(const ScopedTz&) = delete;
  ScopedTz& operator=(const ScopedTz&) = delete;

 private:
  bool had_ = false;
  std::string old_;
};

class ScanTest : public OutboundTest {
 protected:
  void SetUp() override {
    OutboundTest::SetUp();
    fs::create_directories(root / "flags");
    set_dir(cfg.flag_dir, "flags");
    for (auto& e : event_table) e = _EventRecord{};
    event_table[0].letter = 'A';
    event_table[0].days = DAY_ALL;
    event_table[0].end = 1439;
    clear_lists();
    node_record = _NodeRecord{};
    modem_block.max_rate = 33600;
    personal_mail = false;
  }
  void TearDown() override {
    clear_lists();
    FreeRoutes();
    nodelist.close();
    OutboundTest::TearDown();
  }

  // The lists are the test's own nodes: they are let go, not freed.
  static void clear_lists() {
    for (_PatternNode** l : {&send_to_list, &poll_list, &hold_list, &except_hold_list,
                             &unhold_list, &except_unhold_list, &no_route_list, &direct_list,
                             &host_route_list, &hub_route_list, &deny_list, &no_route_boss_list})
      *l = nullptr;
  }
  // A routing list of the blank-separated words, behind the empty node that
  // the event loader puts first.
  void set_list(_PatternNode*& list, const std::string& words) {
    _PatternNode* head = &nodes.emplace_back();
    _PatternNode* last = head;
    std::istringstream in(words);
    for (std::string w; in >> w;) {
      _PatternNode* n = &nodes.emplace_back();
      std::snprintf(n->text, sizeof n->text, "%s", w.c_str());
      last->next = n;
      last = n;
    }
    list = head;
  }

  // The nodelist (and point list) the look-up finds, and further QZNC.CTL lines.
  void use_nodelist(const std::string& nodes, const std::string& points = "",
                    const std::string& control = "") {
    ASSERT_TRUE(nodelist.build(root, nodes, points, control));
  }

  // A stored message n.MSG to dest_net/dest_node with the kludge text given.
  void write_msg(int number, std::uint16_t dest_net, std::uint16_t dest_node, std::uint16_t attr,
                 const std::string& kludges = "", const char* subject = "Hello") {
    _MsgHeader h{};
    std::snprintf(h.from, sizeof h.from, "Sysop");
    std::snprintf(h.to, sizeof h.to, "Someone");
    std::memcpy(h.subject, subject, strnlen(subject, sizeof h.subject));
    std::snprintf(h.date, sizeof h.date, "17 Dec 26  04:13:36");
    h.dest_net = dest_net;
    h.dest_node = dest_node;
    h.orig_net = 999;
    h.orig_node = 1;
    h.attr = attr;
    std::string bytes(reinterpret_cast<const char*>(&h), sizeof h);
    bytes += kludges + "Text\r";
    bytes += '\0';
    write_file(netmail() / (std::to_string(number) + ".MSG"), bytes);
  }

  std::deque<_PatternNode> nodes;
  TestNodelist nodelist;
};

}  // namespace qztest
