#include "mailer/core/sounds.h"

#include "mailer/core/config.h"
#include "mailer/core/schedule.h"
#include "support/timers.h"

namespace {

struct Tone {
  unsigned hz;
  unsigned ms;
};

// Asked anew for every sound: the event may have changed since the last one.
bool sound_on() { return cfg.sounds != 0 && event_table[current_event()].sounds != 0; }

}  // namespace

void sound_minute() {
  if (!sound_on()) return;
  qz_sound(800, 5);
  qz_delay(250);  // ms
  qz_sound(600, 5);
}

void sound_ring() {
  if (!sound_on()) return;
  constexpr Tone kRing[] = {{1400, 100}, {800, 70}};
  for (int i = 0; i < 4; ++i)
    for (const Tone& t : kRing) qz_sound(t.hz, t.ms);
}

void sound_mail() {
  if (!sound_on()) return;
  constexpr Tone kMail[] = {{1000, 50}, {500, 50}};
  for (int i = 0; i < 2; ++i)
    for (const Tone& t : kMail) qz_sound(t.hz, t.ms);
}
