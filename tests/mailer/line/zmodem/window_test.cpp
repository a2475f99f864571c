// The transfer screen and the mail-session window on the in-memory screen.
#include "fixture.h"
#include "mailer/line/transfer_window.h"
#include "ventanas/ventana.h"

namespace {

using Windows = ZmodemTest;

// Both helpers ask plat::screen() on each call, so they follow a screen swapped in by
// use_headless_screen in the middle of a test.
std::string row(int r) { return plat::screen().text(r); }
unsigned char at(int col, int r) { return plat::screen().cell(col, r).ch; }

// Each case opens the window on a fresh screen and checks the rows where the pane separators fall.
// On 80 by 25 the last separator is at row 19 and the bottom line at 23, which leaves rows 20 to
// 22, three in all, for messages.
TEST_F(Windows, LayoutOnTheScreenSizes) {
  struct {
    int cols, rows;
    std::vector<int> separators;  // remote, local, messages
    int message_rows;
  } cases[] = {{80, 25, {9, 14, 19}, 3}, {80, 30, {9, 16, 23}, 4}, {100, 40, {9, 21, 33}, 4}};
  for (const auto& c : cases) {
    plat::use_headless_screen(c.cols, c.rows);
    // Must be set before trw_open, because the title is expected to carry the 33600 taken from it
    // and the bottom line the whole text.
    std::snprintf(connect_text, sizeof connect_text, "CONNECT 33600/ARQ");
    trw_open("Zmodem receive", "", 1);
    for (int r : c.separators) {
      EXPECT_EQ(at(0, r), 199) << r;
      EXPECT_EQ(at(c.cols - 1, r), 182) << r;
      EXPECT_EQ(at(1, r), 196) << r;
    }
    EXPECT_NE(row(c.separators[0]).find("Remote"), std::string::npos);
    EXPECT_NE(row(c.separators[1]).find("Local"), std::string::npos);
    EXPECT_NE(row(0).find(" Zmodem receive, 33600 bps "), std::string::npos);
    EXPECT_EQ(at(0, c.rows - 2), 200);
    EXPECT_NE(row(c.rows - 2).find("CONNECT 33600/ARQ"), std::string::npos);
    EXPECT_NE(row(c.rows - 2).find("Incoming call"), std::string::npos);
    // The message pane fills the rows between its separator and the bottom line.
    EXPECT_EQ(c.rows - 3 - c.separators[2], c.message_rows);
    for (int i = 0; i < c.message_rows + 2; ++i) trw_message(("line " + std::to_string(i)).c_str());
    EXPECT_NE(row(c.rows - 3).find(" * line " + std::to_string(c.message_rows + 1)), std::string::npos);
    trw_close();
  }
}

// With only 12 rows the usual layout cannot fit. Apart from the top left corner nothing is
// compared: the point is that each call returns without failing.
TEST_F(Windows, ASmallScreenStillWorks) {
  plat::use_headless_screen(80, 12);
  trw_open("t", "", 1);
  trw_message("text");
  trw_chat_remote_puts("hi");
  trw_chat_local_putc('x');
  trw_show_size("100");
  trw_show_progress(50, 1024);
  EXPECT_EQ(at(0, 0), 201);
  trw_close();
}

TEST_F(Windows, ClosingGivesBackTheScreenAndTheModemLine) {
  // A window beneath gives row 5 known text, so the test can tell a restored screen from one that
  // was merely blanked.
  ventana base(78, 23, nullptr, nullptr, 0x07, 1);
  base.w_setborder(3);
  base.w_showw(0, 0);
  base.w_putsxy(5, 5, "underneath");
  const std::string before = row(5);
  modem_line_switch = true;
  trw_open("t", "", 0);
  EXPECT_FALSE(modem_line_switch);
  EXPECT_NE(row(5), before);
  trw_close();
  EXPECT_EQ(row(5), before);
  EXPECT_TRUE(modem_line_switch);
}

TEST_F(Windows, OpeningClearsTheOperatorsRequests) {
  // Both flags are raised first, so that a zero afterwards can only come from trw_open.
  transfer_abort = transfer_skip = 1;
  trw_open("t", "", 1);
  EXPECT_EQ(transfer_abort, 0);
  EXPECT_EQ(transfer_skip, 0);
  trw_close();
}

TEST_F(Windows, ProgressBar) {
  trw_open("t", "", 1);
  const int bar_row = 1 + 6;
  // Counts the filled cells among the 73 columns of the bar, 4 to 76. The spinner and the empty
  // cells have other codes and are not counted.
  auto filled = [&] {
    int n = 0;
    for (int x = 4; x < 4 + 73; ++x) n += at(x, bar_row) == 178;
    return n;
  };
  // No size: the bar is left alone.
  trw_show_size("0");
  // A size of zero gives no ratio to draw, yet the position and the block length must still appear
  // as text.
  trw_show_progress(5000, 1024);
  EXPECT_EQ(filled(), 0);
  EXPECT_NE(row(3).find("5000    ( 1024 )"), std::string::npos);

  trw_show_size("1000");
  trw_show_progress(500, 1024);
  // 500 of 1000 over 73 cells is 36.5, rounded down to 36. The spinner then sits in the next cell,
  // column 4 + 36.
  EXPECT_EQ(filled(), 36);
  const std::string spin = "|/-\\";
  const auto first = spin.find(static_cast<char>(at(4 + 36, bar_row)));
  ASSERT_NE(first, std::string::npos);
  trw_show_progress(500, 1024);
  // The same position again leaves the bar as it was but turns the spinner one step, wrapping
  // after the fourth character.
  EXPECT_EQ(at(4 + 36, bar_row), spin[(first + 1) % 4]);
  // One cell on: the spinner's cell fills.
  trw_show_progress(510, 1024);
  // 510 * 73 / 1000 is 37.23, so one more cell fills and the spinner moves right.
  EXPECT_EQ(filled(), 37);
  EXPECT_NE(spin.find(static_cast<char>(at(4 + 37, bar_row))), std::string::npos);
  // Back to an earlier position: the cells beyond it empty again.
  trw_show_progress(100, 1024);
  // 100 * 73 / 1000 is 7.3, so seven cells stay filled. The spinner takes the eighth, which is why
  // the loop below starts at 4 + 8.
  EXPECT_EQ(filled(), 7);
  EXPECT_NE(spin.find(static_cast<char>(at(4 + 7, bar_row))), std::string::npos);
  for (int x = 4 + 8; x < 4 + 73; ++x) EXPECT_EQ(at(x, bar_row), 176) << x;
  // Beyond the size: full, the position shown as the size, no spinner.
  trw_show_progress(2000, 0);
  EXPECT_EQ(filled(), 73);
  EXPECT_NE(row(3).find("1000   "), std::string::npos);
  trw_close();
}

// A new rate and a time are given in step, and the third round is the first to reach the screen.
// The fourth rate, 9999, must leave 3200 showing.
TEST_F(Windows, RatesShowOnEveryThirdUpdate) {
  trw_open("t", "", 1);
  trw_show_time_left("1:00");
  EXPECT_EQ(row(4).substr(15, 24), std::string(24, ' '));
  trw_set_cps(3000);
  trw_set_cps(3100);
  trw_show_time_left("1:00");
  EXPECT_EQ(row(4).find("CPS"), std::string::npos);
  trw_set_cps(3200);
  trw_show_time_left("0:59");
  EXPECT_NE(row(4).find("0:59    ( 3200 CPS )"), std::string::npos);
  trw_set_cps(9999);
  trw_show_time_left("0:58");
  EXPECT_NE(row(4).find("( 3200 CPS )"), std::string::npos);
  trw_close();
}

TEST_F(Windows, FileFieldsAndLamps) {
  trw_open("t", "", 0);
  trw_show_file_name("/var/spool/in/readme.txt");
  trw_show_file_time(1772366400);  // 2026-03-01 12:00 as local time
  EXPECT_EQ(row(1).find("README.TXT"), std::string::npos);  // shown at the next repaint
  // Any progress call repaints the status pane, which brings out the name set earlier. The name
  // appears without its directory and in capitals.
  trw_show_progress(0, 0);
  EXPECT_NE(row(5).find("01/03/26, 12:00"), std::string::npos);
  EXPECT_NE(row(1).find("README.TXT"), std::string::npos);
  // All four lamps are put out first, so the full lamp text below depends only on the three calls
  // that follow.
  for (TrwLamp l : {LAMP_RX, LAMP_TX, LAMP_WT, LAMP_ER}) trw_lamp(l, 0);
  trw_lamp(LAMP_TX, 1);
  trw_lamp(LAMP_ER, 1);
  trw_lamp(LAMP_ER, 0);
  EXPECT_NE(row(5).find("Rx [ ]  Tx [\xFE]  Wt [ ]  Er [ ]"), std::string::npos);
  trw_close();
}

// A screen cell overwritten behind the window's back shows whether a call drew it.
void scribble(int col, int r) { plat::screen().write_cell(col, r, plat::Cell{'#', 0x07}); }

TEST_F(Windows, WhatAlreadyShowsIsNotDrawnAgain) {
  trw_open("t", "", 0);
  // The lamp column, 41 + 8 + 4, steps over the eight characters of the Rx lamp and the four of
  // "Tx [" to reach the cell between the brackets. The session clock lies outside the status pane,
  // so its case ends after the first check.
  const struct {
    const char* what;
    void (*call)();
    int col, row;
    bool status_pane;
  } cases[] = {
      {"lamp", [] { trw_lamp(LAMP_TX, 1); }, 41 + 8 + 4, 5, true},
      {"time left", [] { trw_show_time_left("1:00"); }, 15, 4, true},
      {"session clock", [] { trw_show_time_left("1:00"); }, 70, 23, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.call();
    const unsigned char shown = at(c.col, c.row);
    scribble(c.col, c.row);
    c.call();
    EXPECT_EQ(at(c.col, c.row), '#');
    if (!c.status_pane) continue;
    // Text written to the pane meanwhile is painted by the next call all the same.
    trw_show_file_name("a.txt");
    c.call();
    EXPECT_EQ(at(c.col, c.row), shown);
    EXPECT_NE(row(1).find("A.TXT"), std::string::npos);
  }
  trw_lamp(LAMP_TX, 0);
  EXPECT_NE(row(5).find("Tx [ ]"), std::string::npos);
  trw_close();
}

// The values given after reopening equal those from before closing. If what was last drawn were
// remembered across trw_close, the calls would draw nothing and the scribbled cells would keep
// their '#'.
TEST_F(Windows, AReopenedWindowDrawsItsLampsAndTimesAfresh) {
  trw_open("t", "", 0);
  trw_lamp(LAMP_WT, 1);
  trw_show_time_left("1:00");
  trw_close();
  trw_open("t", "", 0);
  scribble(15, 4);
  scribble(70, 23);
  trw_lamp(LAMP_WT, 1);
  trw_show_time_left("1:00");
  EXPECT_NE(row(5).find("Wt [\xFE]"), std::string::npos);
  EXPECT_EQ(at(15, 4), ' ');
  EXPECT_EQ(at(70, 23), '0');
  trw_close();
}

TEST_F(Windows, ChatPanesStepBackOverLines) {
  trw_open("t", "", 1);
  // The first row below the local separator, which is at row 14 in the 25-row layout. The remote
  // pane likewise starts at row 10.
  const int local_top = 15;
  trw_chat_local_backspace();  // at the first cell: nothing
  trw_chat_local_puts("ab", 0x1F);
  trw_chat_local_backspace();
  EXPECT_EQ(row(local_top).substr(1, 3), "a  ");
  // Remote text: a backspace at the start of a line blanks the end of the line above.
  std::string full(78, 'x');
  // The 78 characters fill columns 1 to 78 of row 10 and the cursor goes on to the next line. The
  // first backspace returns to blank column 78, the second blanks column 77.
  trw_chat_remote_puts((full + "\b\b").c_str());
  EXPECT_EQ(at(78, 10), ' ');
  EXPECT_EQ(at(77, 10), ' ');
  EXPECT_EQ(at(76, 10), 'x');
  trw_chat_remote_puts("\x1b[31mred");  // no colour escapes from the remote
  EXPECT_EQ(plat::screen().cell(77, 10).attr, plat::screen().cell(76, 10).attr);
  trw_close();
}

TEST_F(Windows, SessionWindow) {
  std::snprintf(connect_text, sizeof connect_text, "CONNECT 33600");
  open_session_window(nullptr);
  // The frame runs from column 5, row 3 to column 76, row 19, with the separator between text and
  // messages at row 14.
  EXPECT_EQ(at(5, 3), 201);
  EXPECT_EQ(at(5 + 71, 3 + 16), 188);
  EXPECT_EQ(at(5, 3 + 11), 199);
  EXPECT_NE(row(3).find("Mail session"), std::string::npos);
  EXPECT_NE(row(19).find("CONNECT 33600"), std::string::npos);
  open_session_window(nullptr);  // a second open changes nothing
  session_window_putc('H');
  session_window_putc(0);
  session_window_putc(0xFF);
  session_window_putc('i');
  // The 0 and 0xFF bytes must neither print nor move the cursor, so the two letters stand side by
  // side.
  EXPECT_EQ(row(4).substr(6, 3), "Hi ");
  session_window_message("EMSI handshake", ' ');
  EXPECT_NE(row(15).find("EMSI handshake"), std::string::npos);
  close_session_window();
  EXPECT_TRUE(modem_line_switch);
  EXPECT_EQ(at(5, 3), ' ');
}

}  // namespace
