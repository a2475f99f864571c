// Unrecoverable failures end the program here.
#pragma once

// Shows and logs the text and ends the process with errorlevel code.
[[noreturn]] void fatal_error(const char* text, int code);
