// Files that appear whole or not at all, turns on a directory, and whether the
// process that wrote a lock still runs.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/exclusive_file.h"
#include "platform/file_ptr.h"
#include "platform/process.h"
#include "tests/platform/scratch_dir_fixture.h"

namespace {

class ExclusiveFileTest : public ScratchDirTest {
 protected:
  std::size_t entries() const {
    return static_cast<std::size_t>(
        std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()));
  }
};

TEST_F(ExclusiveFileTest, OnlyTheFirstCreationTakesTheName) {
  EXPECT_EQ(plat::create_whole_exclusive(dir + "/$$SM$$.SEM", "first", 5), 0);
  EXPECT_EQ(read("$$SM$$.SEM"), "first");
  // Taken, whatever the case of the name asked for.
  EXPECT_EQ(plat::create_whole_exclusive(dir + "/$$sm$$.sem", "second", 6), EEXIST);
  EXPECT_EQ(read("$$SM$$.SEM"), "first");
  EXPECT_EQ(entries(), 1u);  // nothing left beside it
  EXPECT_EQ(plat::create_whole_exclusive(dir + "/gone/$$SM$$.SEM", "x", 1), ENOENT);
}

// A file of no name shows in its folder only once it is whole and named; a name
// taken meanwhile is never replaced; a file never named leaves nothing.
void make_and_name_files(const std::string& dir) {
  plat::OpenFolder folder(dir);
  ASSERT_TRUE(folder.is_open());
  plat::UnnamedFile f;
  ASSERT_TRUE(f.open(folder) && f.write("whole", 5));
  EXPECT_TRUE(std::filesystem::is_empty(dir));
  EXPECT_EQ(f.link_as("1.MSG"), 0);
  plat::UnnamedFile other;
  ASSERT_TRUE(other.open(folder) && other.write("other", 5));
  EXPECT_EQ(other.link_as("1.MSG"), EEXIST);
  EXPECT_EQ(other.link_as("2.MSG"), 0);
  EXPECT_EQ(other.close(), 0);
  plat::UnnamedFile dropped;
  ASSERT_TRUE(dropped.open(folder) && dropped.write("dropped", 7));
}

TEST_F(ExclusiveFileTest, AnUnnamedFileAppearsWholeUnderAFreeName) {
  {
    plat::OpenFolder folder(dir);
    plat::UnnamedFile probe;
    if (!probe.open(folder)) GTEST_SKIP() << "no unnamed files on this file system";
  }
  make_and_name_files(dir);
  EXPECT_EQ(read("1.MSG"), "whole");
  EXPECT_EQ(read("2.MSG"), "other");
  EXPECT_EQ(entries(), 2u);
  plat::OpenFolder missing(dir + "/gone");
  EXPECT_FALSE(missing.is_open());
  plat::UnnamedFile none;
  EXPECT_FALSE(none.open(missing));
}

// A user without the privilege to link a file by its descriptor alone names it
// all the same.
TEST_F(ExclusiveFileTest, AnUnnamedFileIsNamedWithoutPrivileges) {
  {
    plat::OpenFolder folder(dir);
    plat::UnnamedFile probe;
    if (!probe.open(folder)) GTEST_SKIP() << "no unnamed files on this file system";
  }
  if (geteuid() != 0) {
    make_and_name_files(dir);
  } else {
    // As root: in a child that is an ordinary user.
    std::filesystem::permissions(dir, std::filesystem::perms::all);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
      make_and_name_files(dir);
      _exit(testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
  }
  EXPECT_EQ(read("1.MSG"), "whole");
  EXPECT_EQ(read("2.MSG"), "other");
  EXPECT_EQ(entries(), 2u);
}

TEST_F(ExclusiveFileTest, ADirectoryTurnIsHeldForItsLife) {
  {
    plat::DirectoryTurn turn(dir);
    EXPECT_TRUE(turn.held());
  }
  plat::DirectoryTurn again(dir + "/");
  EXPECT_TRUE(again.held());
  plat::DirectoryTurn missing(dir + "/gone");
  EXPECT_FALSE(missing.held());
}

// An open file taken by one opening is refused to every other until it is
// closed; one whose name went meanwhile is not taken.
TEST_F(ExclusiveFileTest, AnOpenFileIsTakenByOneOpeningAtATime) {
  const std::string path = dir + "/x.unp";
  std::ofstream(path) << "packet";
  plat::FilePtr first(std::fopen(path.c_str(), "rb"));
  plat::FilePtr second(std::fopen(path.c_str(), "rb"));
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(plat::take_open_file(first.get(), dir + "/X.UNP"));  // any case
  EXPECT_FALSE(plat::take_open_file(second.get(), path));
  first.reset();
  EXPECT_TRUE(plat::take_open_file(second.get(), path));
  second.reset();

  struct Case {
    const char* what;
    bool renamed;  // else removed
  } cases[] = {{"renamed", true}, {"removed", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(path) << "packet";
    plat::FilePtr f(std::fopen(path.c_str(), "rb"));
    ASSERT_TRUE(f);
    if (c.renamed) {
      ASSERT_EQ(std::rename(path.c_str(), (dir + "/x.pkt").c_str()), 0);
      std::ofstream(path) << "another";  // the name is another file's now
    } else {
      ASSERT_EQ(std::remove(path.c_str()), 0);
    }
    EXPECT_FALSE(plat::take_open_file(f.get(), path));
    std::remove((dir + "/x.pkt").c_str());
    std::remove(path.c_str());
  }
  EXPECT_FALSE(plat::take_open_file(nullptr, path));
}

TEST(ProcessRunningTest, TheOwnerOfALock) {
  const long self = plat::own_pid();
  const std::time_t now = std::time(nullptr);
  struct Case {
    const char* what;
    long pid;
    std::time_t at;
    bool running;
  } cases[] = {
      {"this process, now", self, now, true},
      {"this process, without a time", self, 0, true},
      {"this process's id a day before it started", self, now - 24 * 3600, false},
      {"an id beyond any in use", 99999999, now, false},
      {"no id", 0, now, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(plat::process_running(c.pid, c.at), c.running);
  }
  EXPECT_EQ(self, static_cast<long>(getpid()));

  // A process that ended but that its parent has not reaped yet owns nothing.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(0);
  bool zombie = false;
  for (int i = 0; i < 5000 && !zombie; ++i) {
    std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    const std::size_t close = text.rfind(')');
    zombie = close != std::string::npos && text.compare(close, 3, ") Z") == 0;
    if (!zombie) usleep(1000);
  }
  ASSERT_TRUE(zombie);
  EXPECT_FALSE(plat::process_running(child, now));
  EXPECT_FALSE(plat::process_running(child, 0));
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
}

}  // namespace
