// Fatal errors, the timed message box, the title line, the clock globals,
// beeps, the configuration directory's file times and the received-files list.
#include <algorithm>
#include <cstring>
#include <vector>

#include "mailer/core/beeps.h"
#include "mailer/core/day_clock.h"
#include "mailer/core/fatal.h"
#include "mailer/core/fileinfo.h"
#include "mailer/core/home_file.h"
#include "mailer/core/message_box.h"
#include "mailer/control/title_line.h"
#include "platform/paths.h"
#include "screen_log_fixture.h"

namespace {

using FatalDeathTest = ScreenLog;

// The exit code doubles as the marker character that opens the log line: 33 is '!', 63 is '?' and
// 12 is the form feed 0x0C. EXPECT_EXIT runs fatal_error in a child process, so the parent sees
// only the exit status and the log file. The time that passes in the child is lost to the parent's
// clock, so each case expects 09:05:38 again.
TEST_F(FatalDeathTest, ShowsLogsWithTheCodeAsMarkerAndExits) {
  struct Case {
    int code;
    char marker;
  } cases[] = {{33, '!'}, {63, '?'}, {12, '\x0c'}};
  for (const Case& c : cases) {
    // The whole log is compared below, so a line left by the previous case would make this one
    // fail.
    std::filesystem::remove(log_path);
    EXPECT_EXIT(fatal_error("Cannot go on", c.code), ::testing::ExitedWithCode(c.code), "");
    // Logged after the 8-second box.
    EXPECT_EQ(log_text(), std::string(1, c.marker) + " 09:05:38  Cannot go on\n") << c.code;
  }
}

TEST_F(FatalDeathTest, ConsoleText) {
  EXPECT_EXIT(
      {
        dup2(2, 1);  // the verdict reads the standard error stream
        fatal_error("Cannot go on", 33);
      },
      ::testing::ExitedWithCode(33), "Fatal error: Cannot go on");
}

// A clock that looks at the screen the first time something waits on it.
class PeekClock : public plat::FakeClock {
 public:
  // The rows are copied before the time moves on, while the box is still up. Once rows is filled,
  // later sleeps leave that first picture alone, so each box to be looked at needs a fresh
  // PeekClock.
  void sleep_ms(std::uint32_t ms) override {
    if (rows.empty())
      for (int r = 0; r < 25; ++r) rows.push_back(plat::screen().text(r));
    plat::FakeClock::sleep_ms(ms);
  }
  std::vector<std::string> rows;
};

using MessageBoxTest = ScreenLog;

TEST_F(MessageBoxTest, AShortTextShowsInOneRowAndTheScreenComesBack) {
  PeekClock peek;
  peek.set_local(2026, 1, 5, 9, 5, 30);
  // peek is a local object, so the fixture's clock must be put back before the test returns, or
  // the platform would keep a pointer to a dead clock.
  plat::set_clock(&peek);
  plat::Screen& s = plat::screen();
  // Dots everywhere serve two checks: one just left of the frame shows where the box stops, and 80
  // in each row afterwards show that all it covered came back.
  for (int r = 0; r < 25; ++r)
    for (int c = 0; c < 80; ++c) s.write_cell(c, r, plat::Cell{'.', 0x03});
  std::string text;
  for (int i = 0; i < 50; ++i) text += static_cast<char>('A' + i % 26);
  std::int64_t start = peek.now_ms();
  message_box_timed(text.c_str(), 8);
  EXPECT_GE(peek.now_ms() - start, 8000);
  EXPECT_LE(peek.now_ms() - start, 8200);
  ASSERT_EQ(peek.rows.size(), 25u);
  // Interior 56 x 7 at column 13, row 10; the frame one cell around it.
  EXPECT_EQ(peek.rows[13].substr(16, 50), text);
  EXPECT_EQ(peek.rows[13][66], ' ');
  // 218, 191 and 192 are single-line corners in code page 437. Interior columns 13 to 68 and rows
  // 10 to 16 put the frame at columns 12 and 69 and rows 9 and 17. The casts matter where char is
  // signed and these values would read as negative.
  EXPECT_EQ(static_cast<unsigned char>(peek.rows[9][12]), 218);
  EXPECT_EQ(static_cast<unsigned char>(peek.rows[9][69]), 191);
  EXPECT_EQ(static_cast<unsigned char>(peek.rows[17][12]), 192);
  EXPECT_EQ(peek.rows[9][11], '.');
  for (int r = 0; r < 25; ++r) EXPECT_EQ(s.text(r), std::string(80, '.')) << r;
  plat::set_clock(&clock);
}

// A fatal text names a path, a reason and what to do: all of it must show.
TEST_F(MessageBoxTest, ALongTextShowsWholeInRowsOfAtMost50) {
  std::string unbroken;
  for (int i = 0; i < 60; ++i) unbroken += static_cast<char>('A' + i % 26);
  // A word longer than 50 is cut at 50, so 60 letters give rows of 50 and 10. Otherwise the break
  // falls at a blank, which is dropped: "device" ends the first row at 40 because the next word
  // would take it to 52, while the second row fills exactly 50.
  const struct {
    std::string text;
    std::vector<std::string> rows;
  } cases[] = {
      {unbroken, {unbroken.substr(0, 50), unbroken.substr(50)}},
      {"Cannot open the serial port COM1, device /dev/ttyS0: Permission denied. "
       "Join the group that owns the device (adduser <user> dialout) and log in again",
       {"Cannot open the serial port COM1, device", "/dev/ttyS0: Permission denied. Join the group that",
        "owns the device (adduser <user> dialout) and log", "in again"}},
  };
  for (const auto& c : cases) {
    PeekClock peek;
    plat::set_clock(&peek);
    message_box_timed(c.text.c_str(), 1);
    plat::set_clock(&clock);
    ASSERT_EQ(peek.rows.size(), 25u);
    std::size_t width = 0;
    for (const std::string& r : c.rows) width = std::max(width, r.size());
    // The box is centred on its widest row, and the text starts 3 cells inside it. Width 50 gives
    // 40 - 27 + 3 = 16. Integer division keeps one or two rows starting at row 13, while four rows
    // start at 10 - 1 + 3 = 12.
    const int column = 40 - (static_cast<int>(width) + 5) / 2 + 3;
    const int first = 10 - (static_cast<int>(c.rows.size()) - 1) / 2 + 3;
    for (std::size_t i = 0; i < c.rows.size(); ++i) {
      const std::string& shown = peek.rows[static_cast<std::size_t>(first) + i];
      EXPECT_EQ(shown.substr(static_cast<std::size_t>(column), c.rows[i].size()), c.rows[i]) << i;
    }
  }
}

// The box sleeps until a key comes or its time is up, not a millisecond at a time;
// a clock that does not wait for real moves on a step each time.
TEST_F(MessageBoxTest, TheBoxSleepsUntilItsTimeIsUp) {
  struct WaitingClock : plat::FakeClock {
    // Each wait returns after 1 ms whatever was asked for, like a wake-up without a key. The box
    // must then ask again for the time that remains, so the recorded end stays the same from one
    // wait to the next.
    void wait_news(std::uint32_t ms) override {
      ends.push_back(now_ms() + ms);
      sleep_ms(1);
    }
    std::vector<std::int64_t> ends;
  } waiting;
  // The start lies 250 ms into a second, so an end rounded to whole seconds would not be 8050 ms
  // away.
  waiting.set_local(2026, 1, 5, 9, 5, 30, 250);
  plat::set_clock(&waiting);
  const std::int64_t start = waiting.now_ms();
  message_box_timed("Stopped", 8);
  plat::set_clock(&clock);
  ASSERT_FALSE(waiting.ends.empty());
  EXPECT_EQ(waiting.ends.front() - start, 8050);
  for (std::int64_t end : waiting.ends) EXPECT_EQ(end, waiting.ends.front());
}

TEST_F(MessageBoxTest, AKeyEndsTheWaitAndIsDropped) {
  // The key is queued before the box opens, so the box must notice it without waiting for a new
  // one, and must take it out of the queue.
  plat::key_push('k');
  std::int64_t start = clock.now_ms();
  message_box_timed("Stopped", 8);
  EXPECT_LT(clock.now_ms() - start, 100);
  EXPECT_FALSE(plat::key_waiting());
}

TEST_F(MessageBoxTest, CursorComesBackOn) {
  plat::screen().set_cursor(7, 20);
  message_box_timed("x", 1);
  EXPECT_EQ(plat::screen().cursor_col(), 7);
  EXPECT_EQ(plat::screen().cursor_row(), 20);
  EXPECT_EQ(plat::screen().cursor_shape(), plat::CursorShape::normal);
}

TEST_F(MessageBoxTest, ControlCharactersShowAsBlanks) {
  PeekClock peek;
  plat::set_clock(&peek);
  // The literal is split because a hex escape takes all the hex digits that follow, and 'b' is
  // one. Escape turns into a blank but still counts for the width: 4 + 5 = 9, so the text starts
  // at column 40 - 4 + 3 = 39.
  message_box_timed("a\x1b\x4f" "b", 1);
  EXPECT_EQ(peek.rows[13].substr(40 - 9 / 2 + 3, 4), "a Ob");
  plat::set_clock(&clock);
}

class TitleTest : public ScreenLog {
 public:
  void SetUp() override {
    ScreenLog::SetUp();
    window = std::make_unique<ventana>(80, 1, nullptr, nullptr, 0x1F, 0);
    window->w_setborder(3);
    window->w_setshadow(0);
    window->w_setwrap(0);
    window->w_autoupdate(0);
    window->w_showw(0, 0);
    title_window = window.get();
    std::snprintf(cfg.main_address, sizeof cfg.main_address, "2:345/6");
    cfg.main_zone = 2;
    cfg.main_net = 345;
    cfg.main_node = 6;
  }
  void TearDown() override {
    // title_window is a plain pointer to the window owned here, so it is cleared before the window
    // is destroyed.
    title_window = nullptr;
    window.reset();
    ScreenLog::TearDown();
  }
  std::unique_ptr<ventana> window;
};

TEST_F(TitleTest, ProductAddressDateAndTime) {
  // The clock globals are refreshed before the title is drawn, so that it shows the fake clock's
  // date and time.
  update_clock();
  title_line();
  std::string row = plat::screen().text(0);
  EXPECT_EQ(row.substr(0, 26), "Tessaron/2+ 1.04, 2:345/6 ");
  // Monday 5 January 2026: column 80 - 17 - 6 - 7.
  EXPECT_EQ(row.substr(50, 22), "Monday, 5 January 2026");
  EXPECT_EQ(row.substr(74, 5), "09:05");
  EXPECT_EQ(plat::screen().cell(0, 0).attr, 0x1F);
  EXPECT_EQ(plat::screen().cell(50, 0).attr, 0x1D);
  EXPECT_EQ(plat::screen().cell(74, 0).attr, 0x1E);
}

TEST_F(TitleTest, PointAndLineNumber) {
  // The address text still reads 2:345/6, so the ".9" in the title can come only from this number.
  cfg.main_point = 9;
  set_line_number("3");
  update_clock();
  title_line();
  EXPECT_EQ(plat::screen().text(0).substr(0, 32), "Tessaron/2+ 1.04, 2:345/6.9 (3) ");
}

TEST(DayClock, MinuteOfTheDayAndDayBit) {
  struct Case {
    int day, hour, minute;
    int minute_of_day, day_bit;
  } cases[] = {
      {5, 9, 5, 545, 0x01},   // Monday
      {6, 0, 0, 0, 0x02},     // Tuesday
      {9, 12, 30, 750, 0x10}, // Friday
      {10, 23, 59, 1439, 0x20},
      {11, 7, 0, 420, 0x40},  // Sunday
  };
  plat::FakeClock fake;
  plat::ScopedClock use(fake);
  for (const Case& c : cases) {
    // The 59 seconds must not round the minute up: 9:05:59 is still 9 * 60 + 5 = 545. The day bit
    // is 1 shifted left by the days since Monday, so Friday gives 0x10.
    fake.set_local(2026, 1, c.day, c.hour, c.minute, 59);
    update_clock();
    EXPECT_EQ(minute_of_day, c.minute_of_day) << c.day;
    EXPECT_EQ(day_bit, c.day_bit) << c.day;
  }
}

TEST(Beeps, DurationsOnTheClock) {
  plat::FakeClock fake;
  plat::ScopedClock use(fake);
  struct Case {
    const char* name;
    void (*play)();
    std::int64_t ms;
  } cases[] = {
      {"short", beep_short, 100},        {"long", beep_long, 200},
      {"three short", beep_three_short, 300}, {"three long", beep_three_long, 600},
      {"sos", beep_sos, 2 * (300 + 600 + 300 + 150)},
  };
  for (const Case& c : cases) {
    std::int64_t start = fake.now_ms();
    c.play();
    EXPECT_EQ(fake.now_ms() - start, c.ms) << c.name;
  }
  // The second byte of each pair is its length in milliseconds, and each pair adds 10 more. The
  // zero ends the tune, so 77 adds no time.
  const unsigned char tune[] = {50, 100, 60, 200, 0, 77};
  std::int64_t start = fake.now_ms();
  play_tune(tune);
  EXPECT_EQ(fake.now_ms() - start, 10 + 100 + 10 + 200);
}

using FilesTest = ScreenLog;

// The result adds 1 for a packet, 2 for echomail and 4 for another file, each once, while a
// request adds nothing. Case, carriage returns and empty lines make no difference.
TEST_F(FilesTest, ReceivedFilesList) {
  struct Case {
    const char* name;
    const char* list;  // null: no list
    int flags;
  } cases[] = {
      {"packet, echomail and a request", "a.pkt\n0000ffff.mo1\nfile.req\n", 3},
      {"another file", "c:\\in\\file.zip\n", 4},
      {"no list", nullptr, 0},
      {"echomail of every day", "x.su0\r\ny.TH9\n", 2},
      {"requests alone", "A.REQ\n\n", 0},
      {"all three, no final line end", "x.PKT\ny.we1\nz.txt", 7},
  };
  std::snprintf(cfg.packets_dir, sizeof cfg.packets_dir, "%s/", dir.c_str());
  for (const Case& c : cases) {
    std::string path = dir + "/FILEINFO.NOW";  // written in capitals, read as "Fileinfo."
    // The temporary stream closes at the end of this statement, so the list is on disk before it
    // is read. Reading deletes it, which leaves nothing behind for the null case.
    if (c.list) std::ofstream(path) << c.list;
    EXPECT_EQ(read_fileinfo(), c.flags) << c.name;
    EXPECT_FALSE(std::filesystem::exists(path)) << c.name;
  }
}

TEST_F(FilesTest, ListOfTheLineNumber) {
  std::snprintf(cfg.packets_dir, sizeof cfg.packets_dir, "%s/", dir.c_str());
  set_line_number("4");
  std::ofstream(dir + "/Fileinfo.004") << "a.pkt\n";
  std::ofstream(dir + "/Fileinfo.NOW") << "b.zip\n";
  // Only the packet in the .004 list counts. Had the .NOW list been read too, its b.zip would have
  // made this 5.
  EXPECT_EQ(read_fileinfo(), 1);
  EXPECT_TRUE(std::filesystem::exists(dir + "/Fileinfo.NOW"));
}

TEST_F(FilesTest, HomeFileTime) {
  std::ofstream(dir + "/SETUP.QZ") << "x";
  ASSERT_EQ(plat::set_mtime_ci(dir + "/SETUP.QZ", 1767600000), 0);
  setenv("QZ", dir.c_str(), 1);  // without a final separator
  EXPECT_EQ(home_file_time("setup.qz"), 1767600000);
  // A file that is not there gives 0 instead of an error.
  EXPECT_EQ(home_file_time("PASSWORD.QZ"), 0);
  setenv("QZ", (dir + "/").c_str(), 1);
  EXPECT_EQ(home_file_time("SETUP.QZ"), 1767600000);
  unsetenv("QZ");
  std::filesystem::path here = std::filesystem::current_path();
  // Without QZ the current directory is searched. It belongs to the whole process, so it is put
  // back for the tests that follow.
  std::filesystem::current_path(dir);
  EXPECT_EQ(home_file_time("SETUP.QZ"), 1767600000);
  std::filesystem::current_path(here);
}

}  // namespace
