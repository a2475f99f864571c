// The minute of the day and today's day bit, as the schedulers read them.
#pragma once

// hour x 60 + minute, local time, 0..1439.
extern int minute_of_day;
// Monday 0x01, Tuesday 0x02 ... Sunday 0x40.
extern int day_bit;

void update_clock();
