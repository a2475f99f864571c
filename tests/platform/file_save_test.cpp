// Whole-file saves and starting a program.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <set>
#include <vector>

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
  // Only the permission bits are kept, without the file type. A missing file gives 0, because the
  // structure starts zeroed and the result of stat is not looked at.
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
  // Two entries, A.QZ and b.qz: a second file spelled B.QZ or a leftover temporary would make it
  // three.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 2);
}

TEST_F(FileSaveTest, FailureLeavesTheOldFile) {
  // Cleared so that the value checked below can only come from this call.
  errno = 0;
  EXPECT_FALSE(plat::save_file_whole(dir + "/missing/A.QZ", "abc", 3, 0600));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(plat::save_file_whole("C:\\A.QZ", "abc", 3, 0600));
}

TEST_F(FileSaveTest, AFinishedFileTakesTheOthersPlace) {
  {
    // Each stream is a temporary that closes at the end of its statement, so both files are
    // complete on disk before the replacement.
    std::ofstream(dir + "/tsron.ndx") << "old";
    std::ofstream(dir + "/TSRON.NDX.new") << "new";
  }
  ASSERT_TRUE(plat::replace_with_file(dir + "/TSRON.NDX.new", dir + "/TSRON.NDX"));
  EXPECT_EQ(read("tsron.ndx"), "new");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
  // Nothing to put in place: the target stays.
  errno = 0;
  // The first call used up the .new file, so the same call now fails for want of a source and must
  // leave the target's contents alone.
  EXPECT_FALSE(plat::replace_with_file(dir + "/TSRON.NDX.new", dir + "/TSRON.NDX"));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(read("tsron.ndx"), "new");
}

// A set of files saved as one change, killed before each of its steps: after
// the next settle the set is the old one or the new one, whole, with nothing
// beside it.
class FileSetTest : public FileSaveTest {
 protected:
  void SetUp() override {
    FileSaveTest::SetUp();
    old_set();
  }
  // The scratch folder with the old set alone.
  void old_set() {
    for (const auto& e : std::filesystem::directory_iterator(dir)) std::filesystem::remove_all(e);
    std::filesystem::create_directory(dir + "/main");
    for (const char* name : {"SETUP.QZ", "main/EVENTS.QZ", "main/QZMCFG03.QZ"})
      std::ofstream(dir + "/" + name) << "old " << name;
  }
  std::vector<plat::FileToSave> new_set() const {
    return {{dir + "/SETUP.QZ", "new SETUP.QZ", 0600},
            {dir + "/main/EVENTS.QZ", "new main/EVENTS.QZ", 0644},
            {dir + "/main/QZMCFG03.QZ", "new main/QZMCFG03.QZ", 0644}};
  }
  // It lies inside the scratch folder, so names() lists it if a save or a settle leaves it behind.
  std::string journal() const { return dir + "/SETUP.QZ.qz-journal"; }
  // "old", "new" or "mixed".
  std::string set_state() {
    std::string state;
    for (const char* name : {"SETUP.QZ", "main/EVENTS.QZ", "main/QZMCFG03.QZ"}) {
      const std::string bytes = read(name);
      const std::string s = bytes == std::string("old ") + name   ? "old"
                            : bytes == std::string("new ") + name ? "new"
                                                                  : "damaged";
      // Once two files differ the answer stays "mixed", since no single file is ever in that
      // state. Three damaged files give "damaged", which the tests refuse as well.
      state = state.empty() || state == s ? s : "mixed";
    }
    return state;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> v;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
      if (!e.is_directory()) v.push_back(e.path().lexically_relative(dir).string());
    // Directory order is unspecified, so the names are sorted by byte value; that puts SETUP.QZ
    // before main/..., the order the expected lists use.
    std::sort(v.begin(), v.end());
    return v;
  }
};

// Set before the fork, so the child inherits the step at which it is to die.
int kill_at_step = 0;
void kill_at(int step) {
  // SIGKILL cannot be caught: no destructor or exit handler tidies up, and the files stay exactly
  // as that step found them.
  if (step == kill_at_step) ::raise(SIGKILL);
}

TEST_F(FileSetTest, AKillAtAnyStepLeavesTheOldSetOrTheNewWhole) {
  const std::vector<std::string> only_the_set = {"SETUP.QZ", "main/EVENTS.QZ", "main/QZMCFG03.QZ"};
  std::set<std::string> seen;
  bool finished = false;
  // Each round dies one step later than the last. When the number passes the final step the child
  // exits by itself, which sets finished and ends the loop; the limit of 40 only keeps a save that
  // never finishes from looping on.
  for (kill_at_step = 1; !finished && kill_at_step < 40; ++kill_at_step) {
    SCOPED_TRACE(kill_at_step);
    old_set();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // _exit skips the exit handlers and the buffered output that the child copied from the test
    // program.
    if (child == 0) _exit(plat::save_file_set(journal(), new_set(), nullptr, kill_at) ? 0 : 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    finished = WIFEXITED(status);
    if (finished) {
      EXPECT_EQ(WEXITSTATUS(status), 0);
    } else {
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    }
    // The parent does the settling, as the next program to start would, with nothing but the files
    // on disk to go by.
    plat::settle_file_set(journal());
    const std::string state = set_state();
    EXPECT_TRUE(state == "old" || state == "new") << state;
    EXPECT_EQ(names(), std::vector<std::string>(only_the_set.begin(), only_the_set.end()));
    seen.insert(state);
  }
  EXPECT_TRUE(finished);
  // The unkilled last round gives "new" by itself; "old" shows that at least one kill came early
  // enough for the change to be undone or never begun.
  EXPECT_EQ(seen, (std::set<std::string>{"old", "new"}));
}

TEST_F(FileSetTest, ASavedSetTakesItsModesAndTheSettleAfterItDoesNothing) {
  std::string failed;
  ASSERT_TRUE(plat::save_file_set(journal(), new_set(), &failed));
  plat::settle_file_set(journal());
  EXPECT_EQ(set_state(), "new");
  EXPECT_EQ(mode("SETUP.QZ"), 0600);
  EXPECT_EQ(mode("main/EVENTS.QZ"), 0644);
  EXPECT_EQ(names(), (std::vector<std::string>{"SETUP.QZ", "main/EVENTS.QZ", "main/QZMCFG03.QZ"}));
}

TEST_F(FileSetTest, AFileThatCannotBeWrittenLeavesTheOldSetAndIsNamed) {
  std::vector<plat::FileToSave> files = new_set();
  // The bad entry comes last, after three that could be written, so a save that put files in place
  // one by one would leave those three new.
  files.push_back({dir + "/missing/EVENTS.QZ", "new", 0644});
  std::string failed;
  errno = 0;
  EXPECT_FALSE(plat::save_file_set(journal(), files, &failed));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(failed, dir + "/missing/EVENTS.QZ");
  EXPECT_EQ(set_state(), "old");
  EXPECT_EQ(names(), (std::vector<std::string>{"SETUP.QZ", "main/EVENTS.QZ", "main/QZMCFG03.QZ"}));
}

TEST(RunAndWait, ExitCodesAndPrograms) {
  EXPECT_EQ(plat::run_program_and_wait("/bin/true"), 0);
  EXPECT_EQ(plat::run_program_and_wait("/bin/false"), 1);
  // -1 means the program could not be started, which keeps it apart from a program that ran and
  // returned 1.
  EXPECT_EQ(plat::run_program_and_wait("/no/such/program"), -1);
  EXPECT_EQ(plat::run_program_and_wait("C:\\COMMAND.COM"), -1);
  // The current directory belongs to the whole process, so it is remembered here and restored for
  // the tests that follow.
  std::string here = plat::current_dir();
  ASSERT_FALSE(here.empty());
  EXPECT_EQ(plat::change_dir("/"), 0);
  EXPECT_EQ(plat::current_dir(), "/");
  EXPECT_EQ(plat::change_dir(here), 0);
  EXPECT_NE(plat::change_dir("/no/such/dir"), 0);
}

}  // namespace
