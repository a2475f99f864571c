#include "mailer/core/lock_file.h"

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "mailer/core/config.h"
#include "mailer/core/globals.h"
#include "mailer/core/idle.h"
#include "mailer/core/log_fmt.h"
#include "platform/exclusive_file.h"
#include "platform/file_ptr.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "support/timers.h"

namespace {

constexpr std::int16_t kLockWaitS = 40;
constexpr std::uint32_t kPollMs = 500;          // without a line number
constexpr std::uint32_t kPollPerLineMs = 100;   // times the line number
constexpr std::size_t kOwnerLongest = 63;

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

struct Owner {
  int line = 0;
  long pid = 0;
  std::time_t written = 0;  // when the lock was taken
};

enum class Found { gone, no_owner, owner };

Found read_owner(const char* path, Owner& owner) {
  plat::FileInfo info;
  if (!plat::file_info(path, info)) return Found::gone;
  plat::FilePtr f{plat::fopen_ci(path, "rb")};
  if (!f) return Found::gone;
  char text[kOwnerLongest + 1];
  const std::size_t n = std::fread(text, 1, kOwnerLongest, f.get());
  text[n] = 0;
  owner.written = info.mtime;
  return std::sscanf(text, "line %d process %ld", &owner.line, &owner.pid) == 2 && owner.pid > 0
             ? Found::owner
             : Found::no_owner;
}

// True when the lock is free to be tried again at once: it went meanwhile, or its
// owner no longer runs and it was removed. Lines take turns on the flag directory
// here, so that two of them never both remove a lock that one has just taken.
bool clear_abandoned(const char* name, const char* path) {
  plat::DirectoryTurn turn(cfg.flag_dir);
  if (!turn.held()) return false;
  Owner owner;
  switch (read_owner(path, owner)) {
    case Found::gone:
      return true;
    case Found::no_owner:
      return false;
    case Found::owner:
      break;
  }
  if (plat::process_running(owner.pid, owner.written)) return false;
  if (plat::unlink_ci(path) != 0) return false;
  log_fmt('?', "Lock %s of line %d (process %ld) left behind: taken over", name, owner.line,
          owner.pid);
  return true;
}

}  // namespace

int lock_semaphore(const char* name) {
  const LockPath path = lock_path(name);
  char owner[kOwnerLongest + 1];
  const int len = std::snprintf(owner, sizeof owner, "line %d process %ld\r\n",
                                static_cast<int>(task_number), plat::own_pid());
  const std::int32_t deadline = timer_set(kLockWaitS);
  // Another line's release of the lock posts no news: the steps keep their length.
  FastTurn fast;
  for (;;) {
    // Test and creation in one exclusive step: a lock that another line takes
    // between a look and a creation is never taken twice.
    const int error = plat::create_whole_exclusive(path.text, owner, static_cast<std::size_t>(len));
    if (error == 0) return 1;
    // A directory that is missing or not writable: there is nothing to wait for.
    if (error != EEXIST) return 0;
    if (clear_abandoned(name, path.text)) continue;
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

int lock_is_free(const char* name) {
  const LockPath path = lock_path(name);
  Owner owner;
  switch (read_owner(path.text, owner)) {
    case Found::gone:
      return 1;
    case Found::no_owner:
      return 0;
    case Found::owner:
      break;
  }
  return plat::process_running(owner.pid, owner.written) ? 0 : 1;
}

int break_ownerless_lock(const char* name) {
  const LockPath path = lock_path(name);
  plat::DirectoryTurn turn(cfg.flag_dir);
  Owner owner;
  if (read_owner(path.text, owner) != Found::no_owner) return 0;
  return plat::unlink_ci(path.text) == 0 ? 1 : 0;
}
