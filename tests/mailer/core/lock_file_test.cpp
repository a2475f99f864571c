// Lock files on the fake clock: taking a free lock at once, the 40-second wait
// for a held one, the poll interval by line number, a release just as the wait
// runs out, a missing flag directory, and the lock that is not re-entrant.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "mailer/core/config.h"
#include "mailer/core/globals.h"
#include "mailer/core/idle.h"
#include "mailer/core/lock_file.h"
#include "platform/clock.h"

namespace {

class LockTest : public ::testing::Test {
 public:
  void SetUp() override {
    char tmpl[] = "/tmp/qzlockXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    cfg = _SetupConfig{};
    std::snprintf(cfg.flag_dir, sizeof cfg.flag_dir, "%s/", dir.c_str());
    set_line_number(nullptr);
    clock.set_local(2026, 3, 2, 10, 0, 0);
    hook = nullptr;
    chat_hook = nullptr;
  }
  void TearDown() override {
    chat_hook = nullptr;
    set_line_number(nullptr);
    std::filesystem::remove_all(dir);
  }

  std::string path(const char* name) const { return dir + "/" + name; }
  void hold(const char* name) const { std::ofstream(path(name)).flush(); }
  bool exists(const char* name) const { return std::filesystem::exists(path(name)); }
  std::int64_t elapsed() const { return clock.now_ms() - start; }

  // The idle step of the wait runs this, as another line would act meanwhile.
  static void run_hook() {
    if (hook) hook();
  }
  void install(void (*h)()) {
    hook = h;
    chat_hook = run_hook;
  }

  std::string dir;
  plat::FakeClock clock{0};
  plat::ScopedClock scoped{clock};
  std::int64_t start = 0;
  static inline void (*hook)() = nullptr;
};

LockTest* current = nullptr;
std::int64_t release_at = 0;   // ms of the fake clock at which the holder lets go
std::int64_t released = 0;     // ms at which it did
int idle_steps = 0;

TEST_F(LockTest, FreeLockIsTakenAtOnce) {
  start = clock.now_ms();
  EXPECT_EQ(lock_semaphore(kLockShared), 1);
  EXPECT_EQ(elapsed(), 0);
  ASSERT_TRUE(exists(kLockShared));
  // The file names its owner, this line's process.
  std::ifstream f(path(kLockShared));
  std::string owner;
  std::getline(f, owner);
  EXPECT_EQ(owner, "line -1 process " + std::to_string(getpid()) + "\r");
  EXPECT_EQ(unlock_semaphore(kLockShared), 1);
  EXPECT_FALSE(exists(kLockShared));
}

TEST_F(LockTest, HeldLockFailsAfterFortySecondsAndStays) {
  // Another line's lock, in another case: names are compared without case.
  hold("$$sm$$.sem");
  idle_steps = 0;
  install([] { ++idle_steps; });
  start = clock.now_ms();
  EXPECT_EQ(lock_semaphore(kLockShared), 0);
  EXPECT_GE(elapsed(), 40000);
  EXPECT_LT(elapsed(), 40000 + 600);
  EXPECT_TRUE(exists("$$sm$$.sem"));
  EXPECT_FALSE(exists(kLockShared));
  // The wait served the idle step on every poll.
  EXPECT_GE(idle_steps, 80);
}

TEST_F(LockTest, ReleasedLockIsTakenAtTheNextPoll) {
  struct Case {
    const char* task;   // TASK
    std::int64_t poll;  // ms between looks
  } cases[] = {{nullptr, 500}, {"0", 500}, {"1", 100}, {"5", 500}, {"12", 1200}};
  current = this;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.task ? c.task : "no TASK");
    set_line_number(c.task);
    hold(kLockCache);
    start = clock.now_ms();
    release_at = start + 7000;
    install([] {
      if (current->clock.now_ms() >= release_at && current->exists(kLockCache)) {
        std::filesystem::remove(current->path(kLockCache));
        released = current->clock.now_ms();
      }
    });
    EXPECT_EQ(lock_semaphore(kLockCache), 1);
    EXPECT_GE(released, release_at);
    // Taken at the next look: the idle step's 1 ms and one poll after the release.
    EXPECT_EQ(clock.now_ms() - released, 1 + c.poll);
    EXPECT_TRUE(exists(kLockCache));
    unlock_semaphore(kLockCache);
  }
}

TEST_F(LockTest, ReleaseAsTheWaitRunsOutStillFails) {
  current = this;
  hold(kLockPoll);
  start = clock.now_ms();
  // Gone during the last sleep of the wait, after which the deadline has passed.
  release_at = start + 40100 - 501;
  install([] {
    if (current->clock.now_ms() >= release_at) std::filesystem::remove(current->path(kLockPoll));
  });
  EXPECT_EQ(lock_semaphore(kLockPoll), 0);
  EXPECT_FALSE(exists(kLockPoll));
}

TEST_F(LockTest, UnlockWithoutFileGivesOne) {
  EXPECT_EQ(unlock_semaphore(kLockShared), 1);
  EXPECT_FALSE(exists(kLockShared));
}

TEST_F(LockTest, LockIsNotReentrant) {
  ASSERT_EQ(lock_semaphore(kLockShared), 1);
  start = clock.now_ms();
  EXPECT_EQ(lock_semaphore(kLockShared), 0);
  EXPECT_GE(elapsed(), 40000);
  EXPECT_TRUE(exists(kLockShared));
  // Another lock name is another lock.
  EXPECT_EQ(lock_semaphore(kLockPoll), 1);
}

TEST_F(LockTest, MissingFlagDirectoryFailsWithoutWaiting) {
  std::snprintf(cfg.flag_dir, sizeof cfg.flag_dir, "%s/gone/", dir.c_str());
  start = clock.now_ms();
  EXPECT_EQ(lock_semaphore(kLockShared), 0);
  EXPECT_EQ(elapsed(), 0);
}

}  // namespace
