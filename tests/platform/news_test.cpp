// Sleeping until news: what ends a wait early, and what tests' clocks do instead.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/clock.h"
#include "platform/news.h"

namespace {

// A wait that only news may cut short; a wait that runs its course fails the test.
constexpr std::uint32_t kLongMs = 30000;
constexpr std::int64_t kCutShortMs = 10000;

std::int64_t waited_ms(std::uint32_t ms) {
  auto t0 = std::chrono::steady_clock::now();
  plat::wait_for_news(ms);
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               t0)
      .count();
}

// News left by an earlier test is taken.
void no_news() {
  plat::set_news_pending(nullptr);
  plat::wait_for_news(0);
}

TEST(News, PostedNewsEndsTheNextWait) {
  no_news();
  plat::post_news();
  EXPECT_LT(waited_ms(kLongMs), kCutShortMs);
}

TEST(News, NewsFromAnotherThreadEndsAWait) {
  no_news();
  std::thread poster([] { plat::post_news(); });
  EXPECT_LT(waited_ms(kLongMs), kCutShortMs);
  poster.join();
}

TEST(News, PendingBytesEndWaitsAndAreLookedAtEachTime) {
  no_news();
  static int looks = 0;
  looks = 0;
  plat::set_news_pending([] {
    ++looks;
    return true;
  });
  // The first wait ends at once; the next, with the bytes still there, after 1 ms.
  EXPECT_LT(waited_ms(kLongMs), kCutShortMs);
  EXPECT_LT(waited_ms(kLongMs), kCutShortMs);
  EXPECT_EQ(looks, 2);
  plat::set_news_pending(nullptr);
}

TEST(News, ClocksThatDoNotWaitMoveOnOneMillisecondAStep) {
  plat::FakeClock c(5000);
  c.wait_news(100);
  EXPECT_EQ(c.now_ms(), 5001);
  c.wait_news(0);
  EXPECT_EQ(c.now_ms(), 5002);
}

}  // namespace
