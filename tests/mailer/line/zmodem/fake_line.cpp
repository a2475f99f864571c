// The serial line operations over FakeLine.
#include "fake_line.h"

#include "mailer/core/idle.h"
#include "mailer/line/com.h"
#include "support/timers.h"

// The operations that touch the line dereference this without a null test, so a FakeLine must be
// assigned before they run.
FakeLine* fake_line = nullptr;
long current_rate = 0;

namespace {

void starve() {
  // A chunk still unread holds the next one back: on_starve is asked only once input is empty.
  if (fake_line->input.empty() && fake_line->on_starve) fake_line->on_starve();
}

void wrote() {
  if (fake_line->on_output) fake_line->on_output();
}

}  // namespace

short init_com(long rate, short) {
  current_rate = rate;
  return 1;
}
short init_drv() { return 1; }
void init_fossil() {}
int deinit_drv() { return 0; }

unsigned short m_putchar(unsigned short byte) {
  fake_line->output.push_back(static_cast<std::uint8_t>(byte));
  wrote();
  return 1;
}

void m_putblock(const void* buffer, unsigned short length, short check_carrier, short,
                IdleCallback idle) {
  // With the carrier lost, a checked block leaves no trace in output and does not wake the
  // on_output peer.
  if (check_carrier && !fake_line->carrier) return;
  if (idle) idle();
  const auto* p = static_cast<const std::uint8_t*>(buffer);
  fake_line->output.insert(fake_line->output.end(), p, p + length);
  wrote();
}

int m_puts(const char* text) {
  while (*text) fake_line->output.push_back(static_cast<std::uint8_t>(*text++));
  wrote();
  return 1;
}

int m_getchar() {
  starve();
  if (fake_line->input.empty()) return -1;
  int c = fake_line->input.front();
  fake_line->input.pop_front();
  return c;
}

int m_getchar(short tenths) {
  int c = m_getchar();
  if (c >= 0) return c;
  // Nothing will come: one idle turn, then the whole time-out passes.
  idle_hook();
  c = m_getchar();
  if (c >= 0) return c;
  // Tenths become milliseconds, so 20 waits 2000 ms. This is reached only after on_starve has had
  // two chances to supply input, one before and one after the idle turn.
  qz_delay(static_cast<std::uint32_t>(tenths) * 100);
  return -1;
}

int m_peekbyte() {
  starve();
  return fake_line->input.empty() ? -1 : fake_line->input.front();
}

unsigned short m_char_ready() {
  starve();
  // Clamped because a plain cast would wrap: 65536 waiting bytes would read as 0, which looks like
  // an empty line.
  return static_cast<unsigned short>(fake_line->input.size() > 65535 ? 65535 : fake_line->input.size());
}

int m_clearbuffer_in() {
  fake_line->input.clear();
  ++fake_line->inputs_cleared;
  return 0;
}
void m_clearbuffer_out() {}
unsigned m_outfull() { return 0; }
bool out_empty() { return true; }
void m_flush() {}
int m_dcd() { return fake_line->carrier ? 1 : 0; }
void dtr_on() {}
void dtr_off() {}
void dtr_flash() {}
int m_xon_enable() { return 0; }
int m_xon_disable() { return 0; }
int cuelga() {
  // From here on m_dcd reports 0 and carrier-checked blocks are dropped.
  fake_line->carrier = false;
  return 1;
}
void set_session_deadline(std::time_t) {}
void mensaje_modem(const char*) {}
void rts_on() {}
void rts_off() {}
void m_break() {}
void m_cts_disable() {}
void m_cts_enable() {}
int comm_pause_reader() { return 0; }
int comm_resume_reader() { return 0; }
int comm_port_handle() { return -1; }
void log_port_status() {}
