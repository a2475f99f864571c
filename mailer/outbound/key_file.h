// The alias file of requests and sends: a keyed text file of "key value" lines,
// looked up by key without regard to case; and the dialogs' own word splitter.
#pragma once
#include <cstddef>

#include "platform/file_ptr.h"

class KeyFile {
 public:
  // Opens the file for reading; a missing file finds nothing.
  explicit KeyFile(const char* path);
  ~KeyFile() = default;
  KeyFile(const KeyFile&) = delete;
  KeyFile& operator=(const KeyFile&) = delete;

  // The value of the first line whose key matches ("" when it has none), or null;
  // valid until the next look-up.
  const char* Find(const char* key);

 private:
  static constexpr std::size_t kLineMax = 254;
  plat::FilePtr file_;
  char value_[kLineMax + 1] = "";
};

// Word splitting with a position of its own: a text starts a walk (and is cut
// into words in place), null goes on; null at the end.
char* strtok_local(char* text, const char* delimiters);
