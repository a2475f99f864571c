// What received mail sets off: an errorlevel exit for the mail processor, or one
// of the operator's hook files started in the background.
#include <cstdio>

#include "mailer/core/config.h"
#include "mailer/core/schedule.h"
#include "mailer/core/fileinfo.h"
#include "mailer/core/globals.h"
#include "mailer/line/dotask.h"
#include "mailer/core/log_fmt.h"
#include "mailer/core/up_calls.h"
#include "support/lang.h"

namespace {

constexpr int kBackground = 1;
constexpr int kNoWait = 0x04;  // started without waiting, the line left alone

// "%sECHOM.CMD", or "%sECHOM%02d.CMD" on a numbered line.
const char* hook_path(const char* base) {
  static char path[128];
  if (task_number >= 1)
    std::snprintf(path, sizeof path, "%s%s%02d.CMD", cfg.flag_dir, base, task_number);
  else
    std::snprintf(path, sizeof path, "%s%s.CMD", cfg.flag_dir, base);
  return path;
}

void hook(int errorlevel, const char* exit_key, const char* started, const char* base) {
  if (errorlevel) {
    log_fmt('-', GetResource(exit_key), errorlevel);
    up_quit(errorlevel);
  }
  const char* path = hook_path(base);
  log_fmt('+', started, path);
  up_calls.run_program(path, 0, kBackground, kNoWait);
}

}  // namespace

void run_mail_hooks(int received, int unpacked) {
  const _EventRecord& event = event_table[current_event()];
  const bool echomail = received & FILEINFO_ECHOMAIL;
  const bool netmail = received & FILEINFO_PACKET;
  if (echomail && !netmail && event.act_echomail)
    hook(cfg.echomail_errorlevel, "ECHORCVD", "Echomail rcvd; executing %s", "ECHOM");
  if (netmail && !echomail && event.act_netmail && unpacked)
    hook(cfg.netmail_errorlevel, "NETRCVD", "Netmail rcvd; executing %s", "NETM");
  if (netmail && echomail && unpacked && (event.act_echomail || event.act_netmail))
    hook(cfg.echo_net_errorlevel, "ECHONETRCVD", "Echo & Netmail rcvd; executing %s", "ECHONE");
  if ((received & FILEINFO_OTHER) && event.act_files) {
    const char* path = hook_path("RCVFIL");
    log_fmt('+', "File rcvd; executing %s", path);
    up_calls.run_program(path, 0, kBackground, kNoWait);
  }
}
