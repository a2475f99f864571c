// The message boxes: their sizes, places and waits.
#include "setup/setup_boxes.h"
#include "setup_fixture.h"
#include "tests/quiet_clock.h"

namespace {

using BoxesTest = SetupTest;

// Columns of the box's frame on a row: the first and last frame corner.
std::pair<int, int> frame_columns(int row) {
  std::string t = plat::screen().text(row);
  // In the PC character set 0xDA is the upper left corner of a frame and 0xBF the upper right one.
  // A row without a corner gives -1, which fails the width checks.
  std::size_t l = t.find('\xDA'), r = t.rfind('\xBF');
  return {static_cast<int>(l), static_cast<int>(r)};
}

TEST_F(BoxesTest, WidthsFollowTheTextWithinLimits) {
  struct Case {
    const char* name;
    std::function<void(const char*)> show;
    std::size_t length;
    int width;
    int top;  // row of the frame's top line: the interior starts at rows / 2 - 2
  };
  const Case cases[] = {
      {"notice, short text: 35", notice_box, 10, 35, 9},
      {"notice, long text: 77", notice_box, 100, 77, 9},
      {"exit notice, short text: 40", exit_notice_box, 10, 40, 9},
      {"question, short text", [](const char* t) { question_box(t); }, 10, 15, 9},
      {"timed, long text: 77", [](const char* t) { timed_notice_box(t, 3); }, 90, 77, 9},
  };
  for (const Case& c : cases) {
    plat::use_headless_screen(80, 25);
    std::string text(c.length, 'T');
    // The step must be queued before the box opens, because show returns only after a key: the
    // step runs while the box waits, measures it and then pushes the Enter that closes it.
    clock.then([&] {
      auto [l, r] = frame_columns(c.top);
      EXPECT_EQ(r - l - 1, c.width) << c.name;
      // The width counts the interior without the corners. For 35 columns the interior starts at
      // (80 - 35) / 2 = 22 and the corner stands in column 21; for 77 columns the corner is in
      // column 0.
      EXPECT_EQ(l + 1, (80 - c.width) / 2) << c.name;
      keys({13});
    });
    c.show(text.c_str());
    // Without this check a box that never waited would pass, since the expectations in the step
    // would not have run.
    EXPECT_TRUE(clock.done()) << c.name;
  }
}

TEST_F(BoxesTest, SecondLines) {
  clock.then([&] {
    EXPECT_NE(row_text(13).find("Press any key to continue"), std::string::npos);
    keys({'x'});
  });
  notice_box("Something");
  clock.then([&] {
    EXPECT_NE(row_text(13).find("Press any key to exit to OS/2"), std::string::npos);
    keys({'x'});
  });
  exit_notice_box("Something");
  EXPECT_TRUE(clock.done());
}

TEST_F(BoxesTest, QuestionReturnsTheKeysFirstByte) {
  keys({'Y'});
  EXPECT_EQ(question_box("Sure?"), 'Y');
  // A function key has 0 as its first byte. The whole key must be taken, or its remainder would
  // answer the next question.
  keys({plat::kKeyF1});
  EXPECT_EQ(question_box("Sure?"), 0);
  EXPECT_FALSE(plat::key_waiting());
}

TEST_F(BoxesTest, TimedBoxEndsAfterItsSecondsOrAtAKeyAndDropsTheKeys) {
  std::int64_t start = clock.now_ms();
  timed_notice_box("Wait", 3);
  std::int64_t waited = clock.now_ms() - start;
  // A box of 3 seconds may end up to one second early, but not late.
  EXPECT_GE(waited, 2000);
  EXPECT_LE(waited, 3000);
  // Any of these keys ends the box; the other two must be dropped with it, the function key
  // included.
  keys({'a', 'b', plat::kKeyF12});
  start = clock.now_ms();
  timed_notice_box("Wait", 3);
  EXPECT_LT(clock.now_ms() - start, 10);
  EXPECT_FALSE(plat::key_waiting());
}

TEST_F(BoxesTest, TimedBoxSleepsUntilAKeyOrItsEndInsteadOfEveryMillisecond) {
  // The counting clock starts at the fixture's time, and the fixture's clock stands still while
  // the other is in use. The difference afterwards is therefore the time spent in the box. A wait
  // that polled every millisecond would count about 3000 sleeps here instead of at most 3.
  QuietClock counting(clock.now_ms());
  {
    plat::ScopedClock use(counting);
    timed_notice_box("Wait", 3);
  }
  plat::set_clock(&clock);
  EXPECT_EQ(counting.now_ms() - clock.now_ms(), 3000);
  EXPECT_LE(counting.waits, 3);
}

TEST_F(BoxesTest, BoxesRestoreTheScreenBeneath) {
  std::string before = screen_text();
  keys({'x'});
  notice_box("Gone again");
  EXPECT_EQ(screen_text(), before);
}

}  // namespace
