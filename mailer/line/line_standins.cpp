// STAND-INS: see line_standins.h.
#include "mailer/line/line_standins.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "mailer/control/log.h"
#include "mailer/line/com.h"
#include "mailer/line/remote_info.h"
#include "support/lang.h"
#include "support/timers.h"

namespace standin {

char listed_addresses[256] = "";

int current_event_index() { return 0; }

// No keyboard yet: the operator never aborts.
int esc_pressed() { return 0; }
int operator_key() { return 0; }

// No mail-session window yet: its messages only reach the log.
void open_session_window() {}
void session_window_putc(int) {}
void session_window_message(const char* text, char marker) { log_line(text, marker); }
void close_session_window() {}

// No nodelist yet: a system is listed when it stands in listed_addresses.
int get_phone(const char* address, char*, int) {
  char list[sizeof listed_addresses];
  std::snprintf(list, sizeof list, "%s", listed_addresses);
  char* save = nullptr;
  for (char* a = strtok_r(list, " ", &save); a; a = strtok_r(nullptr, " ", &save))
    if (strcasecmp(a, address) == 0) return 1;
  return 0;
}

// No session driver yet: the identified call is marked for the other lines,
// logged and ended.
int answer_session() {
  create_insess_flag();
  if (remote.password_protected) log_line(GetResource("SESSWITHPASSWORD"), '-');
  log_line("Session identified; no session driver yet: hanging up", '+');
  delete_insess_flag();
  cuelga();
  return 1;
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

}  // namespace standin
