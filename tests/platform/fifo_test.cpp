/*
 * Exercises the writing end of a named pipe, with the test itself playing the reader. The fixture
 * points XDG_RUNTIME_DIR at a fresh directory; a test makes the pipe there by hand, then opens,
 * writes and closes it through the platform calls. The reader has to be open before the writer,
 * since an open without one is refused.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/fifo.h"

namespace {

class FifoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qzfifoXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    old_ = old ? old : "";
    // Unset and empty are different states of the variable, so had_ records which one TearDown has
    // to bring back.
    had_ = old != nullptr;
    setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
  }
  void TearDown() override {
    if (had_)
      setenv("XDG_RUNTIME_DIR", old_.c_str(), 1);
    else
      unsetenv("XDG_RUNTIME_DIR");
    std::system(("rm -rf " + dir_).c_str());
  }
  std::string dir_, old_;
  bool had_ = false;
};

TEST_F(FifoTest, PathIsInTheRuntimeDirectory) {
  EXPECT_EQ(plat::fifo_path("QZ094_2"), dir_ + "/QZ094_2");
}

TEST_F(FifoTest, NoPipeOrNoReaderOpensNothingAndDoesNotWait) {
  EXPECT_EQ(plat::fifo_open_write("QZ094_2"), -1);
  ASSERT_EQ(mkfifo((dir_ + "/QZ094_2").c_str(), 0600), 0);
  EXPECT_EQ(plat::fifo_open_write("QZ094_2"), -1);
}

// Looking for a pipe that is not there costs no change of the signal's handling;
// an open pipe has SIGPIPE ignored, so that a reader's leaving ends no program.
TEST_F(FifoTest, SigpipeIsIgnoredOnlyOnceAPipeIsOpen) {
  auto sigpipe = [] {
    struct sigaction now{};
    sigaction(SIGPIPE, nullptr, &now);
    return now.sa_handler;
  };
  struct sigaction before{};
  sigaction(SIGPIPE, nullptr, &before);
  // The default handling is set first so that a switch to ignoring can be seen whatever ran
  // earlier; the saved action goes back at the end.
  std::signal(SIGPIPE, SIG_DFL);
  EXPECT_EQ(plat::fifo_open_write("QZ094_2"), -1);
  ASSERT_EQ(mkfifo((dir_ + "/QZ094_2").c_str(), 0600), 0);
  EXPECT_EQ(plat::fifo_open_write("QZ094_2"), -1);  // no reader
  EXPECT_EQ(sigpipe(), SIG_DFL);
  // Without O_NONBLOCK this open would wait for a writer, which comes only later in this same
  // thread.
  int reader = ::open((dir_ + "/QZ094_2").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  int fd = plat::fifo_open_write("QZ094_2");
  EXPECT_GE(fd, 0);
  EXPECT_EQ(sigpipe(), SIG_IGN);
  plat::fifo_close(fd);
  ::close(reader);
  sigaction(SIGPIPE, &before, nullptr);
}

TEST_F(FifoTest, APlainFileOfThatNameIsNotWritten) {
  int fd = ::open((dir_ + "/QZ094_2").c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  ::close(fd);
  EXPECT_EQ(plat::fifo_open_write("QZ094_2"), -1);
}

TEST_F(FifoTest, WritesReachTheReaderAndALostReaderFailsTheWrite) {
  ASSERT_EQ(mkfifo((dir_ + "/QZ094_2").c_str(), 0600), 0);
  int reader = ::open((dir_ + "/QZ094_2").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  int fd = plat::fifo_open_write("QZ094_2");
  ASSERT_GE(fd, 0);
  // Six bytes are five letters and the NUL, which lets the reader compare the buffer as a string.
  EXPECT_EQ(plat::fifo_write(fd, "hello", 6), 6);
  char buf[16] = {};
  EXPECT_EQ(::read(reader, buf, sizeof buf), 6);
  EXPECT_STREQ(buf, "hello");
  ::close(reader);
  // Writing with no reader left raises SIGPIPE; only because opening the pipe made the process
  // ignore it does the write return -1 instead of ending the test program.
  EXPECT_EQ(plat::fifo_write(fd, "again", 6), -1);
  plat::fifo_close(fd);
}

}  // namespace
