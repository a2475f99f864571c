// The ANSI sequences that bulletin-board systems send, carried out on the
// console text layer (term_console.h).
#pragma once
#include <cstddef>

// A whole sequence, ESC first and its final letter last (at most 255 bytes).
// 1 when it was taken; 0 when the caller is to show it as received.
int ansi_interpret(const char* sequence, std::size_t length);

// Back to the state of a fresh start: no bold, the saved cursor at the top left.
void ansi_reset();
