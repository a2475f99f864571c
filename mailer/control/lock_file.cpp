#include "mailer/control/lock_file.h"

#include <cerrno>
#include <cstdio>

#include "mailer/control/config.h"
#include "mailer/control/globals.h"
#include "mailer/control/idle.h"
#include "platform/paths.h"
#include "support/timers.h"

namespace {

constexpr std::int16_t kLockWaitS = 40;
constexpr std::uint32_t kPollMs = 500;          // without a line number
constexpr std::uint32_t kPollPerLineMs = 100;   // times the line number

struct LockPath {
  char text[260];
};

LockPath lock_path(const char* name) {
  LockPath p;
  std::snprintf(p.text, sizeof p.text, "%s%s", cfg.flag_dir, name ? name : "");
  return p;
}

// Lines look again at different moments, so that two waiting lines rarely wake
// together.
std::uint32_t poll_ms() {
  return task_number >= 1 ? kPollPerLineMs * static_cast<std::uint32_t>(task_number) : kPollMs;
}

}  // namespace

int lock_semaphore(const char* name) {
  const LockPath path = lock_path(name);
  const std::int32_t deadline = timer_set(kLockWaitS);
  for (;;) {
    // Test and creation in one exclusive step: a lock that another line takes
    // between a look and a creation is never taken twice.
    errno = 0;
    if (std::FILE* f = plat::fopen_ci(path.text, "wbx")) {
      std::fclose(f);
      return 1;
    }
    // A directory that is missing or not writable: there is nothing to wait for.
    if (errno != EEXIST) return 0;
    idle_hook();
    qz_delay(poll_ms());
    // A lock that is released just as the wait runs out is still not taken.
    if (timer_expired(deadline)) return 0;
  }
}

int unlock_semaphore(const char* name) {
  const LockPath path = lock_path(name);
  plat::unlink_ci(path.text);
  return 1;
}
