// The frame of the setup program: start, login, loading and saving SETUP.QZ,
// leaving, the command shell and the helpers on paths that the screens share.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Exit codes of the setup program.
enum SetupExit {
  SETUP_EXIT_OK = 0,              // save and exit: saved, not saved or nothing changed
  SETUP_EXIT_START = 1,           // language file, screen, or Esc at "not found"
  SETUP_EXIT_SYNTAX = 2,          // a first argument other than /m and /d
  SETUP_EXIT_CHECKSUM = 4,        // checksum refused with 'n'
  SETUP_EXIT_CREATE = 5,          // SETUP.QZ cannot be created
  SETUP_EXIT_EDITOR_MEMORY = 6,   // an editor could not load its file
  SETUP_EXIT_SAVE_FAILED = 7,     // the operator saved, and a file could not be written
  SETUP_EXIT_NO_RIGHT = 19,       // the user may not use the setup program
  SETUP_EXIT_PASSWORD = 30,       // wrong password at login
  SETUP_EXIT_LOGIN_ESC = 31,      // Esc in the list of users
};

// The program: never returns.
[[noreturn]] void setup_main(int argc, char** argv);

// Reads SETUP.QZ from config_path into the record (checking its checksum), or
// creates a new one in memory when it is missing. Ends the program when the
// operator refuses.
void load_configuration();
// When SETUP.QZ is missing: asks, tests that it can be made, fills the defaults.
void create_default_config();
// Scrambles or unscrambles (the same thing) the user and keyboard-lock passwords.
void toggle_password_scramble();
// The rights word of the user who logged in; 0xFFFF when there is no login.
std::uint16_t setup_login();
// Saves what changed and ends the program; returns only on Esc at its question.
void save_and_exit();
// Puts the screen back and ends the process.
[[noreturn]] void setup_quit(int code);

// Runs the command processor full screen and waits for it.
void setup_shell(const char* command);
void alarm_beeps();

// 1 when a file can be made in the directory of the field (after "$TASK$");
// otherwise offers to create it and gives 0. May rewrite the field: trailing
// separator, a relative path taken from base (the main path). A relative path
// with no absolute base is refused with a message, and the field is left as typed.
int check_path_field(char* field, std::size_t size, const char* base = nullptr);
// Replaces the first "$TASK$" in the text (size bytes) by the line number, or
// removes it on the line without a number.
void expand_task_macro(char* path, std::size_t size);
template <std::size_t N>
void expand_task_macro(char (&path)[N]) {
  expand_task_macro(path, N);
}

// The system's text for the last failure on a name (errno), as the error boxes
// show it.
std::string system_error_text(const char* path);

// The separator a path is written with: '/' when it uses only that one, else '\'.
char path_separator(const char* text);
