#include "mailer/core/idle.h"

#include "platform/clock.h"

void (*chat_hook)() = nullptr;

namespace {

constexpr std::uint32_t kQuietWaitMs = 100;  // the longest sleep without news
constexpr std::uint32_t kFastWaitMs = 1;

int fast_turns = 0;

}  // namespace

FastTurn::FastTurn() { ++fast_turns; }
FastTurn::~FastTurn() { --fast_turns; }

void idle_hook() {
  if (chat_hook) chat_hook();
  // A fast turn looks again after its step whatever happens: while bytes flow,
  // waking for each of them would cost more than it gains.
  if (fast_turns > 0 || chat_hook) plat::clock().sleep_ms(kFastWaitMs);
  else plat::clock().wait_news(kQuietWaitMs);
}

void idle_yield() {
  if (chat_hook) chat_hook();
  plat::clock().wait_news(0);
}

void idle_turn_end() { idle_hook(); }
