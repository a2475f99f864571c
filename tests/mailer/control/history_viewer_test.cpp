// The history viewer on a headless screen, driven by an operator script that
// looks at the screen and presses the next key whenever the viewer waits for
// one: the list, the details of a record, the report, and the lock held
// meanwhile.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "mailer/core/history.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "tests/mailer/core/event_fixture.h"
#include "ventanas/ventana.h"

namespace {

constexpr std::uint16_t kEnter = 13;
constexpr std::uint16_t kEscape = 27;
constexpr std::uint16_t kUp = 0x4800;
constexpr std::uint16_t kF2 = 0x3C00;

// A fake clock whose sleeps (a window waiting for a key) run the operator.
class OperatorClock : public plat::FakeClock {
 public:
  void sleep_ms(std::uint32_t ms) override {
    FakeClock::sleep_ms(ms);
    if (on_wait && !plat::key_waiting()) on_wait();
  }
  std::function<void()> on_wait;
};

std::string screen_text() {
  std::string s;
  for (int r = 0; r < plat::screen().rows(); ++r) s += plat::screen().text(r) + "\n";
  return s;
}

class ViewerTest : public EventDir {
 public:
  void SetUp() override {
    EventDir::SetUp();
    plat::set_clock(&operator_clock);
    operator_clock.set_local(2026, 3, 3, 10, 0, 0);
    plat::use_headless_screen(80, 25);
    plat::key_flush();
    colour_table = std::to_array(kDefaultColours);
    ventana::w_settimeout(30);
  }
  void TearDown() override {
    ventana::w_settimeout(0);
    plat::key_flush();
    plat::set_clock(&clock);
    EventDir::TearDown();
  }

  // Each step: the screen is kept, then the keys are pressed.
  void script(std::vector<std::vector<std::uint16_t>> steps) {
    for (auto& keys : steps) steps_.push_back(std::move(keys));
    operator_clock.on_wait = [this] {
      if (steps_.empty()) return;
      screens.push_back(screen_text());
      lock_seen.push_back(exists("$$SM$$.SEM"));
      for (std::uint16_t k : steps_.front()) plat::key_push(k);
      steps_.pop_front();
    };
  }
  static std::vector<std::uint16_t> typed(const std::string& text) {
    std::vector<std::uint16_t> keys;
    for (char c : text) keys.push_back(static_cast<unsigned char>(c));
    keys.push_back(kEnter);
    return keys;
  }

  void add(int day, int hour, const char* name, const char* place, int zone, int net, int node,
           int point, int line, std::uint32_t in, std::uint32_t out, int seconds) {
    _HistRecord r{};
    r.year = 2026;
    r.month = 3;
    r.day = static_cast<std::uint16_t>(day);
    r.hour = static_cast<std::uint16_t>(hour);
    r.minute = 7;
    std::snprintf(r.system_name, sizeof r.system_name, "%s", name);
    std::snprintf(r.location, sizeof r.location, "%s", place);
    r.zone = static_cast<std::uint16_t>(zone);
    r.net = static_cast<std::uint16_t>(net);
    r.node = static_cast<std::uint16_t>(node);
    r.point = static_cast<std::uint16_t>(point);
    r.line = static_cast<std::uint8_t>(line);
    r.bytes_received = in;
    r.bytes_sent = out;
    r.duration = static_cast<std::uint16_t>(seconds);
    OutHist h;
    ASSERT_EQ(h.Append(&r), 1);
  }

  OperatorClock operator_clock;
  std::vector<std::string> screens;
  std::vector<bool> lock_seen;

 private:
  std::deque<std::vector<std::uint16_t>> steps_;
};

TEST_F(ViewerTest, ListDetailsAndReport) {
  add(2, 9, "Alpha BBS", "Madrid", 2, 999, 5, 0, 0, 0, 512, 61);
  add(3, 8, "Beta", "Lima", 1, 2, 3, 4, 2, 3000, 0, 5);
  add(3, 9, "Gamma\x1b" "x", "Oslo", 2, 999, 7, 0, 12, 2048, 1 << 20, 130);
  const std::string before = screen_text();
  const std::string report = dir + "/report.txt";
  script({{kEnter}, {'x'}, {kUp}, {kEnter}, {'x'}, {kF2}, typed(report), {kEscape}});
  history_viewer(false);

  ASSERT_EQ(screens.size(), 8u);
  const std::string& list = screens[0];
  EXPECT_NE(list.find(GetResource("H_3b")), std::string::npos) << list;
  EXPECT_EQ(plat::screen().rows(), 25);
  // Line, date, time, name, place, kilobytes in and out: 0 bytes show "-", 512 show 1.
  EXPECT_NE(list.find(" -  2/03 09:07  Alpha BBS                    Madrid               -     1    "),
            std::string::npos) << list;
  EXPECT_NE(list.find(" 2  3/03 08:07  Beta                         Lima                 2     -    "),
            std::string::npos) << list;
  // An escape byte of a remote's name shows as a blank.
  EXPECT_NE(list.find("12  3/03 09:07  Gamma x"), std::string::npos) << list;
  EXPECT_EQ(list.substr(0, 3), std::string(GetResource("H_1")).substr(0, 3));

  // Enter first shows the last record, a node without its point part.
  const std::string& last = screens[1];
  EXPECT_NE(last.find("To Gamma x, Oslo (2:999/7)"), std::string::npos) << last;
  EXPECT_NE(last.find("03/03/2026 09:07:00, 2:10 minutes, line 12"), std::string::npos) << last;
  EXPECT_NE(last.find("Received 2048 bytes (2K), sent 1048576 bytes (1024K)"), std::string::npos);
  // After Up, the second record, a point.
  EXPECT_NE(screens[4].find("To Beta, Lima (1:2/3.4)"), std::string::npos) << screens[4];

  // The lock was held the whole time and is released at the end.
  for (bool held : lock_seen) EXPECT_TRUE(held);
  EXPECT_FALSE(exists("$$SM$$.SEM"));
  EXPECT_EQ(screen_text(), before);

  const std::string text = read("report.txt");
  EXPECT_NE(text.find("-[ 1 ]-----"), std::string::npos) << text;
  EXPECT_NE(text.find("-[ 3 ]-----"), std::string::npos) << text;
  EXPECT_NE(text.find("02/03/2026 09:07:00, 1:01 minutes\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("To Beta, Lima (1:2/3.4)\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find(std::string(70, '=') + "\r\n"), std::string::npos);
  char totals[200];
  std::snprintf(totals, sizeof totals, GetResource("H_15"), 2L, 3L, 512UL + (1UL << 20),
                (512UL + (1UL << 20)) / 1024, 5048UL, 5048UL / 1024, 3UL, 16UL);
  EXPECT_NE(text.find(totals), std::string::npos) << text;
}

TEST_F(ViewerTest, EmptyReportNameWritesNothing) {
  add(2, 9, "Alpha", "Madrid", 2, 999, 5, 0, 0, 0, 0, 1);
  script({{kF2}, typed(""), {kEscape}});
  history_viewer(false);
  EXPECT_EQ(screens.size(), 3u);
  EXPECT_EQ(std::filesystem::directory_iterator(dir) == std::filesystem::directory_iterator(),
            false);
  for (const auto& e : std::filesystem::directory_iterator(dir))
    EXPECT_TRUE(e.path().filename() == "OUTBOUND.HIS" || e.path().filename() == "QZ.LOG")
        << e.path();
}

TEST_F(ViewerTest, UnattendedViewerClosesByItself) {
  add(2, 9, "Alpha", "Madrid", 2, 999, 5, 0, 0, 0, 0, 1);
  const std::int64_t t0 = operator_clock.now_ms();
  history_viewer(true);  // INBOUND.HIS is empty: an empty list
  EXPECT_GE(operator_clock.now_ms() - t0, 30000);
  EXPECT_FALSE(exists("$$SM$$.SEM"));
}

}  // namespace
