// The serial line: the port, its reader thread and the receive buffer.
#include "mailer/line/com.h"
#include "mailer/line/transfer_window.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "mailer/core/config.h"
#include "mailer/core/fatal.h"
#include "mailer/core/globals.h"
#include "mailer/core/idle.h"
#include "mailer/core/log.h"
#include "mailer/core/screen_panels.h"
#include "mailer/line/modem.h"
#include "platform/clock.h"
#include "platform/news.h"
#include "platform/serial.h"
#include "platform/thread.h"
#include "support/lang.h"
#include "support/timers.h"
#include "ventanas/ventana.h"

long current_rate = 0;

namespace {

constexpr int kBufferSize = 4096;
// The reader waits for bytes without a time-out: stopping and pausing interrupt its
// read, so a quiet line costs no wake-ups.
constexpr int kReadTimeoutMs = -1;
constexpr int kWriteTimeoutMs = 10;      // its write time-out, 1 hundredth
constexpr int kGatherMs = 10;            // while bytes flow, the pause that lets them gather
constexpr int kBurstBytes = 64;          // more than a header: from here on bytes flow
constexpr int kQuietMs = 20;             // a read that waited this long starts a new burst
constexpr int kFlowWaitMs = 2;           // a read that waited this long found no flow
constexpr int kFullQueueWaitMs = 1000;   // the shortest bound on a wait for room in a full queue
constexpr int kFullQueueLongestMs = 3000;  // and the longest: carrier is looked at in between
constexpr int kReaderStopMs = 50000;     // longest wait for the reader to end
constexpr int kReaderStartMs = 5000;     // wait for the reader's first report
constexpr long kExtendedRate = 64000;    // from here on the extended rate call
constexpr long kFallbackRate = 57600;
constexpr std::int16_t kBlockDeadlineS = 30;
constexpr std::int16_t kFlushDeadlineS = 10;
constexpr std::int16_t kProbeCollectS = 5;
constexpr std::size_t kReplyLine = 128;

// The pause semaphore with the reader's acknowledgement: the reader starts a read
// only while the gate is open and says when the read is over, so that pausing can
// wait until no read is under way before the port is handed to another program.
class ReaderGate {
 public:
  void reset() {
    std::lock_guard<std::mutex> l(m_);
    open_ = true;
    stopping_ = false;
    reading_ = false;
  }
  // Reader: waits while the gate is closed; false when asked to stop.
  bool enter() {
    std::unique_lock<std::mutex> l(m_);
    cv_.wait(l, [this] { return open_ || stopping_; });
    if (stopping_) return false;
    reading_ = true;
    return true;
  }
  void leave() {
    {
      std::lock_guard<std::mutex> l(m_);
      reading_ = false;
    }
    cv_.notify_all();
  }
  void close() {
    std::lock_guard<std::mutex> l(m_);
    open_ = false;
  }
  // Returns once the reader is not inside a read.
  void wait_idle() {
    std::unique_lock<std::mutex> l(m_);
    cv_.wait(l, [this] { return !reading_; });
  }
  void open() {
    {
      std::lock_guard<std::mutex> l(m_);
      open_ = true;
    }
    cv_.notify_all();
  }
  void stop() {
    {
      std::lock_guard<std::mutex> l(m_);
      stopping_ = true;
    }
    cv_.notify_all();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool open_ = true;
  bool stopping_ = false;
  bool reading_ = false;
};

// The driver's state: one instance, module-wide.
struct Driver {
  std::unique_ptr<plat::SerialPort> port;  // null while the port is closed
  char device_name[16] = "";
  short port_number = 0;  // 0 is COM1
  unsigned char buffer[kBufferSize + 1] = {};
  // The main thread moves the read position while it is below the fill level;
  // the reader resets both and sets the fill level only when the two are equal.
  // Both sides look at the pair under one lock: a read position taken before a
  // reset, paired with the fill level after it, would skip bytes.
  std::mutex positions;
  int read_pos = 0;
  int fill = 0;
  // Raised when the main thread has taken the last byte of a read, or the reader
  // is to end: the reader sleeps on it instead of looking again and again.
  std::condition_variable taken;
  ReaderGate pause;
  std::atomic<bool> stop{false};
  // Raised by every write: what comes after bytes of ours is the answer to them,
  // which a reader letting a flow gather is woken to take at once.
  std::mutex wrote_lock;
  std::condition_variable wrote_cv;
  bool wrote = false;
  std::atomic<bool> ended{true};
  plat::EventSem ended_sem;
  plat::EventSem started_sem;
  std::atomic<int> priority_error{0};
  // Bytes the output queue took since it was last found full, and what it took
  // between the last two times: its room.
  long taken_since_full = 0;
  long room = 0;
  // The session's end (calendar seconds; 0: none), and whether it was reached.
  std::time_t session_deadline = 0;
  bool session_ended = false;
  std::thread reader;
  // The flow control that init_fossil chose, for m_xon_enable to restore.
  bool rts_cts = true;
  bool xon_xoff = false;
  bool pty_logged = false;
};

Driver drv;

void log_number(char marker, const char* format, long n) {
  char buf[96];
  std::snprintf(buf, sizeof buf, format, n);
  log_line(buf, marker);
}

void log_errno(char marker, const char* format) {
  char buf[96];
  std::snprintf(buf, sizeof buf, format, errno);
  log_line(buf, marker);
}

void comm_reader_thread() {
  // The failure is logged by init_com: log lines belong to the main thread.
  drv.priority_error.store(plat::raise_thread_priority());
  drv.started_sem.post();
  long burst = 0;     // bytes read since the line was last quiet
  long last = 0;      // bytes of the last read
  bool gather = false;
  while (!drv.stop.load()) {
    // Bytes that flow are taken in fewer, larger reads; a header after a quiet
    // spell, and what comes once we have written (the answer to us), are taken as
    // they come, so that the reply to them is not held up.
    {
      std::unique_lock<std::mutex> lock(drv.wrote_lock);
      if (gather)
        drv.wrote_cv.wait_for(lock, std::chrono::milliseconds(kGatherMs),
                              [] { return drv.wrote || drv.stop.load(); });
      drv.wrote = false;
    }
    {
      std::unique_lock<std::mutex> lock(drv.positions);
      drv.taken.wait(lock, [] {
        return drv.stop.load() || (drv.port && drv.read_pos == drv.fill);
      });
      if (drv.stop.load()) break;
      drv.read_pos = drv.fill = 0;
    }
    if (!drv.pause.enter()) break;
    // While the pair reads 0/0 the main thread does not touch the buffer.
    const auto asked = std::chrono::steady_clock::now();
    long n = drv.port->read(drv.buffer, kBufferSize, kReadTimeoutMs);
    if (n < 0) n = 0;
    const auto waited = std::chrono::steady_clock::now() - asked;
    if (waited >= std::chrono::milliseconds(kQuietMs)) burst = 0;
    burst = n > 0 ? burst + n : 0;
    // Bytes flow while they were there at once and came as many as the last time;
    // a read that had to wait for them, or a far shorter one, says the flow ends.
    gather = burst >= kBurstBytes && waited < std::chrono::milliseconds(kFlowWaitMs) &&
             2 * n >= last;
    last = n;
    drv.buffer[n] = 0;
    {
      std::lock_guard<std::mutex> lock(drv.positions);
      drv.fill = static_cast<int>(n);
    }
    drv.pause.leave();
    // The main thread may sleep until it hears of bytes.
    if (n > 0) plat::post_news();
  }
  drv.ended.store(true);
  drv.ended_sem.post();
}

// The bound on a wait for room in a full output queue: twice the line time of the
// room it last had, as room comes back at the line's pace (from a pseudo-terminal
// all at once when its reader takes a buffer), and a wait cut shorter only wakes to
// find the queue still full.
int full_queue_wait() {
  if (current_rate <= 0) return kWriteTimeoutMs;
  const long ms = 2 * drv.room * 10 * 1000 / current_rate;
  return static_cast<int>(std::clamp<long>(ms, kFullQueueWaitMs, kFullQueueLongestMs));
}

// Counts what a write of `asked` bytes took; a write that took less found the queue
// full, and what it took since the last time is its room.
void note_taken(long taken, std::size_t asked) {
  if (taken > 0) drv.taken_since_full += taken;
  if (taken >= static_cast<long>(asked)) return;
  if (drv.taken_since_full > 0) drv.room = drv.taken_since_full;
  drv.taken_since_full = 0;
}

bool bytes_unread() {
  std::lock_guard<std::mutex> lock(drv.positions);
  return drv.read_pos < drv.fill;
}

long write_some(const unsigned char* p, std::size_t n, int timeout_ms = kWriteTimeoutMs) {
  const long w = drv.port->write(p, n, timeout_ms);
  {
    std::lock_guard<std::mutex> lock(drv.wrote_lock);
    drv.wrote = true;
  }
  drv.wrote_cv.notify_one();
  return w;
}

}  // namespace

short init_com(long rate, short port) {
  // One reader at a time: a port still open is closed first.
  if (drv.reader.joinable()) deinit_drv();
  drv.read_pos = drv.fill = 0;
  drv.taken_since_full = drv.room = 0;
  drv.stop.store(false);
  drv.ended.store(false);
  current_rate = rate;
  drv.port_number = port;
  init_drv();
  if (drv.port) init_fossil();
  drv.pause.reset();
  drv.ended_sem.reset();
  drv.started_sem.reset();
  drv.reader = std::thread(comm_reader_thread);
  plat::set_news_pending(bytes_unread);
  if (drv.started_sem.wait(kReaderStartMs) && drv.priority_error.load() != 0) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "DosSetPriority devuelve %lu",
                  static_cast<unsigned long>(drv.priority_error.load()));
    log_line(buf, '?');
  }
  return drv.port ? 1 : 0;
}

void forget_port_notes() { drv.pty_logged = false; }

short init_drv() {
  std::snprintf(drv.device_name, sizeof drv.device_name, "COM%hu",
                static_cast<unsigned short>(drv.port_number + 1));
  std::string tried;
  long holder = 0;
  drv.port = plat::open_serial(drv.device_name, &tried, &holder);
  if (!drv.port) {
    const int err = errno;
    // The sysop reads what was tried, why it failed and what to do about it.
    char hint[160];
    if (err == EBUSY && holder > 0)
      std::snprintf(hint, sizeof hint, GetResource("PORTHINTHELD"), holder);
    else if (err == ENOENT || err == ENXIO || err == ENODEV || tried.empty())
      std::snprintf(hint, sizeof hint, "%s", GetResource("PORTHINTNAME"));
    else if (err == EACCES || err == EPERM)
      std::snprintf(hint, sizeof hint, "%s", GetResource("PORTHINTACCESS"));
    else
      std::snprintf(hint, sizeof hint, "%s", GetResource("PORTHINTOTHER"));
    char text[480];
    std::snprintf(text, sizeof text, GetResource("FOSSILNOTPRESENT"), drv.device_name,
                  tried.empty() ? "?" : tried.c_str(), std::strerror(err), hint);
    fatal_error(text, 33);
  }
  if (drv.port->is_pty() && !drv.pty_logged) {
    // The modem lines of a pseudo-terminal follow a convention of the platform.
    char buf[160];
    std::snprintf(buf, sizeof buf, GetResource("PORTISPTY"), drv.device_name,
                  drv.port->path().c_str());
    log_line(buf, '/');
    drv.pty_logged = true;
  }
  return 1;
}

void init_fossil() {
  if (!drv.port) return;
  plat::SerialPort& p = *drv.port;
  long requested = static_cast<long>(modem_block.max_rate);

  // A device that cannot tell gets no report rather than a guess.
  const int fifo = p.fifo_uart();
  if (fifo == 1) log_line("16550 UART detected", ' ');
  else if (fifo == 0) log_line("16450 UART detected", ' ');

  bool rts_cts = true, xon_xoff = false, set_flow = true;
  switch (options.special_modem) {
    case 0: rts_cts = true; xon_xoff = false; break;
    case 1: rts_cts = true; xon_xoff = true; break;
    // No software flow control; output still waits for CTS, as in every mode.
    case 2: rts_cts = true; xon_xoff = false; break;
    case 3:
      rts_cts = true;
      xon_xoff = true;
      log_line("Warning: Using DEBUG COMM settings", '/');
      break;
    default:
      set_flow = p.get_flow(rts_cts, xon_xoff);
      break;
  }

  bool ok = p.set_rate(requested);
  if (!ok && requested >= kExtendedRate) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "Error %ld setting %ld bps; trying 57600",
                  static_cast<long>(errno), requested);
    log_line(buf, '?');
    requested = kFallbackRate;
    ok = p.set_rate(requested);
    if (ok) log_line("COM port set at 57600 bps", '-');
  }
  if (!ok) log_number('?', "SetBaudRate returned %ld", errno);

  p.set_line_8n1();
  if (set_flow) p.set_flow(rts_cts, xon_xoff);
  drv.rts_cts = rts_cts;
  drv.xon_xoff = xon_xoff;

  long got = p.get_rate();
  if (got < 0) {
    log_number('?', "GetBaudRate returned %ld", errno);
    return;
  }
  if (got != requested) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "%s: Req %lu baud, got %lu", drv.device_name,
                  static_cast<unsigned long>(requested), static_cast<unsigned long>(got));
    log_line(buf, '?');
  }
  current_rate = got;
}

int deinit_drv() {
  drv.stop.store(true);
  if (drv.reader.joinable()) {
    {
      // Under the lock: the reader is either before its look at stop or asleep.
      std::lock_guard<std::mutex> lock(drv.positions);
    }
    drv.taken.notify_all();
    {
      std::lock_guard<std::mutex> lock(drv.wrote_lock);
    }
    drv.wrote_cv.notify_all();
    drv.pause.stop();
    if (drv.port) drv.port->interrupt_read();
    drv.ended_sem.wait(kReaderStopMs);
    if (drv.ended.load()) {
      drv.reader.join();
    } else {
      // Never seen: the reader may still hold the device, so it stays open.
      drv.reader.detach();
      (void)drv.port.release();
    }
  }
  drv.port.reset();
  return 0;
}

unsigned short m_putchar(unsigned short byte) {
  if (!drv.port) return 0;
  unsigned char b = static_cast<unsigned char>(byte);
  long w = write_some(&b, 1);
  if (w < 0) {
    log_errno('/', "!!!DosWrite RC=%d");
    return 0;
  }
  return w > 0 ? 1 : 0;
}

void m_putblock(const void* buffer, unsigned short length, short check_carrier, short,
                IdleCallback idle) {
  if (!drv.port || length == 0) return;
  // Above 19200 the block is offered whole: each write is a system call, and a
  // queue with room takes it at once; the idle call still comes between the writes
  // a full queue leaves.
  std::size_t chunk = current_rate <= 2400 ? 64 : current_rate <= 9600 ? 128
                      : current_rate <= 19200 ? 256 : length;
  const unsigned char* p = static_cast<const unsigned char*>(buffer);
  std::size_t left = length;
  // A write that finds the queue full sleeps until there is room: the device says
  // so when its queue has drained to a few hundred bytes (a pseudo-terminal when its
  // reader takes a buffer), or a key is pressed, which the idle call then reads.
  // Carrier and the deadline are looked at after each such wait.
  std::size_t asked = std::min(chunk, left);
  long w = write_some(p, asked, full_queue_wait());
  note_taken(w, asked);
  if (w > 0) {
    p += w;
    left -= static_cast<std::size_t>(w);
  }
  if (left == 0) return;
  std::int32_t deadline = timer_set(kBlockDeadlineS);
  while (left > 0 && !timer_expired(deadline) && (!check_carrier || m_dcd())) {
    if (idle) idle();
    asked = std::min(chunk, left);
    w = write_some(p, asked, full_queue_wait());
    note_taken(w, asked);
    if (w < 0) {
      log_errno('/', "!!DosWrite RC=%d");
      // A device that fails at once is retried at the pace of its write time-out.
      qz_delay(kWriteTimeoutMs);
      continue;
    }
    p += w;
    left -= static_cast<std::size_t>(w);
  }
}

int m_puts(const char* text) {
  m_putblock(text, static_cast<unsigned short>(std::strlen(text)), 0, 0, nullptr);
  return 1;
}

int m_getchar() {
  std::lock_guard<std::mutex> lock(drv.positions);
  if (drv.read_pos >= drv.fill) return -1;
  int c = drv.buffer[drv.read_pos++];
  if (drv.read_pos == drv.fill) drv.taken.notify_one();
  return c;
}

int m_getchar(short tenths) {
  int c = m_getchar();
  if (c >= 0) return c;
  std::int32_t deadline = timer_set_tenths(tenths);
  for (;;) {
    c = m_getchar();
    if (c >= 0 || timer_expired(deadline)) return c;
    idle_wait(timer_ms_left(deadline));
  }
}

int m_peekbyte() {
  std::lock_guard<std::mutex> lock(drv.positions);
  return drv.read_pos < drv.fill ? drv.buffer[drv.read_pos] : -1;
}

unsigned short m_char_ready() {
  std::lock_guard<std::mutex> lock(drv.positions);
  return static_cast<unsigned short>(std::max(drv.fill - drv.read_pos, 0));
}

int m_clearbuffer_in() {
  if (drv.port) drv.port->flush_input();
  std::lock_guard<std::mutex> lock(drv.positions);
  drv.read_pos = drv.fill = 0;
  drv.taken.notify_one();
  return 0;
}

void m_clearbuffer_out() {
  drv.taken_since_full = 0;
  if (!drv.port) return;
  drv.port->flush_output();
  drv.port->restart_output();
}

unsigned m_outfull() {
  if (!drv.port) return 0;
  long n = drv.port->output_queue();
  return n > 0 ? static_cast<unsigned>(n) : 0;
}

bool out_empty() { return m_outfull() == 0; }

void m_flush() {
  std::int32_t deadline = timer_set(kFlushDeadlineS);
  while (m_outfull() && !timer_expired(deadline) && m_dcd()) qz_delay(10);
}

void set_session_deadline(std::time_t start) {
  drv.session_deadline = start ? start + kSessionLimitSeconds : 0;
  drv.session_ended = false;
}

namespace {

// The first look past the deadline logs it and drops DTR, which hangs the modem up.
bool session_time_over() {
  if (!drv.session_deadline || plat::clock().epoch() < drv.session_deadline) return false;
  if (!drv.session_ended) {
    drv.session_ended = true;
    char text[96];
    std::snprintf(text, sizeof text, "Session time limit of %ld minutes reached; hanging up",
                  static_cast<long>(kSessionLimitSeconds / 60));
    log_line(text, '?');
    dtr_off();
  }
  return true;
}

}  // namespace

int m_dcd() {
  if (session_time_over()) return 0;
  if (cfg.modem_present == 0) return 1;
  if (!drv.port) return 0;
  return drv.port->carrier() == 1 ? 0x80 : 0;
}

void dtr_on() {
  if (drv.port) drv.port->set_dtr(true);
}

void dtr_off() {
  if (drv.port) drv.port->set_dtr(false);
}

void dtr_flash() {
  qz_delay(100);
  dtr_off();
  qz_delay(500);
  dtr_on();
  qz_delay(100);
}

// The pair switches the driver's own XON/XOFF handling off for binary traffic and
// back to the mode chosen at start; both leave transmission running.
int m_xon_enable() {
  if (!drv.port) return 0;
  return drv.port->set_flow(drv.rts_cts, drv.xon_xoff) ? 0 : errno;
}

int m_xon_disable() {
  if (!drv.port) return 0;
  int r = drv.port->set_flow(drv.rts_cts, false) ? 0 : errno;
  drv.port->restart_output();
  return r;
}

int cuelga() {
  drv.session_deadline = 0;
  if (cfg.modem_present == 0) return 1;
  const int pause = modem_block.command_pause;
  for (int attempt = 0; attempt < 3 && m_dcd(); ++attempt) {
    log_line(GetResource("DCDHIGH1"), ' ');
    dtr_on();
    m_clearbuffer_in();
    m_xon_disable();
    m_xon_enable();
    dtr_flash();
    qz_delay(600);
    modem_send_string(modem_block.escape);
    qz_delay(600);
    modem_send_string(modem_block.hangup);
    qz_delay(static_cast<std::uint32_t>(pause));
    modem_send_string(modem_block.probe);
    qz_delay(static_cast<std::uint32_t>(pause));
  }
  if (m_dcd()) {
    log_line(GetResource("DCDHIGH2"), '?');
    return 0;
  }
  for (int probe = 0; probe < 3; ++probe) {
    dtr_flash();
    qz_delay(static_cast<std::uint32_t>(10 * pause));
    modem_send_string(modem_block.probe);
    std::string line;
    std::int32_t deadline = timer_set(kProbeCollectS);
    bool ok = false;
    while (!timer_expired(deadline)) {
      int c = m_getchar(1);
      if (c < 0 || c == 0xFF) continue;
      if (c == '\r' || c == '\n') {
        line.clear();
        continue;
      }
      if (line.size() >= kReplyLine) line.clear();
      line += static_cast<char>(c);
      if (modem_block.ok[0] && line.find(modem_block.ok) != std::string::npos) {
        ok = true;
        break;
      }
    }
    if (ok) {
      init_modem();
      return 1;
    }
  }
  log_line(GetResource("NOTRESPONSEMODEM"), '?');
  return 0;
}

void mensaje_modem(const char* text) {
  if (!text || !*text) return;
  char line[81];
  int n = 0;
  for (int i = 0; text[i] && i < 80; ++i)
    if (static_cast<unsigned char>(text[i]) >= 32) line[n++] = text[i];
  line[n] = 0;
  if (!screen_ready || !modem_window || !modem_line_switch) return;
  if (background_window) background_window->w_showc();
  ventana& w = *modem_window;
  if (w.w_wherex() != 0 || w.w_wherey() != 0) w.w_putsw("\r\n");
  w.w_gotoxy(std::max(0, w.w_sx() / 2 - n / 2), w.w_wherey());
  w.w_putsw(line);
}

void rts_on() {}
void rts_off() {}
void m_break() {}
void m_cts_disable() {}
void m_cts_enable() {}

int comm_pause_reader() {
  drv.pause.close();
  // A read under way ends now instead of at its time-out; it loses nothing.
  if (drv.port) drv.port->interrupt_read();
  if (drv.reader.joinable()) drv.pause.wait_idle();
  if (drv.port) drv.port->lend();
  return 0;
}

int comm_resume_reader() {
  if (drv.port) drv.port->take_back();
  drv.pause.open();
  return 0;
}

int comm_port_handle() { return drv.port ? drv.port->handle() : -1; }

void log_port_status() {
  if (!drv.port) return;
  char buf[48];
  std::snprintf(buf, sizeof buf, "Port Status=0x%X", drv.port->status_bits());
  log_line(buf, '/');
}
