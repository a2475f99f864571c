#include "platform/console.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "platform/screen.h"

namespace plat {

void console_write(const char* text) {
  screen_suspend();
  std::fputs(text, stdout);
  std::fflush(stdout);
}

void console_clear() {
  screen_suspend();
  if (isatty(STDOUT_FILENO)) console_write("\x1b[2J\x1b[H");
}

void console_goto(int column, int row) {
  screen_suspend();
  if (!isatty(STDOUT_FILENO)) return;
  char buf[32];
  std::snprintf(buf, sizeof buf, "\x1b[%d;%dH", row, column);
  console_write(buf);
}

void console_write_direct(const char* text) {
  screen_suspend();
  std::fflush(stdout);
  ssize_t r = ::write(STDOUT_FILENO, text, std::strlen(text));
  (void)r;
}

void console_write_raw(const char* text) {
  size_t left = std::strlen(text);
  while (left > 0) {
    ssize_t n = ::write(STDOUT_FILENO, text, left);
    if (n <= 0) return;
    text += n;
    left -= static_cast<size_t>(n);
  }
}

void ignore_sigpipe() { std::signal(SIGPIPE, SIG_IGN); }

}  // namespace plat
