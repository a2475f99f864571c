// The virtual modem's logic on simulated time: no ptys, no waiting.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>

#include "tools/vmodem/dial_plan.h"
#include "tools/vmodem/exchange.h"

namespace {

using vmodem::Exchange;

// Stands in for real processes: it records what would be started and hands out ids from 0 up. The
// first program call of a test therefore has id 0, the number the tests pass to the exchange.
class FakePrograms : public vmodem::ProgramHost {
 public:
  int start(const vmodem::PlanEntry& e) override {
    started.push_back(e.argv);
    running[next] = true;
    return next++;
  }
  void stop(int id) override { running[id] = false; }
  std::vector<std::vector<std::string>> started;
  // An id that was never started also reads as false, so the tests check the start before they
  // check the stop.
  std::map<int, bool> running;
  int next = 0;
};

class ExchangeTest : public ::testing::Test {
 protected:
  // The tests count against these times: a call rings or gets its result after 100 ms, rings
  // repeat each 1000 ms, and an answered call connects 50 ms later.
  ExchangeTest() {
    s.dial_ms = 100;
    s.ring_ms = 1000;
    s.connect_ms = 50;
  }
  // Called by each test and not by the constructor, so that a test can change the settings in s
  // first. A second call replaces the exchange and both lines.
  void make(const std::vector<std::string>& plan_lines = {}) {
    for (const auto& p : plan_lines) {
      std::string err;
      ASSERT_TRUE(plan.add(p, err)) << err;
    }
    ex = std::make_unique<Exchange>(s, plan, &progs);
    // Hyphens do not count in a number: the tests reach these lines as 15550001 and 15550002 too.
    a = ex->add_line("1-555-0001");
    b = ex->add_line("1-555-0002");
  }
  void send(int line, const std::string& text) { ex->user_input(line, text.data(), text.size(), now); }
  // The swap empties the exchange's own buffer, so each expectation sees just the bytes that came
  // since the last take.
  std::string take(int line) {
    std::string out;
    out.swap(ex->to_user(line));
    return out;
  }
  // Runs the exchange for ms milliseconds of simulated time, a tick per ms.
  void run(std::int64_t ms) {
    // The clock moves before the tick, so run(100) ends with a tick exactly 100 ms after the
    // start, and whatever is due at that moment has happened.
    for (std::int64_t i = 0; i < ms; ++i) {
      ++now;
      ex->tick(now);
    }
  }
  // Line a calls line b, b answers: both on line, outputs taken.
  void join() {
    // Needs both lines idle with echo on. The 100 ms are the dial time and the 60 ms cover the 50
    // ms of connecting. The echo of the dial command is still in the caller's output, ahead of
    // CONNECT.
    send(a, "ATDT15550002\r");
    run(100);
    EXPECT_EQ(take(b), "\r\nRING\r\n");
    send(b, "ATA\r");
    run(60);
    EXPECT_EQ(take(a), "ATDT15550002\r\r\nCONNECT 33600\r\n");
    EXPECT_EQ(take(b), "ATA\r\r\nCONNECT 33600\r\n");
  }

  vmodem::Settings s;
  vmodem::DialPlan plan;
  FakePrograms progs;
  std::unique_ptr<Exchange> ex;
  int a = -1, b = -1;
  // Simulated milliseconds, moved by run() alone; input and DTR changes happen at the current
  // value without advancing it.
  std::int64_t now = 100000;
};

// The cases run in order on one line and their settings carry over. ATE0 silences the echo until
// ATZ restores it, so ATZ itself is not echoed. ATV0 turns results into digits, 0 for OK and 4 for
// ERROR, and ATQ1 drops them. The backspace in ATXX\bJ removes the second X before the command is
// read.
TEST_F(ExchangeTest, CommandsAndTheirResults) {
  make();
  struct Case {
    const char* sent;
    const char* answer;
  } cases[] = {
      {"AT\r", "AT\r\r\nOK\r\n"},
      {"at&c1&d2\r", "at&c1&d2\r\r\nOK\r\n"},
      {"noise ATZ\r", "noise ATZ\r\r\nOK\r\n"},
      {"ATJ\r", "ATJ\r\r\nERROR\r\n"},
      {"AT&\r", "AT&\r\r\nERROR\r\n"},
      {"ATS7=30S7?\r", "ATS7=30S7?\r\r\n030\r\n\r\nOK\r\n"},
      {"ATM1L0X4&K3\\N3%C1+MS=V34\r", "ATM1L0X4&K3\\N3%C1+MS=V34\r\r\nOK\r\n"},
      {"hello\r", "hello\r"},  // no AT: nothing to do
      {"ATE0\r", "ATE0\r\r\nOK\r\n"},
      {"AT\r", "\r\nOK\r\n"},  // echo is off now
      {"ATV0\r", "0\r"},
      {"ATJ\r", "4\r"},
      {"ATQ1\r", ""},
      {"ATZ\r", "\r\nOK\r\n"},  // quiet lasts until the reset, which answers with the profile's
      {"ATXX\bJ\r", "ATXX\bJ\r\r\nERROR\r\n"},
      {"ATO\r", "ATO\r\r\nNO CARRIER\r\n"},
      {"ATA\r", "ATA\r\r\nNO CARRIER\r\n"},
  };
  for (const Case& c : cases) {
    send(a, c.sent);
    EXPECT_EQ(take(a), c.answer) << "sent " << c.sent;
  }
  send(a, "ATS0=2\r");
  take(a);
  // A/ repeats the last command as soon as the slash arrives, without a carriage return.
  send(a, "A/");
  EXPECT_EQ(take(a), "A/\r\nOK\r\n");
}

// Each verdict must come exactly at the end of the dial time: nothing after 99 ms, the result one
// tick later. A number that is neither in the plan nor a line, such as 999, gives NO CARRIER.
TEST_F(ExchangeTest, DialPlanResults) {
  make({"100 busy", "200 noanswer", "300 nodialtone", "400 nocarrier", "500 ring 15550002"});
  struct Case {
    const char* number;
    const char* result;
  } cases[] = {
      {"100", "BUSY"}, {"200", "NO ANSWER"}, {"300", "NO DIALTONE"},
      {"400", "NO CARRIER"}, {"999", "NO CARRIER"}, {"15550001", "BUSY"},  // its own number
  };
  for (const Case& c : cases) {
    send(a, std::string("ATDT") + c.number + "\r");
    take(a);
    run(99);
    EXPECT_EQ(take(a), "") << c.number << " answered before the dial time";
    run(1);
    EXPECT_EQ(take(a), std::string("\r\n") + c.result + "\r\n") << c.number;
  }
  // An alias rings the line.
  send(a, "ATDP 500\r");
  // The P and the blank are not part of the number. 500 is looked up in the plan and leads to
  // 15550002, which is line b.
  run(100);
  EXPECT_EQ(take(b), "\r\nRING\r\n");
}

TEST_F(ExchangeTest, AStarEntryCatchesUnlistedNumbers) {
  make({"* busy"});
  send(a, "ATD12345\r");
  take(a);
  run(100);
  EXPECT_EQ(take(a), "\r\nBUSY\r\n");
}

// S0=2 answers on the second ring. The first comes at 100 ms, the second at 1100, and both sides
// connect at 1150.
TEST_F(ExchangeTest, RingsUntilAutoAnswerThenBytesPassBothWays) {
  make();
  send(b, "ATS0=2\r");
  take(b);
  send(a, "ATD1-555-0002\r");
  take(a);
  run(100);
  EXPECT_EQ(take(b), "\r\nRING\r\n");
  EXPECT_FALSE(ex->carrier(a));
  run(1000);
  EXPECT_EQ(take(b), "\r\nRING\r\n");
  run(50);
  EXPECT_EQ(take(a), "\r\nCONNECT 33600\r\n");
  EXPECT_EQ(take(b), "\r\nCONNECT 33600\r\n");
  EXPECT_TRUE(ex->carrier(a));
  EXPECT_TRUE(ex->carrier(b));

  // Every byte value must pass unchanged, zero and control characters included; send() passes an
  // explicit length, so the zero byte does not end the data.
  std::string bin;
  for (int i = 0; i < 256; ++i) bin += static_cast<char>(i);
  send(a, bin);
  send(b, "reply");
  run(1);
  EXPECT_EQ(take(b), bin);
  EXPECT_EQ(take(a), "reply");
}

TEST_F(ExchangeTest, BusyWhenTheCalledLineIsInACall) {
  make();
  join();
  int c = ex->add_line("3");
  send(c, "ATD15550001\r");
  take(c);
  run(100);
  EXPECT_EQ(take(c), "\r\nBUSY\r\n");
}

// S7 is in seconds and runs from the end of dialling: with S7=3 the call fails at 100 + 3000 ms,
// not a tick earlier. The 5000 ms of silence afterwards would have held several rings.
TEST_F(ExchangeTest, CallerGivesUpAfterS7AndTheRingingStops) {
  make();
  send(a, "ATS7=3D15550002\r");
  take(a);
  run(100 + 2999);
  EXPECT_EQ(take(a), "");
  run(1);
  EXPECT_EQ(take(a), "\r\nNO CARRIER\r\n");
  take(b);
  run(5000);
  EXPECT_EQ(take(b), "");
}

// Any byte from the caller ends the attempt at once, without a tick, and is not echoed.
TEST_F(ExchangeTest, KeyDuringDialAbandonsTheCall) {
  make();
  send(a, "ATD15550002\r");
  take(a);
  run(100);
  send(a, "x");
  EXPECT_EQ(take(a), "\r\nNO CARRIER\r\n");
  take(b);
  run(2000);
  EXPECT_EQ(take(b), "") << "the called line rings on";
}

// The guard time is 1000 ms, as the 999 + 1 steps below show. The plus signs still travel to the
// other side, since they prove to be an escape only after the silence that follows them.
TEST_F(ExchangeTest, EscapeNeedsGuardTimeOnBothSides) {
  make();
  join();
  // Within the guard time after data: only data.
  send(a, "data");
  run(500);
  send(a, "+++");
  run(1500);
  EXPECT_EQ(take(a), "");
  EXPECT_EQ(take(b), "data+++");
  // A byte within the guard time after the three: still data.
  run(1000);
  send(a, "+++");
  run(500);
  send(a, "x");
  run(1500);
  EXPECT_EQ(take(a), "");
  EXPECT_EQ(take(b), "+++x");
  // Silence before and after: command mode, the call held, carrier on.
  run(1000);
  send(a, "+++");
  run(999);
  EXPECT_EQ(take(a), "");
  run(1);
  EXPECT_EQ(take(a), "\r\nOK\r\n");
  EXPECT_TRUE(ex->carrier(b));
  // Back on line, then hang up from command mode.
  send(a, "ATO\r");
  EXPECT_EQ(take(a), "ATO\r\r\nCONNECT 33600\r\n");
  run(1000);
  send(a, "+++");
  run(1000);
  send(a, "ATH0\r");
  // The first OK answers the second escape, whose output had not been taken yet; the last one
  // answers ATH0.
  EXPECT_EQ(take(a), "\r\nOK\r\nATH0\r\r\nOK\r\n");
  EXPECT_FALSE(ex->carrier(a));
  run(1);
  // The six plus signs are those of the two accepted escapes, unread until now. The far side
  // learns of the hang-up on the next tick.
  EXPECT_EQ(take(b), "++++++\r\nNO CARRIER\r\n");
  EXPECT_FALSE(ex->carrier(b));
}

// By default a DTR drop hangs up: the dropping side gets its result at once, the other side on the
// next tick. After &D0 the call stays up.
TEST_F(ExchangeTest, DtrDropHangsUpBySettingOfAmpD) {
  make();
  join();
  ex->set_dtr(a, false, now);
  EXPECT_EQ(take(a), "\r\nNO CARRIER\r\n");
  EXPECT_FALSE(ex->carrier(a));
  run(1);
  EXPECT_EQ(take(b), "\r\nNO CARRIER\r\n");
  EXPECT_FALSE(ex->carrier(b));
  // Without DTR the modem does not listen.
  send(a, "AT\r");
  EXPECT_EQ(take(a), "");
  ex->set_dtr(a, true, now);
  send(a, "AT&D0\r");
  EXPECT_EQ(take(a), "AT&D0\r\r\nOK\r\n");
  join();
  ex->set_dtr(a, false, now);
  run(5);
  EXPECT_EQ(take(a), "") << "&D0 ignores DTR";
  EXPECT_TRUE(ex->carrier(b));
}

// With &C0 the carrier reads as on although there is no call; &F brings back the setting where it
// follows the call.
TEST_F(ExchangeTest, AmpC0MeansCarrierAlwaysOn) {
  make();
  EXPECT_FALSE(ex->carrier(a));
  send(a, "AT&C0\r");
  EXPECT_TRUE(ex->carrier(a));
  send(a, "AT&F\r");
  EXPECT_FALSE(ex->carrier(a));
}

TEST_F(ExchangeTest, ExtendedResultLines) {
  make();
  send(a, "ATW1D15550002\r");
  take(a);
  run(100);
  send(b, "ATA\r");
  run(60);
  EXPECT_EQ(take(a),
            "\r\nCARRIER 33600\r\n\r\nPROTOCOL: LAP-M\r\n\r\nCOMPRESSION: V42BIS\r\n"
            "\r\nCONNECT 33600\r\n");
}

// The connection comes at 100 + 50 ms and reports the rate given in the plan entry. Output and end
// of the program arrive at the same moment, so the exchange must deliver the output before it
// hangs up. It also calls stop() for a program that ended by itself, which is what turns running
// false.
TEST_F(ExchangeTest, ProgramCallDeliversItsLastBytesBeforeNoCarrier) {
  make({"777 exec rate=9600 /usr/bin/sz -q -8 file"});
  send(a, "ATD777\r");
  take(a);
  run(150);
  ASSERT_EQ(progs.started.size(), 1u);
  EXPECT_EQ(progs.started[0], (std::vector<std::string>{"/usr/bin/sz", "-q", "-8", "file"}));
  EXPECT_EQ(take(a), "\r\nCONNECT 9600\r\n");
  send(a, "to program");
  run(1);
  ASSERT_NE(ex->to_program(0), nullptr);
  EXPECT_EQ(*ex->to_program(0), "to program");
  ex->program_output(0, "last words", 10, now);
  ex->program_ended(0, now);
  run(1);
  EXPECT_EQ(take(a), "last words\r\nNO CARRIER\r\n");
  EXPECT_FALSE(progs.running[0]);
}

TEST_F(ExchangeTest, CallerHangUpStopsTheProgram) {
  make({"777 exec prog"});
  send(a, "ATD777\r");
  run(150);
  EXPECT_TRUE(progs.running[0]);
  ex->set_dtr(a, false, now);
  run(1);
  EXPECT_FALSE(progs.running[0]);
}

// Pace has to be set before make() builds the exchange.
TEST_F(ExchangeTest, PaceHoldsTheRate) {
  s.pace = true;
  make();
  join();
  // Ten simulated seconds at 33600 bit/s, 10 bits a byte: 33600 bytes.
  std::size_t got = 0;
  for (int ms = 0; ms < 10000; ++ms) {
    // Input is offered just when the exchange wants it. Feeding 512 bytes each millisecond
    // regardless would pile up far more than the 3.36 bytes that can leave in that time.
    if (ex->wants_input(a)) send(a, std::string(512, 'x'));
    run(1);
    got += take(b).size();
  }
  EXPECT_NEAR(static_cast<double>(got), 33600.0, 33600.0 * 0.01);
}

// Each round builds a new exchange from the same seed, so the noise starts over and must hit the
// same positions. join() still compares exact texts, so the modem's own replies have to stay
// unharmed.
TEST_F(ExchangeTest, NoiseIsSeededAndRare) {
  s.noise = 100;
  s.seed = 7;
  auto corrupted = [&]() {
    plan = vmodem::DialPlan();
    make();
    join();
    send(a, std::string(10000, 'x'));
    run(1);
    std::string got = take(b);
    EXPECT_EQ(got.size(), 10000u);
    // Every changed position is followed by a comma, so counting commas counts the changed bytes.
    // Noise alters bytes but neither drops nor adds any.
    std::string where;
    for (std::size_t i = 0; i < got.size(); ++i)
      if (got[i] != 'x') where += std::to_string(i) + ",";
    return where;
  };
  std::string first = corrupted();
  EXPECT_EQ(first, corrupted()) << "the same seed changes the same bytes";
  std::size_t n = static_cast<std::size_t>(std::count(first.begin(), first.end(), ','));
  EXPECT_GT(n, 50u);
  EXPECT_LT(n, 200u);
}

// Hyphens are dropped from the number and a # starts a comment. Quotes keep blanks inside one
// argument, and a backslash keeps a quote inside it. Options such as cwd= stand before the program
// and do not enter argv. For a refused line just the return value is checked.
TEST(DialPlanTest, Entries) {
  struct Case {
    const char* line;
    bool ok;
    vmodem::Action action;
    const char* number;
    std::vector<std::string> argv;
  } cases[] = {
      {"1-555-0002 ring 1002", true, vmodem::Action::ring, "15550002", {}},
      {"*  busy   # all else", true, vmodem::Action::busy, "*", {}},
      {"42 exec cwd=/tmp stderr=/tmp/e rz -q \"a b\" \"q\\\"x\"", true, vmodem::Action::exec,
       "42", {"rz", "-q", "a b", "q\"x"}},
      {"42 exec", false, vmodem::Action::exec, "", {}},
      {"42 ring", false, vmodem::Action::ring, "", {}},
      {"42 busy extra", false, vmodem::Action::busy, "", {}},
      {"42 explode", false, vmodem::Action::busy, "", {}},
      {"abc busy", false, vmodem::Action::busy, "", {}},
      {"42 busy rate=0", false, vmodem::Action::busy, "", {}},
  };
  for (const Case& c : cases) {
    vmodem::PlanEntry e;
    std::string err;
    ASSERT_EQ(vmodem::parse_entry(c.line, e, err), c.ok) << c.line << ": " << err;
    if (!c.ok) continue;
    EXPECT_EQ(e.action, c.action) << c.line;
    EXPECT_EQ(e.number, c.number) << c.line;
    EXPECT_EQ(e.argv, c.argv) << c.line;
  }
  vmodem::PlanEntry e;
  std::string err;
  ASSERT_TRUE(vmodem::parse_entry("42 exec cwd=/tmp stderr=/tmp/e rz", e, err));
  EXPECT_EQ(e.cwd, "/tmp");
  EXPECT_EQ(e.stderr_path, "/tmp/e");
}

}  // namespace
