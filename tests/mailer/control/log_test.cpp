// The log file under the mask, the header, the log window and the trace pipe.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "screen_log_fixture.h"

namespace {

using LogTest = ScreenLog;

// Sends lines through log_line and checks the three places they can reach: the log file, the log
// window and the trace pipe. Each depends on its own shared state: the file name and mask in cfg,
// log_window with screen_ready, and a FIFO with a reader. The window and pipe fixtures set that
// state up and take it down again. Expected times come from a fake clock that starts at 09:05:30
// on 5 January 2026.
struct MaskCase {
  unsigned mask;
  const char* markers_in_file;  // of "-=+:*$? %/@!"
};

TEST_F(LogTest, MarkersUnderTheMask) {
  const char* all = "-=+:*$? %/@!";
  // Bits 0x01 to 0x40 stand for - = + : * $ ? in that order, so 0x14 is 0x10 + 0x04 and lets * and
  // + through. 0x8000 lets all twelve through, the blank included; % / @ ! pass even under 0.
  const MaskCase cases[] = {
      {0x7F, "-=+:*$?%/@!"},
      {0x8000, "-=+:*$? %/@!"},
      {0x8001, "-=+:*$? %/@!"},
      {0x0001, "-%/@!"},
      {0x0000, "%/@!"},
      {0x0040, "?%/@!"},
      {0x0014, "+*%/@!"},
      {0x0002 | 0x0008 | 0x0020, "=:$%/@!"},
  };
  for (const MaskCase& c : cases) {
    std::filesystem::remove(log_path);
    cfg.log_mask = static_cast<std::uint16_t>(c.mask);
    for (const char* m = all; *m; ++m) log_line("x", *m);
    std::string got;
    std::istringstream lines(log_text());
    // The marker is the first character of a file line, so these joined give the markers that
    // passed, in order.
    for (std::string line; std::getline(lines, line);) got += line[0];
    EXPECT_EQ(got, c.markers_in_file) << std::hex << c.mask;
  }
}

TEST_F(LogTest, FileLineFormat) {
  log_line("Waiting", '-');
  clock.set_local(2026, 1, 5, 23, 59, 7);
  log_line("Late", '+');
  EXPECT_EQ(log_text(), "- 09:05:30  Waiting\n+ 23:59:07  Late\n");
}

// A text of 128 still goes in whole, but from 129 on it is cut to 127, so 129 comes out shorter
// than 128.
TEST_F(LogTest, LongTextsAreCutTo127) {
  struct Case {
    size_t length;
    size_t written;
  } cases[] = {{127, 127}, {128, 128}, {129, 127}, {400, 127}};
  for (const Case& c : cases) {
    std::filesystem::remove(log_path);
    std::string text(c.length, 'y');
    log_line(text.c_str(), '-');
    EXPECT_EQ(log_text(), "- 09:05:30  " + std::string(c.written, 'y') + "\n") << c.length;
    EXPECT_EQ(text.size(), c.length);
  }
}

TEST_F(LogTest, ControlCharactersCannotForgeALineOrAColour) {
  // CR, LF and escape each turn into one blank, hence the two blanks after "remote"; \x4f is a
  // plain O and stays. One call makes one file line.
  log_line("remote\r\n- 00:00:00  forged\x1b\x4f text", '=');
  EXPECT_EQ(log_text(), "= 09:05:30  remote  - 00:00:00  forged O text\n");
}

TEST_F(LogTest, HeaderWithAndWithoutLineNumber) {
  open_log();
  set_line_number("7");
  open_log();
  EXPECT_EQ(log_text(),
            "\n----------  Mon 05 Jan 26, Tessaron/2+ 1.04      \n"
            "\n----------  Mon 05 Jan 26, Tessaron/2+ 1.04      ; TASK=7\n");
}

TEST_F(LogTest, NoFileNameMeansNoFile) {
  // An empty name turns the file off and is no error, so nothing is reported.
  cfg.log_file[0] = 0;
  testing::internal::CaptureStdout();
  open_log();
  log_line("nothing", '-');
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_FALSE(std::filesystem::exists(log_path));
}

TEST_F(LogTest, AnUnopenableLogIsReportedAndStartUpGoesOn) {
  std::string bad = dir + "/missing/QZ.LOG";
  std::snprintf(cfg.log_file, sizeof cfg.log_file, "%s", bad.c_str());
  testing::internal::CaptureStdout();
  open_log();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Cannot open the log file (error 2) " + bad + ": No such file or directory"),
            std::string::npos)
      << out;
  log_line("goes on", '-');  // silently skipped for the file
}

TEST_F(LogTest, TheFileIsReopenedAfterClosing) {
  log_line("one", '-');
  log_close();
  log_line("two", '-');
  EXPECT_EQ(log_text(), "- 09:05:30  one\n- 09:05:30  two\n");
}

class LogWindowTest : public ScreenLog {
 public:
  void SetUp() override {
    ScreenLog::SetUp();
    window = std::make_unique<ventana>(60, 5, nullptr, nullptr, 0x07, 0);
    // Without wrapping, a long line is cut at the right edge instead of filling a second row.
    window->w_setwrap(0);
    window->w_autoupdate(0);
    window->w_showw(2, 3);
    log_window = window.get();
    screen_ready = true;
  }
  void TearDown() override {
    // Cleared before the window is destroyed, so log_window does not dangle.
    log_window = nullptr;
    window.reset();
    ScreenLog::TearDown();
  }
  std::unique_ptr<ventana> window;
};

TEST_F(LogWindowTest, LinesInTheirColoursOneARow) {
  log_line("Waiting", '-');
  log_line("Ringing", '=');
  EXPECT_EQ(screen_text(2, 3, 18), " - 09:05 Waiting  ");
  EXPECT_EQ(screen_text(2, 4, 18), " = 09:05 Ringing  ");
  // The window starts at column 2, so the marker, second in the line, is at 3, the time at 5 and
  // the text at 11.
  EXPECT_EQ(plat::screen().cell(3, 3).attr, 0x07);   // marker: text colour
  EXPECT_EQ(plat::screen().cell(5, 3).attr, 0x02);   // time colour
  EXPECT_EQ(plat::screen().cell(11, 3).attr, 0x07);  // text colour again
  EXPECT_EQ(screen_text(2, 5, 10), "          ");
}

TEST_F(LogWindowTest, AWideLineIsCutToTheWindowAndTheFileGetsItWhole) {
  std::string text(100, 'w');
  log_line(text.c_str(), '-');
  // Blanks, marker and time take 9 of the 60 columns and leave 51 for the text.
  EXPECT_EQ(screen_text(2, 3, 60), " - 09:05 " + std::string(51, 'w'));
  EXPECT_EQ(screen_text(2, 4, 60), std::string(60, ' '));
  EXPECT_EQ(log_text(), "- 09:05:30  " + text + "\n");
}

TEST_F(LogWindowTest, ACursorAtTheStartOfARowAddsNoEmptyLine) {
  window->w_putsw("other text\r\n");
  log_line("after", '-');
  EXPECT_EQ(screen_text(2, 4, 15), " - 09:05 after ");
}

TEST_F(LogWindowTest, AFullWindowScrolls) {
  // Seven lines in five rows: 0 and 1 scroll off, leaving 2 on top and 6 at the bottom.
  for (int i = 0; i < 7; ++i) log_line(std::to_string(i).c_str(), '-');
  EXPECT_EQ(screen_text(2, 3, 11), " - 09:05 2 ");
  EXPECT_EQ(screen_text(2, 7, 11), " - 09:05 6 ");
}

TEST_F(LogWindowTest, BeforeTheScreenIsReadyTheWindowIsLeftAlone) {
  screen_ready = false;
  log_line("early", '-');
  EXPECT_EQ(screen_text(2, 3, 10), "          ");
}

class PipeTest : public ScreenLog {
 public:
  void SetUp() override {
    ScreenLog::SetUp();
    pipe_close();  // no look of another test's clock stands
    // The pipe is looked for in this folder, so the test has one of its own.
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    fifo = dir + "/QZ094_2";
  }
  void TearDown() override {
    if (reader >= 0) close(reader);
    unsetenv("XDG_RUNTIME_DIR");
    ScreenLog::TearDown();
  }
  void serve() {
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opening for reading without blocking succeeds with no writer yet, and lets received() come
    // back empty instead of hanging.
    reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
  }
  std::string received() {
    char buf[4096];
    ssize_t n = read(reader, buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
  }
  std::string fifo;
  int reader = -1;
};

TEST_F(PipeTest, MessageOfALogLine) {
  serve();
  set_line_number("7");
  log_line("Waiting", '-');
  // The length is given because the message ends in a NUL, which a plain literal would lose: 19
  // characters and the NUL make 20.
  EXPECT_EQ(received(), std::string("07 - 09:05 Waiting \0", 20));
  set_line_number(nullptr);
  log_line("Plain", '+');
  EXPECT_EQ(received(), std::string("00 + 09:05 Plain \0", 18));
}

TEST_F(PipeTest, SlashTextsAreNotSentAndLongOnesAreCut) {
  serve();
  pipe_send("/debug");
  EXPECT_EQ(received(), "");
  std::string text(700, 'p');
  pipe_send(text.c_str());
  std::string got = received();
  EXPECT_EQ(got.size(), 512u);
  EXPECT_EQ(got.substr(0, 4), "00pp");
  EXPECT_EQ(got.back(), '\0');
}

TEST_F(PipeTest, WithoutAServerNothingIsSentAndNothingWaits) {
  log_line("nobody listens", '-');
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // A failed look stands for a second, so without this step the next line would not try the pipe
  // at all.
  clock.advance_ms(1000);
  log_line("still nobody", '-');  // a pipe without a reader: no wait either
  reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  clock.advance_ms(1000);
  log_line("now", '-');
  EXPECT_EQ(received(), std::string("00 - 09:05 now \0", 16));
}

// A burst of lines without a monitor looks for the pipe once, not at every line;
// a monitor that starts meanwhile gets the lines from the next look on.
TEST_F(PipeTest, WithoutAServerThePipeIsLookedForOnceASecond) {
  log_line("nobody listens", '-');
  serve();
  // The failed look was at 30.000 s: 999 ms later it still stands, at 31.000 s it has run out.
  for (int ms : {0, 400, 999}) {
    clock.set_local(2026, 1, 5, 9, 5, 30, ms);
    log_line("not looked for", '-');
  }
  EXPECT_EQ(received(), "");
  clock.set_local(2026, 1, 5, 9, 5, 31);
  log_line("found", '-');
  EXPECT_EQ(received(), std::string("00 - 09:05 found \0", 18));
}

TEST_F(PipeTest, AReaderThatLeavesClosesThePipeUntilOneComesBack) {
  serve();
  log_line("one", '-');
  EXPECT_EQ(received(), std::string("00 - 09:05 one \0", 16));
  close(reader);
  reader = -1;
  // The write finds no reader and closes the pipe, losing this line. The next line looks again at
  // once: the clock does not move here, so no second has to pass as after a failed look.
  log_line("lost", '-');
  reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  log_line("two", '-');
  EXPECT_EQ(received(), std::string("00 - 09:05 two \0", 16));
}

// The readings of the time of day.
class CountingClock : public plat::FakeClock {
 public:
  using FakeClock::FakeClock;
  plat::LocalTime local() override {
    ++reads;
    return FakeClock::local();
  }
  int reads = 0;
};

// A line that goes to no file, no monitor and no window costs no reading of the
// time (an unpack logs one for each message); one that goes anywhere has its time.
TEST_F(PipeTest, ALineThatGoesNowhereReadsNoTime) {
  struct Case {
    const char* name;
    bool file;
    unsigned mask;
    bool monitor;
    int reads;
  } cases[] = {
      {"nowhere", false, 0x7F, false, 0},
      {"a file that masks the marker", true, 0x40, false, 0},
      {"the file", true, 0x7F, false, 1},
      {"a monitor", false, 0x7F, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A file or pipe left open by the case before, or its failed look, would change what this one
    // does.
    log_close();
    pipe_close();
    std::filesystem::remove(log_path);
    std::filesystem::remove(fifo);
    if (reader >= 0) close(reader);
    reader = -1;
    if (c.monitor) serve();
    CountingClock counting(clock.now_ms());
    plat::set_clock(&counting);
    std::snprintf(cfg.log_file, sizeof cfg.log_file, "%s", c.file ? log_path.c_str() : "");
    cfg.log_mask = static_cast<std::uint16_t>(c.mask);
    log_line("Msg: 2:999/1 -> 2:999/2", '-');
    // The counting clock dies at the end of this pass, so the fixture's clock is put back first.
    plat::set_clock(&clock);
    EXPECT_EQ(counting.reads, c.reads);
    EXPECT_EQ(log_text().find("Msg: 2:999/1") != std::string::npos, c.file && c.reads > 0);
    EXPECT_EQ(c.monitor && received().find("Msg: 2:999/1") != std::string::npos, c.monitor);
  }
}

}  // namespace
