// The far end of a line: what a modem or a peer program holds of a pseudo-terminal.
// Test rigs (the virtual modem) use it; the mailer's side of the same convention is
// in platform/serial.h.
//
// A pseudo-terminal has no modem control lines, so the two sides agree on this:
//  - DTR: the line's user drops DTR by setting its output speed to B0 (the POSIX
//    hang-up) and raises it by setting any other speed; the modem end reads the
//    speed back through the master (PtyModem::dtr).
//  - Carrier: the modem end writes it into the window-size record of the pair,
//    ws_xpixel 1 for carrier and 0 for none (PtyModem::set_carrier); the user
//    reads it with TIOCGWINSZ. The user opens the line without making it its
//    controlling terminal, so the record's changes raise no SIGWINCH there.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace plat {

// A modem's end: the master of a pair whose slave is linked at a path of the
// caller's choice. The modem keeps a read-only slave descriptor of its own open,
// so that the line's users may come and go without the master seeing end of file.
class PtyModem {
 public:
  // Makes the pair (raw, 38400 bit/s: DTR on), links the slave's name at link
  // (an old symbolic link there is replaced). nullptr with a reason in err.
  static std::unique_ptr<PtyModem> create(const std::string& link, std::string& err);
  ~PtyModem();
  PtyModem(const PtyModem&) = delete;
  PtyModem& operator=(const PtyModem&) = delete;

  int fd() const { return master_; }
  const std::string& slave_name() const { return slave_name_; }
  // Bytes read (0 when nothing waits), or -1 on error.
  long read(void* buf, std::size_t n);
  // Bytes written (0 when the line's buffer is full), or -1 on error.
  long write(const void* buf, std::size_t n);
  // False while the user's output speed is B0.
  bool dtr() const;
  // True when, after a user closed the line (or died) since the last call,
  // no other holds it open for writing: a serial port drops DTR on its last close.
  bool users_left(std::int64_t now_ms);
  void set_carrier(bool on);

 private:
  PtyModem() = default;
  int master_ = -1;
  int slave_ = -1;
  int watch_ = -1;  // inotify on the slave: its writers' closes
  std::int64_t look_until_ms_ = -1;
  std::string link_;
  std::string slave_name_;
};

// A program started with a fresh pseudo-terminal as its standard input and
// output (and controlling terminal), in raw mode; the other end is ours.
class PtyChild {
 public:
  // argv[0] is looked up in PATH. cwd empty: ours. stderr_path empty: ours.
  static std::unique_ptr<PtyChild> spawn(const std::vector<std::string>& argv,
                                         const std::string& cwd,
                                         const std::string& stderr_path, std::string& err);
  ~PtyChild();  // hangs up and reaps (SIGKILL after a short grace)
  PtyChild(const PtyChild&) = delete;
  PtyChild& operator=(const PtyChild&) = delete;

  int fd() const { return master_; }
  pid_t pid() const { return pid_; }
  // Bytes read, 0 when nothing waits, -1 once the program's side is closed.
  long read(void* buf, std::size_t n);
  long write(const void* buf, std::size_t n);
  // Closes our end: the program's terminal hangs up (SIGHUP).
  void hangup();
  // True once the program has ended (reaps it).
  bool ended();

 private:
  PtyChild() = default;
  int master_ = -1;
  pid_t pid_ = -1;
  bool reaped_ = false;
};

// poll(2) over a few descriptors.
struct PollItem {
  int fd = -1;
  bool want_read = false;
  bool want_write = false;
  bool readable = false;  // also set on hang-up and errors, so that the read sees them
  bool writable = false;
};
// Waits up to timeout_ms (-1 without limit) for one of the items; returns how many
// are ready, 0 on time-out, -1 on error (an interrupting signal counts as 0).
int poll_items(std::vector<PollItem>& items, int timeout_ms);

// SIGINT, SIGTERM and SIGHUP set a flag instead of ending the program; SIGPIPE is
// ignored. For tools that must clean up (links, children) before they end.
void install_stop_signals();
bool stop_requested();

}  // namespace plat
