// The files of one line that the setup program edits in memory: its event
// table and modem block, and the event commands written one by one.
#pragma once
#include <string>

#include "layouts/line_files.h"

// Writes the files of line save_line from memory, then reads those of
// load_line; -1 skips either step.
void switch_line_files(long save_line, long load_line);

// True when the event table or modem block in memory differs from what loading
// the line gives (the modem block of line 0 belongs to the record).
bool line_files_changed(long line);
// Writes those files of the line whose contents changed, each beside the old one
// and renamed over it. False when one could not be written (shown in a box; the
// old file stays).
bool save_line_files(long line);
// Reads the line's event table and modem block into memory. A line without an
// event table of its own starts from the main line's.
void load_line_files(long line);
// Line 0 keeps its modem block in the record: copies the working block there.
void modem_block_into_record(long line);

// Writes an event's command into its slot of the current line's command file;
// false when it could not be written.
bool write_event_command(char letter, const char* command);
// The command of an event whose letter changes goes to its new slot; the old
// slot is emptied once the new one holds it.
void move_event_command(char from, char to);
// Empties the slot of a deleted event (a file without the command is left alone).
void clear_event_command(char letter);
// The command of an event's slot; "" when there is none. The next call
// overwrites the text.
const char* read_event_command(char letter);

// The name of a line file (events, modem block or commands) of the line, in
// the main path, with "$TASK$" replaced by that line's number.
std::string setup_line_file(LineFile kind, long line);
