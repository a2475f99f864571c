/*
 * Stands in for the serial port and the log, all in memory and on a fake clock. A write is added
 * to sent and handed at once to the remote, whose replies wait in pending with an arrival time.
 * Reads call arrive() first, which moves the bytes now due into rx. Time passes here only in the
 * timed m_getchar(), so a wait costs no real time. The port functions find their state through
 * the_line, so a FakeLine must live while the port is read.
 */
#include "tests/mailer/line/emsi/fake_line.h"

#include <cstring>

#include "mailer/core/log.h"
#include "mailer/line/com.h"
#include "support/lang.h"

FakeLine* the_line = nullptr;
std::vector<LogEntry> logged;
std::function<void(const LogEntry&)> on_log;

namespace {
// The shipped texts, so that the log reads as it will.
const int texts_loaded = LoadResource(QZ_SOURCE_DIR "/lang/TSRON.LNG");
}  // namespace

FakeLine::FakeLine() : clock(0), start_ms(0), scoped_(clock) {
  // Mid-morning, far from the midnight wrap of the tenth-second deadlines.
  clock.set_local(2026, 3, 10, 10, 0, 0);
  // Taken again after the clock is set, so that now_ms() counts from 0.
  start_ms = clock.now_ms();
  the_line = this;
  logged.clear();
}

FakeLine::~FakeLine() {
  the_line = nullptr;
  // A callback may refer to a test's locals, so it must not outlive the line. The captured log
  // stays until the next FakeLine.
  on_log = nullptr;
}

void FakeLine::deliver(const std::string& bytes, std::int64_t delay_ms) {
  std::int64_t at = clock.now_ms() + delay_ms;
  // Later bytes never overtake earlier ones: after a delivery due at 500, one due at 110 also
  // waits until 500. arrive() relies on this order when it stops at the first entry not yet due.
  if (!pending.empty() && pending.back().first > at) at = pending.back().first;
  pending.emplace_back(at, bytes);
}

void FakeLine::drop_carrier_after_pending() {
  carrier_drop_at = pending.empty() ? clock.now_ms() : pending.back().first;
}

void FakeLine::arrive() {
  while (!pending.empty() && pending.front().first <= clock.now_ms()) {
    rx += pending.front().second;
    pending.pop_front();
  }
  // Carrier holds until rx has been read empty, so the last bytes can still be fetched before
  // m_dcd() reports the loss.
  if (carrier_drop_at >= 0 && clock.now_ms() >= carrier_drop_at && pending.empty() &&
      rx.empty())
    carrier = false;
}

std::string log_text() {
  std::string s;
  for (const LogEntry& e : logged) s += std::string(1, e.marker) + " " + e.text + "\n";
  return s;
}

bool log_has(const std::string& part) { return log_text().find(part) != std::string::npos; }

// Overlapping matches count: "aa" occurs twice in "aaa".
int count_of(const std::string& haystack, const std::string& needle) {
  int n = 0;
  for (std::size_t at = haystack.find(needle); at != std::string::npos;
       at = haystack.find(needle, at + 1))
    ++n;
  return n;
}

// The log, captured.
void log_line(const char* text, char marker) {
  logged.push_back({marker, std::string(text, strnlen(text, 127))});
  if (on_log) on_log(logged.back());
}
void log_close() {}
void open_log() {}
void pipe_open() {}
void pipe_send(const char*) {}
void pipe_close() {}

// The port operations, on the scripted line.
namespace {

void write_bytes(const char* data, std::size_t n) {
  FakeLine* l = the_line;
  if (!l || n == 0) return;
  std::string bytes(data, n);
  l->sent += bytes;
  if (l->remote) l->remote->on_sent(bytes);
}

int take() {
  FakeLine* l = the_line;
  l->arrive();
  if (l->rx.empty()) return -1;
  // Through unsigned char a byte 0xFF reads as 255 and not as -1, which means no data.
  int c = static_cast<unsigned char>(l->rx[0]);
  l->rx.erase(0, 1);
  return c;
}

}  // namespace

long current_rate = 38400;

short init_com(long, short) { return 1; }
short init_drv() { return 1; }
void init_fossil() {}
int deinit_drv() { return 0; }
unsigned short m_putchar(unsigned short byte) {
  char c = static_cast<char>(byte);
  write_bytes(&c, 1);
  return 1;
}
void m_putblock(const void* buffer, unsigned short length, short, short, IdleCallback) {
  write_bytes(static_cast<const char*>(buffer), length);
}
int m_puts(const char* text) {
  write_bytes(text, std::strlen(text));
  return 1;
}
int m_getchar() { return take(); }
// Zero tenths looks once and lets no time pass; 30 tenths waits at most 3 seconds of fake time.
int m_getchar(short tenths) {
  for (int i = 0;; ++i) {
    int c = take();
    if (c >= 0 || i >= tenths) return c;
    if (the_line->remote) the_line->remote->on_idle();
    // Catches what on_idle() delivered without delay, before the clock moves on.
    c = take();
    if (c >= 0) return c;
    the_line->clock.advance_ms(100);
  }
}
int m_peekbyte() {
  the_line->arrive();
  return the_line->rx.empty() ? -1 : static_cast<unsigned char>(the_line->rx[0]);
}
unsigned short m_char_ready() {
  the_line->arrive();
  return static_cast<unsigned short>(the_line->rx.size());
}
int m_clearbuffer_in() {
  the_line->arrive();
  the_line->rx.clear();
  return 0;
}
void m_clearbuffer_out() {}
unsigned m_outfull() { return 0; }
bool out_empty() { return true; }
void m_flush() {}
int m_dcd() {
  the_line->arrive();
  return the_line->carrier ? 1 : 0;
}
void dtr_on() {}
void dtr_off() {}
void dtr_flash() {}
int m_xon_enable() { return 0; }
int m_xon_disable() { return 0; }
// Bytes still on their way are lost with the carrier, while those already in rx stay readable.
int cuelga() {
  ++the_line->hangups;
  the_line->carrier = false;
  the_line->pending.clear();
  return 1;
}
void set_session_deadline(std::time_t start) { the_line->session_start = start; }
void mensaje_modem(const char* text) { the_line->status = text; }
void rts_on() {}
void rts_off() {}
void m_break() {}
void m_cts_disable() {}
void m_cts_enable() {}
int comm_pause_reader() { return 0; }
int comm_resume_reader() { return 0; }
int comm_port_handle() { return -1; }
void log_port_status() {}
