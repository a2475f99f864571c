// Wall clock and sleep behind one replaceable object, so that tests can run
// minutes of protocol time-outs in microseconds.
#pragma once
#include <cstdint>
#include <ctime>

namespace plat {

// Local broken-down time, as the schedule and the logs see it.
struct LocalTime {
  int year;    // e.g. 2026
  int month;   // 1..12
  int day;     // 1..31
  int hour;    // 0..23
  int minute;  // 0..59
  int second;  // 0..59
  int msec;    // 0..999
  int wday;    // 0 = Sunday .. 6 = Saturday
  int yday;    // 0..365
};

class Clock {
 public:
  virtual ~Clock() = default;
  // Seconds since 1970 UTC.
  virtual std::time_t epoch() = 0;
  virtual LocalTime local() = 0;
  virtual void sleep_ms(std::uint32_t ms) = 0;
  // Sleeps until something may have changed (platform/news.h) or ms pass; 0 is
  // the step of a loop that sleeps elsewhere, and returns at once. A clock that
  // does not wait for real moves on by one millisecond, the step every wait loop
  // took before, so loops under test keep their counts of steps.
  virtual void wait_news(std::uint32_t ms) {
    (void)ms;
    sleep_ms(1);
  }
  // Milliseconds on a clock that never jumps (for rates and durations).
  virtual std::int64_t monotonic_ms() = 0;
};

// The clock every part of the system reads. With the environment variable
// QZ_FAST_CLOCK set (not "0"), sleeps move the clock on instead of waiting, so
// tests of whole programs pass notices of seconds at once.
Clock& clock();

// Installs a replacement clock; nullptr brings the system clock back.
void set_clock(Clock* c);

// A clock that stands still until it is told to move. Sleeping moves it, so a
// loop that waits on a deadline with 1 ms sleeps runs through it at once.
// Its local time is its epoch read as UTC (no zone arithmetic in tests).
class FakeClock : public Clock {
 public:
  explicit FakeClock(std::int64_t epoch_ms = 0) : ms_(epoch_ms) {}
  std::time_t epoch() override { return static_cast<std::time_t>(ms_ / 1000); }
  LocalTime local() override;
  void sleep_ms(std::uint32_t ms) override { ms_ += ms; }
  std::int64_t monotonic_ms() override { return ms_; }

  void set_ms(std::int64_t epoch_ms) { ms_ = epoch_ms; }
  // Sets the local time of a day in 2026 (month 1..12).
  void set_local(int year, int month, int day, int hour, int minute, int second, int msec = 0);
  void advance_ms(std::int64_t ms) { ms_ += ms; }
  std::int64_t now_ms() const { return ms_; }

 private:
  std::int64_t ms_;
};

// Installs a clock for the life of the object (tests).
class ScopedClock {
 public:
  explicit ScopedClock(Clock& c) { set_clock(&c); }
  ~ScopedClock() { set_clock(nullptr); }
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;
};

// Applies the TZ variable to the time conversions (after a change of TZ).
void apply_time_zone();

// The zone's standard offset from TZ in seconds west of UTC, daylight saving not counted
// (the C library's own figure). Read from the system once, and again after
// apply_time_zone() or when TZ changed.
long seconds_west();

}  // namespace plat
