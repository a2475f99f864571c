/*
 * Pushed keys and keys read from the screen share one first-in, first-out queue; the screen is
 * asked only once it is empty.
 */
#include "platform/keyboard.h"

#include <deque>

#include "platform/keymap.h"
#include "platform/screen.h"

namespace plat {
namespace {

std::deque<std::uint16_t> waiting;

bool fill(bool block) {
  std::uint16_t k = 0;
  if (!screen().read_key(k, block)) return false;
  waiting.push_back(k);
  return true;
}

}  // namespace

// May move one key from the screen into the queue, where the next key_read finds it.
bool key_waiting() { return !waiting.empty() || fill(false); }

std::uint16_t key_read() {
  if (waiting.empty() && !fill(true)) return kKeyEscape;
  std::uint16_t k = waiting.front();
  waiting.pop_front();
  return k;
}

void key_push(std::uint16_t key) { waiting.push_back(key); }

// fill queues each key it takes, so the loop clears again after every one.
void key_flush() {
  waiting.clear();
  // Without a screen no keys were read, and none need be.
  if (!screen_open()) return;
  while (fill(false)) waiting.clear();
}

}  // namespace plat
