// A clock for tests of waits: each sleep lasts as long as it asked, as on a quiet
// system, and is counted, so that a test sees a wait that wakes every millisecond.
#pragma once
#include <cstdint>

#include "platform/clock.h"

class QuietClock : public plat::FakeClock {
 public:
  using FakeClock::FakeClock;
  void sleep_ms(std::uint32_t ms) override {
    ++waits;
    FakeClock::sleep_ms(ms);
  }
  void wait_news(std::uint32_t ms) override { sleep_ms(ms); }
  int waits = 0;
};
