/*
 * Cuts a stream into lines through a sliding window of 1024 bytes. GetLine looks for the next line
 * feed from start_ on and calls refill when the window holds none, then copies the line out, so
 * the returned text lasts until the next call. The window's file offset plus start_ gives each
 * line's position, so the two must move together.
 */
#include "nodecomp/linebuf.h"

#include <cstring>

#include "platform/paths.h"

namespace nc {

LineBuf::LineBuf(const char* path) : stream_(plat::fopen_ci(path, "rb")), owns_stream_(true) {}

LineBuf::LineBuf(std::FILE* stream) : stream_(stream) {}

LineBuf::~LineBuf() {
  if (owns_stream_ && stream_) std::fclose(stream_);
}

bool LineBuf::refill() {
  // With start_ at 1000 of 1024 bytes, 24 move to the front, window_offset_ grows by 1000 and up
  // to 1000 new bytes follow.
  kept_ = count_ - start_;
  std::memmove(window_, window_ + start_, static_cast<size_t>(kept_));
  window_offset_ += start_;
  start_ = 0;
  size_t n = std::fread(window_ + kept_, 1, static_cast<size_t>(kWindow - kept_), stream_);
  count_ = kept_ + static_cast<int>(n);
  window_[count_] = 0;
  return n > 0;
}

const char* LineBuf::GetLine(long* offset) {
  if (!stream_) return nullptr;
  if (!started_) {
    started_ = true;
    count_ = static_cast<int>(std::fread(window_, 1, kWindow, stream_));
    window_[count_] = 0;
  }
  char* lf = static_cast<char*>(std::memchr(window_ + start_, '\n', static_cast<size_t>(count_ - start_)));
  if (!lf) {
    if (!refill()) return nullptr;
    lf = static_cast<char*>(std::memchr(window_, '\n', static_cast<size_t>(count_)));
  }
  long line_offset = window_offset_ + start_;
  if (!lf) {
    // A line longer than the window: keep its beginning and skip to its end.
    if (count_ < kWindow) return nullptr;
    std::memcpy(line_, window_, kLineMax);
    line_[kLineMax] = 0;
    length_ = kLineMax;
    for (;;) {
      // Marks the whole window as read, so that refill keeps nothing and window_offset_ still
      // counts the skipped bytes.
      start_ = count_;
      if (!refill()) return nullptr;
      lf = static_cast<char*>(std::memchr(window_, '\n', static_cast<size_t>(count_)));
      if (lf) break;
    }
  } else {
    int len = static_cast<int>(lf - (window_ + start_));
    if (len > kLineMax) len = kLineMax;
    std::memcpy(line_, window_ + start_, static_cast<size_t>(len));
    line_[len] = 0;
    length_ = len;
  }
  end_ = static_cast<int>(lf - window_);
  // Steps past the line feed itself, not the copied length, so a cut line's tail is never taken
  // for a new line.
  start_ = end_ + 1;
  *offset = line_offset;
  return line_;
}

}  // namespace nc
