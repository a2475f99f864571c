// Windows shown over one another: a window covered by a later one paints only
// where nothing lies over it, and its newest lines show when the upper one hides.
#include <string>
#include <vector>

#include "window_fixture.h"

namespace {

using StackingTest = WindowTest;

// A rectangle of the screen, cell by cell.
std::vector<plat::Cell> grab(int x0, int y0, int x1, int y1) {
  std::vector<plat::Cell> cells;
  for (int r = y0; r <= y1; ++r)
    for (int c = x0; c <= x1; ++c) cells.push_back(plat::screen().cell(c, r));
  return cells;
}

// Lines that differ in every column and from each other, so that a stale cell shows.
void write_lines(ventana& w, int count, char first) {
  for (int i = 0; i < count; ++i) {
    std::string text = "\r\n";
    for (int x = 0; x < 45; ++x) text += static_cast<char>('!' + (first + i + x) % 90);
    w.w_putsw(text.c_str());
  }
}

// Every interior cell of the window on the screen at its place.
void expect_shows(const ventana& w, const char* what) {
  for (int y = 0; y < w.w_sy(); ++y)
    for (int x = 0; x < w.w_sx(); ++x)
      ASSERT_EQ(plat::screen().cell(w.w_x0() + x, w.w_y0() + y), w.w_cell(x, y))
          << what << " at interior " << x << "," << y;
}

struct Layers {
  int lower_save, upper_save, upper_border, upper_shadow;
};

TEST_F(StackingTest, ALowerWindowWrittenWhileCoveredLeavesTheUpperIntactAndShowsWhenItHides) {
  const Layers cases[] = {
      {0, 1, 3, 1},  // a panel of the main screen under the session window
      {0, 1, 2, 0},
      {1, 1, 1, 1},
      {1, 0, 3, 0},
      {0, 0, 2, 1},
  };
  for (const Layers& c : cases) {
    SCOPED_TRACE(testing::Message() << "lower save " << c.lower_save << ", upper save "
                                    << c.upper_save << ", border " << c.upper_border
                                    << ", shadow " << c.upper_shadow);
    plat::use_headless_screen(80, 25);
    fill_pattern();
    ventana lower(40, 8, "Log", nullptr, 0x1E, c.lower_save);
    lower.w_setborder(2);
    lower.w_setwrap(0);
    ASSERT_EQ(lower.w_showw(2, 3), 1);
    write_lines(lower, 3, 'A');
    {
      ventana upper(30, 4, nullptr, nullptr, 0x70, c.upper_save);
      upper.w_setborder(c.upper_border);
      upper.w_setshadow(c.upper_shadow);
      upper.w_putsw("Remote\r\nEMSI_DAT line");
      ASSERT_EQ(upper.w_showw(6, 5), 1);
      const int f = c.upper_border == 3 ? 0 : 1;
      const std::vector<plat::Cell> before = grab(6 - f, 5 - f, 35 + f, 8 + f);

      write_lines(lower, 9, 'K');
      EXPECT_EQ(grab(6 - f, 5 - f, 35 + f, 8 + f), before) << "the upper window stays whole";
      expect_shows(upper, "upper");
      // Rows of the lower window that nothing covers show its newest lines.
      EXPECT_EQ(screen_text(2, 3, 40), row_text(lower, 0));
      EXPECT_EQ(screen_text(2, 10, 40), row_text(lower, 7));
      if (c.upper_shadow) {
        // The lower window's newest cell shows through the shadow, darkened.
        const plat::Cell shaded = at(36 + f, 7);
        EXPECT_EQ(shaded.ch, lower.w_cell(34 + f, 4).ch);
        EXPECT_EQ(shaded.attr, 0x08);
      }
    }
    expect_shows(lower, "lower after the upper hid");
  }
}

TEST_F(StackingTest, TheSessionWindowsLayersComeOffInTurn) {
  fill_pattern();
  ventana log(60, 12, "Log", nullptr, 0x1E, 0);
  log.w_setborder(2);
  log.w_setwrap(0);
  log.w_showw(2, 3);
  {
    ventana frame(50, 9, nullptr, nullptr, 0x1F, 1);
    frame.w_setborder(3);
    frame.w_putsxy(0, 7, "-- Local --");
    frame.w_showw(5, 3);
    ventana received(48, 6, nullptr, nullptr, 0x1F, 1);
    received.w_setborder(3);
    received.w_setshadow(0);
    received.w_putsw("EMSI_NAK");
    received.w_showw(6, 4);
    write_lines(log, 12, 'a');
    expect_shows(received, "received, with the log written beneath");
    EXPECT_EQ(screen_text(5, 10, 11), "-- Local --");
    received.w_hidew();
    // What lies beneath the inner window is the frame's, not the log's.
    expect_shows(frame, "frame, after the inner window hid");
    write_lines(log, 2, 'n');
    expect_shows(frame, "frame, with the log written beneath again");
  }
  expect_shows(log, "log, after the session window closed");
}

TEST_F(StackingTest, AWindowHiddenBeneathAnotherGivesBackItsScreenBeneathThatOne) {
  fill_pattern();
  const std::vector<plat::Cell> pattern = grab(0, 0, 79, 24);
  ventana lower(20, 5, "Lower", nullptr, 0x1E, 1);
  lower.w_showw(10, 5);
  ventana upper(20, 5, "Upper", nullptr, 0x70, 1);
  upper.w_putsw("upper text");
  upper.w_showw(15, 7);
  const std::vector<plat::Cell> shown = grab(14, 6, 36, 13);
  lower.w_hidew();
  EXPECT_EQ(grab(14, 6, 36, 13), shown) << "the upper window stays whole";
  upper.w_hidew();
  EXPECT_EQ(grab(0, 0, 79, 24), pattern);
}

TEST_F(StackingTest, ShowingAWindowAgainPutsItOnTop) {
  fill_pattern();
  ventana a(20, 5, "A", nullptr, 0x1E, 1);
  a.w_putsw("window a");
  a.w_showw(10, 5);
  ventana b(20, 5, "B", nullptr, 0x70, 1);
  b.w_showw(15, 7);
  a.w_showw(10, 5);
  b.w_putsw("window b written while under a");
  expect_shows(a, "a, on top again");
  a.w_hidew();
  expect_shows(b, "b, once a hid");
}

}  // namespace
