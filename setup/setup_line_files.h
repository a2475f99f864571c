// The files of one line that the setup program edits in memory: its event
// table, modem block and event commands.
#pragma once
#include <string>
#include <vector>

#include "layouts/line_files.h"
#include "platform/file_save.h"

// Writes the files of line save_line from memory, then reads those of
// load_line; -1 skips either step.
void switch_line_files(long save_line, long load_line);

// True when the event table, modem block or event commands in memory differ
// from what loading the line gives (the modem block of line 0 belongs to the
// record).
bool line_files_changed(long line);
// Writes those files of the line whose contents changed, as one change (see
// save_setup_files). False when one could not be written (shown in a box; the
// old files stay).
bool save_line_files(long line);
// Adds those files of the line whose contents changed to a save.
void add_changed_line_files(long line, std::vector<plat::FileToSave>& files);
// Saves SETUP.QZ and line files as one change: a kill at any moment leaves the
// old files or the new ones, never some of each. False when one could not be
// written, its name in failed; a line file's is shown in a box.
bool save_setup_files(const std::vector<plat::FileToSave>& files, std::string& failed);
// Finishes a save that a kill cut short after its files were whole, or removes
// what one cut short before left; also what saves of older versions left.
void settle_setup_files();
// Reads the line's event table, modem block and event commands into memory. A
// line without an event table of its own starts from the main line's.
void load_line_files(long line);
// Line 0 keeps its modem block in the record: copies the working block there.
void modem_block_into_record(long line);

// The event commands of the line's command file are held in memory and written
// with the event table (see add_changed_line_files), never on their own.
void load_event_commands(long line);
// Puts an event's command into its slot; false for a letter without one.
bool write_event_command(char letter, const char* command);
// The command of an event whose letter changes goes to its new slot; the old
// slot is emptied once the new one holds it.
void move_event_command(char from, char to);
// Empties the slot of a deleted event.
void clear_event_command(char letter);
// The command of an event's slot; "" when there is none. The next call
// overwrites the text.
const char* read_event_command(char letter);

// The name of a line file (events, modem block or commands) of the line, in
// the main path, with "$TASK$" replaced by that line's number.
std::string setup_line_file(LineFile kind, long line);
