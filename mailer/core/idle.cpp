#include "mailer/core/idle.h"

#include "platform/clock.h"

void (*chat_hook)() = nullptr;

namespace {

constexpr std::uint32_t kQuietWaitMs = 100;  // the longest sleep without news
constexpr std::uint32_t kFastWaitMs = 1;

int fast_turns = 0;

// The nearest deadline noted for the end of this turn; 0: none.
std::uint32_t due_ms = 0;

}  // namespace

FastTurn::FastTurn() { ++fast_turns; }
FastTurn::~FastTurn() { --fast_turns; }

void idle_hook() { idle_wait(kQuietWaitMs); }

void idle_wait(std::uint32_t ms) {
  if (chat_hook) chat_hook();
  // A fast turn waits for what posts no news. A transfer sleeps like any other
  // wait: the line reader gathers flowing bytes, so news comes at most every 10 ms,
  // and the keyboard of the chat is watched. A wait with a deadline sleeps up to it:
  // its loop ends only on bytes or at the deadline, so waking sooner finds nothing.
  if (fast_turns > 0) plat::clock().sleep_ms(kFastWaitMs);
  else plat::clock().wait_news(ms > 0 ? ms : 1);
}

void idle_yield() {
  if (chat_hook) chat_hook();
  plat::clock().wait_news(0);
}

void idle_due_in(std::uint32_t ms) {
  if (ms == 0) ms = 1;
  if (due_ms == 0 || ms < due_ms) due_ms = ms;
}

void idle_turn_end() {
  const std::uint32_t ms = due_ms;
  due_ms = 0;
  idle_wait(ms > 0 ? ms : kQuietWaitMs);
}
