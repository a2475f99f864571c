// STAND-INS for the routines that the main cycle and the information panel call
// and that other work owns: the event scheduler, the daily statistics, the
// netmail scan, the call scheduler, the waiting-screen
// keyboard, the modem hot key and answering.
// Each does the least its callers need; when the real one lands, its callers
// switch to it and the stand-in goes.
#pragma once
#include <ctime>

namespace standin {

// Event scheduler: event A, the base event, covers the whole day.
// Makes event A cover every day and takes its call delay.
void begin_event();
// 0: the event never changes.
int choose_event();
// The current event's index: 0.
int current_event();
// The next event to start today: -1, none.
int next_event(int* start_minute);

// Daily statistics: the counters stay as they are.
void load_daily_stats();

// Netmail scan: makes no task; 0.
int netmail_scan();

// Call scheduler: its time stamp and delay bookkeeping without calling anyone.
// Seconds since 1970 of the last step that passed its delay; 0 before the first.
extern std::time_t last_call_time;
void set_last_call_time(std::time_t time);
// Stamps the time when the event allows calls and the delay has passed, then
// finds no task to call; 0.
int call_step();

// Keyboard: Alt-A (manual answer) and Alt-X (leave with 0); other keys are read
// and dropped.
void idle_keyboard();

// The modem-init hot key's action: logs and initialises the modem again.
void reinit_modem();

// Answering: sends the answer strings; the answer itself only hangs up and
// gives 2 (the call did not become a session).
void send_answer();
int answer_call(int unused = 0);

}  // namespace standin
