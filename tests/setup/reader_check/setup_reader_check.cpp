// Reads the configuration of $QZ (and the line of $TASK) as the mailer does and
// prints the result of the read and a few fields, one "name=value" a line.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "mailer/core/config.h"
#include "mailer/core/globals.h"
#include "mailer/control/read_config.h"
#include "layouts/scramble.h"
#include "mailer/control/startup.h"
#include "support/lang.h"

int main() {
  if (LoadResource(QZ_SOURCE_DIR "/lang/TSRON.LNG") != 0) return 2;
  set_line_number(std::getenv("TASK"));
  int r = read_config();
  std::printf("read_config=%d\n", r);
  std::printf("system_name=%s\n", cfg.system_name);
  std::printf("user_name.0=%s\n", cfg.user_name[0]);
  std::printf("user_password.0=%s\n", cfg.user_password[0]);
  // The mailer's start unscrambles the keyboard-lock password from the record.
  char lock[sizeof cfg.keylock_password];
  std::memcpy(lock, cfg.keylock_password, sizeof lock);
  std::printf("keylock_password=%s\n", scramble_string(lock));
  std::printf("main_address=%s\n", cfg.main_address);
  std::printf("modem.max_rate=%u\n", static_cast<unsigned>(modem_block.max_rate));
  std::printf("cfg.modem.max_rate=%u\n", static_cast<unsigned>(cfg.modem.max_rate));
  std::printf("event.A.call_delay=%u\n", static_cast<unsigned>(event_table[0].call_delay));
  return r == 0 ? 0 : 1;
}
