// Key reading: push-back across windows and the class-wide time-out.
#include <vector>

#include "platform/clock.h"
#include "platform/keymap.h"
#include "window_fixture.h"

namespace {

using KeysTest = WindowTest;

TEST_F(KeysTest, APushedBackKeyComesBackFirstThroughAnyWindow) {
  ventana a(5, 2, nullptr, nullptr, 0x07, 0);
  ventana b(5, 2, nullptr, nullptr, 0x07, 0);
  plat::key_push('z');
  EXPECT_EQ(a.w_readkey(0x4800), 0x4800);
  EXPECT_EQ(b.w_readkey(0), 0x4800);
  EXPECT_EQ(a.w_readkey(0), 'z');
}

TEST_F(KeysTest, KeysArriveInOrder) {
  ventana w(5, 2, nullptr, nullptr, 0x07, 0);
  for (std::uint16_t k : {std::uint16_t{'a'}, plat::kKeyRight, plat::kKeyF1}) plat::key_push(k);
  EXPECT_EQ(w.w_readkey(0), 'a');
  EXPECT_EQ(w.w_readkey(0), 0x4D00);
  EXPECT_EQ(w.w_readkey(0), 0x3B00);
}

TEST_F(KeysTest, TimeOutYieldsEscapeAfterItsSeconds) {
  plat::FakeClock fake;
  fake.set_local(2026, 1, 5, 12, 0, 0);
  plat::ScopedClock use(fake);
  ventana w(5, 2, nullptr, nullptr, 0x07, 0);
  EXPECT_EQ(ventana::w_settimeout(30), 0);
  std::int64_t start = fake.now_ms();
  EXPECT_EQ(w.w_readkey(0), 27);
  std::int64_t waited = fake.now_ms() - start;
  EXPECT_GE(waited, 30000);
  EXPECT_LE(waited, 30200);
  EXPECT_EQ(ventana::w_querytimeout(), 30);
}

// A timed wait sleeps until a key comes or its deadline; a clock that does not
// wait for real moves on a step each time.
class WaitingClock : public plat::FakeClock {
 public:
  void wait_news(std::uint32_t ms) override {
    ends.push_back(now_ms() + ms);
    sleep_ms(1);
  }
  std::vector<std::int64_t> ends;
};

TEST_F(KeysTest, ATimedWaitSleepsUntilItsDeadline) {
  WaitingClock fake;
  fake.set_local(2026, 1, 5, 12, 0, 0, 250);
  plat::ScopedClock use(fake);
  ventana w(5, 2, nullptr, nullptr, 0x07, 0);
  ventana::w_settimeout(30);
  const std::int64_t start = fake.now_ms();
  EXPECT_EQ(w.w_readkey(0), 27);
  ASSERT_FALSE(fake.ends.empty());
  // The deadline's tick ends 30.1 s after the tick the wait began in.
  EXPECT_EQ(fake.ends.front() - start, 30050);
  for (std::int64_t end : fake.ends) EXPECT_EQ(end, fake.ends.front());
}

TEST_F(KeysTest, AWaitingKeyEndsTheTimedWaitAtOnce) {
  plat::FakeClock fake;
  fake.set_local(2026, 1, 5, 12, 0, 0);
  plat::ScopedClock use(fake);
  ventana w(5, 2, nullptr, nullptr, 0x07, 0);
  ventana::w_settimeout(30);
  plat::key_push('q');
  std::int64_t start = fake.now_ms();
  EXPECT_EQ(w.w_readkey(0), 'q');
  EXPECT_EQ(fake.now_ms(), start);
}

TEST_F(KeysTest, TimeOutAcrossMidnight) {
  plat::FakeClock fake;
  fake.set_local(2026, 1, 5, 23, 59, 50);
  plat::ScopedClock use(fake);
  ventana w(5, 2, nullptr, nullptr, 0x07, 0);
  ventana::w_settimeout(30);
  std::int64_t start = fake.now_ms();
  EXPECT_EQ(w.w_readkey(0), 27);
  // The deadline lies past midnight, more than 20 minutes ahead of the new
  // day's clock, so it counts as passed at the turn of the day.
  EXPECT_LE(fake.now_ms() - start, 30200);
}

TEST_F(KeysTest, WithoutAKeyboardABlockingReadYieldsEscape) {
  ventana w(5, 2, nullptr, nullptr, 0x07, 0);
  EXPECT_EQ(w.w_readkey(0), 27);
}

}  // namespace
