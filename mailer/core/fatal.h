// Unrecoverable failures end the program here.
#pragma once

// Shows the text for 8 seconds, logs it with the code as its marker and ends the
// process with errorlevel code.
[[noreturn]] void fatal_error(const char* text, int code);

// Ends the process with errorlevel 1 after a 10-second notice (faults, breaks).
[[noreturn]] void fatal_stop(const char* text);
