// Interim: the serial line operations over the platform's port, without the reader
// thread, until the line driver lands; only this tool uses them.
#include <cstring>
#include <memory>
#include <string>

#include "mailer/control/config.h"
#include "mailer/control/idle.h"
#include "mailer/control/log.h"
#include "mailer/line/com.h"
#include "platform/serial.h"
#include "support/timers.h"

long current_rate = 0;

namespace {

std::unique_ptr<plat::SerialPort> port;
unsigned char buf[4096];
long fill = 0, next_byte = 0;
short port_number = 0;

bool refill(int timeout_ms) {
  if (!port) return false;
  if (next_byte < fill) return true;
  long n = port->read(buf, sizeof buf, timeout_ms);
  if (n <= 0) return false;
  fill = n;
  next_byte = 0;
  return true;
}

}  // namespace

short init_com(long rate, short p) {
  current_rate = rate;
  port_number = p;
  init_drv();
  init_fossil();
  return port ? 1 : 0;
}

short init_drv() {
  port = plat::open_serial("COM" + std::to_string(port_number + 1));
  return port ? 1 : 0;
}

void init_fossil() {
  if (!port) return;
  port->set_line_8n1();
  port->set_rate(current_rate);
  port->set_flow(false, false);
}

int deinit_drv() {
  port.reset();
  return 0;
}

unsigned short m_putchar(unsigned short byte) {
  if (!port) return 0;
  unsigned char c = static_cast<unsigned char>(byte);
  return port->write(&c, 1, 30000) == 1 ? 1 : 0;
}

void m_putblock(const void* buffer, unsigned short length, short check_carrier, short,
                IdleCallback idle) {
  if (!port) return;
  const auto* p = static_cast<const unsigned char*>(buffer);
  std::int32_t deadline = timer_set(30);
  while (length > 0) {
    if (check_carrier && !m_dcd()) return;
    if (timer_expired(deadline)) return;
    if (idle) idle();
    long n = port->write(p, length > 512 ? 512 : length, 1000);
    if (n < 0) return;
    p += n;
    length = static_cast<unsigned short>(length - n);
  }
}

int m_puts(const char* text) {
  m_putblock(text, static_cast<unsigned short>(std::strlen(text)), 0, 0, nullptr);
  return 1;
}

int m_getchar() {
  if (!refill(0)) return -1;
  return buf[next_byte++];
}

int m_getchar(short tenths) {
  std::int32_t deadline = timer_set_tenths(tenths);
  for (;;) {
    if (refill(10)) return buf[next_byte++];
    if (timer_expired(deadline)) return -1;
    if (chat_hook) chat_hook();
  }
}

int m_peekbyte() { return refill(0) ? buf[next_byte] : -1; }

unsigned short m_char_ready() {
  refill(0);
  return static_cast<unsigned short>(fill - next_byte);
}

int m_clearbuffer_in() {
  fill = next_byte = 0;
  if (port) port->flush_input();
  return 0;
}

void m_clearbuffer_out() {
  if (!port) return;
  port->flush_output();
  port->restart_output();
}

unsigned m_outfull() {
  long n = port ? port->output_queue() : 0;
  return n > 0 ? static_cast<unsigned>(n) : 0;
}
bool out_empty() { return m_outfull() == 0; }
void m_flush() {
  std::int32_t deadline = timer_set(10);
  while (m_outfull() && m_dcd() && !timer_expired(deadline)) qz_delay(10);
}
int m_dcd() {
  if (!cfg.modem_present) return 1;
  return port && port->carrier() == 1 ? 1 : 0;
}
void dtr_on() {
  if (port) port->set_dtr(true);
}
void dtr_off() {
  if (port) port->set_dtr(false);
}
void dtr_flash() {
  qz_delay(100);
  dtr_off();
  qz_delay(500);
  dtr_on();
  qz_delay(100);
}
int m_xon_enable() { return 0; }
int m_xon_disable() {
  if (port) port->restart_output();
  return 0;
}
int cuelga() {
  dtr_off();
  return 1;
}
void mensaje_modem(const char*) {}
void rts_on() {}
void rts_off() {}
void m_break() {}
void m_cts_disable() {}
void m_cts_enable() {}
int comm_pause_reader() { return 0; }
int comm_resume_reader() { return 0; }
void log_port_status() {}
