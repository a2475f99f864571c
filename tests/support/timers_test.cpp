#include "support/timers.h"

#include <gtest/gtest.h>

#include "platform/clock.h"

namespace {

class TimerTest : public ::testing::Test {
 protected:
  plat::FakeClock clk;
  plat::ScopedClock use{clk};
  void at(int h, int m, int s, int ms = 0) { clk.set_local(2026, 12, 14, h, m, s, ms); }
};

TEST_F(TimerTest, TickOfTheDay) {
  at(0, 0, 0);
  EXPECT_EQ(timer_now(), 0);
  at(23, 59, 59, 990);
  EXPECT_EQ(timer_now(), 863999);
  at(1, 2, 3, 456);
  EXPECT_EQ(timer_now(), 36000 + 2 * 600 + 30 + 4);
}

TEST_F(TimerTest, DeadlineAcrossMidnight) {
  at(23, 59, 50);
  std::int32_t d = timer_set(30);
  EXPECT_EQ(d, 864200);
  EXPECT_EQ(timer_expired(d), 0);
  clk.set_local(2026, 12, 15, 0, 0, 1);
  EXPECT_EQ(timer_now(), 10);
  EXPECT_EQ(timer_expired(d), 1);
  // Exactly at tick 0 a far deadline does not count yet (0 is not below 0).
  clk.set_local(2026, 12, 15, 0, 0, 0);
  EXPECT_EQ(timer_expired(d), 0);
}

TEST_F(TimerTest, TwentyMinuteRule) {
  at(10, 0, 0);
  std::int32_t ok = timer_set(1200);
  std::int32_t too_far = timer_set(1201);
  clk.advance_ms(100);
  EXPECT_EQ(timer_expired(ok), 0);
  EXPECT_EQ(timer_expired(too_far), 1);
}

TEST_F(TimerTest, EqualTickHasNotPassed) {
  at(12, 0, 0);
  std::int32_t d = timer_set_tenths(0);
  EXPECT_EQ(timer_expired(d), 0);
  clk.advance_ms(100);
  EXPECT_EQ(timer_expired(d), 1);
  EXPECT_EQ(timer_expired(timer_set_tenths(-5)), 1);
}

TEST_F(TimerTest, TimeLeftEndsWhenTheDeadlinePasses) {
  at(10, 0, 0, 250);
  const std::int32_t d = timer_set_tenths(1);
  EXPECT_EQ(timer_ms_left(d), 150u);
  clk.advance_ms(149);
  EXPECT_EQ(timer_expired(d), 0);
  EXPECT_EQ(timer_ms_left(d), 1u);
  clk.advance_ms(1);
  EXPECT_EQ(timer_expired(d), 1);
  EXPECT_EQ(timer_ms_left(d), 0u);
  // A deadline beyond the twenty minutes has passed at once.
  EXPECT_EQ(timer_ms_left(timer_set(1201)), 0u);
  // At tick 0 a far deadline has not passed yet: the wait lasts to tick 1.
  clk.set_local(2026, 12, 15, 0, 0, 0);
  EXPECT_EQ(timer_expired(864200), 0);
  EXPECT_EQ(timer_ms_left(864200), 100u);
  // Set before midnight and due after it, a deadline passes at the new day's tick 1.
  clk.set_local(2026, 12, 15, 23, 59, 50);
  const std::int32_t late = timer_set(30);
  EXPECT_EQ(timer_ms_left(late), 10100u);
  clk.advance_ms(10099);
  EXPECT_EQ(timer_expired(late), 0);
  clk.advance_ms(1);
  EXPECT_EQ(timer_expired(late), 1);
}

TEST_F(TimerTest, DelaysRunOnTheReplaceableClock) {
  at(8, 0, 0);
  // A three-minute wait in 1-ms turns finishes without real waiting.
  std::int32_t d = timer_set(180);
  int turns = 0;
  while (!timer_expired(d)) {
    qz_delay(1);
    ++turns;
  }
  EXPECT_EQ(turns, 180100);
  std::int32_t w = win_timer_set(30);
  EXPECT_EQ(win_timer_expired(w), 0);
  qz_sound(440, 30100);
  EXPECT_EQ(win_timer_expired(w), 1);
  qz_nosound();
}

}  // namespace
