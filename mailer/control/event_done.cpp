// The bookkeeping of event actions: $$EV$$.OUT per line for the actions taken
// today, $$EV$$.FCD shared by all lines for the forced actions done.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "mailer/core/config.h"
#include "mailer/core/day_clock.h"
#include "mailer/control/eventos.h"
#include "mailer/core/globals.h"
#include "mailer/core/lock_file.h"
#include "mailer/core/log.h"
#include "mailer/core/log_fmt.h"
#include "platform/clock.h"
#include "platform/file_ptr.h"
#include "platform/paths.h"
#include "support/lang.h"

static_assert(std::endian::native == std::endian::little,
              "the forced-event file is little-endian and read as it lies");

namespace {

constexpr std::size_t kOutRecord = 6;  // "%03d%02d%01d"

#pragma pack(push, 1)
struct _ForcedEventDone {
  std::uint16_t day_of_year;  // 0: 0..365
  std::uint16_t index;        // 2: event index
  std::uint16_t day_bit;      // 4: the day bit of that day
  std::uint16_t minute;       // 6: minute of the day when the action was taken
};
#pragma pack(pop)
static_assert(sizeof(_ForcedEventDone) == 8);
static_assert(offsetof(_ForcedEventDone, index) == 2);
static_assert(offsetof(_ForcedEventDone, day_bit) == 4);
static_assert(offsetof(_ForcedEventDone, minute) == 6);

int today() { return plat::clock().local().yday; }

std::string forced_path() { return std::string(cfg.flag_dir) + "$$EV$$.FCD"; }

// Holds the shared lock for one piece of work on $$EV$$.FCD.
class SharedLock {
 public:
  SharedLock() : taken_(lock_semaphore(kLockShared) != 0) {}
  ~SharedLock() {
    if (taken_) unlock_semaphore(kLockShared);
  }
  SharedLock(const SharedLock&) = delete;
  SharedLock& operator=(const SharedLock&) = delete;
  bool taken() const { return taken_; }

 private:
  bool taken_;
};

}  // namespace

int event_done_today(int index) {
  const std::string path = event_out_path();
  const int day = today();
  char today_text[4];
  std::snprintf(today_text, sizeof today_text, "%03d", day);
  // A record that bears today's day in a file last written before today is of
  // a past year.
  if (!drop_records_of_past_years(path, kOutRecord, [&](const char* r) {
        return std::memcmp(r, today_text, 3) == 0;
      })) {
    log_fmt('?', GetResource("UNABLETOCREATE"), path.c_str());
    return 0;
  }
  plat::FilePtr f{plat::fopen_ci(path, "a+b")};
  if (!f) {
    log_fmt('?', GetResource("UNABLETOCREATE"), path.c_str());
    return 0;
  }
  std::rewind(f.get());
  char record[kOutRecord + 1] = {};
  while (std::fread(record, 1, kOutRecord, f.get()) == kOutRecord) {
    short record_day = -1, record_index = -1, zero = -1;
    if (std::sscanf(record, "%3hd%2hd%1hd", &record_day, &record_index, &zero) != 3) continue;
    if (record_day == day && record_index == index) return 0;
  }
  std::fseek(f.get(), 0, SEEK_END);
  std::fprintf(f.get(), "%03d%02d%01d", day, index, 0);
  std::fclose(f.release());
  stamp_with_clock(path);
  return 1;
}

int forced_done_today(int index) {
  SharedLock lock;
  // Without the lock nothing is known: the action waits for the next check, so
  // that it is neither skipped for the day nor run twice.
  if (!lock.taken()) return -1;
  const std::string path = forced_path();
  bool done = false;
  bool stale = false;
  {
    plat::FilePtr f{plat::fopen_ci(path, "rb")};
    if (!f) return 0;
    const int day = today();
    _ForcedEventDone r{};
    bool any = false;
    while (std::fread(&r, sizeof r, 1, f.get()) == 1) {
      any = true;
      // Only today's records count: one of the same weekday a week ago, left
      // behind when the file was not cleared, is not today's.
      if (r.day_of_year == day && r.index == index && r.day_bit == day_bit &&
          r.minute <= minute_of_day)
        done = true;
    }
    // The file holds one day; a last record of another day (a year's end
    // included) makes it a thing of the past.
    stale = any && r.day_of_year != day;
  }
  // A file last written before today holds no record of today, even one that
  // bears today's day of a past year.
  if (stale || changed_before_today(path)) {
    plat::unlink_ci(path);
    done = false;
  }
  return done ? 1 : 0;
}

int record_forced_done(int index) {
  SharedLock lock;
  if (!lock.taken()) return 0;
  _ForcedEventDone r{};
  r.day_of_year = static_cast<std::uint16_t>(today());
  r.index = static_cast<std::uint16_t>(index);
  r.day_bit = static_cast<std::uint16_t>(day_bit);
  r.minute = static_cast<std::uint16_t>(minute_of_day);
  plat::FilePtr f{plat::fopen_ci(forced_path(), "ab")};
  if (!f) {
    log_line("Imposible crear fichero de eventos forzados!", '?');
    return 0;
  }
  const bool written = std::fwrite(&r, sizeof r, 1, f.get()) == 1 && std::fclose(f.release()) == 0;
  stamp_with_clock(forced_path());
  return written ? 1 : 0;
}
