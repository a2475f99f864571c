// The console of the programs before (and after) their full screen exists.
// Console text leaves the full screen first, so that it stays readable.
#pragma once

namespace plat {

void console_write(const char* text);
void console_clear();
// Column and row from 1, as the orderly exits place the cursor.
void console_goto(int column, int row);
// Writes straight to the terminal, bypassing buffered standard output.
void console_write_direct(const char* text);
// Writes with the system call alone, no buffers and no locks: safe where a
// fault or a signal interrupted the program anywhere. The full screen must have
// been left before (screen_suspend).
void console_write_raw(const char* text);
// SIGPIPE would end the program when a reader of a pipe goes away mid-write.
void ignore_sigpipe();

}  // namespace plat
