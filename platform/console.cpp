#include "platform/console.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace plat {

void console_write(const char* text) {
  std::fputs(text, stdout);
  std::fflush(stdout);
}

void console_clear() {
  if (isatty(STDOUT_FILENO)) console_write("\x1b[2J\x1b[H");
}

void console_goto(int column, int row) {
  if (!isatty(STDOUT_FILENO)) return;
  char buf[32];
  std::snprintf(buf, sizeof buf, "\x1b[%d;%dH", row, column);
  console_write(buf);
}

void console_write_direct(const char* text) {
  std::fflush(stdout);
  ssize_t r = ::write(STDOUT_FILENO, text, std::strlen(text));
  (void)r;
}

void ignore_sigpipe() { std::signal(SIGPIPE, SIG_IGN); }

}  // namespace plat
