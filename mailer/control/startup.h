// Start-up and the orderly exits of the mailer.
#pragma once
#include <cstddef>

// The whole program; never returns.
[[noreturn]] int qz_main(int argc, char** argv);

// What the command line asks for before start-up goes on. "--help" and
// "--version" print what "?" and "Version" print but end with 0, as Linux
// programs do; the batch files' 21 stays with the old spellings.
enum class OptionAction { run, help, version, terminal, long_help, long_version };
// Reads the options in order into the option flags; stops at "?", "Version",
// "Term", "--help" or "--version".
OptionAction read_options(int argc, char** argv);

void init_system();
void check_directory(const char* path);
int print_banner();
// Replaces the first "$TASK$" by the line number (above 0), or removes it.
void expand_task_macro(char* path);
// The same within a field of size bytes: a result that would not fit is cut.
void expand_task_macro(char* path, std::size_t size);

[[noreturn]] void quit(int errorlevel);
// Ends the program only for errorlevels of 32 and more; returns otherwise.
void exit_errorlevel(int errorlevel);
void free_globals();
// Exit codes are 8 bits here: larger errorlevels are clamped to 255 (and logged),
// since 256 would reach the batch file as 0, success.
int clamp_errorlevel(int errorlevel);
