// Language texts: screen and log texts are named by keys and looked up in a text
// file loaded once at start. A key missing from the file yields the key itself.
#pragma once

// A key the program uses as a printf format, and the kinds of the arguments its
// calls pass, one letter each: i int, l long, L long long, z size_t, j intmax_t,
// t ptrdiff_t, s text, p pointer, f double, D long double.
struct LangFormat {
  const char* key;
  const char* kinds;
};
// The tables of the mailer (TSRON.LNG) and of the setup program (LANGUAGE.LNG),
// ended by a null key; written at build time from the sources.
extern const LangFormat kMailerFormats[];
extern const LangFormat kSetupFormats[];

// 0 loaded; 1 no path, or the file cannot be opened; 2 out of memory; 3 a text of
// a key in formats asks for arguments its calls do not pass (the key is printed,
// nothing is loaded). A text may ask for fewer arguments than are passed.
int LoadResource(const char* path, const LangFormat* formats = nullptr);

// The argument kinds a printf format asks for, as in LangFormat; false for a
// conversion that no call of ours can feed (%n, positions, unknown letters).
bool FormatKinds(const char* text, char* kinds, int size);

// The text of the key. A key not in the table comes back as itself (in a buffer
// that the next look-up rewrites); before a load every look-up yields "".
const char* GetResource(const char* key);

// Drops the loaded table (tests load several files in one process).
void UnloadResource();
