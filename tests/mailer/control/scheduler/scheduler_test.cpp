// The call scheduler and the session driver together against a scripted modem:
// the counters the driver books are the ones the scheduler's limits read.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mailer/control/call_step.h"
#include "mailer/core/config.h"
#include "mailer/core/globals.h"
#include "mailer/control/main_cycle.h"
#include "mailer/line/remote_info.h"
#include "mailer/outbound/getphone.h"
#include "mailer/outbound/nodial.h"
#include "mailer/outbound/task_list.h"
#include "support/lang.h"
#include "tests/mailer/line/emsi/emsi_peers.h"
#include "tests/mailer/line/emsi/fake_line.h"

namespace fs = std::filesystem;

namespace {

// Answers each dial command with the next reply of its script (the last one
// again when the script runs out); a connection raises carrier.
class ScriptedModem : public Remote {
 public:
  explicit ScriptedModem(std::vector<std::string> replies) : replies_(std::move(replies)) {}
  // Bytes are gathered until a carriage return ends a command, so one command may arrive over
  // several sends and several may arrive in one. Commands other than ATD are dropped without a
  // reply.
  void on_sent(const std::string& bytes) override {
    line_ += bytes;
    std::size_t cr;
    while ((cr = line_.find('\r')) != std::string::npos) {
      const std::string command = line_.substr(0, cr);
      line_.erase(0, cr + 1);
      if (command.rfind("ATD", 0) != 0) continue;
      dialled.push_back(command);
      // The index follows the number of dials so far: with two replies the first dial reads entry
      // 0, and the second and third both read entry 1, since min(3, 2) - 1 is 1. The script needs
      // at least one reply, or the subtraction would wrap.
      const std::string& reply = replies_[std::min(dialled.size(), replies_.size()) - 1];
      // Carrier goes up before the CONNECT text is delivered, so whoever reads that reply already
      // finds the line connected.
      if (reply.rfind("CONNECT", 0) == 0) the_line->carrier = true;
      the_line->deliver("\r\n" + reply + "\r\n", 500);
    }
  }
  std::vector<std::string> dialled;

 private:
  std::vector<std::string> replies_;
  std::string line_;
};

class Scheduler : public testing::Test {
 protected:
  void SetUp() override {
    configure();
    dir = scratch_dir();
    for (const char* f : {"NODIAL.QZ", "QZNC.CTL"}) fs::remove(dir + f);
    std::snprintf(cfg.main_path, sizeof cfg.main_path, "%s", dir.c_str());
    std::snprintf(cfg.packets_dir, sizeof cfg.packets_dir, "%s", dir.c_str());
    options.no_unpack = true;
    event_table[0].call_delay = 30;
    modem_block.call_delay = 30;
    modem_block.command_pause = 0;
    // With no earlier call on record, the first call_step of a test can dial without waiting.
    last_call_time = 0;
    restart_request = answer_now = false;
    std::ofstream(dir + "QZNC.CTL") << "Phone 2:999/1 5551234\r\n";
    free_phone_tables();
    tasks = new TaskList;
  }
  void TearDown() override {
    delete tasks;
    tasks = nullptr;
    free_phone_tables();
  }
  // A task as the netmail scan would build it afresh.
  _Task* fresh_task() {
    // The list is emptied first so that the busy and failure counts start again; a task pointer
    // from an earlier call must not be used after this.
    tasks->DeleteAll();
    _Task* t = tasks->Find("2:999/1", 1);
    tasks->SetFlags(TASK_POLL);
    return t;
  }
  // Steps once a second for the given seconds of the fake clock.
  void run_for(int seconds) {
    for (int i = 0; i < seconds; ++i) {
      call_step();
      line.clock.advance_ms(1000);
    }
  }
  int logged_count(const std::string& text) { return count_of(log_text(), text); }

  FakeLine line;
  std::string dir;
};

// A task is held when its counter passes the limit, not when it reaches it, so the expected dials
// are the limit plus one: busy limit 2 gives 3 dials, failed limit 0 gives 1. BUSY counts against
// one limit, NO CARRIER and NO ANSWER against the other.
TEST_F(Scheduler, TheBusyAndFailedConnectLimits) {
  struct Case {
    const char* reply;
    std::uint16_t busy_limit, failed_limit;
    std::size_t dials;  // before the task is held
    const char* why;
  } cases[] = {
      {"BUSY", 10, 10, 11, "Task put on hold: too many busy answers"},
      {"BUSY", 2, 10, 3, "Task put on hold: too many busy answers"},
      {"NO CARRIER", 10, 3, 4, "Task put on hold: too many failed connections"},
      {"NO ANSWER", 10, 0, 1, "Task put on hold: too many failed connections"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.reply) + " " + std::to_string(c.busy_limit));
    cfg.busy_limit = c.busy_limit;
    cfg.failed_limit = c.failed_limit;
    _Task* t = fresh_task();
    ScriptedModem modem({c.reply});
    line.remote = &modem;
    // Two rows share each message and the log grows through the loop, so only the increase over
    // this count belongs to the current case.
    const int before = logged_count(c.why);
    // Stepping goes on long after the expected hold, so a dial made to a held task would show in
    // the count below.
    run_for(60 * 30);
    EXPECT_EQ(modem.dialled.size(), c.dials);
    EXPECT_EQ(t->flags, TASK_HOLD);
    EXPECT_EQ(logged_count(c.why), before + 1) << log_text();
    EXPECT_EQ(modem.dialled[0], "ATDP5551234");
    // The modem dies at the end of each pass, so the line must let go of it first.
    line.remote = nullptr;
  }
}

TEST_F(Scheduler, NoDialToneAsksForTheLineToBeAnswered) {
  _Task* t = fresh_task();
  ScriptedModem modem({"NO DIAL TONE", "BUSY"});
  line.remote = &modem;
  EXPECT_EQ(call_step(), 0);
  EXPECT_TRUE(answer_now);
  EXPECT_EQ(t->fail_count, 1);
  // A minute is enough for the next step to dial again; that dial gets the second reply, BUSY,
  // which goes to the other counter and withdraws the request to answer.
  line.clock.advance_ms(60000);
  call_step();
  EXPECT_FALSE(answer_now);
  EXPECT_EQ(t->busy_count, 1);
  line.remote = nullptr;
}

TEST_F(Scheduler, ASystemThatFailsTheHandshakeThreeTimesIsNoLongerDialled) {
  // Each rebuild of the list brings the task back; the undialable list keeps count.
  ScriptedModem modem({"CONNECT 33600"});
  line.remote = &modem;
  for (int rebuild = 1; rebuild <= 4; ++rebuild) {
    SCOPED_TRACE(rebuild);
    _Task* t = fresh_task();
    line.clock.advance_ms(120000);
    call_step();
    EXPECT_EQ(t->flags, TASK_HOLD);
    // One modem serves all four passes, so its dials add up: 1, 2, 3, and still 3 after the
    // fourth, where the task is held without a call. The modem sends nothing after CONNECT, which
    // is what makes each handshake fail.
    EXPECT_EQ(modem.dialled.size(), static_cast<std::size_t>(std::min(rebuild, 3)));
    EXPECT_EQ(nodial_count("2:999/1", "5551234"), std::min(rebuild, 3));
  }
  EXPECT_EQ(logged_count("2:999/1.0 failed too often: held"), 1) << log_text();
  line.remote = nullptr;
}

}  // namespace
