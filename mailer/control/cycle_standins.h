// STAND-INS for the routines that the main cycle and the information panel call
// and that other work owns: the nodelist look-up's phone tables, the call
// scheduler, the flag-file check, the waiting-screen keyboard, the sounds and the
// screen saver, and the modem hot key.
// Each does the least its callers need; when the real one lands, its callers
// switch to it and the stand-in goes.
#pragma once
#include <ctime>

namespace standin {

// Nodelist look-up: drops its phone tables and closes its list files before
// another program gets the screen; there are none yet.
void free_phone_tables();

// Call scheduler: its time stamp and delay bookkeeping without calling anyone.
// Seconds since 1970 of the last step that passed its delay; 0 before the first.
extern std::time_t last_call_time;
void set_last_call_time(std::time_t time);
// Stamps the time when the event allows calls and the delay has passed, then
// finds no task to call; 0.
int call_step();
void signal_rescan_lines();

// Flag files: only the configuration's change watch; 1 after a re-read.
int check_flag_files();

// Keyboard: Alt-A (manual answer) and Alt-X (leave with 0); other keys are read
// and dropped.
void idle_keyboard();

// Sounds and screen saver: silent, never blanks.
void sound_minute();
void sound_mail();
void saver_activity();
void saver_hold();
void saver_step();

// The modem-init hot key's action: logs and initialises the modem again.
void reinit_modem();

}  // namespace standin
