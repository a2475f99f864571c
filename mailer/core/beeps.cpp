/*
 * Builds warning signals from two beep lengths, each followed by a silence so that repeated beeps
 * stay distinct, and plays tunes given as byte pairs.
 */
#include "mailer/core/beeps.h"

#include "support/timers.h"

namespace {
constexpr unsigned kBeepHz = 900;
constexpr unsigned kShortMs = 50;
constexpr unsigned kLongMs = 150;
constexpr unsigned kGapMs = 50;       // silence after each beep
constexpr unsigned kSosPauseMs = 150;
}  // namespace

void beep_short() {
  qz_sound(kBeepHz, kShortMs);
  qz_delay(kGapMs);
}

void beep_long() {
  qz_sound(kBeepHz, kLongMs);
  qz_delay(kGapMs);
}

void beep_three_short() {
  for (int i = 0; i < 3; ++i) beep_short();
}

void beep_three_long() {
  for (int i = 0; i < 3; ++i) beep_long();
}

void beep_sos() {
  for (int i = 0; i < 2; ++i) {
    beep_three_short();
    beep_three_long();
    beep_three_short();
    qz_delay(kSosPauseMs);
  }
}

void play_tune(const unsigned char* notes) {
  if (!notes) return;
  // A zero in either byte ends the tune. The pair 44, 200 sounds 440 Hz for 200 ms.
  for (const unsigned char* p = notes; p[0] && p[1]; p += 2) {
    qz_sound(p[0] * 10u);
    qz_delay(p[1]);
    qz_nosound();
  }
}
