// Buffered line reader for list files that also tells each line's byte offset,
// the record position of the index keys.
#pragma once
#include <cstdio>

namespace nc {

class LineBuf {
 public:
  explicit LineBuf(const char* path);      // opens the file and owns it
  explicit LineBuf(std::FILE* stream);     // reads a stream the caller keeps
  ~LineBuf();
  LineBuf(const LineBuf&) = delete;
  LineBuf& operator=(const LineBuf&) = delete;

  // The next line without its line feed (a carriage return before it stays), and
  // its offset in the file; nullptr at the end of the data. A last line without a
  // line feed is not returned. A line longer than the line buffer comes back cut
  // to 254 characters; the rest of it is skipped.
  const char* GetLine(long* offset);
  // The length of the line GetLine returned last.
  int length() const { return length_; }

 private:
  static constexpr int kWindow = 1024;
  static constexpr int kLineMax = 254;

  // Moves the unread bytes to the window's start and fills it up; false when no
  // byte could be read.
  bool refill();

  char window_[kWindow + 1];
  char line_[kLineMax + 2];
  int start_ = 0;           // current position in the window
  int end_ = 0;             // end of the current line
  int length_ = 0;          // of the line in line_
  std::FILE* stream_ = nullptr;
  int kept_ = 0;            // bytes kept from the previous window
  bool owns_stream_ = false;
  int count_ = 0;           // bytes in the window
  long window_offset_ = 0;  // file offset of the window's first byte
  bool started_ = false;
};

}  // namespace nc
