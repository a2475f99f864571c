// The alarm that follows an index file error.
#include "nodecomp/compiler.h"
#include "support/timers.h"

namespace nc {
namespace {

constexpr unsigned kBeepHz = 1000;
constexpr unsigned kBeepMs = 10;
constexpr unsigned kAfterBeepMs = 160;

void beep() {
  qz_sound(kBeepHz, kBeepMs);
  qz_delay(kAfterBeepMs);
}

}  // namespace

void alarm_tune() {
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 4; ++i) beep();
    for (int i = 0; i < 2; ++i) {
      qz_delay(80);  // ms
      beep();
    }
    qz_delay(130);  // ms
    for (int i = 0; i < 4; ++i) beep();
    qz_delay(310);  // ms
  }
}

}  // namespace nc
