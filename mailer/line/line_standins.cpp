// STAND-INS: see line_standins.h.
#include "mailer/line/line_standins.h"

#include <cstdint>
#include <string>

#include "mailer/control/log.h"
#include "mailer/line/com.h"
#include "mailer/line/emsi_exchange.h"
#include "mailer/line/remote_info.h"
#include "support/lang.h"
#include "support/timers.h"

namespace standin {

// No operator keys yet: none is ever waiting.
int operator_key() { return 0; }

void count_mail_call() {}
void count_human_call() {}

void write_dobbs() {}
int run_bbs() {
  log_line("Hand-off to the bulletin board; no hand-off yet: hanging up", '+');
  cuelga();
  return 1;
}
void write_dofax() {}
int run_fax() {
  log_line("Hand-off to the fax program; no hand-off yet", '+');
  return 1;
}

namespace {

// Collects what the line sends until it holds the wanted text or the deadline
// passes; the text keeps its last 1000 characters.
bool heard(const char* wanted, std::int16_t seconds, std::string& seen) {
  std::int32_t deadline = timer_set(seconds);
  while (!timer_expired(deadline) && m_dcd()) {
    int c = m_getchar(static_cast<short>(1));
    if (c < 0) continue;
    seen += static_cast<char>(c);
    if (seen.size() > 1000) seen.erase(0, seen.size() - 1000);
    if (seen.find(wanted) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

int call_handshake() {
  constexpr std::int16_t kWakeSeconds = 50;
  std::int32_t deadline = timer_set(kWakeSeconds);
  std::string seen;
  bool request = false;
  while (!request && !timer_expired(deadline) && m_dcd()) {
    m_puts(" \r");
    request = heard("EMSI_REQA77E", 1, seen);
  }
  if (!request) {
    log_line(m_dcd() ? GetResource("NORESREMOTE") : "Carrier lost", '?');
    return 0;
  }
  m_clearbuffer_in();
  m_puts("**EMSI_INQC816\r");
  m_puts("**EMSI_INQC816\r");
  int result = emsi_session(1);
  if (!emsi_own_aka_check()) {
    log_line(GetResource("THIS_AKA"), '?');
    cuelga();
    return 0;
  }
  return result;
}

void use_zone_aka(const char*) {}
void restore_main_aka() {}

void call_request_processor() {}

}  // namespace standin
