/*
 * Turns local time into two globals that stay unchanged until update_clock runs again.
 */
#include "mailer/control/day_clock.h"

#include "platform/clock.h"

int minute_of_day = 0;
int day_bit = 0;

void update_clock() {
  plat::LocalTime t = plat::clock().local();
  minute_of_day = t.hour * 60 + t.minute;
  int weekday = t.wday == 0 ? 7 : t.wday;  // Monday 1 .. Sunday 7
  // Wednesday is 3, so the shift by 2 gives 0x04.
  day_bit = 1 << (weekday - 1);
}
