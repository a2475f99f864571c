// The keyboard: key codes as the windows read them (see keymap.h). Tests, and
// runs without a terminal, push keys in.
#pragma once
#include <cstdint>

namespace plat {

// True when a key is waiting (pushed, or typed on the terminal).
bool key_waiting();

// The next key; waits for one. Without a keyboard and with nothing pushed the
// wait cannot end, and the read yields Escape (27), as a time-out does.
std::uint16_t key_read();

// Appends a key to the keys waiting to be read.
void key_push(std::uint16_t key);

// Drops every waiting key.
void key_flush();

}  // namespace plat
