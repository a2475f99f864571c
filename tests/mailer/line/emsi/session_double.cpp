// The session that follows an accepted handshake is not under test here: this
// program's own version marks the call for the other lines, logs it and ends it.
#include "mailer/core/log.h"
#include "mailer/line/com.h"
#include "mailer/line/dotask.h"
#include "mailer/line/remote_info.h"
#include "support/lang.h"

int answer_session() {
  create_insess_flag();
  if (remote.password_protected) log_line(GetResource("SESSWITHPASSWORD"), '-');
  log_line("Session identified", '+');
  delete_insess_flag();
  cuelga();
  return 1;
}
