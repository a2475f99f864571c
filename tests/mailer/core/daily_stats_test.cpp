// Daily counters and last-session records: the files' names and bytes, the day's
// roll-over with its deletions and history packing, loads that change nothing,
// and files that cannot be written.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "mailer/core/daily_stats.h"
#include "mailer/core/history.h"
#include "platform/paths.h"
#include "tests/mailer/core/event_fixture.h"

// Fields of packed records are checked as copies (+field): a check binds a
// reference, which a misaligned field cannot take.

namespace {

std::string le16(int v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
std::string le32(std::uint32_t v) { return le16(static_cast<int>(v & 0xFFFF)) + le16(static_cast<int>(v >> 16)); }

std::string today_bytes(int day, int humans, int mail, std::uint32_t reserved, std::uint32_t bytes) {
  return le16(day) + le16(humans) + le16(mail) + le32(reserved) + le32(reserved) + le32(bytes);
}

class StatsTest : public EventDir {
 public:
  void SetUp() override {
    EventDir::SetUp();
    today_record = _TodayRecord{};
    lastin_record = _LastSessionRecord{};
    lastout_record = _LastSessionRecord{};
    lastin_present = lastout_present = false;
    cfg.history_days = 7;
  }
};

TEST_F(StatsTest, FirstStartAndTheFirstCount) {
  at(3, 3, 10, 0);  // day 61
  load_daily_stats();
  EXPECT_FALSE(lastin_present);
  EXPECT_FALSE(lastout_present);
  EXPECT_EQ(+today_record.mail_sessions, 0);
  EXPECT_FALSE(exists("TODAY.QZ"));

  load_daily_stats();
  ++today_record.mail_sessions;
  save_today();
  EXPECT_EQ(read("TODAY.QZ"), today_bytes(61, 0, 1, 0, 0));

  // A second count the same day continues from the file.
  today_record = _TodayRecord{};
  load_daily_stats();
  today_record.request_bytes += 70000;
  save_today();
  EXPECT_EQ(read("TODAY.QZ"), today_bytes(61, 0, 1, 0, 70000));
}

TEST_F(StatsTest, NamesWithALineNumber) {
  set_line_number("3");
  at(3, 3, 10, 0);
  save_today();
  save_lastin();
  save_lastout();
  EXPECT_EQ(read("TODAY.003").size(), 18u);
  EXPECT_EQ(read("LASTIN.003").size(), 203u);
  EXPECT_EQ(read("LastOut.003").size(), 203u);
  EXPECT_FALSE(exists("TODAY.QZ"));
}

TEST_F(StatsTest, NewYearRollsTheDayOver) {
  // 31 December's counters and bookkeeping, and a history with an old record.
  write("TODAY.QZ", today_bytes(364, 3, 4, 7, 5000));
  write("$$EV$$.POL", "x");
  write("$$EV$$.OUT", "364010");
  {
    clock.set_local(2026, 12, 20, 12, 0, 0);
    _HistRecord r{};
    r.year = 2026;
    r.month = 12;
    r.day = 20;
    InHist h;
    h.Append(&r);
  }
  clock.set_local(2027, 1, 1, 0, 5, 0);
  update_clock();
  load_daily_stats();
  EXPECT_EQ(read("TODAY.QZ"), today_bytes(0, 0, 0, 0, 0));
  EXPECT_FALSE(exists("$$EV$$.POL"));
  EXPECT_FALSE(exists("$$EV$$.OUT"));
  std::string log = log_text();
  EXPECT_NE(log.find(GetResource("TODAYQZ")), std::string::npos);
  EXPECT_NE(log.find("Packing the history file"), std::string::npos);
  InHist h;
  EXPECT_EQ(h.First(), nullptr);  // last year's record dropped
  EXPECT_FALSE(exists("XXBOUND.TMP"));
}

TEST_F(StatsTest, RollOverDeletesTheLinesOwnEventFile) {
  set_line_number("2");
  write("TODAY.002", today_bytes(60, 1, 1, 0, 0));
  write("$$EV02.OUT", "060010");
  write("$$EV$$.OUT", "060010");  // a mailer without a line number keeps its own
  at(3, 3, 10, 0);
  load_daily_stats();
  EXPECT_FALSE(exists("$$EV02.OUT"));
  EXPECT_TRUE(exists("$$EV$$.OUT"));
  EXPECT_EQ(read("TODAY.002"), today_bytes(61, 0, 0, 0, 0));
}

TEST_F(StatsTest, LoadsTheSameDayChangeNothing) {
  write("TODAY.QZ", today_bytes(61, 2, 5, 9, 1234));
  write("$$EV$$.OUT", "061010");
  at(3, 3, 10, 0);
  load_daily_stats();
  load_daily_stats();
  EXPECT_EQ(+today_record.humans, 2);
  EXPECT_EQ(+today_record.mail_sessions, 5);
  EXPECT_EQ(+today_record.request_bytes, 1234u);
  EXPECT_EQ(read("TODAY.QZ"), today_bytes(61, 2, 5, 9, 1234));
  EXPECT_TRUE(exists("$$EV$$.OUT"));
  EXPECT_EQ(log_text().find(GetResource("TODAYQZ")), std::string::npos);
}

TEST_F(StatsTest, TodayOfAPastYearRollsTheDayOver) {
  // Day 61 written a year ago: the same day of the year, another year.
  write("TODAY.QZ", today_bytes(61, 2, 5, 0, 1234));
  write("$$EV$$.POL", "x");
  at(3, 3, 10, 0);
  ASSERT_EQ(plat::set_mtime_ci(path("TODAY.QZ"), plat::clock().epoch() - 365 * 24 * 3600), 0);
  load_daily_stats();
  EXPECT_EQ(today_record.mail_sessions, 0);
  EXPECT_EQ(read("TODAY.QZ"), today_bytes(61, 0, 0, 0, 0));
  EXPECT_FALSE(exists("$$EV$$.POL"));
  EXPECT_NE(log_text().find(GetResource("TODAYQZ")), std::string::npos);
  // Written now, the file is today's.
  clear_log();
  load_daily_stats();
  EXPECT_EQ(log_text().find(GetResource("TODAYQZ")), std::string::npos);
}

TEST_F(StatsTest, StartCreatesTodaySoThatEveryLineRollsOver) {
  // A line that never answers a call: only the start makes TODAY.
  set_line_number("4");
  at(3, 3, 10, 0);
  start_daily_stats();
  EXPECT_EQ(read("TODAY.004"), today_bytes(61, 0, 0, 0, 0));
  write("$$EV04.OUT", "061040");
  write("$$EV$$.POL", "x");
  at(3, 4, 0, 1);
  load_daily_stats();
  EXPECT_FALSE(exists("$$EV04.OUT"));
  EXPECT_FALSE(exists("$$EV$$.POL"));
  EXPECT_EQ(read("TODAY.004"), today_bytes(62, 0, 0, 0, 0));
  // Present already, TODAY is left as it is.
  today_record.mail_sessions = 9;
  save_today();
  start_daily_stats();
  EXPECT_EQ(read("TODAY.004"), today_bytes(62, 0, 9, 0, 0));
}

TEST_F(StatsTest, AShortLastSessionFileLeavesTheValuesInMemory) {
  write("LASTIN.QZ", std::string(100, 'x'));
  at(3, 3, 10, 0);
  load_daily_stats();
  EXPECT_FALSE(lastin_present);
}

// A TODAY cut short (a kill between truncating and writing) tells no day: the
// start of a line that counts nothing rebuilds it with the day's roll-over.
TEST_F(StatsTest, ADamagedTodayIsRebuiltWithTheRollOver) {
  set_line_number("4");
  for (std::size_t size : {0u, 1u, 10u, 17u}) {
    SCOPED_TRACE(size);
    write("TODAY.004", today_bytes(61, 2, 5, 0, 0).substr(0, size));
    write("$$EV04.OUT", "061040");
    write("$$EV$$.POL", "x");
    today_record = _TodayRecord{};
    today_record.mail_sessions = 3;
    at(3, 3, 10, 0);
    start_daily_stats();
    EXPECT_EQ(read("TODAY.004"), today_bytes(61, 0, 0, 0, 0));
    EXPECT_FALSE(exists("$$EV04.OUT"));
    EXPECT_FALSE(exists("$$EV$$.POL"));
    EXPECT_EQ(+today_record.mail_sessions, 0);
  }
}

TEST_F(StatsTest, LastSessionRecords) {
  at(3, 3, 10, 0);
  std::memset(lastin_record.system_name, 'S', sizeof lastin_record.system_name);  // no NUL
  std::snprintf(lastin_record.address, sizeof lastin_record.address, "2:999/5");
  lastin_record.time = 0x01020304;
  save_lastin();
  EXPECT_TRUE(lastin_present);
  std::string bytes = read("LASTIN.QZ");
  ASSERT_EQ(bytes.size(), 203u);
  EXPECT_EQ(bytes.substr(0, 54), std::string(54, 'S'));
  EXPECT_EQ(bytes.substr(162, 8), std::string("2:999/5\0", 8));
  EXPECT_EQ(bytes.substr(197, 4), le32(0x01020304));
  EXPECT_EQ(bytes[202], 0);  // no record before this one since start
  save_lastin();
  EXPECT_EQ(read("LASTIN.QZ")[202], 1);

  lastin_record = _LastSessionRecord{};
  lastin_present = false;
  write("LastOut.Qz", bytes);
  load_daily_stats();
  EXPECT_TRUE(lastin_present);
  EXPECT_TRUE(lastout_present);
  EXPECT_EQ(std::string(lastin_record.system_name, 54), std::string(54, 'S'));
  EXPECT_EQ(+lastout_record.time, 0x01020304u);
}

// A text fills its field of a last-session record up to the last byte; it is
// NUL-terminated only when shorter.
TEST_F(StatsTest, LastSessionTextsFillTheirFields) {
  at(3, 3, 10, 0);
  struct Case {
    std::size_t length;
    std::size_t kept;
    bool terminated;
  } cases[] = {{53, 53, true}, {54, 54, false}, {55, 54, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    char text[60] = "";
    std::memset(text, 'S', c.length);
    lastin_record = _LastSessionRecord{};
    lastin_record.sysop_name[0] = 'P';
    put_session_text(lastin_record.system_name, text);
    save_lastin();
    const std::string bytes = read("LASTIN.QZ");
    ASSERT_EQ(bytes.size(), 203u);
    EXPECT_EQ(bytes.substr(0, c.kept), std::string(c.kept, 'S'));
    if (c.terminated) {
      EXPECT_EQ(bytes[c.kept], '\0');
    }
    EXPECT_EQ(bytes[54], 'P');  // the next field is untouched
  }
  // A source read no further than its own field.
  const char name[5] = {'A', 'B', 'C', 'D', 'E'};
  put_session_text(lastin_record.location, name, sizeof name);
  EXPECT_EQ(std::string(lastin_record.location, 6), std::string("ABCDE\0", 6));
}

TEST_F(StatsTest, FilesThatCannotBeWritten) {
  std::snprintf(cfg.flag_dir, sizeof cfg.flag_dir, "%s/gone/", dir.c_str());
  at(3, 3, 10, 0);
  save_today();
  save_lastout();
  EXPECT_FALSE(lastout_present);
  std::string log = log_text();
  char line[300];
  std::snprintf(line, sizeof line, GetResource("UNABLETOCREATEF"), (dir + "/gone/TODAY.QZ").c_str());
  EXPECT_NE(log.find(line), std::string::npos);
  std::snprintf(line, sizeof line, GetResource("UNABLETOCREATEF"), (dir + "/gone/LastOut.QZ").c_str());
  EXPECT_NE(log.find(line), std::string::npos);
}

}  // namespace
