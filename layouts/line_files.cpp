/*
 * Builds the names of the per-line and shared control files from the main path, and the name of
 * the save journal.
 */
#include "layouts/line_files.h"

#include <cstdio>

std::string line_file_name(LineFile kind, const char* main_path, int line) {
  const char* numbered = nullptr;
  const char* shared = nullptr;
  switch (kind) {
    case LineFile::modem_block: numbered = "%sQZMCFG%02.2d.QZ"; break;
    case LineFile::events: numbered = "%sEVENTS%02.2d.QZ"; shared = "%sEVENTS.QZ"; break;
    case LineFile::commands: numbered = "%sCMDEVT%02.2d.QZ"; shared = "%sCMDEVT.QZ"; break;
    case LineFile::passwords: shared = "%sPASSWORD.QZ"; break;
  }
  // Passwords have no numbered pattern, so a line such as 3 is turned into 0 here; otherwise
  // snprintf would get a null format.
  if (kind == LineFile::passwords) line = 0;
  char buf[256];
  if (line > 0)
    std::snprintf(buf, sizeof buf, numbered, main_path, line);
  else if (shared)
    std::snprintf(buf, sizeof buf, shared, main_path);
  else
    return std::string();
  return buf;
}

std::string setup_save_journal(const std::string& setup_path) { return setup_path + ".qz-journal"; }
