// The one way to log: a line with a marker to the log file, the log window and
// the trace pipe.
#pragma once

void log_line(const char* text, char marker);
void log_close();
void open_log();
void pipe_open();
void pipe_send(const char* text);
void pipe_close();
