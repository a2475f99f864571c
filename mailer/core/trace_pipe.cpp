// The trace pipe: every log line, and a few other texts, for a monitor program.
#include <cstdio>
#include <cstring>

#include "mailer/core/globals.h"
#include "mailer/core/log.h"
#include "platform/fifo.h"

namespace {

constexpr const char* kPipeName = "QZ094_2";
constexpr size_t kMessageMax = 511;  // characters before the terminating NUL

int pipe_fd = -1;

}  // namespace

void pipe_open() {
  if (pipe_fd < 0) pipe_fd = plat::fifo_open_write(kPipeName);
}

void pipe_close() {
  plat::fifo_close(pipe_fd);
  pipe_fd = -1;
}

void pipe_send(const char* text) {
  if (!text || text[0] == '/') return;
  if (pipe_fd < 0) pipe_open();
  if (pipe_fd < 0) return;
  char message[kMessageMax + 1];
  std::snprintf(message, sizeof message, "%02d%s", task_number > 0 ? task_number : 0, text);
  size_t left = std::strlen(message) + 1;  // the NUL travels too
  const char* p = message;
  while (left > 0) {
    long n = plat::fifo_write(pipe_fd, p, left);
    if (n <= 0) {
      pipe_close();
      return;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
}
