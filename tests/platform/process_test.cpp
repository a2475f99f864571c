// Starting programs: how a name as the system spells it becomes a file, waited
// programs and their exit codes, programs started without waiting (not waited
// for, without the terminal, reaped by the system), and the descriptor handed to
// a program.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/paths.h"
#include "platform/process.h"

namespace {

namespace fs = std::filesystem;

class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qzprocXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    const char* path = std::getenv("PATH");
    old_path = path ? path : "";
    unsetenv("COMSPEC");
  }
  void TearDown() override {
    setenv("PATH", old_path.c_str(), 1);
    fs::remove_all(dir);
  }

  // A file in the scratch directory, runnable or not.
  std::string file(const std::string& name, bool runnable, const std::string& text = "") {
    std::string p = dir + "/" + name;
    std::ofstream(p) << text;
    fs::permissions(p, runnable ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write);
    return p;
  }

  static plat::ProgramStart shell(const std::string& command) {
    plat::ProgramStart s;
    s.program = "/bin/sh";
    s.args = {"-c", command};
    return s;
  }

  // A line from the descriptor, waiting at most 10 seconds for it.
  static std::string read_line(int fd) {
    std::string line;
    char c = 0;
    while (line.empty() || line.back() != '\n') {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 10000) != 1) return line + "<time-out>";
      if (::read(fd, &c, 1) != 1) return line + "<end>";
      line += c;
    }
    line.pop_back();
    return line;
  }

  std::string dir;
  std::string old_path;
};

TEST_F(ProcessTest, NamesBecomeProgramFiles) {
  std::string edit = file("qzedit", true);
  std::string list = file("QZLIST", true);
  file("notes", false);
  std::string literal = file("tool.exe", true);
  fs::create_directory(dir + "/sub");
  std::string deep = file("sub/Editor", true);
  setenv("PATH", ("/nonexistent:" + dir).c_str(), 1);
  struct Case {
    std::string name;
    std::string want;
  } const cases[] = {
      {"QZEDIT.EXE", edit},  // ".EXE" dropped, case ignored, found along PATH
      {"qzlist.exe", list},
      {"QzList", list},
      {"qzlist.com", list},
      {"notes", ""},           // not runnable
      {"NOTES.EXE", ""},
      {"tool.exe", literal},   // a file that keeps the extension in its name
      {"missing.exe", ""},
      {"", ""},
      {".exe", ""},
      {dir + "\\SUB\\EDITOR.EXE", deep},  // with a directory: only there
      {"sub/editor", ""},                  // relative to the current directory, not PATH
      {"sub", ""},                         // a directory is not a program
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    errno = 0;
    EXPECT_EQ(plat::find_program(c.name), c.want);
    if (c.want.empty()) {
      EXPECT_EQ(errno, ENOENT);
    }
  }
  // The program's own directory comes before PATH.
  std::string self = plat::program_dir() + "test_platform";
  file("test_platform", true);
  EXPECT_EQ(plat::find_program("TEST_PLATFORM.EXE"), self);
}

TEST_F(ProcessTest, CommandProcessor) {
  EXPECT_EQ(plat::command_processor(), "/bin/sh");
  setenv("COMSPEC", "/bin/bash", 1);
  EXPECT_EQ(plat::command_processor(), "/bin/bash");
  setenv("COMSPEC", "", 1);
  EXPECT_EQ(plat::command_processor(), "/bin/sh");
  unsetenv("COMSPEC");
}

TEST_F(ProcessTest, WaitedProgramsGiveTheirExitCode) {
  struct Case {
    const char* command;
    int code;
  } const cases[] = {{"exit 0", 0}, {"exit 7", 7}, {"kill -9 $$", 128 + SIGKILL}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    plat::ProgramEnd end;
    ASSERT_EQ(plat::start_program(shell(c.command), end), 0);
    EXPECT_EQ(end.exit_code, c.code);
    EXPECT_GT(end.pid, 0);
    EXPECT_EQ(end.error, 0);
  }
  // The arguments arrive one by one, blanks and all.
  plat::ProgramStart s = shell("printf '%s|' \"$0\" \"$1\" > \"$2\"");
  s.args.insert(s.args.end(), {"a b", "two", dir + "/args"});
  plat::ProgramEnd end;
  ASSERT_EQ(plat::start_program(s, end), 0);
  std::ifstream in(dir + "/args");
  std::string text;
  std::getline(in, text);
  EXPECT_EQ(text, "a b|two|");
}

TEST_F(ProcessTest, ProgramsThatCannotStart) {
  struct Case {
    std::string program;
    int error;
  } const cases[] = {
      {dir + "/missing", ENOENT},
      {file("plain", false), EACCES},
      {dir, EACCES},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    for (bool wait : {true, false}) {
      plat::ProgramStart s;
      s.program = c.program;
      s.wait = wait;
      plat::ProgramEnd end;
      EXPECT_EQ(plat::start_program(s, end), -1);
      EXPECT_EQ(end.error, c.error);
    }
  }
}

TEST_F(ProcessTest, UnwaitedProgramRunsOnWithoutTheTerminal) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  std::string fd = std::to_string(pair[1]);
  plat::ProgramStart s = shell("echo started >&" + fd + "; readlink /proc/self/fd/0 >&" + fd +
                               "; cut -d' ' -f6 /proc/$$/stat >&" + fd + "; read x <&" + fd +
                               "; echo \"got $x\" >&" + fd);
  s.wait = false;
  s.inherit_fd = pair[1];
  plat::ProgramEnd end;
  ASSERT_EQ(plat::start_program(s, end), 0);
  ::close(pair[1]);
  // The start returned while the program waits for us.
  EXPECT_EQ(read_line(pair[0]), "started");
  EXPECT_EQ(read_line(pair[0]), "/dev/null");
  EXPECT_NE(read_line(pair[0]), std::to_string(::getsid(0)));
  ASSERT_EQ(::write(pair[0], "go\n", 3), 3);
  EXPECT_EQ(read_line(pair[0]), "got go");
  ::close(pair[0]);
  // Not a child of ours: nothing is left for us to reap.
  ASSERT_GT(end.pid, 0);
  int status = 0;
  EXPECT_EQ(::waitpid(static_cast<pid_t>(end.pid), &status, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST_F(ProcessTest, HandedDescriptorIsTheOnlyOneAndBlocking) {
  int handed[2], other[2];
  ASSERT_EQ(::pipe2(handed, O_CLOEXEC | O_NONBLOCK), 0);
  ASSERT_EQ(::pipe(other), 0);  // inheritable, yet not for the program
  std::string fd = std::to_string(handed[1]);
  plat::ProgramStart s = shell(
      "f=$(sed -n 's/^flags:[[:space:]]*//p' /proc/self/fdinfo/" + fd + ");" +
      "[ $((f & 04000)) -eq 0 ] || exit 10;" +
      "[ -e /proc/self/fd/" + std::to_string(other[1]) + " ] && exit 11;" +
      "echo handed >&" + fd);
  s.inherit_fd = handed[1];
  plat::ProgramEnd end;
  ASSERT_EQ(plat::start_program(s, end), 0);
  EXPECT_EQ(end.exit_code, 0);
  EXPECT_EQ(read_line(handed[0]), "handed");
  // Blocking for the program (O_NONBLOCK is 04000), non-blocking again for us
  // after it, and still closed on exec for anyone else.
  EXPECT_TRUE(::fcntl(handed[1], F_GETFL) & O_NONBLOCK);
  EXPECT_TRUE(::fcntl(handed[1], F_GETFD) & FD_CLOEXEC);
  for (int f : {handed[0], handed[1], other[0], other[1]}) ::close(f);
}

TEST_F(ProcessTest, RunnableBatchFile) {
  std::string p = file("DOBBS.CMD", false, "#!/bin/sh\nexit 5\n");
  ASSERT_TRUE(plat::set_runnable(dir + "\\dobbs.cmd"));
  EXPECT_EQ(fs::status(p).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
  EXPECT_EQ(fs::status(p).permissions() & fs::perms::others_exec, fs::perms::none);
  EXPECT_EQ(plat::run_program_and_wait(p), 5);
  EXPECT_FALSE(plat::set_runnable(dir + "/none"));
}

TEST_F(ProcessTest, CurrentDirectory) {
  std::string before = plat::current_dir();
  ASSERT_EQ(plat::change_dir(dir), 0);
  EXPECT_EQ(fs::canonical(plat::current_dir()), fs::canonical(dir));
  ASSERT_EQ(plat::change_dir(before), 0);
  EXPECT_EQ(plat::change_dir(dir + "/none"), -1);
}

}  // namespace
