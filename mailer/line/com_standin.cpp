// STAND-IN for the serial driver until it lands: a line with nothing on it.
// Delete this file when the driver's own com.cpp arrives.
#include "mailer/line/com.h"

#include "support/timers.h"

// Answers the calls of the line interface without touching a port: reads find no byte, writes drop
// their data and carrier is absent. Two calls do more than return: init_com keeps the rate it is
// given, and the timed read waits out its time.
long current_rate = 0;

short init_com(long rate, short) {
  current_rate = rate;
  return 0;
}
short init_drv() { return 1; }
void init_fossil() {}
int deinit_drv() { return 0; }
unsigned short m_putchar(unsigned short) { return 0; }
void m_putblock(const void*, unsigned short, short, short, IdleCallback) {}
int m_puts(const char*) { return 1; }
int m_getchar() { return -1; }
int m_getchar(short tenths) {
  // Tenths become milliseconds: 5 waits 500. Without the wait, the loop in dial_number would spin
  // until its deadline.
  qz_delay(static_cast<std::uint32_t>(tenths) * 100);
  return -1;
}
int m_peekbyte() { return -1; }
unsigned short m_char_ready() { return 0; }
int m_clearbuffer_in() { return 0; }
void m_clearbuffer_out() {}
unsigned m_outfull() { return 0; }
bool out_empty() { return true; }
void m_flush() {}
int m_dcd() { return 0; }
void dtr_on() {}
void dtr_off() {}
void dtr_flash() {}
int m_xon_enable() { return 0; }
int m_xon_disable() { return 0; }
int cuelga() { return 1; }
void mensaje_modem(const char*) {}
void rts_on() {}
void rts_off() {}
void m_break() {}
void m_cts_disable() {}
void m_cts_enable() {}
int comm_pause_reader() { return 0; }
int comm_resume_reader() { return 0; }
void log_port_status() {}
