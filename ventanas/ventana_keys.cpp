// Key input with push-back and the class-wide time-out.
#include <algorithm>
#include <cstdint>

#include "platform/clock.h"
#include "platform/keyboard.h"
#include "support/timers.h"
#include "ventanas/ventana.h"

namespace {
constexpr std::uint16_t kEscape = 27;
}

std::uint16_t ventana::w_readkey(std::uint16_t key) {
  if (!ok_) return kEscape;
  if (key) {
    pushed_key_ = key;
    return key;
  }
  if (pushed_key_) {
    std::uint16_t k = pushed_key_;
    pushed_key_ = 0;
    return k;
  }
  if (timeout_ > 0) {
    std::int32_t deadline = win_timer_set(timeout_);
    bool expired = false;
    // Asleep until a key comes or the time is up, not looking every millisecond.
    while (!plat::key_waiting() && !(expired = win_timer_expired(deadline) != 0))
      plat::clock().wait_news(std::max<std::uint32_t>(timer_ms_left(deadline), 1));
    if (expired) return kEscape;
  }
  return plat::key_read();
}
