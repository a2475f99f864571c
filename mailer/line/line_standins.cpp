// STAND-INS: see line_standins.h.
#include "mailer/line/line_standins.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "mailer/control/config.h"
#include "mailer/control/log.h"
#include "mailer/line/com.h"
#include "mailer/line/emsi_exchange.h"
#include "mailer/line/remote_info.h"
#include "support/lang.h"
#include "support/timers.h"

namespace standin {

char listed_addresses[256] = "";
std::vector<_NodeRecord> phone_book;

// No keyboard yet: the operator never aborts.
int esc_pressed() { return 0; }
int operator_key() { return 0; }

// No nodelist yet: a system is listed when it stands in phone_book or in
// listed_addresses.
int get_phone(const char* address, char* dial, int) {
  node_record = _NodeRecord{};
  if (dial) dial[0] = 0;
  if (!address) return 0;
  unsigned short want[4] = {0, 0, 0, 0};
  std::sscanf(address, "%hu:%hu/%hu.%hu", &want[0], &want[1], &want[2], &want[3]);
  for (const _NodeRecord& r : phone_book) {
    unsigned short have[4] = {0, 0, 0, 0};
    std::sscanf(r.address, "%hu:%hu/%hu.%hu", &have[0], &have[1], &have[2], &have[3]);
    if (std::memcmp(have, want, sizeof have) != 0) continue;
    node_record = r;
    std::snprintf(node_record.address, sizeof node_record.address, "%s", address);
    connect_rate = std::min(r.speed, modem_block.max_rate);
    if (dial) std::snprintf(dial, sizeof r.phone, "%s", r.phone);
    return 1;
  }
  char list[sizeof listed_addresses];
  std::snprintf(list, sizeof list, "%s", listed_addresses);
  char* save = nullptr;
  for (char* a = strtok_r(list, " ", &save); a; a = strtok_r(nullptr, " ", &save)) {
    if (strcasecmp(a, address) == 0) {
      std::snprintf(node_record.address, sizeof node_record.address, "%s", address);
      return 1;
    }
  }
  return 0;
}

int fts6_session(int) {
  log_line("FTS-0006 caller; no FTS-0006 session yet: hanging up", '?');
  cuelga();
  return 0;
}

void count_mail_call() {}
void count_human_call() {}
void sound_ring() {}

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

char last_program[256] = "";
void run_program(const char* command, int, int, int) {
  std::snprintf(last_program, sizeof last_program, "%s", command ? command : "");
  log_line("No program runner yet: not started", '?');
}

void use_zone_aka(const char*) {}
void restore_main_aka() {}

int terminal_mode(int) { return 1; }

void call_request_processor() {}

}  // namespace standin
