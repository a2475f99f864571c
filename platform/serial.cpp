/*
 * Turns a port name into an open, exclusively held terminal device and carries bytes, rate, flow
 * control and modem lines over it. open_serial asks an installed opener first; otherwise it
 * resolves the path, takes the lock, opens the device and hands descriptor, wake event and lock to
 * a PosixSerial, which keeps them until it is destroyed. Where a pseudo-terminal lacks modem
 * lines, the output speed and the window size take their place. Reads wait on the device and the
 * wake event together, so another thread can end them. Writes remember a full queue to decide
 * whether to try or wait first.
 */
#include "platform/serial.h"
#include "platform/clock.h"
#include "platform/news.h"
#include "platform/port_lock.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <strings.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace plat {
namespace {

struct RateSetting {
  long bps;
  speed_t speed;
};

// Kept in ascending order, because nearest_speed settles a tie in favour of the later entry.
const RateSetting rate_settings[] = {
    {50, B50},         {75, B75},         {110, B110},         {134, B134},
    {150, B150},       {200, B200},       {300, B300},         {600, B600},
    {1200, B1200},     {1800, B1800},     {2400, B2400},       {4800, B4800},
    {9600, B9600},     {19200, B19200},   {38400, B38400},     {57600, B57600},
    {115200, B115200}, {230400, B230400}, {460800, B460800},   {500000, B500000},
    {576000, B576000}, {921600, B921600}, {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

// The nearest setting; on a tie the faster one, so the port keeps up with the line.
speed_t nearest_speed(long bps) {
  const RateSetting* best = &rate_settings[0];
  for (const RateSetting& r : rate_settings) {
    // The <= lets a later entry win at equal distance: 14400 is 4800 away from both 9600 and
    // 19200, and 19200 is taken.
    if (std::labs(r.bps - bps) <= std::labs(best->bps - bps)) best = &r;
  }
  return best->speed;
}

long speed_bps(speed_t s) {
  for (const RateSetting& r : rate_settings)
    if (r.speed == s) return r.bps;
  // Also the answer for B0, which has no entry in the table.
  return 0;
}

SerialOpener& opener() {
  static SerialOpener f;
  return f;
}

class PosixSerial : public SerialPort {
 public:
  PosixSerial(int fd, int wake, std::string path, bool pty, PortLock lock)
      : fd_(fd), wake_(wake), path_(std::move(path)), pty_(pty), lock_(std::move(lock)) {
    termios t{};
    tcgetattr(fd_, &t);
    // On a pseudo-terminal this is the rate that set_dtr(true) puts back, so it must not stay B0.
    speed_ = cfgetospeed(&t);
    if (pty_) {
      // Opening a serial port raises DTR; a line left at B0 gets a rate back.
      if (speed_ == B0) {
        speed_ = B38400;
        cfsetospeed(&t, speed_);
        tcsetattr(fd_, TCSANOW, &t);
      }
    }
  }
  ~PosixSerial() override {
    ::close(fd_);
    ::close(wake_);
  }

  std::string path() const override { return path_; }
  bool is_pty() const override { return pty_; }
  int handle() const override { return fd_; }
  // A program handed the line may open the device by its name.
  void lend() override {
    // Remembers whether there are settings to restore; after a failed query take_back leaves the
    // line settings alone.
    lent_ = tcgetattr(fd_, &lent_settings_) == 0;
    ::ioctl(fd_, TIOCNXCL);
  }
  void take_back() override {
    if (lent_) tcsetattr(fd_, TCSANOW, &lent_settings_);
    ::ioctl(fd_, TIOCEXCL);
    lent_ = false;
    // The file status flags belong to the open file description, which a program that inherited
    // the descriptor shares. If it switched to blocking mode, read and write here could hang past
    // their time-outs.
    int fl = ::fcntl(fd_, F_GETFL);
    if (fl >= 0 && !(fl & O_NONBLOCK)) ::fcntl(fd_, F_SETFL, fl | O_NONBLOCK);
  }

  bool set_line_8n1() override {
    termios t{};
    if (tcgetattr(fd_, &t) != 0) return false;
    // The rates are carried over unchanged, so only the framing and modes change here.
    speed_t in = cfgetispeed(&t), out = cfgetospeed(&t);
    // This clears IXON among others, so software flow control has to be set after this call, not
    // before.
    cfmakeraw(&t);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB);
    t.c_cflag |= CS8 | CLOCAL | CREAD;
    // One byte is enough to make the line readable, and no timer between bytes holds it back.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, in);
    cfsetospeed(&t, out);
    return tcsetattr(fd_, TCSANOW, &t) == 0;
  }

  bool set_rate(long bps) override {
    speed_t s = nearest_speed(bps);
    // With DTR off the device stands at B0; writing a rate now would end the hang-up. The rate is
    // only noted and set_dtr(true) applies it.
    if (pty_ && !dtr_) {
      speed_ = s;
      return true;
    }
    termios t{};
    if (tcgetattr(fd_, &t) != 0) return false;
    cfsetispeed(&t, s);
    cfsetospeed(&t, s);
    if (tcsetattr(fd_, TCSANOW, &t) != 0) return false;
    // Updated only once the device took the setting, so a failure leaves the earlier rate on
    // record.
    speed_ = s;
    return true;
  }

  long get_rate() override {
    // The device itself would report B0 here, which speed_bps turns into 0.
    if (pty_ && !dtr_) return speed_bps(speed_);
    termios t{};
    if (tcgetattr(fd_, &t) != 0) return -1;
    return speed_bps(cfgetospeed(&t));
  }

  bool set_flow(bool rts_cts, bool xon_xoff) override {
    termios t{};
    if (tcgetattr(fd_, &t) != 0) return false;
    if (rts_cts) t.c_cflag |= CRTSCTS;
    else t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
    if (xon_xoff) t.c_iflag |= IXON | IXOFF;
    else t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    // The XON and XOFF characters are set in either case, so they are right whenever the flags are
    // on.
    t.c_cc[VSTART] = 0x11;
    t.c_cc[VSTOP] = 0x13;
    return tcsetattr(fd_, TCSANOW, &t) == 0;
  }

  bool get_flow(bool& rts_cts, bool& xon_xoff) override {
    termios t{};
    if (tcgetattr(fd_, &t) != 0) return false;
    rts_cts = (t.c_cflag & CRTSCTS) != 0;
    xon_xoff = (t.c_iflag & IXON) != 0;
    return true;
  }

  int fifo_uart() override {
    if (pty_) return -1;
    serial_struct ss{};
    if (ioctl(fd_, TIOCGSERIAL, &ss) != 0) return -1;
    if (ss.type == PORT_8250 || ss.type == PORT_16450) return 0;
    // A transmit FIFO of more than one byte is taken as the sign of a FIFO chip; a driver that
    // reports less leaves the question open.
    return ss.xmit_fifo_size > 1 ? 1 : -1;
  }

  long read(void* buf, std::size_t n, int timeout_ms) override {
    pollfd p[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
    int r = ::poll(p, 2, timeout_ms);
    if (r < 0) return errno == EINTR ? 0 : -1;
    // The wake event goes before data: bytes that arrived together with it stay queued for the
    // next read. Reading the event sets its counter to zero, so several interrupts before one read
    // end just that read. An interrupt that comes while no read waits ends the next one at once.
    if (p[1].revents & POLLIN) {
      std::uint64_t v;
      ssize_t k = ::read(wake_, &v, sizeof v);
      (void)k;
      return 0;
    }
    if (r == 0) return 0;
    // Reached on a hang-up or error event as well, where the read itself tells the outcome.
    ssize_t got = ::read(fd_, buf, n);
    if (got < 0) return (errno == EAGAIN || errno == EINTR) ? 0 : -1;
    return static_cast<long>(got);
  }

  void interrupt_read() override {
    std::uint64_t one = 1;
    ssize_t k = ::write(wake_, &one, sizeof one);
    (void)k;
  }

  long write(const void* buf, std::size_t n, int timeout_ms) override {
    if (n == 0) return 0;
    // A queue that took only part of the last write is full: the next write that may
    // wait waits for room first instead of being refused once more.
    if (!full_ || timeout_ms <= 0) {
      // A count or an error is final. Only 0, nothing taken, leads on to the wait, and then to a
      // single second try; a partial count is returned as it is, and the caller sends the rest.
      const long w = write_now(buf, n);
      if (w != 0) return w;
      if (timeout_ms <= 0) return 0;
    }
    if (!wait_room_or_key(fd_, static_cast<std::uint32_t>(timeout_ms))) return 0;
    return write_now(buf, n);
  }

  bool set_dtr(bool on) override {
    // A change of DTR can change carrier, so the next carrier call must look again.
    carrier_seen_ = -1;
    if (!pty_) {
      int bits = on ? (TIOCM_DTR | TIOCM_RTS) : TIOCM_DTR;
      return ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bits) == 0;
    }
    termios t{};
    if (tcgetattr(fd_, &t) != 0) return false;
    // Only the output speed changes. speed_ keeps the rate meanwhile, so that DTR on can restore
    // it.
    cfsetospeed(&t, on ? speed_ : B0);
    if (tcsetattr(fd_, TCSANOW, &t) != 0) return false;
    dtr_ = on;
    return true;
  }

  int carrier() override {
    // A block goes out in chunks, each after a look at carrier: a look a few
    // milliseconds old is as good as a new one and spares a call per chunk.
    const std::int64_t now = clock().monotonic_ms();
    // A look at 100 ms serves calls up to 109 ms; at 110 the line is read again. A failed look is
    // -1 and is never reused.
    if (carrier_seen_ >= 0 && now - carrier_at_ < kCarrierFreshMs) return carrier_seen_;
    int c = read_carrier();
    carrier_seen_ = c;
    carrier_at_ = now;
    return c;
  }

  long output_queue() override {
    int n = 0;
    return ioctl(fd_, TIOCOUTQ, &n) == 0 ? n : -1;
  }
  long input_queue() override {
    int n = 0;
    return ioctl(fd_, FIONREAD, &n) == 0 ? n : -1;
  }
  bool flush_input() override { return tcflush(fd_, TCIFLUSH) == 0; }
  bool flush_output() override {
    // The queue is being emptied, so the next write may try at once instead of waiting for room.
    full_ = false;
    return tcflush(fd_, TCOFLUSH) == 0;
  }
  bool restart_output() override { return tcflow(fd_, TCOON) == 0; }

  int status_bits() override {
    if (pty_) return 0;
    int bits = 0;
    termios t{};
    if (ioctl(fd_, TIOCMGET, &bits) != 0 || tcgetattr(fd_, &t) != 0) return 0;
    return ((t.c_cflag & CRTSCTS) && !(bits & TIOCM_CTS)) ? 0x01 : 0;
  }

 private:
  static constexpr std::int64_t kCarrierFreshMs = 10;

  // One write: the count, 0 when the queue is full, -1 on error; notes a full queue.
  long write_now(const void* buf, std::size_t n) {
    const ssize_t w = ::write(fd_, buf, n);
    if (w < 0) {
      // An interrupted write says nothing about the queue, so it gives 0 without marking it full.
      full_ = errno == EAGAIN;
      return (errno == EAGAIN || errno == EINTR) ? 0 : -1;
    }
    // If the device takes 60 of 100 bytes, the queue counts as full.
    full_ = static_cast<std::size_t>(w) < n;
    return static_cast<long>(w);
  }

  int read_carrier() {
    if (pty_) {
      winsize ws{};
      if (ioctl(fd_, TIOCGWINSZ, &ws) != 0) return -1;
      return ws.ws_xpixel == 1 ? 1 : 0;
    }
    int bits = 0;
    if (ioctl(fd_, TIOCMGET, &bits) != 0) return -1;
    return (bits & TIOCM_CAR) ? 1 : 0;
  }

  int fd_;
  int wake_;
  int carrier_seen_ = -1;  // -1: not looked at yet, or the look failed
  bool full_ = false;      // the last write found the output queue full
  std::int64_t carrier_at_ = 0;
  std::string path_;
  bool pty_;
  // Changed only for a pseudo-terminal; on a real port it stays true.
  bool dtr_ = true;
  speed_t speed_ = B38400;
  bool lent_ = false;
  termios lent_settings_{};
  // Members are destroyed after the destructor body, so the lock object outlives the open
  // descriptor.
  PortLock lock_;
};

}  // namespace

std::string serial_device_path(const std::string& name) {
  if (name.size() < 4 || strncasecmp(name.c_str(), "COM", 3) != 0) return "";
  char* end = nullptr;
  long n = std::strtol(name.c_str() + 3, &end, 10);
  // Text left after the number refuses the name, so "COM1x" gives an empty path.
  if (!end || *end || n < 1) return "";
  std::string var = "QZ_COM" + std::to_string(n);
  const char* env = std::getenv(var.c_str());
  if (env && *env) return env;
  // COM names count from 1 and ttyS devices from 0: "com3" becomes /dev/ttyS2.
  return "/dev/ttyS" + std::to_string(n - 1);
}

std::unique_ptr<SerialPort> open_serial(const std::string& name, std::string* tried, long* holder) {
  if (holder) *holder = 0;
  if (opener()) return opener()(name);
  std::string path = serial_device_path(name);
  if (tried) *tried = path;
  if (path.empty()) {
    errno = ENOENT;
    return nullptr;
  }
  PortLock lock;
  // The lock comes before the open, so a port held by another program is not touched. A system
  // without a lock folder goes on, with TIOCEXCL below as the remaining guard.
  switch (lock.take(path, holder)) {
    case PortLock::Result::taken:
    case PortLock::Result::no_lock_folder:
      break;
    case PortLock::Result::held:
      errno = EBUSY;
      return nullptr;
    case PortLock::Result::failed:
      return nullptr;
  }
  // O_NONBLOCK keeps the open from waiting for carrier, and later reads and writes from blocking.
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  // Programs that ignore lock files still cannot open it beside us.
  if (ioctl(fd, TIOCEXCL) != 0 && errno != ENOTTY) {
    // close may overwrite errno, and the caller needs the reason of the first failure.
    int e = errno;
    ::close(fd);
    errno = e;
    return nullptr;
  }
  termios t{};
  // Refuses a device that is no terminal before a port object is built on it.
  if (tcgetattr(fd, &t) != 0) {
    int e = errno;
    ::close(fd);
    errno = e;
    return nullptr;
  }
  int wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake < 0) {
    int e = errno;
    ::close(fd);
    errno = e;
    return nullptr;
  }
  int bits = 0;
  // A pseudo-terminal has no modem lines to read.
  bool pty = ioctl(fd, TIOCMGET, &bits) != 0;
  return std::make_unique<PosixSerial>(fd, wake, path, pty, std::move(lock));
}

void set_serial_opener(SerialOpener f) { opener() = std::move(f); }

}  // namespace plat
