// A serial line with a scripted remote on it, on the fake clock: the test
// program's own versions of the port operations (linked ahead of the driver), and
// a capture of the log.
#pragma once
#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/clock.h"

// The far end: sees every byte we send and answers by queueing bytes.
class Remote {
 public:
  virtual ~Remote() = default;
  // Called after each write with the bytes just sent.
  virtual void on_sent(const std::string& bytes) = 0;
  // Called on every tenth of a second that we wait with nothing to read.
  virtual void on_idle() {}
};

class FakeLine {
 public:
  FakeLine();
  ~FakeLine();
  FakeLine(const FakeLine&) = delete;
  FakeLine& operator=(const FakeLine&) = delete;

  // Bytes from the remote, arriving after the given delay.
  void deliver(const std::string& bytes, std::int64_t delay_ms = 0);
  // Carrier drops once the remote's bytes queued so far have arrived (or now).
  void drop_carrier_after_pending();
  std::int64_t now_ms() const { return clock.now_ms() - start_ms; }

  plat::FakeClock clock;
  std::int64_t start_ms;
  Remote* remote = nullptr;
  std::string sent;        // everything we wrote
  std::string rx;          // arrived, not yet read
  std::deque<std::pair<std::int64_t, std::string>> pending;  // (arrival, bytes)
  bool carrier = true;
  std::int64_t carrier_drop_at = -1;
  int hangups = 0;
  std::string status;      // the modem status line
  std::time_t session_start = 0;  // from which the session's time limit counts

  // Moves what has arrived by now into rx.
  void arrive();

 private:
  plat::ScopedClock scoped_;
};

extern FakeLine* the_line;

struct LogEntry {
  char marker;
  std::string text;
};
extern std::vector<LogEntry> logged;
// Called with every line as it is logged (while the line exists).
extern std::function<void(const LogEntry&)> on_log;
// The log so far as "m text" lines.
std::string log_text();
bool log_has(const std::string& part);

// Counts the occurrences of a text.
int count_of(const std::string& haystack, const std::string& needle);
