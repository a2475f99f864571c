// STAND-INS for the routines that the main cycle and the information panel call
// and that other work owns: the call scheduler.
// Each does the least its callers need; when the real one lands, its callers
// switch to it and the stand-in goes.
#pragma once
#include <ctime>

namespace standin {

// Call scheduler: its time stamp and delay bookkeeping without calling anyone.
// Seconds since 1970 of the last step that passed its delay; 0 before the first.
extern std::time_t last_call_time;
void set_last_call_time(std::time_t time);
// Stamps the time when the event allows calls and the delay has passed, then
// finds no task to call; 0.
int call_step();

}  // namespace standin
