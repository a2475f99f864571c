#include "platform/clock.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/news.h"

namespace plat {
namespace {

LocalTime from_tm(const std::tm& t, int msec) {
  return LocalTime{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min,
                   t.tm_sec,         msec,          t.tm_wday, t.tm_yday};
}

// Raised when the zone is set again, so that no thread keeps an old reading.
std::atomic<unsigned> zone_generation{0};

// The local time of a moment in milliseconds since 1970. Timers read it many times
// a second; the conversion is done once a second per thread, the rest is kept.
LocalTime local_of(std::int64_t ms) {
  struct Kept {
    std::time_t secs = -1;
    unsigned generation = 0;
    std::tm t{};
  };
  thread_local Kept kept;
  const std::time_t secs = static_cast<std::time_t>(ms / 1000);
  const unsigned generation = zone_generation.load(std::memory_order_acquire);
  if (secs != kept.secs || generation != kept.generation) {
    localtime_r(&secs, &kept.t);
    kept.secs = secs;
    kept.generation = generation;
  }
  return from_tm(kept.t, static_cast<int>(ms % 1000));
}

std::int64_t wall_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

class SystemClock : public Clock {
 public:
  // The seconds from the same reading as the local time: time(2) reads a coarser
  // clock that turns its second a tick later, and a wait up to a second's start
  // would find the old second.
  std::time_t epoch() override { return static_cast<std::time_t>(wall_ms() / 1000); }
  LocalTime local() override { return local_of(wall_ms()); }
  void sleep_ms(std::uint32_t ms) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
  void wait_news(std::uint32_t ms) override {
    if (ms > 0) wait_for_news(ms);
  }
  std::int64_t monotonic_ms() override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
};

// The system clock whose sleeps only move it on: with QZ_FAST_CLOCK set, whole
// programs under test run their notices and time-outs without waiting.
class FastClock : public SystemClock {
 public:
  std::time_t epoch() override { return static_cast<std::time_t>((wall_ms() + offset_.load()) / 1000); }
  LocalTime local() override {
    return local_of(wall_ms() + offset_.load());
  }
  void sleep_ms(std::uint32_t ms) override { offset_ += ms; }
  void wait_news(std::uint32_t) override { sleep_ms(1); }
  std::int64_t monotonic_ms() override { return SystemClock::monotonic_ms() + offset_.load(); }

 private:
  std::atomic<std::int64_t> offset_{0};
};

SystemClock system_clock;
FastClock fast_clock;

Clock* default_clock() {
  const char* fast = std::getenv("QZ_FAST_CLOCK");
  if (fast && *fast && *fast != '0') return &fast_clock;
  return &system_clock;
}

std::atomic<Clock*> current{default_clock()};

}  // namespace

Clock& clock() { return *current.load(std::memory_order_acquire); }

void set_clock(Clock* c) { current.store(c ? c : default_clock(), std::memory_order_release); }

LocalTime FakeClock::local() {
  std::time_t secs = static_cast<std::time_t>(ms_ / 1000);
  std::tm t{};
  gmtime_r(&secs, &t);
  return from_tm(t, static_cast<int>(ms_ % 1000));
}

void FakeClock::set_local(int year, int month, int day, int hour, int minute, int second,
                          int msec) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  ms_ = static_cast<std::int64_t>(timegm(&t)) * 1000 + msec;
}

void apply_time_zone() {
  tzset();
  zone_generation.fetch_add(1, std::memory_order_acq_rel);
}

long seconds_west() {
  // tzset() looks at the zone file each time: the zone is read again only when
  // it was set anew or TZ says another.
  struct Read {
    unsigned generation = 0;
    bool done = false;
    bool had_tz = false;
    std::string tz;
    long west = 0;
  };
  thread_local Read read;
  const char* tz = std::getenv("TZ");
  const unsigned generation = zone_generation.load(std::memory_order_acquire);
  if (!read.done || generation != read.generation || (tz != nullptr) != read.had_tz ||
      (tz && read.tz != tz)) {
    tzset();
    read.done = true;
    read.generation = generation;
    read.had_tz = tz != nullptr;
    read.tz = tz ? tz : "";
    read.west = static_cast<long>(timezone);
  }
  return read.west;
}

}  // namespace plat
