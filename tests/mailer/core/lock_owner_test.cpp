// A lock names its owner: one whose owner no longer runs is taken over at once
// and logged; one of a running owner, or one that names none, is waited for.
#include <gtest/gtest.h>

#include <unistd.h>

#include <ctime>
#include <string>

#include "mailer/core/lock_file.h"
#include "platform/paths.h"
#include "tests/mailer/core/event_fixture.h"

namespace {

class LockOwnerTest : public EventDir {};

std::string owner_text(int line, long pid) {
  return "line " + std::to_string(line) + " process " + std::to_string(pid) + "\r\n";
}

// Beyond any process id the system hands out.
constexpr long kDeadPid = 99999999;

TEST_F(LockOwnerTest, ATakenLockNamesItsLineAndProcess) {
  set_line_number("3");
  ASSERT_EQ(lock_semaphore(kLockShared), 1);
  EXPECT_EQ(read(kLockShared), owner_text(3, static_cast<long>(getpid())));
  unlock_semaphore(kLockShared);
}

TEST_F(LockOwnerTest, OwnersThatNoLongerRunLoseTheirLock) {
  const std::time_t day = 24 * 3600;
  struct Case {
    const char* what;
    std::string text;
    std::time_t age;  // of the lock file, in real seconds
    bool taken_over;
  } cases[] = {
      {"an owner that ended", owner_text(2, kDeadPid), 0, true},
      {"a running owner", owner_text(2, static_cast<long>(getpid())), 0, false},
      // The process id is in use again, by a process that started after the lock.
      {"an id used again", owner_text(2, static_cast<long>(getpid())), day, true},
      {"no owner named", "", 0, false},
      {"an owner text of another kind", "busy", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clear_log();
    write(kLockShared, c.text);
    ASSERT_EQ(plat::set_mtime_ci(path(kLockShared), std::time(nullptr) - c.age), 0);
    const std::int64_t t0 = clock.now_ms();
    EXPECT_EQ(lock_semaphore(kLockShared), c.taken_over ? 1 : 0);
    const std::string log = log_text();
    if (c.taken_over) {
      EXPECT_EQ(clock.now_ms(), t0);  // no wait
      EXPECT_EQ(read(kLockShared), owner_text(-1, static_cast<long>(getpid())));
      EXPECT_NE(log.find("Lock $$SM$$.SEM of line 2 (process "), std::string::npos);
      EXPECT_NE(log.find("left behind: taken over"), std::string::npos);
    } else {
      EXPECT_GE(clock.now_ms() - t0, 40000);
      EXPECT_EQ(read(kLockShared), c.text);  // left as it was
      EXPECT_EQ(log.find("taken over"), std::string::npos);
    }
    unlock_semaphore(kLockShared);
  }
}

TEST_F(LockOwnerTest, ALockIsFreeWhenMissingOrAbandoned) {
  struct Case {
    const char* what;
    bool present;
    std::string text;
    int free;
  } cases[] = {
      {"no lock file", false, "", 1},
      {"an owner that ended", true, owner_text(2, kDeadPid), 1},
      {"a running owner", true, owner_text(1, static_cast<long>(getpid())), 0},
      {"no owner named", true, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(path(kLockShared));
    if (c.present) write(kLockShared, c.text);
    const std::int64_t t0 = clock.now_ms();
    EXPECT_EQ(lock_is_free(kLockShared), c.free);
    EXPECT_EQ(clock.now_ms(), t0);  // a look, no wait
  }
}

TEST_F(LockOwnerTest, OnlyALockWithoutOwnerIsBroken) {
  write(kLockCache, owner_text(1, static_cast<long>(getpid())));
  EXPECT_EQ(break_ownerless_lock(kLockCache), 0);
  EXPECT_TRUE(exists(kLockCache));
  write(kLockCache, "");
  EXPECT_EQ(break_ownerless_lock(kLockCache), 1);
  EXPECT_FALSE(exists(kLockCache));
  EXPECT_EQ(break_ownerless_lock(kLockCache), 0);
}

}  // namespace
