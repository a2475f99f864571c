// The console of the programs before (and after) their full screen exists.
// Console text leaves the full screen first, so that it stays readable. Its
// bytes are of the code page the screen cells use (437); they go out in the
// character set of the locale (LC_ALL, LC_CTYPE, LANG), as the screen shows
// them, and a character the set lacks goes out as its nearest form or '?'.
#pragma once
#include <string>
#include <string_view>

namespace plat {

void console_write(const char* text);
// The same without flushing standard output, for a stream of progress lines.
void console_put(const char* text);
// The same on the standard error stream.
void console_write_error(const char* text);
// Both leave the user's terminal as it was: the full screen is drawn on a
// screen of its own, and console text goes on below what the shell showed, so
// that after the program the shell's prompt follows its last console line.
void console_clear();
void console_goto(int column, int row);
// Writes straight to the terminal, bypassing buffered standard output.
void console_write_direct(const char* text);
// Writes with the system call alone, no buffers and no locks: safe where a
// fault or a signal interrupted the program anywhere. The full screen must have
// been left before (screen_suspend).
void console_write_raw(const char* text);
// SIGPIPE would end the program when a reader of a pipe goes away mid-write.
void ignore_sigpipe();

// Code-page text in the locale's character set, or in the named one.
std::string console_text(std::string_view text);
std::string console_text(std::string_view text, const char* codeset);

}  // namespace plat
