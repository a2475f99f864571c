#include <cctype>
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

// A trailing separator, and a relative path taken from the root: there are no
// drives here, so the root stands where the current drive's root did.
void normalise(char* text, std::size_t size) {
  std::string s(text);
  char sep = path_separator(text);
  if (s.empty() || !is_separator(s.back())) s += sep;
  bool has_drive = s.size() > 1 && s[1] == ':';
  if (!has_drive && !is_separator(s[0])) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    s.insert(s.begin(), sep);
  }
  std::snprintf(text, size, "%s", s.c_str());
}

}  // namespace

int check_path_field(char* field, std::size_t size) {
  if (!field || !field[0] || std::strlen(field) > kMaxCheckedPath) return 0;
  char copy[kMaxCheckedPath + 16];
  std::snprintf(copy, sizeof copy, "%s", field);
  expand_task_macro(copy, sizeof copy);
  if (char* blank = std::strchr(copy, ' ')) *blank = '\0';
  normalise(field, size);
  normalise(copy, sizeof copy);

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
