// Day-bound records (actions taken, forced actions done, automatic polls) bear
// the day of the year only: one of a past year never counts as today's.
#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <string>

#include "mailer/control/eventos.h"
#include "mailer/outbound/auto_poll.h"
#include "platform/paths.h"
#include "tests/mailer/core/event_fixture.h"

namespace {

// Packs the values as 16-bit numbers, low byte first, so 540 (0x021C) becomes the bytes 1C 02.
// Values must lie between 0 and 65535.
std::string le16s(std::initializer_list<int> values) {
  std::string r;
  for (int v : values) {
    r += static_cast<char>(v & 0xFF);
    r += static_cast<char>(v >> 8);
  }
  return r;
}

// The record takes 39 bytes: the address padded with zeros to 35, then day and event as 16-bit
// numbers. An address longer than 35 characters would shift the numbers behind it.
std::string poll_record(const char* address, int day, int event) {
  std::string r(35, '\0');
  r.replace(0, std::char_traits<char>::length(address), address);
  return r + le16s({day, event});
}

class DayRecordsTest : public EventDir {};

TEST_F(DayRecordsTest, ARecordOfAPastYearNeverCounts) {
  struct Case {
    const char* file;
    std::string bytes;                 // a record of today's day of the year, 61
    std::function<bool()> counts;      // the record is taken for today's
  } cases[] = {
      {"$$EV$$.OUT", "061040", [] { return event_done_today(4) == 0; }},
      {"$$EV$$.FCD", le16s({61, 4, DAY_TUE, 540}), [] { return forced_done_today(4) == 1; }},
      {"$$EV$$.POL", poll_record("2:999/7.0", 61, 'A'),
       [] { return AutoPoll("2:999/7", 'A', 0) == 0; }},
  };
  // 365 days before 3 March 2026 is 3 March 2025, again day 61, as no 29 February lies between.
  // The day number alone cannot tell the two apart.
  constexpr std::time_t kYear = 365 * 24 * 3600;
  for (const Case& c : cases) {
    for (const bool past_year : {false, true}) {
      SCOPED_TRACE(std::string(c.file) + (past_year ? ", a year ago" : ", this morning"));
      at(3, 3, 10, 0);  // Tuesday 3 March 2026, day 61
      write(c.file, c.bytes);
      const std::time_t now = plat::clock().epoch();
      // This has to follow the write, which gives the file a new time of its own.
      ASSERT_EQ(plat::set_mtime_ci(path(c.file), past_year ? now - kYear : now - 3600), 0);
      EXPECT_EQ(c.counts(), !past_year);
      // event_done_today() adds a record when it finds none, so the next round must start without
      // the file.
      std::filesystem::remove(path(c.file));
    }
  }
}

TEST_F(DayRecordsTest, WrittenTodayTheRecordsCountUntilTheDayEnds) {
  at(3, 3, 10, 0);
  EXPECT_EQ(event_done_today(4), 1);
  EXPECT_EQ(event_done_today(4), 0);
  EXPECT_EQ(record_forced_done(4), 1);
  EXPECT_EQ(forced_done_today(4), 1);
  // A last argument of 1 records the poll, while 0 only asks whether it is still due.
  EXPECT_EQ(AutoPoll("2:999/7", 'A', 1), 1);
  EXPECT_EQ(AutoPoll("2:999/7", 'A', 0), 0);
  // The next day none of them counts; the records of other days stay.
  at(3, 4, 10, 0);
  EXPECT_EQ(event_done_today(4), 1);
  EXPECT_EQ(forced_done_today(4), 0);
  EXPECT_EQ(AutoPoll("2:999/7", 'A', 1), 1);
  EXPECT_EQ(read("$$EV$$.POL"), poll_record("2:999/7.0", 61, 'A') + poll_record("2:999/7.0", 62, 'A'));
  EXPECT_EQ(read("$$EV$$.OUT"), "061040062040");
}

TEST_F(DayRecordsTest, OnlyThePastYearsRecordsOfTodayGo) {
  at(3, 3, 10, 0);
  write("$$EV$$.OUT", "060020061040061050");
  write("$$EV$$.POL", poll_record("2:999/7.0", 60, 'A') + poll_record("2:999/8.0", 61, 'A'));
  const std::time_t year_ago = plat::clock().epoch() - 365 * 24 * 3600;
  ASSERT_EQ(plat::set_mtime_ci(path("$$EV$$.OUT"), year_ago), 0);
  ASSERT_EQ(plat::set_mtime_ci(path("$$EV$$.POL"), year_ago), 0);
  EXPECT_EQ(event_done_today(5), 1);
  // Both old records of day 61 are gone; the 061050 seen here was added by the call above. 060020
  // stays because it belongs to another day.
  EXPECT_EQ(read("$$EV$$.OUT"), "060020061050");
  EXPECT_EQ(AutoPoll("2:999/8", 'A', 0), 1);
  EXPECT_EQ(read("$$EV$$.POL"), poll_record("2:999/7.0", 60, 'A'));
}

}  // namespace
