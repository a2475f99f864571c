// The operator's file sends and file requests: a destination (an address, an
// alias, a sysop's name or a pick from the nodelist), its nodelist entry, up to
// three lines of names, an optional netmail note, and the work queued as a poll
// that the call scheduler places within seconds.
#pragma once
#include <cstddef>

// The send dialog: files chosen with the picker, each optionally with a note.
void new_transmission();
// The request dialog: names with optional passwords, optionally with a note.
void request_files_screen();

// A box with the "not found" text for what was asked for; waits for a key.
void show_not_found(const char* text);
// The same box telling that the text is no address.
void show_bad_address(const char* text);

// The system the operator means by what was typed where one is asked for: a pick
// from the nodelist (an empty text or one with '?'), an alias, an address or a
// sysop's name. True with its canonical address in address (kAddrTextSize
// bytes); false when the operator left, nothing was found or the text is no
// address, each shown in a box. The text (size bytes) becomes the alias's value
// or the picked address.
bool resolve_typed_address(char* text, std::size_t size, char* address);
