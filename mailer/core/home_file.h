// Files of the configuration directory ($QZ, else the current one).
#pragma once
#include <ctime>

// Modification time of the file (seconds since 1970); 0 when it has no status.
std::time_t home_file_time(const char* name);
