#include "support/timers.h"

#include <algorithm>
#include <cstdio>

#include "platform/clock.h"

namespace {

constexpr std::int32_t kMaxAhead = 12000;  // tenths: 20 minutes
constexpr std::int32_t kTicksPerDay = 864000;

std::int32_t expired(std::int32_t deadline) {
  std::int32_t now = timer_now();
  if (deadline - now > kMaxAhead) deadline = 0;
  return deadline < now ? 1 : 0;
}

}  // namespace

std::int32_t timer_now() {
  plat::LocalTime t = plat::clock().local();
  return t.hour * 36000 + t.minute * 600 + t.second * 10 + (t.msec / 10) / 10;
}

std::uint32_t timer_ms_left(std::int32_t deadline) {
  plat::LocalTime t = plat::clock().local();
  const std::int32_t ms = ((t.hour * 60 + t.minute) * 60 + t.second) * 1000 + t.msec;
  const std::int32_t now = ms / 100;
  if (deadline - now > kMaxAhead) deadline = 0;
  if (deadline < now) return 0;
  // It passes when the tick after the deadline begins; one set past midnight passes
  // at the first tick of the new day already.
  std::int32_t left = (deadline + 1) * 100 - ms;
  if (deadline >= kTicksPerDay) left = std::min(left, (kTicksPerDay + 1) * 100 - ms);
  return static_cast<std::uint32_t>(left);
}

std::int32_t timer_set_tenths(std::int16_t tenths) { return timer_now() + tenths; }

std::int32_t timer_set(std::int16_t seconds) {
  return timer_now() + static_cast<std::int32_t>(seconds) * 10;
}

std::int16_t timer_expired(std::int32_t deadline) {
  return static_cast<std::int16_t>(expired(deadline));
}

std::uint32_t qz_delay(std::uint32_t ms) {
  plat::clock().sleep_ms(ms);
  return 0;
}

// No tone generator here: a tone takes its time and is otherwise silent.
void qz_sound(unsigned /*frequency*/) { plat::clock().sleep_ms(10); }
void qz_sound(unsigned /*frequency*/, unsigned duration_ms) { plat::clock().sleep_ms(duration_ms); }
void qz_nosound() {}

std::int32_t win_timer_set(std::int32_t seconds) { return timer_now() + seconds * 10; }
std::int32_t win_timer_expired(std::int32_t deadline) { return expired(deadline); }
void win_yield() { plat::clock().sleep_ms(1); }
void win_beep() {
  std::fputc(7, stdout);
  std::fflush(stdout);
}
