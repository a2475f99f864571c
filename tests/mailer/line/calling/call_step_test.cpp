#include "mailer/control/call_step.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "mailer/core/config.h"
#include "mailer/core/daily_stats.h"
#include "mailer/control/eventos.h"
#include "mailer/core/globals.h"
#include "mailer/control/main_cycle.h"
#include "mailer/core/line_state.h"
#include "mailer/line/remote_info.h"
#include "mailer/line/dotask.h"
#include "mailer/outbound/auto_poll.h"
#include "mailer/outbound/getphone.h"
#include "mailer/outbound/nodial.h"
#include "mailer/outbound/task_list.h"
#include "support/lang.h"
#include "tests/mailer/line/emsi/emsi_peers.h"
#include "tests/mailer/line/emsi/fake_line.h"

// Fields of packed records are checked as copies (+field): a check binds a
// reference, which a misaligned field cannot take.

namespace fs = std::filesystem;

// The session driver as these tests place the call (it takes the place of the
// mailer's in this program): what it sees, what it gives.
std::function<int()> test_call;
int do_task() {
  outgoing_session = true;
  return test_call ? test_call() : 0;
}

namespace {

struct Attempt {
  std::int64_t ms;
  std::string address;
  int direction;
  bool marked;  // this line's in-session file existed during the call
};

class CallStep : public testing::Test {
 protected:
  void SetUp() override {
    configure();
    dir = scratch_dir();
    for (const char* f : {"QZNC.CTL", "NODIAL.QZ", "OUTBOUND.HIS", "$$EV$$.POL", "LastOut.QZ"})
      plat_remove(f);
    std::snprintf(cfg.main_path, sizeof cfg.main_path, "%s", dir.c_str());
    std::snprintf(cfg.packets_dir, sizeof cfg.packets_dir, "%s", dir.c_str());
    cfg.busy_limit = 10;
    cfg.failed_limit = 10;
    cfg.rescan_option = 0;
    options.no_unpack = true;
    event_table[0].call_delay = 20;
    modem_block.call_delay = 20;
    last_call_time = 0;
    restart_request = answer_now = false;
    std::ofstream(dir + "QZNC.CTL") << "Phone 2:999/1 1-555-0001\r\n"
                                       "Phone 2:999/5 1-555-0005\r\n"
                                       "Phone 2:999/3 -Unpublished-\r\n";
    free_phone_tables();
    tasks = new TaskList;
    std::memset(&remote, 0, sizeof remote);
    attempts.clear();
    test_call = [this] {
      attempts.push_back({line.now_ms(), remote.addresses, session_direction,
                          fs::exists(dir + "QZINSESS.NOW")});
      return result;
    };
  }
  void TearDown() override {
    test_call = nullptr;
    delete tasks;
    tasks = nullptr;
    free_phone_tables();
  }
  void plat_remove(const char* name) { fs::remove(dir + name); }

  _Task* add_task(const char* address, std::uint8_t flags = TASK_POLL) {
    _Task* t = tasks->Find(address, 1);
    tasks->SetFlags(flags);
    return t;
  }
  std::time_t now() const { return static_cast<std::time_t>(line.clock.now_ms() / 1000); }
  // Runs the step once a second for the given seconds of the fake clock.
  void run_for(int seconds) {
    for (int i = 0; i < seconds; ++i) {
      call_step();
      line.clock.advance_ms(1000);
    }
  }

  FakeLine line;
  std::string dir;
  int result = 4;  // no answer
  std::vector<Attempt> attempts;
};

// Draws from a script: each number the rule asks for, and how many it asked.
std::vector<int> script;
std::size_t drawn = 0;
int scripted(int n) {
  int v = script.at(drawn++);
  EXPECT_LT(v, n);
  return v;
}

TEST(CallDelay, MovesAtRandomAroundTheEvents) {
  struct Case {
    int delay, event_delay;
    std::vector<int> draws;  // p, q, and c when the rule needs it
    int moved;
  } cases[] = {
      {20, 20, {10, 60, 7}, 27},   // q above 55: grows by c
      {20, 20, {10, 56, 19}, 39},
      {20, 20, {10, 55, 7}, 13},   // q 11..55: shrinks by c
      {20, 20, {10, 11, 19}, 1},
      {14, 20, {10, 30, 19}, 20},  // delay + 5 not above c: the event's delay
      {-1, 20, {10, 30, 3}, -4},   // may go below 0
      {-1, 20, {10, 30, 4}, 20},
      {33, 20, {10, 10}, 20},      // q 10 or less: the event's delay, no c drawn
      {33, 20, {10, 0}, 20},
      {50, 20, {91, 60, 5}, 25},   // p above 90: the event's delay first
      {50, 20, {90, 60, 5}, 55},
      {50, 20, {99, 30, 5}, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.delay << " p=" << c.draws[0] << " q=" << c.draws[1]);
    script = c.draws;
    drawn = 0;
    EXPECT_EQ(move_call_delay(c.delay, c.event_delay, scripted), c.moved);
    EXPECT_EQ(drawn, c.draws.size());
  }
}

// The delays that the seeded draws give, from the same starting delay.
std::vector<int> wandering(std::time_t start, int line) {
  seed_call_delays(start, line);
  std::vector<int> delays;
  int delay = 20;
  for (int i = 0; i < 12; ++i) delays.push_back(delay = move_call_delay(delay, 20, [](int n) {
                                                  return std::rand() % n;
                                                }));
  return delays;
}

TEST(CallDelay, LinesStartedTogetherWanderApart) {
  const std::time_t start = 1797500000;
  const std::vector<int> line1 = wandering(start, 1);
  EXPECT_NE(wandering(start, 2), line1);
  EXPECT_NE(wandering(start, -1), line1);
  EXPECT_NE(wandering(start + 60, 1), line1);  // the same line after a restart
  EXPECT_EQ(wandering(start, 1), line1);       // the draws come from the seed alone
}

TEST(PhoneTexts, UnpublishedAndUnderscores) {
  EXPECT_EQ(phone_is_listed(nullptr), 0);
  EXPECT_EQ(phone_is_listed("-Unpublished-"), 0);
  EXPECT_EQ(phone_is_listed("49-30-unp"), 0);
  EXPECT_EQ(phone_is_listed("1-555-0001"), 1);
  EXPECT_EQ(phone_is_listed(""), 1);
  // Only the first 33 characters are looked at.
  EXPECT_EQ(phone_is_listed((std::string(29, '1') + "-UNP").c_str()), 0);
  EXPECT_EQ(phone_is_listed((std::string(30, '1') + "-UNP").c_str()), 1);
  char text[] = "Node_A_of__net";
  EXPECT_STREQ(underscores_to_blanks(text), "Node A of  net");
  EXPECT_EQ(underscores_to_blanks(nullptr), nullptr);
}

TEST_F(CallStep, CallsAtOnceThenAfterTheMovingDelay) {
  add_task("2:999/1");
  std::vector<int> delays;  // the delay after each attempt
  std::srand(7);
  for (int i = 0; i < 1200; ++i) {
    std::size_t before = attempts.size();
    call_step();
    if (attempts.size() != before) delays.push_back(static_cast<std::int16_t>(modem_block.call_delay));
    line.clock.advance_ms(1000);
  }
  ASSERT_GE(attempts.size(), 20u);
  EXPECT_EQ(attempts[0].ms, 0);
  bool varied = false;
  for (std::size_t i = 1; i < attempts.size(); ++i) {
    // The next attempt comes on the first step at or after last + delay.
    std::int64_t wanted = attempts[i - 1].ms + 1000LL * std::max(delays[i - 1], 0);
    EXPECT_EQ(attempts[i].ms, std::max(wanted, attempts[i - 1].ms + 1000)) << i;
    EXPECT_GE(delays[i - 1], -4);
    varied |= delays[i - 1] != 20;
  }
  EXPECT_TRUE(varied);
  // Each attempt is a placed call to the task's address, marked for the other lines.
  for (const Attempt& a : attempts) {
    EXPECT_EQ(a.address, "2:999/1.0");
    EXPECT_EQ(a.direction, 1);
    EXPECT_TRUE(a.marked);
  }
  EXPECT_FALSE(fs::exists(dir + "QZINSESS.NOW"));
  EXPECT_EQ(tasks->Find("2:999/1", 0)->last_attempt, (line.start_ms + attempts.back().ms) / 1000);
}

TEST_F(CallStep, AnEventWithoutCallsPlacesNone) {
  add_task("2:999/1");
  event_table[0].no_calls = 1;
  run_for(120);
  EXPECT_TRUE(attempts.empty());
  EXPECT_EQ(last_call_time, 0);
  event_table[0].no_calls = 0;
  run_for(1);
  EXPECT_EQ(attempts.size(), 1u);
}

TEST_F(CallStep, NothingDueStampsTheTimeOnly) {
  run_for(1);
  EXPECT_EQ(last_call_time, now() - 1);
  EXPECT_TRUE(attempts.empty());
}

TEST_F(CallStep, AnAddressInSessionOnAnotherLineKeepsItsPlace) {
  _Task* t = add_task("2:999/1");
  t->not_before = 1;
  std::ofstream(dir + "QZINSESS.005") << "2:999/9\n2:999/1\n";
  call_step();
  EXPECT_TRUE(attempts.empty());
  EXPECT_EQ(last_call_time, now());
  EXPECT_EQ(t->not_before, 0);
  EXPECT_EQ(t->last_attempt, now());
  EXPECT_EQ(t->flags, TASK_POLL);
  // Tried again after the delay, once the other line is done.
  fs::remove(dir + "QZINSESS.005");
  line.clock.advance_ms(1000LL * static_cast<std::int16_t>(modem_block.call_delay) + 1000);
  call_step();
  EXPECT_EQ(attempts.size(), 1u);
}

TEST_F(CallStep, RefusalsHoldTheTaskWithoutCalling) {
  struct Case {
    const char* name;
    const char* address;
    int busy, failed, handshakes, nodial;
    const char* logged;  // text in the log, or ""
    bool calls;
  } cases[] = {
      {"not listed, no manual number", "2:999/4", 0, 0, 0, 0, "", false},
      {"unpublished", "2:999/3", 0, 0, 0, 0, "", false},
      {"a failed handshake before", "2:999/1", 0, 0, 1, 0, "", false},
      {"three undialable entries", "2:999/1", 0, 0, 0, 3, "2:999/1.0 failed too often: held",
       false},
      {"two undialable entries", "2:999/1", 0, 0, 0, 2, "", true},
      {"11 busy answers with the limit 10", "2:999/1", 11, 0, 0, 0,
       "Task put on hold: too many busy answers", false},
      {"10 busy answers", "2:999/1", 10, 0, 0, 0, "", true},
      {"11 failed connections", "2:999/1", 0, 11, 0, 0,
       "Task put on hold: too many failed connections", false},
      {"10 failed connections", "2:999/1", 0, 10, 0, 0, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    _Task* t = add_task(c.address, TASK_POLL | TASK_CRASH);
    t->not_before = 1;
    t->busy_count = static_cast<std::uint8_t>(c.busy);
    t->fail_count = static_cast<std::uint8_t>(c.failed);
    t->handshake_fail_count = static_cast<std::uint8_t>(c.handshakes);
    for (int i = 0; i < c.nodial; ++i) nodial_add("2:999/1.0", "1-555-0001");
    call_step();
    EXPECT_EQ(attempts.size(), c.calls ? 1u : 0u);
    if (!c.calls) {
      EXPECT_EQ(t->flags, TASK_HOLD);
      EXPECT_EQ(t->not_before, 0);
    }
    if (c.logged[0]) {
      EXPECT_TRUE(log_has(c.logged)) << log_text();
    }
    // Once held, the task waits for the operator or the next rebuild.
    if (!c.calls) {
      run_for(120);
      EXPECT_TRUE(attempts.empty());
    }
  }
}

TEST_F(CallStep, ACompletedCallIsBooked) {
  add_task("2:999/1");
  std::ofstream(dir + "FILEINFO.NOW") << dir << "0000FFFF.PKT\n";
  cfg.rescan_option = 1;
  test_call = [this] {
    std::snprintf(remote.addresses, sizeof remote.addresses, "2:999/1 2:999/1.1@fidonet");
    std::snprintf(remote.system_name, sizeof remote.system_name, "Answer node");
    std::snprintf(remote.sysop, sizeof remote.sysop, "Answer Sysop");
    std::snprintf(remote.city, sizeof remote.city, "Loopback");
    attempts.push_back({line.now_ms(), remote.addresses, session_direction, true});
    line.clock.advance_ms(30000);  // the session takes its time
    return 5;
  };
  const std::uint16_t event = event_table[current_event()].letter;
  EXPECT_EQ(AutoPoll("2:999/1.1", event, 0), 1);
  EXPECT_EQ(call_step(), 4 | 1);
  EXPECT_EQ(std::string(lastout_record.system_name), "Answer node");
  EXPECT_EQ(std::string(lastout_record.sysop_name), "Answer Sysop");
  EXPECT_EQ(std::string(lastout_record.location), "Loopback");
  EXPECT_EQ(std::string(lastout_record.address), "2:999/1");
  EXPECT_EQ(+lastout_record.time, now());
  EXPECT_TRUE(fs::exists(dir + "LastOut.QZ"));
  EXPECT_TRUE(fs::exists(dir + "OUTBOUND.HIS"));
  // Both addresses polled today in this event.
  EXPECT_EQ(AutoPoll("2:999/1", event, 0), 0);
  EXPECT_EQ(AutoPoll("2:999/1.1@fidonet", event, 0), 0);
  // The session's transfers went well: no rebuild asked for.
  EXPECT_FALSE(restart_request);
  EXPECT_EQ(last_call_time, now());
  EXPECT_EQ(tasks->Find("2:999/1", 0)->last_attempt, now());
  EXPECT_TRUE(log_has(GetResource("WAITINGCALL")));
}

TEST_F(CallStep, WhatTheResultAsksFor) {
  struct Case {
    int result;
    bool transfer_failed;
    int rescan_option;
    bool answer_now, restart;
    int returned;
  } cases[] = {
      {2, false, 0, true, false, 0},  // no dial tone: the line may be ringing
      {3, false, 0, false, false, 0},
      {0, false, 0, false, false, 0},
      {7, true, 1, false, true, 0},   // a transfer failed: the list is built afresh
      {7, true, 0, false, false, 0},
      {5, false, 1, false, false, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    TearDown();
    SetUp();
    add_task("2:999/1");
    cfg.rescan_option = static_cast<std::uint16_t>(c.rescan_option);
    answer_now = !c.answer_now;
    test_call = [&] {
      if (c.transfer_failed) outgoing_session = false;
      return c.result;
    };
    EXPECT_EQ(call_step(), c.returned);
    EXPECT_EQ(answer_now, c.answer_now);
    EXPECT_EQ(restart_request, c.restart);
  }
}

TEST_F(CallStep, ARescanFlagStopsTheStepForARestart) {
  add_task("2:999/1");
  std::ofstream(dir + "QZRESCAN.NOW") << "";
  EXPECT_EQ(call_step(), 0);
  EXPECT_TRUE(restart_request);
  EXPECT_TRUE(attempts.empty());
}

}  // namespace
