// STAND-INS: see line_standins.h.
#include "mailer/line/line_standins.h"

#include "mailer/control/log.h"
#include "mailer/line/com.h"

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

void use_zone_aka(const char*) {}
void restore_main_aka() {}

void call_request_processor() {}

}  // namespace standin
