// Names of the control files in the main path: the per-line modem block, event
// table and event commands, and PASSWORD.QZ shared by all lines.
#pragma once
#include <string>

enum class LineFile { modem_block, events, commands, passwords };

// The file of a kind for a line, the main path in front. For line 0 or none
// (below 1) the shared name: EVENTS.QZ, CMDEVT.QZ, and "" for the modem block,
// which then lies inside SETUP.QZ. PASSWORD.QZ is the same for every line.
std::string line_file_name(LineFile kind, const char* main_path, int line);

// The journal of a save of SETUP.QZ with its line files (see plat::save_file_set),
// beside SETUP.QZ: the setup program writes it, and it and the mailer settle
// it before they read the files.
std::string setup_save_journal(const std::string& setup_path);
