// The password scramble under which SETUP.QZ and PASSWORD.QZ keep passwords.
// Shared by the mailer, the setup program and the tools.
#pragma once

// Transforms a NUL-terminated text in place, byte by byte. The transform is its
// own inverse and never turns a byte other than NUL into NUL, so a scrambled
// text keeps its length and its field. Returns the text; a null text unchanged.
char* scramble_string(char* text);
