/*
 * Completes a typed folder name and tests that it can be written to, offering to create it when it
 * cannot. The work runs on two texts: a copy with its macros expanded, which is tried on disk, and
 * the field itself, which gets its base and trailing separator but keeps its macros. A relative
 * name without a usable base is refused with a message before the field is touched.
 */
#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/paths.h"
#include "setup/colours.h"
#include "setup/setup_boxes.h"
#include "setup/setup_program.h"
#include "ventanas/ventana.h"

namespace {

constexpr std::size_t kMaxCheckedPath = 240;

bool is_separator(char c) { return c == '\\' || c == '/'; }

// A colon in second place marks a drive, so such a name is not relative; nor is an empty one.
bool is_relative(const std::string& s) {
  const bool has_drive = s.size() > 1 && s[1] == ':';
  return !has_drive && !s.empty() && !is_separator(s[0]);
}

// A trailing separator, and a relative path taken from base; the case and the
// separators stay as typed, since names here are the system's own. False for a
// relative path with no base to take it from.
bool normalise(char* text, std::size_t size, const char* base) {
  std::string s(text);
  if (is_relative(s)) {
    std::string from = base ? base : "";
    if (from.empty() || is_relative(from)) return false;
    if (!is_separator(from.back())) from += path_separator(from.c_str());
    s = from + s;
  }
  // With base /bbs, the name in has become /bbs/in by now and ends as /bbs/in/.
  if (s.empty() || !is_separator(s.back())) s += path_separator(s.c_str());
  std::snprintf(text, size, "%s", s.c_str());
  return true;
}

void tell_relative_refused() {
  ventana w(56, 5, nullptr, nullptr, setup_colours.question);
  w.w_gotoxy(0, 1);
  w.w_putsc("A relative path needs a main path that begins with /");
  w.w_gotoxy(0, 2);
  w.w_putsc("(the main path itself must begin with /)");
  hidec();
  w.w_showw(12, 10);
  w.w_readkey(0);
  w.w_hidew();
}

}  // namespace

// Returns 1 only when the test file could be created. Empty or overlong text, a refused name and a
// folder just created all give 0.
int check_path_field(char* field, std::size_t size, const char* base) {
  if (!field || !field[0] || std::strlen(field) > kMaxCheckedPath) return 0;
  char copy[kMaxCheckedPath + 16];
  std::snprintf(copy, sizeof copy, "%s", field);
  expand_task_macro(copy, sizeof copy);
  if (char* blank = std::strchr(copy, ' ')) *blank = '\0';
  char expanded_base[kMaxCheckedPath + 16] = "";
  if (base) {
    std::snprintf(expanded_base, sizeof expanded_base, "%s", base);
    expand_task_macro(expanded_base, sizeof expanded_base);
  }
  if (!normalise(copy, sizeof copy, base ? expanded_base : nullptr)) {
    tell_relative_refused();
    return 0;
  }
  normalise(field, size, base);

  // Creating a file shows both that the folder exists and that it takes writes.
  std::string probe = std::string(copy) + "setup.tm1";
  if (std::FILE* f = plat::fopen_ci(probe, "wb")) {
    std::fclose(f);
    plat::unlink_ci(probe);
    return 1;
  }

  ventana w(50, 6, nullptr, nullptr, setup_colours.question);
  char line[300];
  std::snprintf(line, sizeof line, "%s %s", "Not found", copy);
  w.w_gotoxy(0, 1);
  w.w_putsc(line);
  w.w_gotoxy(0, 4);
  w.w_putsc("Create?(y/n)");
  hidec();
  w.w_showw(15, 10);
  int key = 0;
  do {
    key = std::tolower(w.w_readkey(0) & 0xFF);
  } while (key != 'y' && key != 'n');
  w.w_hidew();
  if (key == 'y') make_directory_chain(copy);
  return 0;
}
