// Boxes and small routines shared by the setup screens.
#pragma once
#include <string>

#include "layouts/event_record.h"

class ventana;

// The text and "Press any key to continue"; waits for a key.
void notice_box(const char* text);
// The same with "Press any key to exit to OS/2"; the caller then ends the program.
void exit_notice_box(const char* text);
// Shown until the seconds have passed or a key is pressed; typed keys are dropped.
void timed_notice_box(const char* text, int seconds);
// The text; returns the key read.
int question_box(const char* text);
// The information box of the Exit pull-down.
void information_box();

// The line under the banner: the line number and the configuration path as it
// is spelled.
void show_status_line(ventana* window, char* path);

// Creates every directory of the path in turn; a failure on the last is shown.
int make_directory_chain(const char* path);

// The characters from..to, as a mask for the field editors.
std::string char_range(int from, int to);

// The letter of the first unused event record, or 0 when all 26 are used.
char first_free_event();
// A new event: every day, the whole day, calls every 20 seconds, chat and
// sounds on, humans and requests welcome; the letter is left to the caller.
void init_new_event(_EventRecord& event);
// Refuses a change of event A.
void cannot_modify_box();
// 0 for ROUTE.QZ, 1 for the current line's own route file.
int choose_route_file();
