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

// Holds $$PL$$.SEM for one look at the file; a lock that cannot be had is taken
// for a stale one and removed.
class PollLock {
 public:
  PollLock() {
    if (!lock_semaphore(kLockPoll)) {
      log_fmt('?', "Error locking semaphore %s", kLockPoll);
      unlock_semaphore(kLockPoll);
      held_ = false;
    }
  }
  ~PollLock() {
    if (held_) unlock_semaphore(kLockPoll);
  }
  PollLock(const PollLock&) = delete;
  PollLock& operator=(const PollLock&) = delete;

 private:
  bool held_ = true;
};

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
  // A poll that bears today's day in a file last written before today is of a
  // past year.
  drop_records_of_past_years(path, sizeof(_AutoPollRecord), [&](const char* bytes) {
    _AutoPollRecord r;
    std::memcpy(&r, bytes, sizeof r);
    return r.day == key.day;
  });
  plat::FilePtr f(plat::fopen_ci(path, "a+b"));
  if (!f) return 1;
  _AutoPollRecord r;
  while (std::fread(&r, sizeof r, 1, f.get()) == 1) {
    if (r.day == key.day && r.event == key.event &&
        strncasecmp(r.address, key.address, sizeof r.address) == 0)
      return 0;
  }
  if (record) {
    std::fseek(f.get(), 0, SEEK_END);
    std::fwrite(&key, sizeof key, 1, f.get());
    std::fclose(f.release());
    stamp_with_clock(path);
  }
  return 1;
}
