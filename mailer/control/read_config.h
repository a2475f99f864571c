// Reading the configuration of this line: SETUP.QZ, the line's modem block and
// event table, and the node passwords.
#pragma once
#include <string>

// 0 read; -1 SETUP.QZ cannot be opened; -2 it is not a configuration of this
// program, has another version or fails its checksum. The live configuration is
// replaced only by a read that succeeds; a failure is logged and leaves it as it
// was. The per-line files and PASSWORD.QZ never make it fail.
int read_config();

// The text for a SETUP.QZ that cannot be opened: its path, the system's reason and
// what to do.
std::string config_missing_text();

// Applies the password scramble to the ten user passwords of the configuration.
void scramble_user_passwords();

// Frees the node-password list and empties it.
void free_password_list();

// A file in the configuration directory: $QZ (the current directory when unset
// or empty) with a separator added when missing.
std::string config_file_path(const char* name);

// The change watch: when the modification time of SETUP.QZ or PASSWORD.QZ has
// changed since the last look, reads the configuration again, retrying every 15
// seconds for 300 seconds, and ends the program (33) when it stays unreadable.
// 1 after a re-read, 0 when nothing changed. The first call only takes the times.
int watch_config_files();
// Forgets the times taken, so that the next look is a first one again.
void reset_config_watch();
