// The screen saver: after the configured idle time without activity the screen
// goes blank, in one mode with a small clock box moving about; activity brings
// the main screen back.
#pragma once
#include <ctime>

// Operator or call activity: the idle time starts anew and the screen comes back.
void saver_activity();
// No blanking until the next activity (a call is being answered); the screen
// comes back.
void saver_hold();
// The saver's work on every turn of the wait loop.
void saver_step();
// The second (since 1970) from which the saver's step has work again: the screen
// blanks or the clock box moves; 0 when it has none to come.
std::time_t saver_due();
// Removes the saver's windows and draws the main screen anew.
void saver_restore();
