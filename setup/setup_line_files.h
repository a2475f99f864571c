// The files of one line that the setup program edits in memory: its event
// table and modem block, and the event commands written one by one.
#pragma once
#include <string>

#include "mailer/control/line_files.h"

// Writes the files of line save_line from memory, then reads those of
// load_line; -1 skips either step.
void switch_line_files(long save_line, long load_line);

// Writes an event's command into its slot of the current line's command file.
void write_event_command(char letter, const char* command);
// The command of an event's slot; "" when there is none. The next call
// overwrites the text.
const char* read_event_command(char letter);

// The name of a line file (events, modem block or commands) of the line, in
// the main path, with "$TASK$" replaced by that line's number.
std::string setup_line_file(LineFile kind, long line);
