#include "mailer/core/daily_stats.h"

#include <cstdio>
#include <string>

#include "mailer/core/config.h"
#include "mailer/core/day_clock.h"
#include "mailer/core/schedule.h"
#include "mailer/core/globals.h"
#include "mailer/core/history.h"
#include "mailer/core/log.h"
#include "mailer/core/log_fmt.h"
#include "platform/clock.h"
#include "platform/file_ptr.h"
#include "platform/file_save.h"
#include "platform/paths.h"
#include "support/lang.h"

_TodayRecord today_record{};
_LastSessionRecord lastin_record{};
_LastSessionRecord lastout_record{};
bool lastin_present = false;
bool lastout_present = false;

namespace {

enum class Stats { today, lastin, lastout };

// Sessions under way, and a packing that one of them put off.
int roll_over_holds = 0;
bool packing_put_off = false;

// The reading and the writing code spell the names in different cases; the
// names are matched without regard to case, so each pair is one file.
std::string stats_path(Stats which, bool for_reading) {
  const char* base = which == Stats::today    ? (for_reading ? "Today" : "TODAY")
                     : which == Stats::lastin ? (for_reading ? "LastIn" : "LASTIN")
                                              : "LastOut";
  char path[260];
  if (task_number > 0)
    std::snprintf(path, sizeof path, "%s%s.%03d", cfg.flag_dir, base, task_number);
  else
    std::snprintf(path, sizeof path, "%s%s.%s", cfg.flag_dir, base, for_reading ? "Qz" : "QZ");
  return path;
}

constexpr int kStatsMode = 0644;

// False, logged, when the file cannot be written. Written beside and renamed:
// a TODAY cut short by a kill would stop the day's roll-over.
template <typename Record>
bool save(Stats which, const Record& record) {
  const std::string path = stats_path(which, false);
  if (plat::save_file_whole(path, &record, sizeof record, kStatsMode)) return true;
  log_fmt('?', GetResource("UNABLETOCREATEF"), path.c_str());
  return false;
}

// The whole record, or nothing: a short file leaves the values in memory.
template <typename Record>
bool load(std::FILE* f, Record& record) {
  Record read{};
  if (!f || std::fread(&read, sizeof read, 1, f) != 1) return false;
  record = read;
  return true;
}

// TODAY with today's date is written last: a kill before it leaves the old day
// in the file, and the next load runs the whole roll-over again.
void roll_over() {
  today_record.humans = 0;
  today_record.mail_sessions = 0;
  today_record.reserved_6 = 0;
  today_record.reserved_10 = 0;
  today_record.request_bytes = 0;
  plat::unlink_ci(std::string(cfg.flag_dir) + "$$EV$$.POL");
  plat::unlink_ci(event_out_path());
  // A session under way puts the packing off until its end (it waits for a lock
  // the other lines share).
  if (roll_over_holds > 0)
    packing_put_off = true;
  else
    pack_history_files();
  save_today();
  log_line(GetResource("TODAYQZ"), '-');
}

}  // namespace

void load_daily_stats() {
  const int today = plat::clock().local().yday;
  const std::string today_path = stats_path(Stats::today, true);
  plat::FilePtr today_file{plat::fopen_ci(today_path, "r+b")};
  plat::FilePtr lastin_file{plat::fopen_ci(stats_path(Stats::lastin, true), "rb")};
  plat::FilePtr lastout_file{plat::fopen_ci(stats_path(Stats::lastout, true), "rb")};
  if (today_file) {
    const bool read = load(today_file.get(), today_record);
    today_file.reset();
    // The day of the year alone does not tell the year: a file last written
    // before today is of a past day even when it bears today's day. A damaged
    // file tells no day at all: the roll-over rebuilds it.
    if (!read || today_record.day_of_year != today || changed_before_today(today_path))
      roll_over();
  }
  if (load(lastin_file.get(), lastin_record)) lastin_present = true;
  if (load(lastout_file.get(), lastout_record)) lastout_present = true;
}

void start_daily_stats() {
  load_daily_stats();
  if (!plat::file_exists(stats_path(Stats::today, true))) save_today();
}

void save_today() {
  today_record.day_of_year = static_cast<std::uint16_t>(plat::clock().local().yday);
  if (save(Stats::today, today_record)) stamp_with_clock(stats_path(Stats::today, false));
}

void save_lastin() {
  lastin_record.present = lastin_present ? 1 : 0;
  if (save(Stats::lastin, lastin_record)) lastin_present = true;
}

void save_lastout() {
  lastout_record.present = lastout_present ? 1 : 0;
  if (save(Stats::lastout, lastout_record)) lastout_present = true;
}

DayRollOverHold::DayRollOverHold() { ++roll_over_holds; }

DayRollOverHold::~DayRollOverHold() {
  if (--roll_over_holds > 0 || !packing_put_off) return;
  packing_put_off = false;
  pack_history_files();
}
