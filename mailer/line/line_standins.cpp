// STAND-INS: see line_standins.h.
#include "mailer/line/line_standins.h"

#include "mailer/control/log.h"
#include "mailer/line/com.h"
#include "mailer/line/remote_info.h"
#include "support/lang.h"

namespace standin {

// No operator keys yet: none is ever waiting.
int operator_key() { return 0; }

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

void count_mail_call() {}
void count_human_call() {}

}  // namespace standin
