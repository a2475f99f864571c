#include "mailer/outbound/auto_poll.h"

#include <cstdio>
#include <cstring>
#include <strings.h>
#include <string>

#include "mailer/core/config.h"
#include "mailer/core/day_clock.h"
#include "mailer/core/lock_file.h"
#include "mailer/core/log.h"
#include "mailer/core/address.h"
#include "mailer/core/log_fmt.h"
#include "platform/clock.h"
#include "platform/file_ptr.h"
#include "platform/paths.h"

namespace {

constexpr std::size_t kAddressLimit = 32;  // longer addresses are cut to 31 characters

// Holds $$PL$$.SEM for one look at the file. A lock of a running line is never
// removed: two lines writing the file at once would spoil it. One that names no
// owner cannot be asked about and is taken for a stale one after the wait; one
// whose owner is gone was taken over by the wait already.
class PollLock {
 public:
  PollLock() {
    if (lock_semaphore(kLockPoll)) return;
    log_fmt('?', "Error locking semaphore %s", kLockPoll);
    held_ = break_ownerless_lock(kLockPoll) && lock_semaphore(kLockPoll);
  }
  ~PollLock() {
    if (held_) unlock_semaphore(kLockPoll);
  }
  PollLock(const PollLock&) = delete;
  PollLock& operator=(const PollLock&) = delete;
  bool held() const { return held_; }

 private:
  bool held_ = true;
};

// A record of the same address, day and event in the rest of the file.
bool polled(std::FILE* f, const _AutoPollRecord& key) {
  _AutoPollRecord r;
  while (std::fread(&r, sizeof r, 1, f) == 1) {
    if (r.day == key.day && r.event == key.event &&
        strncasecmp(r.address, key.address, sizeof r.address) == 0)
      return true;
  }
  return false;
}

}  // namespace

int AutoPoll(const char* address, std::uint16_t event, int record) {
  if (!address || !*address) {
    log_line("Internal error in AutoPoll()", '?');
    return 0;
  }
  char cut[kAddressLimit];
  std::snprintf(cut, sizeof cut, "%s", address);
  _AutoPollRecord key{};
  std::snprintf(key.address, sizeof key.address, "%s", addr_normalize(cut));
  key.day = static_cast<std::uint16_t>(plat::clock().local().yday);
  key.event = event;

  PollLock lock;
  const std::string path = std::string(cfg.flag_dir) + "$$EV$$.POL";
  // Without the lock the file is only read: the poll goes unrecorded rather than
  // written beside another line's writing.
  if (!lock.held()) {
    if (record) log_fmt('?', "Poll of %s not recorded: %s is held", key.address, kLockPoll);
    plat::FilePtr f(plat::fopen_ci(path, "rb"));
    return f && polled(f.get(), key) ? 0 : 1;
  }
  // A poll that bears today's day in a file last written before today is of a
  // past year.
  drop_records_of_past_years(path, sizeof(_AutoPollRecord), [&](const char* bytes) {
    _AutoPollRecord r;
    std::memcpy(&r, bytes, sizeof r);
    return r.day == key.day;
  });
  plat::FilePtr f(plat::fopen_ci(path, "a+b"));
  if (!f) return 1;
  if (polled(f.get(), key)) return 0;
  if (record) {
    std::fseek(f.get(), 0, SEEK_END);
    std::fwrite(&key, sizeof key, 1, f.get());
    std::fclose(f.release());
    stamp_with_clock(path);
  }
  return 1;
}
