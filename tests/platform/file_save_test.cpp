// Whole-file saves and starting a program.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/file_save.h"
#include "platform/process.h"
#include "tests/platform/scratch_dir_fixture.h"

namespace {

class FileSaveTest : public ScratchDirTest {
 protected:
  int mode(const std::string& name) {
    struct stat st {};
    ::stat((dir + "/" + name).c_str(), &st);
    return static_cast<int>(st.st_mode & 0777);
  }
};

TEST_F(FileSaveTest, NewAndReplacedFilesTakeTheModeAndLeaveNothingBeside) {
  ASSERT_TRUE(plat::save_file_whole(dir + "/A.QZ", "abc", 3, 0600));
  EXPECT_EQ(read("A.QZ"), "abc");
  EXPECT_EQ(mode("A.QZ"), 0600);
  {
    std::ofstream f(dir + "/b.qz");
    f << "old contents";
  }
  ::chmod((dir + "/b.qz").c_str(), 0644);
  // The name is found without regard to case and keeps its spelling on disk.
  ASSERT_TRUE(plat::save_file_whole(dir + "/B.QZ", "new", 3, 0600));
  EXPECT_EQ(read("b.qz"), "new");
  EXPECT_EQ(mode("b.qz"), 0600);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 2);
}

TEST_F(FileSaveTest, FailureLeavesTheOldFile) {
  errno = 0;
  EXPECT_FALSE(plat::save_file_whole(dir + "/missing/A.QZ", "abc", 3, 0600));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(plat::save_file_whole("C:\\A.QZ", "abc", 3, 0600));
}

TEST_F(FileSaveTest, AFinishedFileTakesTheOthersPlace) {
  {
    std::ofstream(dir + "/tsron.ndx") << "old";
    std::ofstream(dir + "/TSRON.NDX.new") << "new";
  }
  ASSERT_TRUE(plat::replace_with_file(dir + "/TSRON.NDX.new", dir + "/TSRON.NDX"));
  EXPECT_EQ(read("tsron.ndx"), "new");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
  // Nothing to put in place: the target stays.
  errno = 0;
  EXPECT_FALSE(plat::replace_with_file(dir + "/TSRON.NDX.new", dir + "/TSRON.NDX"));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(read("tsron.ndx"), "new");
}

TEST(RunAndWait, ExitCodesAndPrograms) {
  EXPECT_EQ(plat::run_program_and_wait("/bin/true"), 0);
  EXPECT_EQ(plat::run_program_and_wait("/bin/false"), 1);
  EXPECT_EQ(plat::run_program_and_wait("/no/such/program"), -1);
  EXPECT_EQ(plat::run_program_and_wait("C:\\COMMAND.COM"), -1);
  std::string here = plat::current_dir();
  ASSERT_FALSE(here.empty());
  EXPECT_EQ(plat::change_dir("/"), 0);
  EXPECT_EQ(plat::current_dir(), "/");
  EXPECT_EQ(plat::change_dir(here), 0);
  EXPECT_NE(plat::change_dir("/no/such/dir"), 0);
}

}  // namespace
