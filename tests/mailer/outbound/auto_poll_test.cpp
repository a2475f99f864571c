#include "mailer/outbound/auto_poll.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <string>

#include "scan_fixture.h"

// Fields of packed records are checked as copies (+field): a check binds a
// reference, which a misaligned field cannot take.

namespace {

using qztest::ScanTest;
namespace fs = std::filesystem;

class AutoPollTest : public ScanTest {
 protected:
  fs::path poll_file() const { return root / "flags" / "$$EV$$.POL"; }
};

TEST_F(AutoPollTest, APollCountsOncePerAddressEventAndDay) {
  EXPECT_EQ(AutoPoll("2:999/7", 'A', 0), 1);
  EXPECT_EQ(AutoPoll("2:999/7", 'A', 0), 1);  // asked, not recorded
  EXPECT_EQ(AutoPoll("2:999/7", 'A', 1), 1);
  EXPECT_EQ(AutoPoll("2:999/7.0", 'A', 0), 0);
  EXPECT_EQ(AutoPoll("2:999/7", 'B', 0), 1);  // another event
  EXPECT_EQ(AutoPoll("2:999/7", 'B', 1), 1);
  EXPECT_EQ(AutoPoll("2:999/7", 'A', 0), 0);  // both records count
  EXPECT_EQ(AutoPoll("2:999/7", 'B', 0), 0);
  clock.advance_ms(24LL * 3600 * 1000);       // the next day
  EXPECT_EQ(AutoPoll("2:999/7", 'A', 0), 1);
  EXPECT_FALSE(fs::exists(root / "flags" / "$$PL$$.SEM"));

  // Two records of 39 bytes: address, day of the year, event.
  const std::string bytes = qztest::read_file(poll_file());
  ASSERT_EQ(bytes.size(), 2 * sizeof(_AutoPollRecord));
  _AutoPollRecord r;
  std::memcpy(&r, bytes.data() + sizeof r, sizeof r);
  EXPECT_STREQ(r.address, "2:999/7.0");
  EXPECT_EQ(+r.day, 350);  // 17 December
  EXPECT_EQ(+r.event, 'B');
}

TEST_F(AutoPollTest, AnEmptyAddressIsAnInternalError) {
  capture_log();
  EXPECT_EQ(AutoPoll("", 'A', 1), 0);
  EXPECT_NE(captured_log().find("? "), std::string::npos);
  EXPECT_FALSE(fs::exists(poll_file()));
}

TEST_F(AutoPollTest, AStaleLockIsReportedAndRemoved) {
  capture_log();
  qztest::write_file(root / "flags" / "$$PL$$.SEM", "");
  EXPECT_EQ(AutoPoll("2:999/7", 'A', 1), 1);  // after the 40-second wait
  EXPECT_NE(captured_log().find("Error locking semaphore $$PL$$.SEM"), std::string::npos);
  EXPECT_FALSE(fs::exists(root / "flags" / "$$PL$$.SEM"));
  EXPECT_EQ(AutoPoll("2:999/7", 'A', 0), 0);
}

// Another line's lock: one of a running line is never removed (the poll is then
// answered from the file but not recorded); one whose line is gone is taken over.
TEST_F(AutoPollTest, ALockOfARunningLineIsNeverRemoved) {
  const fs::path lock = root / "flags" / "$$PL$$.SEM";
  struct Case {
    const char* what;
    long pid;
    bool recorded;
  } cases[] = {
      {"a running line", static_cast<long>(getpid()), false},
      {"a line that ended", 99999999, true},  // beyond any process id
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(poll_file());
    EXPECT_EQ(AutoPoll("2:999/1", 'A', 1), 1);
    const std::string owner = "line 2 process " + std::to_string(c.pid) + "\r\n";
    qztest::write_file(lock, owner);
    capture_log();
    const std::int64_t t0 = clock.now_ms();
    EXPECT_EQ(AutoPoll("2:999/1", 'A', 1), 0);  // read all the same
    EXPECT_EQ(AutoPoll("2:999/7", 'A', 1), 1);
    const std::string log = captured_log();
    if (c.recorded) {
      EXPECT_EQ(clock.now_ms(), t0);
      EXPECT_FALSE(fs::exists(lock));
      EXPECT_NE(log.find("taken over"), std::string::npos);
      EXPECT_EQ(qztest::read_file(poll_file()).size(), 2 * sizeof(_AutoPollRecord));
    } else {
      EXPECT_GE(clock.now_ms() - t0, 2 * 40000);
      EXPECT_EQ(qztest::read_file(lock), owner);
      EXPECT_NE(log.find("Error locking semaphore $$PL$$.SEM"), std::string::npos);
      EXPECT_NE(log.find("Poll of 2:999/7.0 not recorded"), std::string::npos);
      EXPECT_EQ(qztest::read_file(poll_file()).size(), sizeof(_AutoPollRecord));
      fs::remove(lock);
      EXPECT_EQ(AutoPoll("2:999/7", 'A', 0), 1);
    }
  }
}

TEST_F(AutoPollTest, AFileThatCannotBeOpenedMeansNotPolled) {
  set_dir(cfg.flag_dir, "missing");
  EXPECT_EQ(AutoPoll("2:999/7", 'A', 1), 1);
  EXPECT_EQ(AutoPoll("2:999/7", 'A', 1), 1);
}

}  // namespace
