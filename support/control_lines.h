// Lines and words of the nodelist control file QZNC.CTL, which the nodelist
// compiler and the mailer's phone look-up both read.
#pragma once
#include <cstddef>
#include <cstdio>

// Reads one line into buf, keeping at most size - 1 characters; the rest of a
// longer line is skipped. False at the end of the file: a last line without a
// line end is not taken.
bool ctl_read_line(std::FILE* f, char* buf, std::size_t size);

// The next word of *rest (words are separated by blanks and tabs), cut off in
// place; *rest moves past it. Null when no word is left.
char* ctl_next_word(char** rest);
