// Deadlines on the tenth-second clock that restarts at midnight, sleeps and tones.
#pragma once
#include <cstdint>

// Tenths of a second since local midnight, 0..863999.
std::int32_t timer_now();
std::int32_t timer_set_tenths(std::int16_t tenths);
std::int32_t timer_set(std::int16_t seconds);
// 1 once the deadline has passed. A deadline more than 20 minutes ahead counts as
// passed: that is how a deadline set before midnight ends after it.
std::int16_t timer_expired(std::int32_t deadline);
// Milliseconds until timer_expired turns to 1 (0 once it has), so that a wait can
// sleep up to the deadline instead of looking again and again.
std::uint32_t timer_ms_left(std::int32_t deadline);

std::uint32_t qz_delay(std::uint32_t ms);
void qz_sound(unsigned frequency);
void qz_sound(unsigned frequency, unsigned duration_ms);
void qz_nosound();

// The window library's own copies.
std::int32_t win_timer_set(std::int32_t seconds);
std::int32_t win_timer_expired(std::int32_t deadline);
void win_yield();
void win_beep();
