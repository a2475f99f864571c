#include <ctime>
#include <string>

#include "mailer/core/config.h"
#include "mailer/core/fatal.h"
#include "layouts/line_files.h"
#include "mailer/control/read_config.h"
#include "platform/paths.h"
#include "support/lang.h"
#include "support/timers.h"

namespace {

// The modification times last seen. A missing file has time 0, which is a time
// like any other: a password file that appears later is a change to notice.
bool watch_started = false;
std::time_t setup_time = 0;
std::time_t password_time = 0;

std::time_t file_time(const std::string& path) {
  plat::FileInfo fi;
  return plat::file_info(path, fi) ? fi.mtime : 0;
}

}  // namespace

void reset_config_watch() {
  watch_started = false;
  setup_time = 0;
  password_time = 0;
}

int watch_config_files() {
  // PASSWORD.QZ is watched where it is read and written: in the main path.
  std::time_t s = file_time(config_file_path(kConfigFileName));
  std::time_t p = file_time(line_file_name(LineFile::passwords, cfg.main_path, 0));
  if (!watch_started || (s == setup_time && p == password_time)) {
    watch_started = true;
    setup_time = s;
    password_time = p;
    return 0;
  }
  setup_time = s;
  password_time = p;
  std::int32_t deadline = timer_set(300);
  int r = read_config();
  while (r != 0 && !timer_expired(deadline)) {
    qz_delay(15000);
    r = read_config();
  }
  if (r != 0) fatal_error(GetResource("CONFIGERROR"), 33);
  return 1;
}
