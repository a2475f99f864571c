// A serial device is held by one program: the lock file, a second opener refused
// with the holder named, a dead holder's lock taken over.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#include <fstream>

#include "platform/port_lock.h"
#include "platform/pty.h"
#include "platform/serial.h"
#include "scratch_dir_fixture.h"

namespace {

// The lock folder is one setting for the whole process, so each test points it into its own
// scratch folder. The device here is an ordinary file, since taking a lock needs a path and not a
// working line.
class PortLockTest : public ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    ASSERT_EQ(mkdir((dir + "/lock").c_str(), 0755), 0);
    plat::set_port_lock_folder(dir + "/lock");
    device = dir + "/ttyS7";
    std::ofstream(device).put('x');
  }
  void TearDown() override {
    // Put back before the scratch folder is removed, or a later test in this process would still
    // lock inside a folder that is gone.
    plat::set_port_lock_folder("");
    ScratchDirTest::TearDown();
  }
  // Plants a lock that no PortLock object owns. The stream is a temporary, closed at the end of
  // the statement, so a following take() sees the whole text.
  void write_lock(const std::string& text) {
    std::ofstream(plat::PortLock::file_for(device)) << text;
  }
  // A process id that no process has any more.
  static long dead_pid() {
    // The child ends at once and waitpid reaps it, which frees its id. Without the reaping it
    // would remain as a zombie and its id would still exist.
    pid_t child = fork();
    // _exit skips the exit handlers and stream buffers the child copied from the test program.
    if (child == 0) _exit(0);
    int status = 0;
    waitpid(child, &status, 0);
    return child;
  }
  std::string device;
};

TEST_F(PortLockTest, TheLockHoldsOurIdAndGoesWithTheHolder) {
  const std::string file = plat::PortLock::file_for(device);
  // The expected name is the path without its leading slash and with the other slashes turned to
  // underscores: /tmp/x/ttyS7 gives tmp_x_ttyS7. Under /dev the whole prefix goes, so /dev/pts/3
  // gives pts_3.
  std::string flat = dir.substr(1) + "/ttyS7";
  for (char& ch : flat)
    if (ch == '/') ch = '_';
  EXPECT_EQ(file, dir + "/lock/LCK.." + flat);
  EXPECT_EQ(plat::PortLock::file_for("/dev/ttyS0"), dir + "/lock/LCK..ttyS0");
  EXPECT_EQ(plat::PortLock::file_for("/dev/pts/3"), dir + "/lock/LCK..pts_3");
  {
    plat::PortLock lock;
    ASSERT_EQ(lock.take(device), plat::PortLock::Result::taken);
    char want[16];
    // The id is right-aligned in ten columns and ends in a newline: 4321 becomes six blanks, the
    // four digits and the newline, eleven bytes in all.
    std::snprintf(want, sizeof want, "%10ld\n", static_cast<long>(getpid()));
    EXPECT_EQ(read("lock/" + file.substr(file.rfind('/') + 1)), want);

    // Having the same process id gives no right to the lock: a second object in the holder's own
    // process is refused as well.
    plat::PortLock second;
    long holder = 0;
    EXPECT_EQ(second.take(device, &holder), plat::PortLock::Result::held);
    EXPECT_EQ(holder, getpid());
    EXPECT_FALSE(second.taken());
  }
  EXPECT_NE(access(file.c_str(), F_OK), 0) << "released with its holder";
  plat::PortLock again;
  EXPECT_EQ(again.take(device), plat::PortLock::Result::taken);
}

TEST_F(PortLockTest, ALockOfAnotherLiveProcessRefusesUntilItDies) {
  // The child reports through the pipe after its take(), so the parent cannot try the device
  // before the lock exists.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  if (child == 0) {
    plat::PortLock lock;
    char c = lock.take(device) == plat::PortLock::Result::taken ? 'y' : 'n';
    if (::write(ready[1], &c, 1) != 1) _exit(2);
    // Keeps the child alive, and its lock held, until the signal below.
    pause();
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  plat::PortLock lock;
  long holder = 0;
  EXPECT_EQ(lock.take(device, &holder), plat::PortLock::Result::held);
  EXPECT_EQ(holder, child);
  // Killed, it leaves its lock behind, as a program that dies with the port does;
  // dead, it holds nothing even before its parent has reaped it.
  kill(child, SIGKILL);
  bool dead = false;
  // Waits some five seconds at least for the state letter Z, which follows the bracketed command
  // name in /proc/<pid>/stat. Calling waitpid here instead would reap the child and lose the very
  // state under test.
  for (int i = 0; i < 5000 && !dead; ++i) {
    std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(stat)), {});
    dead = text.find(") Z") != std::string::npos;
    if (!dead) usleep(1000);
  }
  ASSERT_TRUE(dead);
  // SIGKILL runs no destructors, so the file outlives its holder. The object refused above can
  // then take the lock on a second try.
  EXPECT_EQ(access(plat::PortLock::file_for(device).c_str(), F_OK), 0);
  EXPECT_EQ(lock.take(device, &holder), plat::PortLock::Result::taken);
  int status = 0;
  waitpid(child, &status, 0);
  close(ready[0]);
  close(ready[1]);
}

TEST_F(PortLockTest, LeftoverLocksAreTakenOver) {
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"a dead owner", std::to_string(dead_pid())},
      {"no number", "garbage\n"},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    // The previous round's lock was released at the end of its scope, so each round starts from
    // just the text written here.
    write_lock(c.text);
    plat::PortLock lock;
    EXPECT_EQ(lock.take(device), plat::PortLock::Result::taken) << c.what;
  }
}

// A killed holder's id may go to a program started later: its lock is stale.
TEST_F(PortLockTest, AnIdNowOfANewerProcessIsTakenOver) {
  // This child never takes the lock. It only lends a live process id to the file written below.
  pid_t child = fork();
  if (child == 0) {
    pause();
    _exit(0);
  }
  write_lock(std::to_string(child) + "\n");
  const std::string file = plat::PortLock::file_for(device);
  // Both file times go back 600 seconds, so the lock is ten minutes old while the process it names
  // started a moment ago. That process cannot have written it.
  timeval past[2] = {{time(nullptr) - 600, 0}, {time(nullptr) - 600, 0}};
  ASSERT_EQ(utimes(file.c_str(), past), 0);
  plat::PortLock lock;
  EXPECT_EQ(lock.take(device), plat::PortLock::Result::taken);
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
}

TEST_F(PortLockTest, TwoNamesOfOneDeviceShareItsLock) {
  // The link has another name but leads to the same file, so the lock has to go by the file
  // reached and not by the name given.
  ASSERT_EQ(symlink(device.c_str(), (dir + "/modem").c_str()), 0);
  plat::PortLock a, b;
  ASSERT_EQ(a.take(device), plat::PortLock::Result::taken);
  EXPECT_EQ(b.take(dir + "/modem"), plat::PortLock::Result::held);
}

TEST_F(PortLockTest, WithoutALockFolderTheDeviceGoesUnlocked) {
  // This folder is never created. The result is a value of its own, so a caller can tell it from a
  // port that is held.
  plat::set_port_lock_folder(dir + "/none");
  plat::PortLock lock;
  EXPECT_EQ(lock.take(device), plat::PortLock::Result::no_lock_folder);
}

TEST_F(PortLockTest, ASecondOpenerOfAHeldPortIsRefusedWithItsHolder) {
  std::string err;
  auto modem = plat::PtyModem::create(dir + "/line", err);
  ASSERT_TRUE(modem) << err;
  setenv("QZ_COM4", (dir + "/line").c_str(), 1);
  auto first = plat::open_serial("COM4");
  ASSERT_TRUE(first);
  long holder = 0;
  std::string tried;
  // Cleared first, so that EBUSY can only come from the refused open.
  errno = 0;
  EXPECT_FALSE(plat::open_serial("COM4", &tried, &holder));
  EXPECT_EQ(errno, EBUSY);
  EXPECT_EQ(holder, getpid());
  // The caller gets back the device path that COM4 stood for, not the name it passed in.
  EXPECT_EQ(tried, dir + "/line");
  first.reset();
  EXPECT_TRUE(plat::open_serial("COM4")) << "free again once closed";
  unsetenv("QZ_COM4");
}

}  // namespace
