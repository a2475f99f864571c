// The ANSI interpreter: byte sequences and their effects on the console region
// of a headless screen, and the cursor report sent on the line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mailer/line/ansi.h"
#include "mailer/line/term_console.h"
#include "platform/screen.h"
#include "tests/mailer/line/scripted_port.h"

namespace {

constexpr int kRows = 24;  // the region: the terminal area of an 80 x 25 screen

// Results are read back from the headless screen as cells, cursor and attribute. The region leaves
// row 25 free, which shows whether a clear spills over its lower edge.
class AnsiTest : public LineTest {
 protected:
  void SetUp() override {
    LineTest::SetUp();
    plat::use_headless_screen(80, 25);
    open();
    state->carrier = 1;
    con::window(1, 1, 80, kRows);
    con::textattr(0x07);
    ansi_reset();  // bold and the saved cursor, whatever an earlier case left
    con::clrscr();
  }
  int run(const std::string& seq) { return ansi_interpret(seq.data(), seq.size()); }
  // Takes screen positions counted from 1, while the screen counts from 0. They equal region
  // positions only while the window starts at 1,1.
  plat::Cell cell(int x, int y) { return plat::screen().cell(x - 1, y - 1); }
  void fill_row(int y, char c) {
    con::gotoxy(1, y);
    con::cputs(std::string(80, c).c_str());
  }
};

// Sequences before the one looked at, the cursor and attribute they start from.
struct AnsiCase {
  const char* name;
  std::vector<std::string> before;
  // Set before the earlier sequences and again after them, except for the restore row, so a row
  // states what the tested sequence meets.
  int x, y, attr;
  std::string seq;
  int taken;
  int want_x, want_y, want_attr;
};

// In an attribute, bit 7 is blink, bits 4 to 6 the background, bit 3 brightness and bits 0 to 2
// the foreground, in the PC's colour order: ANSI red 31 is 4, so bold red on the blue of 0x17
// gives 0x1C. Reverse swaps the two three-bit colours and drops brightness unless bold is on: 0x1E
// becomes 0x61, and 0x9E with bold becomes 0xE9, its blink kept.
const AnsiCase kCases[] = {
    // Attributes.
    {"reset by the final letter alone", {}, 5, 5, 0x1F, "\x1b[m", 1, 5, 5, 0x07},
    {"bright red on the current background", {}, 5, 5, 0x17, "\x1b[1;31m", 1, 5, 5, 0x1C},
    {"light grey on blue", {}, 5, 5, 0x0C, "\x1b[0;44m", 1, 5, 5, 0x17},
    {"bold stays for later colours", {"\x1b[1m"}, 1, 1, 0x07, "\x1b[32m", 1, 1, 1, 0x0A},
    {"normal ends bold", {"\x1b[1m"}, 1, 1, 0x0F, "\x1b[2;32m", 1, 1, 1, 0x02},
    {"reset ends bold", {"\x1b[1m"}, 1, 1, 0x0F, "\x1b[0;36m", 1, 1, 1, 0x03},
    {"underline shows blue", {}, 1, 1, 0x70, "\x1b[4m", 1, 1, 1, 0x71},
    {"underline bright when bold", {"\x1b[1m"}, 1, 1, 0x70, "\x1b[4m", 1, 1, 1, 0x79},
    {"blink", {}, 1, 1, 0x07, "\x1b[5m", 1, 1, 1, 0x87},
    {"reverse", {}, 1, 1, 0x1E, "\x1b[7m", 1, 1, 1, 0x61},
    {"reverse keeps blink, bold brightens", {"\x1b[1m"}, 1, 1, 0x9E, "\x1b[7m", 1, 1, 1, 0xE9},
    {"concealed", {}, 1, 1, 0x9E, "\x1b[8m", 1, 1, 1, 0x91},
    {"all eight foregrounds map", {}, 1, 1, 0x10, "\x1b[30;31;32;33;34;35;36;37m", 1, 1, 1, 0x17},
    {"background keeps blink", {}, 1, 1, 0x8E, "\x1b[41m", 1, 1, 1, 0xCE},
    {"cyan background", {}, 1, 1, 0x0E, "\x1b[46m", 1, 1, 1, 0x3E},
    {"unknown numbers ignored", {}, 1, 1, 0x1E, "\x1b[99;3;38m", 1, 1, 1, 0x1E},
    // Cursor movement.
    {"up", {}, 10, 10, 7, "\x1b[5A", 1, 10, 5, 7},
    {"up without a count", {}, 10, 10, 7, "\x1b[A", 1, 10, 9, 7},
    {"up by 0 counts 1", {}, 10, 10, 7, "\x1b[0A", 1, 10, 9, 7},
    {"up past the top is ignored", {}, 10, 10, 7, "\x1b[20A", 1, 10, 10, 7},
    {"down", {}, 10, 10, 7, "\x1b[3B", 1, 10, 13, 7},
    {"down past the bottom is ignored", {}, 10, 20, 7, "\x1b[5B", 1, 10, 20, 7},
    {"right", {}, 10, 10, 7, "\x1b[3C", 1, 13, 10, 7},
    {"left", {}, 10, 10, 7, "\x1b[4D", 1, 6, 10, 7},
    {"left stops at column 1", {}, 4, 10, 7, "\x1b[10D", 1, 1, 10, 7},
    {"position", {}, 10, 10, 7, "\x1b[5;12H", 1, 12, 5, 7},
    {"position f", {}, 10, 10, 7, "\x1b[7;3f", 1, 3, 7, 7},
    {"home", {}, 10, 10, 7, "\x1b[H", 1, 1, 1, 7},
    {"missing row counts 1", {}, 10, 10, 7, "\x1b[;7H", 1, 7, 1, 7},
    {"position outside the region is ignored", {}, 10, 10, 7, "\x1b[25;1H", 1, 10, 10, 7},
    {"save and restore", {"\x1b[s", "\x1b[1;1H"}, 3, 4, 7, "\x1b[u", 1, 3, 4, 7},
    {"clear homes", {}, 10, 10, 7, "\x1b[2J", 1, 1, 1, 7},
    {"clear without a number homes", {}, 10, 10, 7, "\x1b[J", 1, 1, 1, 7},
    {"mode set is taken", {}, 10, 10, 7, "\x1b[?7h", 1, 10, 10, 7},
    // Not taken: the caller shows them.
    {"unknown final", {}, 10, 10, 7, "\x1b[=3l", 0, 10, 10, 7},
    {"report of another kind", {}, 10, 10, 7, "\x1b[5n", 0, 10, 10, 7},
    {"too short", {}, 10, 10, 7, "\x1b[", 0, 10, 10, 7},
    {"no bracket", {}, 10, 10, 7, "\x1b(B", 0, 10, 10, 7},
};

TEST_F(AnsiTest, SequenceTable) {
  for (const AnsiCase& c : kCases) {
    SCOPED_TRACE(c.name);
    // Bold is remembered by the interpreter and would leak from one row into the next. The reset
    // also sets the attribute to 0x07, so it has to come before the row's own textattr.
    run("\x1b[0m");
    con::gotoxy(c.x, c.y);
    con::textattr(c.attr);
    for (const std::string& s : c.before) run(s);
    // The restore row saves at 3,4 and then moves to 1,1; placing the cursor at 3,4 again here
    // would let it pass without any restore. For the bold rows, setting the attribute again shows
    // that bold is kept apart from it: 0x07 with green 32 gives 0x0A.
    if (!c.before.empty() && c.seq != "\x1b[u") {
      con::gotoxy(c.x, c.y);
      con::textattr(c.attr);
    }
    EXPECT_EQ(run(c.seq), c.taken);
    EXPECT_EQ(con::wherex(), c.want_x);
    EXPECT_EQ(con::wherey(), c.want_y);
    EXPECT_EQ(con::gettextattr(), c.want_attr);
  }
}

TEST_F(AnsiTest, ClearingEmptiesTheRegionOnly) {
  for (int y = 1; y <= kRows; ++y) fill_row(y, 'x');
  // write_cell counts from 0, so y = 24 is row 25, which cell(1, kRows + 1) reads below.
  plat::screen().write_cell(0, kRows, plat::Cell{'S', 0x1E});  // the status row below
  // Cleared cells have to take the attribute current at the clear, not the one they were written
  // with.
  con::textattr(0x17);
  EXPECT_EQ(run("\x1b[2J"), 1);
  for (int y = 1; y <= kRows; ++y) EXPECT_EQ(cell(40, y), (plat::Cell{' ', 0x17})) << y;
  EXPECT_EQ(cell(1, kRows + 1).ch, 'S');
}

TEST_F(AnsiTest, ClearToEndOfLine) {
  fill_row(3, 'x');
  fill_row(4, 'y');
  con::gotoxy(20, 3);
  EXPECT_EQ(run("\x1b[K"), 1);
  EXPECT_EQ(cell(19, 3).ch, 'x');
  for (int x = 20; x <= 80; ++x) EXPECT_EQ(cell(x, 3).ch, ' ') << x;
  EXPECT_EQ(cell(1, 4).ch, 'y');
  EXPECT_EQ(con::wherex(), 20);
}

TEST_F(AnsiTest, CursorReportGoesOnTheLine) {
  con::gotoxy(12, 5);
  EXPECT_EQ(run("\x1b[6n"), 1);
  // The report gives the row before the column, the reverse of gotoxy's order.
  EXPECT_EQ(state->written_text(), "\x1b[5;12R");
  state->clear_written();
  EXPECT_EQ(run("\x1b[5n"), 0);
  EXPECT_EQ(state->written_text(), "");
}

TEST_F(AnsiTest, PositionsAreInTheRegion) {
  con::window(1, 14, 80, kRows);  // the lower half of a split
  // Region row 2 is screen row 14 + 2 - 1 = 15. Writing the Q moves the cursor from column 5 to 6,
  // which the report then gives, still with the region's row.
  EXPECT_EQ(run("\x1b[2;5H"), 1);
  con::putch('Q');
  EXPECT_EQ(cell(5, 15).ch, 'Q');
  EXPECT_EQ(run("\x1b[6n"), 1);
  EXPECT_EQ(state->written_text(), "\x1b[2;6R");
}

}  // namespace
