// Keys read from the console of a plain console program (no window library): a
// test for a waiting key and a read that gives the system's key codes.
#pragma once

namespace plat {

// Puts the terminal into key-at-a-time mode without echo for the life of the
// object (nothing when standard input is not a terminal). The terminal is also
// restored when the program ends through exit() or a termination signal.
class ConsoleKeyMode {
 public:
  ConsoleKeyMode();
  ~ConsoleKeyMode();
  ConsoleKeyMode(const ConsoleKeyMode&) = delete;
  ConsoleKeyMode& operator=(const ConsoleKeyMode&) = delete;
};

// True when a key can be read at once. At the end of standard input never again.
bool console_key_waiting();

// The next key: an ordinary key is its character, an extended key (a terminal
// escape sequence) a code with the low byte 0, Escape alone 27; -1 at the end of
// input. Blocks until a key comes.
int console_read_key();

}  // namespace plat
