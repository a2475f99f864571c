/*
 * Keeps the current minute and weekday bit as of the last update_clock, and uses file times to
 * tell records of today from those of the same day in a past year.
 */
#include "mailer/core/day_clock.h"

#include <cstdio>

#include "platform/clock.h"
#include "platform/file_ptr.h"
#include "platform/file_save.h"
#include "platform/paths.h"

namespace {
constexpr int kRecordFileMode = 0644;
}  // namespace

int minute_of_day = 0;
int day_bit = 0;

void update_clock() {
  plat::LocalTime t = plat::clock().local();
  minute_of_day = t.hour * 60 + t.minute;
  int weekday = t.wday == 0 ? 7 : t.wday;  // Monday 1 .. Sunday 7
  // Monday is 1, Sunday 64.
  day_bit = 1 << (weekday - 1);
}

bool changed_before_today(const std::string& path) {
  plat::FileInfo info;
  if (!plat::file_info(path, info) || info.is_dir) return false;
  plat::Clock& c = plat::clock();
  const plat::LocalTime t = c.local();
  // Local midnight as an epoch time: now less the seconds since the day began.
  const std::time_t midnight = c.epoch() - (t.hour * 3600 + t.minute * 60 + t.second);
  return info.mtime < midnight;
}

void stamp_with_clock(const std::string& path) { plat::set_mtime_ci(path, plat::clock().epoch()); }

bool drop_records_of_past_years(const std::string& path, std::size_t size,
                                const std::function<bool(const char* record)>& bears_today) {
  // A file written today may hold today's records, so it is left alone.
  if (!changed_before_today(path)) return true;
  std::string kept;
  bool dropped = false;
  {
    plat::FilePtr f{plat::fopen_ci(path, "rb")};
    if (!f) return true;
    std::string record(size, '\0');
    // An incomplete record at the end is not kept when the file is rewritten.
    while (std::fread(record.data(), 1, size, f.get()) == size) {
      if (bears_today(record.data())) dropped = true;
      else kept += record;
    }
  }
  return !dropped || plat::save_file_whole(path, kept.data(), kept.size(), kRecordFileMode);
}
