// The main cycle on the fake clock with a scripted modem, driven turn by turn:
// ring counting and the ring window, the exit without mail, the rest before the
// first call step, the hourly port reopening and the 10-minute modem probe across
// midnight, and the modem's texts while waiting.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "mailer/control/call_step.h"
#include "mailer/core/day_clock.h"
#include "mailer/control/eventos.h"
#include "mailer/core/lock_file.h"
#include "mailer/line/com.h"
#include "mailer/core/log.h"
#include "mailer/control/main_cycle.h"
#include "mailer/control/main_screen.h"
#include "mailer/control/read_config.h"
#include "mailer/control/screen_saver.h"
#include "mailer/control/startup.h"
#include "mailer/outbound/task_list.h"
#include "platform/keyboard.h"
#include "platform/process.h"
#include "platform/screen.h"
#include "tests/mailer/line/scripted_port.h"

namespace {

constexpr std::uint16_t kAnswerKey = 0x1E00;
constexpr const char* kCycleDirVariable = "QZ_CYCLE_TEST_DIR";

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

// The command lines sent to the modem, each with the time of its CR.
std::vector<std::pair<std::int64_t, std::string>> commands(const ScriptState& s) {
  std::vector<std::pair<std::int64_t, std::string>> out;
  std::string cur;
  for (const auto& w : s.written) {
    if (w.byte == '\r') {
      out.emplace_back(w.ms, cur);
      cur.clear();
    } else {
      cur += static_cast<char>(w.byte);
    }
  }
  return out;
}

class CycleTest : public LineTest {
 protected:
  void SetUp() override {
    LineTest::SetUp();
    // A death test's child runs in a process of its own and logs where its
    // parent reads.
    if (const char* d = std::getenv(kCycleDirVariable)) {
      dir = d;
    } else {
      char tmpl[] = "/tmp/qzcycleXXXXXX";
      ASSERT_NE(mkdtemp(tmpl), nullptr);
      dir = tmpl;
    }
    log_path = dir + "/QZ.LOG";
    std::snprintf(cfg.log_file, sizeof cfg.log_file, "%s", log_path.c_str());
    cfg.log_mask = 0xFFFF;
    // The netmail scan works in the scratch folder: an empty netmail folder.
    for (char* field : {cfg.netmail_dir, cfg.packets_dir, cfg.flag_dir})
      std::snprintf(field, sizeof cfg.netmail_dir, "%s/", dir.c_str());
    cfg.rings = 1;
    colour_table = std::to_array(kDefaultColours);
    set_base_event(event_table[0]);
    event_table[0].answer = 1;
    options.no_unpack = true;
    set_line_number(nullptr);
    // The configuration watch takes its first look in this test's folder.
    reset_config_watch();
    plat::use_headless_screen(80, 25);
    plat::key_flush();
    build_main_screen();
    screen_ready = true;
    tasks = new TaskList;
    last_call_time = 0;
    restart_request = panel_refresh = answer_now = manual_answer = false;
    personal_mail = false;
    // Replies OK to everything but the answer command, which finds no carrier: the
    // call does not become a session.
    state->respond = [](const std::string& line) -> std::string {
      return line == "ATA" ? "\r\nNO CARRIER\r\n" : "\r\nOK\r\n";
    };
    open(38400);
    at_clock(10, 0, 0);
    // Start-up makes its choice of event before the cycle runs.
    choose_event();
  }
  void TearDown() override {
    destroy_main_screen();
    screen_ready = false;
    delete tasks;
    tasks = nullptr;
    log_close();
    LineTest::TearDown();
    unsetenv(kCycleDirVariable);
    std::filesystem::remove_all(dir);
  }

  // Sets the clock on 2 March 2026, the day mark with it, and lets the minute
  // tick see the minute once.
  void at_clock(int hour, int minute, int second) {
    clock->set_local(2026, 3, 2, hour, minute, second);
    update_clock();
    day_start_minute = minute_of_day;
    minute_tick(false);
  }

  // The children of death tests that follow share this test's directory.
  void share_directory() { setenv(kCycleDirVariable, dir.c_str(), 1); }

  std::string log_text() {
    log_close();
    std::ifstream f(log_path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }

  // Turns until the clock reaches ms; false when a turn asked for the outer part.
  bool turns_until(MainCycle& c, std::int64_t ms) {
    while (now() < ms)
      if (!c.wait_turn()) return false;
    return true;
  }

  // Times, from t0, of the answer commands sent.
  std::vector<std::int64_t> answers_since(std::int64_t t0) {
    std::vector<std::int64_t> out;
    for (const auto& [ms, line] : commands(*state))
      if (line == "ATA") out.push_back(ms - t0);
    return out;
  }

  static std::string screen_text(int col, int row, int n) {
    return plat::screen().text(row).substr(static_cast<size_t>(col), static_cast<size_t>(n));
  }

  std::string dir;
  std::string log_path;
};

void ring(ScriptState& s) { s.push("\r\nRING\r\n"); }

TEST_F(CycleTest, RingsAgainstTheRingsToAnswer) {
  struct Case {
    int rings;
    int answers;                          // the event's answer word
    std::vector<int> ring_at;             // seconds from the first ring
    std::vector<int> answered_at;         // seconds of the ATA sent
    int aborts;                           // ring windows that ran out
  } cases[] = {
      {1, 1, {0, 10, 20}, {0, 10, 20}, 0},
      {2, 1, {0, 10, 20}, {10}, 1},
      {3, 1, {0, 10, 20}, {20}, 0},
      {4, 1, {0, 10, 20}, {}, 1},
      // More than 15 seconds after a ring the count starts again.
      {2, 1, {0, 16, 26}, {26}, 1},
      {3, 1, {0, 10, 26}, {}, 2},
      // An event that does not answer counts, and at 0 starts again, silent.
      {2, 0, {0, 10, 20}, {}, 1},
      {1, 0, {0, 10, 20}, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "rings " << c.rings << ", answer " << c.answers
                                      << ", first rings at " << c.ring_at[1]);
    cfg.rings = static_cast<std::uint16_t>(c.rings);
    event_table[0].answer = static_cast<std::uint16_t>(c.answers);
    log_close();
    std::filesystem::remove(log_path);
    MainCycle cycle;
    cycle.outer_part();
    state->clear_written();
    std::int64_t t0 = now() + 1000;
    for (int s : c.ring_at) {
      ASSERT_TRUE(turns_until(cycle, t0 + s * 1000));
      ring(*state);
    }
    ASSERT_TRUE(turns_until(cycle, t0 + 45000));
    std::vector<std::int64_t> answered;
    for (std::int64_t ms : answers_since(t0)) answered.push_back(ms / 1000);
    std::vector<std::int64_t> want(c.answered_at.begin(), c.answered_at.end());
    EXPECT_EQ(answered, want);
    std::string log = log_text();
    EXPECT_EQ(count(log, "  RING\n"), 3u) << log;
    EXPECT_EQ(count(log, GetResource("INCM_ABORT")), static_cast<std::size_t>(c.aborts)) << log;
    EXPECT_EQ(cycle.ring_counter(), -1);
  }
}

TEST_F(CycleTest, RingCounterBetweenRings) {
  cfg.rings = 3;
  MainCycle cycle;
  cycle.outer_part();
  std::int64_t t0 = now();
  ring(*state);
  ASSERT_TRUE(turns_until(cycle, t0 + 5000));
  EXPECT_EQ(cycle.ring_counter(), 2);
  ring(*state);
  ASSERT_TRUE(turns_until(cycle, t0 + 10000));
  EXPECT_EQ(cycle.ring_counter(), 1);
  // The window runs 15 seconds from the last ring.
  ASSERT_TRUE(turns_until(cycle, t0 + 19500));
  EXPECT_EQ(cycle.ring_counter(), 1);
  ASSERT_TRUE(turns_until(cycle, t0 + 21000));
  EXPECT_EQ(cycle.ring_counter(), -1);
  // The ring text was shown on the modem status line, centred.
  bool shown = false;
  for (int row = 3; row < 12; ++row) shown |= screen_text(51, row, 15) == "     RING      ";
  EXPECT_TRUE(shown);
}

TEST_F(CycleTest, ModemTextsWhileWaiting) {
  cfg.rings = 3;
  MainCycle cycle;
  cycle.outer_part();
  std::int64_t t0 = now();
  // Between rings other texts are logged on one line with '-'.
  ring(*state);
  ASSERT_TRUE(turns_until(cycle, t0 + 2000));
  state->push("\r\n  CALLER  555-0100\r\n");
  ASSERT_TRUE(turns_until(cycle, t0 + 4000));
  // The no-carrier text is logged with '=', ends the count and hangs up.
  state->dtr.clear();
  state->push("\r\nNO CARRIER\r\n");
  ASSERT_TRUE(turns_until(cycle, t0 + 8000));
  EXPECT_EQ(cycle.ring_counter(), -1);
  ASSERT_FALSE(state->dtr.empty());
  EXPECT_FALSE(state->dtr[0].second);
  // Garbage without a CR is dropped once it passes 200 characters.
  state->push(std::string(450, 'x'));
  ASSERT_TRUE(turns_until(cycle, t0 + 12000));
  EXPECT_LE(std::strlen(modem_line), 200u);
  std::string log = log_text();
  EXPECT_NE(log.find("- 10:00:"), std::string::npos);
  EXPECT_NE(log.find("  CALLER  555-0100\n"), std::string::npos) << log;
  EXPECT_NE(log.find("= 10:00:"), std::string::npos);
  EXPECT_NE(log.find("  NO CARRIER\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("xxxxx"), std::string::npos);
}

TEST_F(CycleTest, ManualAnswerWhateverTheEventSays) {
  event_table[0].answer = 0;
  MainCycle cycle;
  cycle.outer_part();
  state->clear_written();
  std::int64_t t0 = now();
  plat::key_push(kAnswerKey);
  ASSERT_TRUE(turns_until(cycle, t0 + 3000));
  EXPECT_EQ(answers_since(t0).size(), 1u);
  EXPECT_FALSE(manual_answer);
  EXPECT_NE(log_text().find(GetResource("MANUALANSW")), std::string::npos);
}

TEST_F(CycleTest, AnswerNowWaitsForAnEventThatAnswers) {
  event_table[0].answer = 0;
  MainCycle cycle;
  cycle.outer_part();
  state->clear_written();
  std::int64_t t0 = now();
  answer_now = true;
  ASSERT_TRUE(turns_until(cycle, t0 + 2000));
  EXPECT_TRUE(answer_now);
  EXPECT_TRUE(answers_since(t0).empty());
  event_table[0].answer = 1;
  ASSERT_TRUE(turns_until(cycle, t0 + 4000));
  EXPECT_FALSE(answer_now);
  EXPECT_EQ(answers_since(t0).size(), 1u);
  EXPECT_NE(log_text().find(GetResource("ANSWERINGMODEM")), std::string::npos);
}

TEST_F(CycleTest, FirstCallStepAfterMoreThanFiveSeconds) {
  struct Case {
    int no_calls;
    bool steps;
  } cases[] = {{0, true}, {1, false}};
  for (const Case& c : cases) {
    event_table[0].no_calls = static_cast<std::uint16_t>(c.no_calls);
    last_call_time = 0;
    MainCycle cycle;
    cycle.outer_part();
    std::time_t start = cycle.loop_start();
    // Each turn is a few milliseconds: every second of the rest is looked at.
    while (now() < (start + 8) * 1000LL) {
      ASSERT_TRUE(cycle.wait_turn());
      if (last_call_time) break;
    }
    if (c.steps) {
      // "More than 5 seconds" on a clock of whole seconds.
      EXPECT_EQ(last_call_time - start, 6);
      EXPECT_GT(now() - start * 1000LL, 5000);
    } else {
      EXPECT_EQ(last_call_time, 0);
    }
  }
}

// A turn sleeps until the nearest of what the loop watches falls due, not a tenth
// of a second at a time: bytes and keys end the wait by themselves.
TEST_F(CycleTest, TheTurnSleepsUntilTheNearestDeadlineInUse) {
  constexpr int kMinute = -1;     // the wanted wake-up: the next minute's start
  constexpr int kTenSeconds = -2;  // the next start of ten seconds
  struct Case {
    const char* what;
    int answer;
    int no_calls;
    int saver_kind;       // 0: no saver
    int saver_delay;      // s
    int activity_at;      // s from the loop's start: the saver's last activity
    int last_call_at;     // s from the loop's start; -1: none
    int call_delay;       // s
    bool task;            // a task that may be called
    bool modem_spoke;     // the modem said something as the loop began
    int at_ms;            // the turn runs this long after the loop's start
    int want_ms;          // its wait ends this long after the loop's start
  } cases[] = {
      {"only the clock's minute", 0, 1, 0, 0, 0, -1, 30, false, false, 20250, kMinute},
      {"carrier now and then", 1, 1, 0, 0, 0, -1, 30, false, false, 20250, kTenSeconds},
      {"carrier after the modem spoke", 1, 1, 0, 0, 0, -1, 30, false, true, 5250, 6000},
      {"the rest before the first call", 0, 0, 0, 0, 0, -1, 30, false, false, 2250, 6000},
      {"the call scheduler's next step", 0, 0, 0, 0, 0, 15, 30, false, false, 20250, 45000},
      {"the countdown to the next call", 0, 0, 0, 0, 0, 15, 30, true, false, 20250, 21000},
      {"the screen going blank", 0, 1, 1, 10, 15, -1, 30, false, false, 20250, 26000},
      {"the saver's clock box moving", 0, 1, 2, 5, 10, -1, 30, false, false, 20250, 24000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    event_table[0].answer = static_cast<std::uint16_t>(c.answer);
    event_table[0].no_calls = static_cast<std::uint16_t>(c.no_calls);
    at_clock(10, 0, 0);
    MainCycle cycle;
    cycle.outer_part();
    if (c.modem_spoke) state->push("\r\nHELLO\r\n");
    // The modem's last texts are read first: a text without its CR waits a second.
    for (int i = 0; i < 5 && m_char_ready(); ++i) ASSERT_TRUE(cycle.wait_turn());
    const std::int64_t start = cycle.loop_start() * 1000LL;
    modem_block.call_delay = static_cast<std::uint16_t>(c.call_delay);
    last_call_time = c.last_call_at < 0 ? 0 : cycle.loop_start() + c.last_call_at;
    if (c.task) tasks->NewTask("2:341/7");
    cfg.saver = c.saver_kind != 0;
    cfg.saver_kind = static_cast<std::uint16_t>(c.saver_kind);
    cfg.saver_delay = static_cast<std::uint16_t>(c.saver_delay);
    clock->set_ms(start + c.activity_at * 1000LL);
    saver_activity();
    clock->set_ms(start + c.at_ms);
    clock->wakes.clear();
    ASSERT_TRUE(cycle.wait_turn());
    ASSERT_FALSE(clock->wakes.empty());
    std::int64_t want = start + c.want_ms;
    if (c.want_ms == kMinute) want = (start + c.at_ms) / 60000 * 60000 + 60000;
    if (c.want_ms == kTenSeconds) want = (start + c.at_ms) / 10000 * 10000 + 10000;
    EXPECT_EQ(clock->wakes.back() - start, want - start);
    cfg.saver = 0;
    saver_restore();
    tasks->DeleteAll();
    last_call_time = 0;
  }
}

TEST_F(CycleTest, TheTurnSleepsUntilTheRingWindowEnds) {
  cfg.rings = 3;
  event_table[0].answer = 0;
  event_table[0].no_calls = 1;
  MainCycle cycle;
  cycle.outer_part();
  ring(*state);
  std::int64_t turn_start = now();
  for (int i = 0; i < 10 && cycle.ring_counter() == -1; ++i) {
    turn_start = now();
    clock->wakes.clear();
    ASSERT_TRUE(cycle.wait_turn());
  }
  ASSERT_EQ(cycle.ring_counter(), 2);
  ASSERT_FALSE(clock->wakes.empty());
  // The window of 15 s ends at the start of the tenth after its last one.
  EXPECT_GE(clock->wakes.back() - turn_start, 15000);
  EXPECT_LE(clock->wakes.back() - turn_start, 15200);
}

TEST_F(CycleTest, ProbesAndReopeningsAcrossMidnight) {
  std::vector<std::int64_t> opens;
  opener.reset();  // its end would take the new opener away
  opener = std::make_unique<plat::ScopedSerialOpener>(
      [this, &opens](const std::string&) -> std::unique_ptr<plat::SerialPort> {
        opens.push_back(now());
        return std::make_unique<ScriptedPort>(state);
      });
  at_clock(22, 30, 0);
  state->clear_written();
  MainCycle cycle;
  cycle.outer_part();
  std::int64_t end = now() + (3 * 60 + 40) * 60000LL;  // 02:10
  int outer_parts = 1;
  while (now() < end) {
    if (!cycle.wait_turn()) {
      cycle.outer_part();
      ++outer_parts;
    }
    clock->advance_ms(10000);
  }
  auto hhmm = [](std::int64_t ms) {
    std::time_t s = static_cast<std::time_t>(ms / 1000);
    std::tm t{};
    gmtime_r(&s, &t);
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d:%02d", t.tm_hour, t.tm_min);
    return std::string(buf);
  };
  std::vector<std::string> inits, reopened;
  for (const auto& [ms, line] : commands(*state))
    if (line == "AT&C1&D2") inits.push_back(hhmm(ms));
  for (std::int64_t ms : opens) reopened.push_back(hhmm(ms));
  EXPECT_EQ(outer_parts, 2);  // at the start and at midnight
  EXPECT_EQ(reopened, (std::vector<std::string>{"23:32", "01:02", "02:03"}));
  EXPECT_EQ(inits, (std::vector<std::string>{
                       "22:30", "22:42", "22:53", "23:04", "23:15", "23:26", "23:32", "23:37",
                       "23:48", "23:59", "00:00", "00:12", "00:23", "00:34", "00:45", "00:56",
                       "01:02", "01:07", "01:18", "01:29", "01:40", "01:51", "02:02", "02:03"}));
}

// A forced event whose bookkeeping another running line holds locked is not
// counted as done: the minute's check asks for the outer part again once the
// lock is free, and waits for it no more meanwhile.
TEST_F(CycleTest, AForcedEventWaitsForItsLockAndIsTakenUpAgain) {
  int runs = 0;
  plat::ScopedProgramStarter starter([&runs](const plat::ProgramStart&, plat::ProgramEnd&) {
    ++runs;
    return 0;
  });
  _EventRecord& e = event_table[4];
  e = _EventRecord{};
  e.letter = 'E';
  e.start = 9 * 60;
  e.end = 9 * 60 + 30;
  e.days = DAY_ALL;
  e.forced = 1;
  e.action = EVACT_COMMAND;
  const std::string done = dir + "/$$EV$$.FCD";
  ASSERT_EQ(lock_semaphore(kLockShared), 1);
  MainCycle cycle;
  cycle.outer_part();
  EXPECT_FALSE(std::filesystem::exists(done));
  const std::int64_t t0 = now();
  EXPECT_TRUE(turns_until(cycle, t0 + 3 * 60000));
  EXPECT_LT(now() - t0, 3 * 60000 + 40000);
  unlock_semaphore(kLockShared);
  EXPECT_FALSE(turns_until(cycle, now() + 2 * 60000));
  cycle.outer_part();
  EXPECT_TRUE(std::filesystem::exists(done));
  e = _EventRecord{};
}

using CycleDeathTest = CycleTest;

TEST_F(CycleDeathTest, ExitWithoutMailWhenNoTaskIsLeft) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  share_directory();
  MainCycle cycle;
  cycle.outer_part();
  // A task keeps the mailer running; the event word alone does not end it.
  event_table[0].exit_no_mail = 1;
  tasks->NewTask("2:341/7");
  ASSERT_TRUE(cycle.wait_turn());
  event_table[0].exit_no_mail = 0;
  tasks->DeleteAll();
  ASSERT_TRUE(cycle.wait_turn());
  event_table[0].exit_no_mail = 1;
  EXPECT_EXIT(cycle.wait_turn(), ::testing::ExitedWithCode(19), "");
  std::string log = log_text();
  EXPECT_NE(log.find(std::string("  ") + GetResource("EXIT_NOMAIL") + "\n"), std::string::npos)
      << log;
  EXPECT_EQ(log[log.rfind(GetResource("EXIT_NOMAIL")) - 12], '+') << log;
}

TEST_F(CycleDeathTest, AProbeWithoutAnswerEndsWith12) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  share_directory();
  MainCycle cycle;
  cycle.outer_part();
  state->respond = [](const std::string&) { return std::string(); };
  // The first minute sets the marks; the probe falls due 11 minutes later.
  EXPECT_EXIT(
      {
        dup2(2, 1);  // the verdict reads the standard error stream
        for (;;) {
          cycle.wait_turn();
          clock->advance_ms(20000);
        }
      },
      ::testing::ExitedWithCode(12), GetResource("NOMODEM"));
  EXPECT_NE(log_text().find(GetResource("NOMODEM")), std::string::npos);
}

TEST_F(CycleTest, MinuteTick) {
  // The first call only notes the minute (done by the fixture at 10:00:00).
  minute_tick(false);
  EXPECT_FALSE(minute_flag);
  clock->advance_ms(59000);
  minute_tick(false);
  EXPECT_FALSE(minute_flag);
  clock->advance_ms(1000);
  minute_tick(false);
  EXPECT_TRUE(minute_flag);
  minute_tick(false);
  EXPECT_FALSE(minute_flag);
  // Forced: this call and the next one.
  minute_tick(true);
  EXPECT_TRUE(minute_flag);
  minute_tick(false);
  EXPECT_TRUE(minute_flag);
  minute_tick(false);
  EXPECT_FALSE(minute_flag);
}

}  // namespace
