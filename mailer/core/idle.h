// One idle step of every waiting loop of the mailer.
#pragma once
#include <cstdint>
#include <ctime>

// Installed during transfers (the keyboard and chat poll); null otherwise.
extern void (*chat_hook)();

// Calls the chat hook when one is installed, then sleeps until bytes come from
// the line, a key is typed, or a tenth of a second passes. While a fast turn is
// held (below) it sleeps 1 ms.
void idle_hook();
// The same step in a wait with a deadline ms away: it sleeps until bytes come, a key
// is typed, or the deadline.
void idle_wait(std::uint32_t ms);
// The main cycle's step: the chat hook only. The cycle sleeps once a turn, in
// idle_keyboard (idle_turn_end), not at each of its steps.
void idle_yield();
// Says that something the loop watches falls due in ms: the next end of a turn
// sleeps no longer. Notes taken since the last end of a turn add up to the nearest.
void idle_due_in(std::uint32_t ms);
// The end of a turn of the main cycle: sleeps until bytes come, a key is typed or
// the nearest deadline noted since the last end of a turn; without a note, as
// idle_hook.
void idle_turn_end();

// Carrier posts no news. A modem raises it after it has said something (its rings,
// its connect text): for a while after that a waiting loop looks at it every second,
// otherwise every few seconds.
constexpr std::time_t kCarrierWatchS = 10;
constexpr std::time_t kCarrierQuietLookS = 10;

// Held by a loop that waits for something that posts no news (a file of another
// program, the end of a modem's reply): its steps keep the 1 ms turn.
class FastTurn {
 public:
  FastTurn();
  ~FastTurn();
  FastTurn(const FastTurn&) = delete;
  FastTurn& operator=(const FastTurn&) = delete;
};
