// Sounds against the two switches, and the screen saver on the fake clock:
// blanking after the idle delay, the hold while a call is answered, the moving
// clock box, and the main screen coming back with what changed meanwhile.
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "mailer/core/day_clock.h"
#include "mailer/control/screen_saver.h"
#include "mailer/core/sounds.h"
#include "mailer/control/title_line.h"
#include "screen_log_fixture.h"

namespace {

class SaverTest : public ScreenLog {
 protected:
  void SetUp() override {
    ScreenLog::SetUp();
    for (auto& e : event_table) e = _EventRecord{};
    set_base_event(event_table[0]);
    update_clock();
    build_main_screen();
    screen_ready = true;
  }
  void TearDown() override {
    saver_activity();
    destroy_main_screen();
    ScreenLog::TearDown();
  }

  static std::vector<std::string> snapshot() {
    std::vector<std::string> rows;
    for (int r = 0; r < 25; ++r) rows.push_back(plat::screen().text(r));
    return rows;
  }
  static bool blank() {
    for (int r = 0; r < 25; ++r)
      for (int c = 0; c < 80; ++c) {
        plat::Cell cell = plat::screen().cell(c, r);
        if (cell.ch != ' ' || cell.attr != 0) return false;
      }
    return true;
  }
  // Interior top-left corner of the clock box, found by its colour; (-1, -1)
  // when it is not shown.
  static std::pair<int, int> clock_box_at() {
    for (int r = 0; r < 25; ++r)
      for (int c = 0; c < 80; ++c)
        if (plat::screen().cell(c, r).attr == 0x70 && plat::screen().cell(c, r).ch == ' ')
          return {c, r};  // the frame has colours of its own
    return {-1, -1};
  }
  // Steps every half second from now for the given seconds.
  void steps_for(int seconds) {
    for (int i = 0; i < seconds * 2; ++i) {
      clock.advance_ms(500);
      saver_step();
    }
  }
};

TEST_F(SaverTest, SoundsNeedBothSwitches) {
  struct Case {
    int config, event;
    void (*sound)();
    std::int64_t ms;  // the pattern's length
  } cases[] = {
      {1, 1, sound_minute, 5 + 250 + 5},
      {1, 1, sound_ring, 4 * (100 + 70)},
      {1, 1, sound_mail, 2 * (50 + 50)},
      {1, 0, sound_minute, 0}, {1, 0, sound_ring, 0}, {1, 0, sound_mail, 0},
      {0, 1, sound_minute, 0}, {0, 1, sound_ring, 0}, {0, 1, sound_mail, 0},
      {0, 0, sound_mail, 0},
  };
  for (const Case& c : cases) {
    cfg.sounds = static_cast<std::uint16_t>(c.config);
    event_table[0].sounds = static_cast<std::uint16_t>(c.event);
    std::int64_t t0 = clock.now_ms();
    c.sound();
    EXPECT_EQ(clock.now_ms() - t0, c.ms) << c.config << " " << c.event << " " << c.ms;
  }
}

TEST_F(SaverTest, BlanksOnTheFirstStepPastTheIdleDelay) {
  struct Case {
    int on, delay;
    bool hold;
    int blank_after;  // seconds; 0 never within 10 minutes
  } cases[] = {
      {1, 60, false, 61},
      {1, 5, false, 6},
      {0, 60, false, 0},
      {1, 60, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.on << " " << c.delay << " " << c.hold);
    cfg.saver = static_cast<std::uint16_t>(c.on);
    cfg.saver_delay = static_cast<std::uint16_t>(c.delay);
    cfg.saver_kind = 1;
    saver_activity();
    if (c.hold) saver_hold();
    std::int64_t t0 = clock.now_ms();
    int went_blank = 0;
    for (int s = 1; s <= 600 && !went_blank; ++s) {
      clock.set_ms(t0 + s * 1000LL);
      saver_step();
      if (blank()) went_blank = s;
    }
    EXPECT_EQ(went_blank, c.blank_after);
  }
}

TEST_F(SaverTest, ActivityBringsBackTheScreenWithItsChanges) {
  cfg.saver = 1;
  cfg.saver_delay = 60;
  cfg.saver_kind = 1;
  saver_activity();
  log_line("before the saver", '-');
  update_info_panel();
  title_line();
  std::vector<std::string> before = snapshot();
  steps_for(61);
  ASSERT_TRUE(blank());
  EXPECT_EQ(plat::screen().cursor_shape(), plat::CursorShape::off);
  // The main screen changes underneath without painting over the blank screen.
  log_line("while blank", '-');
  update_info_panel();
  title_line();
  EXPECT_TRUE(blank());
  saver_activity();
  std::vector<std::string> after = snapshot();
  EXPECT_EQ(plat::screen().cursor_shape(), plat::CursorShape::normal);
  EXPECT_NE(after, before);
  bool logged = false;
  for (const std::string& row : after) logged |= row.find("while blank") != std::string::npos;
  EXPECT_TRUE(logged);
  // Only the log window's rows changed, and the clock of the title line.
  for (int r = 1; r < 25; ++r)
    if (r < 3 || r > 11) {
      EXPECT_EQ(after[r], before[r]) << r;
    }
  // Painting is on again: the next log line shows at once.
  log_line("after", '-');
  bool shown = false;
  for (int r = 3; r <= 11; ++r) shown |= plat::screen().text(r).find("after") != std::string::npos;
  EXPECT_TRUE(shown);
}

TEST_F(SaverTest, AnsweredCallKeepsTheScreenUntilTheNextActivity) {
  cfg.saver = 1;
  cfg.saver_delay = 10;
  cfg.saver_kind = 2;
  saver_activity();
  steps_for(20);
  ASSERT_NE(clock_box_at().first, -1);
  saver_hold();
  EXPECT_EQ(clock_box_at().first, -1);
  EXPECT_EQ(plat::screen().cell(0, 1).ch, 0xB1);
  steps_for(300);
  EXPECT_EQ(plat::screen().cell(0, 1).ch, 0xB1);
  saver_activity();
  steps_for(11);
  EXPECT_EQ(plat::screen().cell(0, 1).ch, ' ');
}

TEST_F(SaverTest, ClockBoxMovesInsideTheScreenAtMostEveryFourSeconds) {
  cfg.saver = 1;
  cfg.saver_delay = 10;
  cfg.saver_kind = 2;
  set_line_number("3");
  saver_activity();
  std::pair<int, int> at{-1, -1};
  std::int64_t moved_at = 0;
  std::set<std::pair<int, int>> places;
  int moves = 0;
  std::int64_t t0 = clock.now_ms();
  while (clock.now_ms() < t0 + 300000) {
    clock.advance_ms(250);
    saver_step();
    std::pair<int, int> now = clock_box_at();
    // Blank once the second is past the delay: the box comes with it.
    if (clock.now_ms() < t0 + 11000) {
      EXPECT_EQ(now.first, -1);
      continue;
    }
    ASSERT_NE(now.first, -1) << clock.now_ms() - t0;
    if (now != at) {
      if (moves) {
        EXPECT_GE(clock.now_ms() - moved_at, 4000);
      }
      ++moves;
      moved_at = clock.now_ms();
      at = now;
      places.insert(now);
      EXPECT_GE(now.first, 1);
      EXPECT_LE(now.first, 80 - 35);
      EXPECT_GE(now.second, 1);
      EXPECT_LE(now.second, 25 - 5);
      std::string row = plat::screen().text(now.second).substr(now.first, 30);
      EXPECT_NE(row.find("Tessaron/2+ - 09:"), std::string::npos) << row;
      EXPECT_NE(row.find(" (Task 3)"), std::string::npos) << row;
    }
  }
  // Moves stay apart by at least four seconds but do happen.
  EXPECT_GE(moves, 40);
  EXPECT_GE(places.size(), 10u);
  // Everything but the box is blank.
  for (int r = 0; r < 25; ++r)
    for (int c = 0; c < 80; ++c) {
      bool in_box = c >= at.first - 1 && c <= at.first + 31 && r >= at.second - 1 && r <= at.second + 2;
      if (!in_box) {
        EXPECT_EQ(plat::screen().cell(c, r).attr, 0) << c << "," << r;
      }
    }
}

}  // namespace
