// The trace pipe: every log line, and a few other texts, for a monitor program.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "mailer/core/globals.h"
#include "mailer/core/log.h"
#include "platform/clock.h"
#include "platform/fifo.h"

namespace {

constexpr const char* kPipeName = "QZ094_2";
constexpr size_t kMessageMax = 511;  // characters before the terminating NUL
// Without a monitor, a look for the pipe at every line would cost a burst of
// lines (an unpack logs one for each message) a failed open each; a look once
// a second still finds a monitor started later.
constexpr std::int64_t kLookAgainMs = 1000;

struct TracePipe {
  int fd = -1;
  bool looked = false;         // a send found no pipe ...
  std::int64_t looked_ms = 0;  // ... at this time
};

TracePipe trace_pipe;

}  // namespace

void pipe_open() {
  if (trace_pipe.fd < 0) trace_pipe.fd = plat::fifo_open_write(kPipeName);
}

void pipe_close() {
  plat::fifo_close(trace_pipe.fd);
  trace_pipe = TracePipe{};
}

bool pipe_ready() {
  if (trace_pipe.fd >= 0) return true;
  const std::int64_t now = plat::clock().monotonic_ms();
  // A clock set back (another clock put in) is no reason to wait.
  if (trace_pipe.looked && now >= trace_pipe.looked_ms &&
      now - trace_pipe.looked_ms < kLookAgainMs)
    return false;
  pipe_open();
  if (trace_pipe.fd >= 0) return true;
  trace_pipe.looked = true;
  trace_pipe.looked_ms = now;
  return false;
}

void pipe_send(const char* text) {
  if (!text || text[0] == '/') return;
  if (!pipe_ready()) return;
  char message[kMessageMax + 1];
  std::snprintf(message, sizeof message, "%02d%s", task_number > 0 ? task_number : 0, text);
  size_t left = std::strlen(message) + 1;  // the NUL travels too
  const char* p = message;
  while (left > 0) {
    long n = plat::fifo_write(trace_pipe.fd, p, left);
    if (n <= 0) {
      // The next line looks for a monitor again at once.
      pipe_close();
      return;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
}
