// The keyboard of the waiting screen: hot keys that start the operator's
// actions, function-key programs, the keyboard lock, and the Esc test of the
// handshakes.
#pragma once
#include <cstdint>

// Handles the keys waiting in the keyboard buffer.
void idle_keyboard();

// 1 when the key is a function key whose slot has a program (run, then the panel
// refreshed), 0 otherwise.
int fkey_macro(std::uint16_t key);

// Runs one function-key program: its pieces separated by ';' in order, a piece
// "?n" ending the mailer with errorlevel n. Returns 0.
int run_user_key(const char* program, const char* title, int run_flags);

// 1 when a key is waiting and it is Esc, else 0; a waiting key is consumed.
int esc_pressed();
// The same for the answering modem, which the operator stops with Enter as well.
int enter_or_esc_pressed();
