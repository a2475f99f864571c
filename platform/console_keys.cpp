/*
 * Reads single keys from standard input and folds a terminal escape sequence into one code. The
 * waiting test and the read share one byte of look-ahead and an end-of-input flag, so a byte
 * fetched by the test is handed out by the next read.
 */
#include "platform/console_keys.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

namespace plat {
namespace {

termios saved_mode;
bool mode_changed = false;
bool input_ended = false;
int pending = -1;  // a byte looked at by console_key_waiting()

void restore_mode() {
  // The destructor, the exit hook and the signal handler all come here; the flag lets only a
  // changed mode be put back.
  if (!mode_changed) return;
  tcsetattr(STDIN_FILENO, TCSANOW, &saved_mode);
  mode_changed = false;
}

void restore_and_reraise(int sig) {
  restore_mode();
  // With the default action back in place, the raised signal ends the process with that signal's
  // own status.
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

bool byte_ready(int timeout_ms) {
  pollfd p{STDIN_FILENO, POLLIN, 0};
  return ::poll(&p, 1, timeout_ms) > 0;
}

int read_byte() {
  if (pending >= 0) {
    int b = pending;
    pending = -1;
    return b;
  }
  if (input_ended) return -1;
  unsigned char c;
  ssize_t n = ::read(STDIN_FILENO, &c, 1);
  if (n != 1) {
    input_ended = true;
    return -1;
  }
  return c;
}

}  // namespace

ConsoleKeyMode::ConsoleKeyMode() {
  if (mode_changed || !isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved_mode) != 0) return;
  termios raw = saved_mode;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) return;
  mode_changed = true;
  static bool hooked = false;
  if (!hooked) {
    hooked = true;
    std::atexit(restore_mode);
    std::signal(SIGINT, restore_and_reraise);
    std::signal(SIGTERM, restore_and_reraise);
    std::signal(SIGHUP, restore_and_reraise);
  }
}

ConsoleKeyMode::~ConsoleKeyMode() { restore_mode(); }

bool console_key_waiting() {
  if (pending >= 0) return true;
  if (input_ended || !byte_ready(0)) return false;
  // poll() also reports the end of input as ready; only the read tells it from a key.
  pending = read_byte();
  return pending >= 0;
}

int console_read_key() {
  int c = read_byte();
  if (c != 27) return c;
  // Escape followed at once by more bytes is a key's escape sequence (arrows,
  // function keys); alone it is the Escape key. 30 ms: sequences arrive together.
  if (!byte_ready(30)) return 27;
  int b = read_byte();
  if (b != '[' && b != 'O') {
    // This byte belongs to the next key: Escape and a quick 'x' give 27 now and 'x' on the next
    // call.
    pending = b;
    return 27;
  }
  int last = b;
  while (byte_ready(30)) {
    last = read_byte();
    if (last < 0 || (last >= 0x40 && last <= 0x7e)) break;
  }
  // The sequence's last byte becomes the high byte: Escape, '[', 'A' gives 0x4100.
  return (last & 0xff) << 8;
}

}  // namespace plat
