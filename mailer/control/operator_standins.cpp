// STAND-INS: see operator_standins.h.
#include "mailer/control/operator_standins.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "mailer/control/config.h"
#include "platform/paths.h"
#include "support/lang.h"
#include "support/timers.h"
#include "ventanas/ventana.h"

namespace standin {

namespace {

constexpr int kNotAvailableS = 2;
constexpr std::size_t kNotAvailableLongest = 60;  // fits the screen

// Shown for a while without reading keys, so that keys typed ahead stay for
// the screens that follow.
void not_available(const std::string& what) {
  called.push_back(what);
  std::string text = "Not available yet: " + what;
  if (text.size() > kNotAvailableLongest) text.resize(kNotAvailableLongest);
  int width = static_cast<int>(text.size()) + 6;
  ventana box(width, 3, nullptr, nullptr, colour_table[CLR_MESSAGE_BOX], 1);
  box.w_putsxy(3, 1, text.c_str());
  box.w_showw((ventana::w_getmaxcol() - width) / 2, 10);
  qz_delay(kNotAvailableS * 1000);
}

}  // namespace

std::vector<std::string> called;

void run_program(const char* command, int, int, int) {
  not_available(std::string("run_program ") + command);
}

int terminal_mode(int mode) {
  not_available("terminal_mode " + std::to_string(mode));
  return 0;
}

int ask_string(const char* prompt, char* buffer, int length, const char* title) {
  called.push_back(std::string("ask_string ") + title);
  int plen = static_cast<int>(std::strlen(prompt));
  ventana box(plen + length + 5, 7, title, nullptr, colour_table[CLR_DIALOG], 1);
  box.w_putsxy(2, 3, prompt);
  box.w_showw(40 - (plen + length + 5) / 2, 10);
  buffer[0] = 0;
  return box.edits(plen + 3, 3, length, buffer, 0) != nullptr;
}

void job_editor() { not_available("job_editor"); }
void request_files_screen() { not_available("request_files_screen"); }
void new_transmission() { not_available("new_transmission"); }

int browse_by_address(const char* text) {
  not_available(std::string("browse_by_address ") + text);
  return -1;
}

int search_by_sysop(char* name) {
  not_available(std::string("search_by_sysop ") + name);
  return 0;
}

void show_not_found(const char* text) {
  called.push_back(std::string("show_not_found ") + text);
  char message[160];
  std::snprintf(message, sizeof message, GetResource("REQDIRNOTFOUND"), text);
  int width = static_cast<int>(std::strlen(message)) + 10;
  ventana box(width, 5, nullptr, nullptr, colour_table[CLR_MESSAGE_BOX], 1);
  box.w_gotoxy(0, 1);
  box.w_putsc(message);
  box.w_gotoxy(0, 3);
  box.w_putsc(GetResource("PRESSKEYCONT"));
  box.w_showw((ventana::w_getmaxcol() - width) / 2, 9);
  box.w_readkey(0);
}

void free_phone_tables() {}

KeyFile::KeyFile(const char* path) { file_ = plat::fopen_ci(path, "r"); }

KeyFile::~KeyFile() {
  if (file_) std::fclose(file_);
}

const char* KeyFile::Find(const char* key) {
  if (!file_ || !key) return nullptr;
  std::rewind(file_);
  char line[256];
  while (std::fgets(line, sizeof line, file_)) {
    if (char* comment = std::strchr(line, ';')) *comment = 0;
    char word[256], value[256] = "";
    if (std::sscanf(line, "%255s %255s", word, value) < 1) continue;
    if (strcasecmp(word, key) != 0) continue;
    std::snprintf(value_, sizeof value_, "%s", value);
    return value_;
  }
  return nullptr;
}

}  // namespace standin
