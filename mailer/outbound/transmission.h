// The operator's file sends and file requests: a destination (an address, an
// alias, a sysop's name or a pick from the nodelist), its nodelist entry, up to
// three lines of names, an optional netmail note, and the work queued as a poll
// that the call scheduler places within seconds.
#pragma once

// The send dialog: files chosen with the picker, each optionally with a note.
void new_transmission();
// The request dialog: names with optional passwords, optionally with a note.
void request_files_screen();

// A box with the "not found" text for what was asked for; waits for a key.
void show_not_found(const char* text);
