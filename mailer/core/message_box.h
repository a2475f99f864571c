// A box with a text that goes away by itself.
#pragma once

// Shows the whole text, in rows of at most 50 characters, until the seconds have passed or a
// key is pressed; the key is dropped.
void message_box_timed(const char* text, int seconds);
