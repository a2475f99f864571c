// STAND-INS for routines that the flag files, the waiting-screen keyboard, the
// operator menu and its actions call and that other work owns: the program
// runner, terminal mode and its input box, the job editor, the request and send dialogs with their not-found box
// and alias file, the nodelist browser and the sysop search, and the phone
// tables. Screens that are not built yet show a "not available" box. Each call
// is noted in `called`, so that tests see which routine an action reached. When
// the real one lands, its callers switch to it and the stand-in goes.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

namespace standin {

// The stand-ins called so far, each as its name and its main argument.
extern std::vector<std::string> called;

// Program runner: starts nothing.
void run_program(const char* command, int unused, int background, int run_flags);
// Terminal mode: not available; 0.
int terminal_mode(int mode);
// One-line input box with a prompt and a title: nonzero on Enter.
int ask_string(const char* prompt, char* buffer, int length, const char* title);
void job_editor();
void request_files_screen();
void new_transmission();
// Nodelist browser: not available; -1 as after Esc.
int browse_by_address(const char* text);
// Sysop search: not available; 0 as when nothing matches.
int search_by_sysop(char* name);
// The box that tells that a system or name was not found; waits for a key.
void show_not_found(const char* text);
// Nodelist look-up: drops its open files and tables (nothing is held here).
void free_phone_tables();

// The alias file: lines of a key and a value separated by blanks or tabs, ';'
// starting a comment; keys without regard to case, the first match counts.
class KeyFile {
 public:
  explicit KeyFile(const char* path);
  ~KeyFile();
  KeyFile(const KeyFile&) = delete;
  KeyFile& operator=(const KeyFile&) = delete;
  // The value of the key's line ("" when it has none); null when none matches.
  const char* Find(const char* key);

 private:
  std::FILE* file_ = nullptr;
  char value_[256] = {};
};

}  // namespace standin
