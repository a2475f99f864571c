// The call scheduler: one step of the main cycle's wait loop that, once the call
// delay has passed, picks the next task, checks that it may be called and hands
// it to the session driver, then books the call. The delay wanders at random
// around the event's, so that lines calling the same systems fall out of step.
#pragma once
#include <ctime>

// Seconds since 1970 of the last attempt; 0 before the first.
extern std::time_t last_call_time;

// 4 when a call was completed, plus the received-files flags of that call
// (FILEINFO_*); 0 when none was.
int call_step();
void set_last_call_time(std::time_t time);
// Seeds the draws of the wandering delay from the start time and the line number
// (-1 without one): lines started together must not wander in step.
void seed_call_delays(std::time_t start, int line);

// The next call delay from the current one and the event's: draw(n) gives a
// number from 0 to n - 1, drawn only when the rule needs it.
int move_call_delay(int delay, int event_delay, int (*draw)(int n));

// 0 when the phone text is null or unpublished ("-UNP" in any case within its
// first 33 characters), 1 otherwise.
int phone_is_listed(const char* phone);
// Nodelist texts write blanks as '_': the text with blanks again, in place.
char* underscores_to_blanks(char* text);
