// The one way to log: a line with a marker to the log file, the log window and
// the trace pipe.
#pragma once

// Texts longer than 128 characters are cut to 127; control characters in the
// text become blanks, so that a text from outside cannot start a line of its
// own or change a colour.
void log_line(const char* text, char marker);
void log_close();
// (Re)opens the log file and writes the header line of this run.
void open_log();

// The trace pipe "QZ094_2", served by a monitor program when one runs.
void pipe_open();
// True when a monitor takes texts now; without one, looked for once a second.
bool pipe_ready();
void pipe_send(const char* text);
void pipe_close();
