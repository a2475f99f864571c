// The system at the other end of the current session: what its handshake said,
// how the session is protected, its counters; and the in-session marker files
// through which the other lines see whom this line is talking to.
#pragma once
#include <cstddef>

#include "mailer/core/remote_record.h"

void log_remote_identity();

// The remote gave the password we hold for the address, or we hold none.
bool password_proven(const char* address);
// The log line of an address refused for want of its password.
void log_unproven_address(const char* address);
// Drops from the remote's list every address whose password the remote did not
// give, whichever side called, with a log line that says why; the first address
// kept becomes the main one. The number of addresses kept.
int keep_entitled_addresses();
// Logged when that leaves none: the session goes no further.
inline constexpr const char* kNoAddressAccepted = "Session refused: no address of the remote accepted";
void create_insess_flag();
int delete_insess_flag();
int address_in_session(const char* address);
int insess_file_lists(const char* address, const char* file);
void create_address_markers();
void delete_address_markers();

// Tokenizer with its own position: a text starts a walk, null goes on. Skips
// leading delimiters and cuts the text at the next one.
char* blank_token(char* text, const char* delimiters);

// Copies the text with the destination's size as the bound; control characters
// are dropped, so nothing a remote sends can steer the log or the screen.
void copy_clean(char* dest, std::size_t size, const char* text);
// Drops control characters in place.
void strip_controls(char* text);
