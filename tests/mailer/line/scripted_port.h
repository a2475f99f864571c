// A serial device that answers from a script, and a fake clock that lets the
// port's reader thread catch up before the main thread's time moves on; with
// both, modem dialogues with time-outs of many seconds run at once and always
// the same way.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "mailer/core/config.h"
#include "mailer/core/globals.h"
#include "mailer/core/log.h"
#include "mailer/line/com.h"
#include "platform/clock.h"
#include "platform/serial.h"
#include "support/lang.h"

// The shared state of a scripted device; the device object itself belongs to the
// driver, which destroys it on close.
struct ScriptState {
  // Bytes written by the driver and when (the fake clock's milliseconds).
  struct Written {
    std::int64_t ms;
    unsigned char byte;
  };
  std::vector<Written> written;
  std::vector<std::size_t> write_sizes;  // bytes offered per write call
  std::vector<std::pair<std::int64_t, bool>> dtr;  // DTR changes and when
  std::string line;                               // written since the last CR
  // Answer to a line the driver ended with CR; "" = silence.
  std::function<std::string(const std::string&)> respond;
  // Sees every byte the driver writes, after it was recorded; a remote that
  // answers byte by byte pushes its reply from here.
  std::function<void(unsigned char)> on_byte;
  std::size_t write_limit = 0;  // bytes a write takes at most (0: all)
  // Until this time on the fake clock the output queue is full: a write takes
  // nothing and, as a device's would, waits out its time-out first.
  std::int64_t full_until_ms = 0;
  int refused_writes = 0;
  bool drop_carrier_on_dtr = false;

  std::atomic<int> carrier{0};
  long max_rate = 4000000;
  bool refuse_rates = false;
  long rate = 0;
  long readback = 0;  // what get_rate reports instead of the rate set (0: the rate)
  int fifo = 1;  // 1 FIFO, 0 none, -1 unknown
  std::vector<std::pair<bool, bool>> flows;  // set_flow calls
  int flushes_in = 0;
  bool closed = false;

  // The reader's side, under the mutex.
  std::mutex m;
  std::condition_variable cv;
  std::string pending;
  bool reader_waiting = false;
  bool interrupted = false;
  int read_timeout_ms = 0;  // the time-out of the last read asked

  void push(const std::string& bytes) {
    {
      std::lock_guard<std::mutex> l(m);
      pending += bytes;
    }
    cv.notify_all();
  }
  // True when the reader cannot bring anything more without the main thread.
  bool quiet() {
    if (m_char_ready() > 0) return true;
    std::lock_guard<std::mutex> l(m);
    return closed || (pending.empty() && reader_waiting);
  }
  std::string written_text() const {
    std::string s;
    for (const Written& w : written) s += static_cast<char>(w.byte);
    return s;
  }
  void clear_written() {
    written.clear();
    write_sizes.clear();
  }
};

class ScriptedPort : public plat::SerialPort {
 public:
  explicit ScriptedPort(std::shared_ptr<ScriptState> s) : s_(std::move(s)) {
    std::lock_guard<std::mutex> l(s_->m);
    s_->closed = false;
    s_->interrupted = false;
  }
  ~ScriptedPort() override {
    std::lock_guard<std::mutex> l(s_->m);
    s_->closed = true;
  }
  std::string path() const override { return "scripted"; }
  bool is_pty() const override { return false; }
  bool set_line_8n1() override { return true; }
  bool set_rate(long bps) override {
    if (s_->refuse_rates || bps > s_->max_rate) {
      errno = EINVAL;
      return false;
    }
    s_->rate = bps;
    return true;
  }
  long get_rate() override { return s_->readback ? s_->readback : s_->rate; }
  bool set_flow(bool rts_cts, bool xon_xoff) override {
    s_->flows.emplace_back(rts_cts, xon_xoff);
    return true;
  }
  bool get_flow(bool& rts_cts, bool& xon_xoff) override {
    rts_cts = true;
    xon_xoff = false;
    return true;
  }
  int fifo_uart() override { return s_->fifo; }

  long read(void* buf, std::size_t n, int timeout_ms) override {
    std::unique_lock<std::mutex> l(s_->m);
    s_->reader_waiting = true;
    s_->read_timeout_ms = timeout_ms;
    s_->cv.notify_all();
    auto ready = [this] { return !s_->pending.empty() || s_->interrupted; };
    if (timeout_ms < 0) s_->cv.wait(l, ready);
    else s_->cv.wait_for(l, std::chrono::milliseconds(timeout_ms), ready);
    s_->reader_waiting = false;
    if (s_->interrupted) {
      s_->interrupted = false;
      return 0;
    }
    std::size_t k = std::min(n, s_->pending.size());
    s_->pending.copy(static_cast<char*>(buf), k);
    s_->pending.erase(0, k);
    return static_cast<long>(k);
  }
  void interrupt_read() override {
    {
      std::lock_guard<std::mutex> l(s_->m);
      s_->interrupted = true;
    }
    s_->cv.notify_all();
  }
  long write(const void* buf, std::size_t n, int timeout_ms) override {
    if (plat::clock().monotonic_ms() < s_->full_until_ms) {
      ++s_->refused_writes;
      plat::clock().sleep_ms(static_cast<std::uint32_t>(timeout_ms));
      return 0;
    }
    s_->write_sizes.push_back(n);
    if (s_->write_limit) n = std::min(n, s_->write_limit);
    const unsigned char* p = static_cast<const unsigned char*>(buf);
    for (std::size_t i = 0; i < n; ++i) {
      s_->written.push_back({plat::clock().monotonic_ms(), p[i]});
      if (s_->on_byte) s_->on_byte(p[i]);
      if (p[i] == '\r') {
        std::string answer = s_->respond ? s_->respond(s_->line) : "";
        s_->line.clear();
        if (!answer.empty()) s_->push(answer);
      } else {
        s_->line += static_cast<char>(p[i]);
      }
    }
    return static_cast<long>(n);
  }
  bool set_dtr(bool on) override {
    s_->dtr.emplace_back(plat::clock().monotonic_ms(), on);
    if (!on && s_->drop_carrier_on_dtr) s_->carrier = 0;
    return true;
  }
  int carrier() override { return s_->carrier.load(); }
  long output_queue() override { return 0; }
  long input_queue() override { return 0; }
  bool flush_input() override {
    ++s_->flushes_in;
    std::lock_guard<std::mutex> l(s_->m);
    s_->pending.clear();
    return true;
  }
  bool flush_output() override { return true; }
  bool restart_output() override { return true; }
  int status_bits() override { return 0; }

 private:
  std::shared_ptr<ScriptState> s_;
};

// Before the main thread's time moves, the reader thread has brought in what the
// scripted device holds.
class SettlingClock : public plat::FakeClock {
 public:
  explicit SettlingClock(std::shared_ptr<ScriptState> s) : s_(std::move(s)) {
    set_local(2026, 3, 2, 10, 0, 0);
  }
  void sleep_ms(std::uint32_t ms) override {
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!s_->quiet() && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
    FakeClock::sleep_ms(ms);
    while (dripped_ < drip_.size() && now_ms() >= next_drip_ms_) {
      s_->push(drip_.substr(dripped_++, 1));
      next_drip_ms_ += drip_every_ms_;
    }
  }
  // A wait on news moves on by one step, as any fake clock's; the time at which
  // each wait that was asked to sleep would have ended is kept.
  void wait_news(std::uint32_t ms) override {
    if (ms > 0) wakes.push_back(now_ms() + ms);
    sleep_ms(1);
  }
  std::vector<std::int64_t> wakes;
  // A remote that sends these bytes one at a time, the first after the pause and
  // each of the others the pause after the one before.
  void drip(std::string bytes, std::int64_t every_ms) {
    drip_ = std::move(bytes);
    dripped_ = 0;
    drip_every_ms_ = every_ms;
    next_drip_ms_ = now_ms() + every_ms;
  }

 private:
  std::shared_ptr<ScriptState> s_;
  std::string drip_;
  std::size_t dripped_ = 0;
  std::int64_t drip_every_ms_ = 0;
  std::int64_t next_drip_ms_ = 0;
};

// The driver opened on a scripted device, on the settling clock, with a new
// configuration's modem block and the language texts loaded.
class LineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(LoadResource(QZ_SOURCE_DIR "/lang/TSRON.LNG"), 0);
    cfg = _SetupConfig{};
    cfg.modem_present = 1;
    modem_block = _ModemBlock{};
    set_default_modem_block(modem_block);
    modem_block.port = 0;
    for (auto& e : event_table) e = _EventRecord{};
    options = _Options{};
    if (!modem_line) modem_line = new char[kModemLineSize]();
    log_close();
    log_path = "/tmp/qzline" + std::to_string(::getpid()) + ".log";
    std::remove(log_path.c_str());
    std::snprintf(cfg.log_file, sizeof cfg.log_file, "%s", log_path.c_str());
    cfg.log_mask = 0x8000;
    state = std::make_shared<ScriptState>();
    clock = std::make_unique<SettlingClock>(state);
    scoped_clock = std::make_unique<plat::ScopedClock>(*clock);
    opener = std::make_unique<plat::ScopedSerialOpener>(
        [this](const std::string& name) -> std::unique_ptr<plat::SerialPort> {
          opened_name = name;
          return std::make_unique<ScriptedPort>(state);
        });
  }
  void TearDown() override {
    deinit_drv();
    opener.reset();
    scoped_clock.reset();
    log_close();
    std::remove(log_path.c_str());
  }
  // The log lines written since the last call, each "m hh:mm:ss  text".
  std::string take_log() {
    log_close();
    std::ifstream f(log_path, std::ios::binary);
    std::stringstream text;
    text << f.rdbuf();
    std::remove(log_path.c_str());
    return text.str();
  }
  void open(long rate = 33600) {
    {
      std::lock_guard<std::mutex> l(state->m);
      state->pending.clear();
    }
    modem_block.max_rate = static_cast<std::uint32_t>(rate);
    ASSERT_EQ(init_com(rate, 0), 1);
    state->clear_written();
    state->dtr.clear();
  }
  std::int64_t now() { return clock->now_ms(); }
  // Answers every command with the reply, or with silence for "".
  void answer_all(const std::string& reply) {
    state->respond = [reply](const std::string&) {
      return reply.empty() ? std::string() : "\r\n" + reply + "\r\n";
    };
  }

  std::shared_ptr<ScriptState> state;
  std::unique_ptr<SettlingClock> clock;
  std::unique_ptr<plat::ScopedClock> scoped_clock;
  std::unique_ptr<plat::ScopedSerialOpener> opener;
  std::string opened_name;
  std::string log_path;
};

// True when the log holds a line of that marker and text.
inline bool logged(const std::string& log, char marker, const std::string& text) {
  std::istringstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() >= 13 && line[0] == marker && line.compare(12, std::string::npos, text) == 0)
      return true;
  }
  return false;
}

inline std::size_t count_logged(const std::string& log, const std::string& text) {
  std::size_t n = 0;
  std::istringstream in(log);
  std::string line;
  while (std::getline(in, line))
    if (line.size() >= 13 && line.compare(12, std::string::npos, text) == 0) ++n;
  return n;
}
