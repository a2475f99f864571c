// Flag files in the shared flag directory: how other lines and outside programs
// steer this line (exit, rescan, refuse humans, sleep while they use the port),
// and how this line asks the others to rescan.
#pragma once

// The once-a-minute check: 1 when the main cycle must run its outer part again
// (configuration re-read, rescan asked for, a sleep has ended), 0 otherwise.
// Ends the program for the exit flags.
int check_flag_files();

// Releases the line until the flag file is gone.
void sleep_while_flag(const char* flag_path);

// Asks every other line named in TOTALTASK to rescan.
void signal_rescan_lines();
