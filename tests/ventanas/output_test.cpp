// Text output into the cell buffer: wrapping, clipping, escapes, scrolling.
#include <cstring>

#include "window_fixture.h"

namespace {

using OutputTest = WindowTest;

TEST_F(OutputTest, WithoutWrapALongLineIsClippedUntilCarriageReturn) {
  ventana w(10, 3, nullptr, nullptr, 0x07, 0);
  w.w_setwrap(0);
  // Columns 0 to 9 take A to J; K and L are dropped, and neither overwrites J nor reaches row 1.
  w.w_putsw("ABCDEFGHIJKL");
  EXPECT_EQ(row_text(w, 0), "ABCDEFGHIJ");
  EXPECT_EQ(row_text(w, 1), "          ");
  // The carriage return brings the cursor back inside, so x and y replace A and B and the rest of
  // the row stays.
  w.w_putsw("\rxy");
  EXPECT_EQ(row_text(w, 0), "xyCDEFGHIJ");
}

TEST_F(OutputTest, WrapLeavesTheCursorPastTheEdgeUntilTheNextCharacter) {
  ventana w(10, 3, nullptr, nullptr, 0x07, 0);
  // Ten characters fill columns 0 to 9 and leave x at 10, one past the last column. The wrap is
  // put off until a character needs a cell, so a text that just fills the row does not move to the
  // next one.
  w.w_putsw("0123456789");
  EXPECT_EQ(w.w_wherex(), 10);
  EXPECT_EQ(w.w_wherey(), 0);
  w.w_putsw("A");
  EXPECT_EQ(row_text(w, 1), "A         ");
  EXPECT_EQ(w.w_wherex(), 1);
}

TEST_F(OutputTest, LineFeedAfterAFullRowMovesTwoRowsDown) {
  ventana w(10, 4, nullptr, nullptr, 0x07, 0);
  // After the 9 the cursor is at (10, 0). The line feed changes only the row, giving (10, 1), and
  // the Z then wraps from there to (0, 2), so row 1 stays blank.
  w.w_putsw("0123456789\nZ");
  EXPECT_EQ(row_text(w, 1), "          ");
  EXPECT_EQ(row_text(w, 2), "Z         ");
}

TEST_F(OutputTest, LineFeedKeepsTheColumn) {
  ventana w(10, 3, nullptr, nullptr, 0x07, 0);
  // No carriage return is implied: the cursor goes from (2, 0) to (2, 1), which puts c in column
  // 2.
  w.w_putsw("ab\ncd");
  EXPECT_EQ(row_text(w, 0), "ab        ");
  EXPECT_EQ(row_text(w, 1), "  cd      ");
}

TEST_F(OutputTest, WritingPastTheLastCellScrollsAndClearsTheLastRow) {
  ventana w(4, 2, nullptr, nullptr, 0x07, 0);
  // Eight characters fill all 4 x 2 cells without a scroll, because the wrap after h is still
  // pending; only the i sets it off.
  w.w_putsw("abcdefgh");
  EXPECT_EQ(row_text(w, 0), "abcd");
  EXPECT_EQ(row_text(w, 1), "efgh");
  w.w_putsw("i");
  EXPECT_EQ(row_text(w, 0), "efgh");
  EXPECT_EQ(row_text(w, 1), "i   ");
  EXPECT_EQ(w.w_sy(), 2);
}

TEST_F(OutputTest, EscapeAndAByteSetTheTextAttribute) {
  ventana w(10, 2, nullptr, nullptr, 0x07, 0);
  // The literal is split because a hex escape takes every hex digit that follows; written in one
  // piece, a and b would become part of \x1e.
  w.w_putsw("\x1b\x1e" "ab");
  EXPECT_EQ(w.w_cell(0, 0).attr, 0x1E);
  EXPECT_EQ(w.w_cell(1, 0).attr, 0x1E);
  w.w_putsw("c");  // the colour lasts into later calls
  EXPECT_EQ(w.w_cell(2, 0).attr, 0x1E);
  EXPECT_EQ(w.w_setattr(0x1E), 0x1E);
}

TEST_F(OutputTest, TwoEscapesWriteTheEscapeGlyph) {
  ventana w(10, 2, nullptr, nullptr, 0x07, 0);
  // A second 27 is not taken as an attribute by this form of the call, so z keeps 0x07. The form
  // with an attribute argument treats the same two bytes differently.
  w.w_putsw("\x1b\x1bz");
  EXPECT_EQ(w.w_cell(0, 0).ch, 27);
  EXPECT_EQ(w.w_cell(1, 0).ch, 'z');
  EXPECT_EQ(w.w_cell(1, 0).attr, 0x07);
}

TEST_F(OutputTest, ATrailingEscapeWritesNothing) {
  ventana w(10, 2, nullptr, nullptr, 0x07, 0);
  w.w_putsw("a\x1b");
  EXPECT_EQ(row_text(w, 0), "a         ");
  EXPECT_EQ(w.w_wherex(), 1);
}

TEST_F(OutputTest, TabMovesFourColumnsButIsAGlyphWithAnAttribute) {
  ventana w(12, 2, nullptr, nullptr, 0x07, 0);
  // The tab adds four to the column instead of going to a tab stop: from 1 to 5, where b lands.
  w.w_putsw("a\tb");
  EXPECT_EQ(row_text(w, 0), "a    b      ");
  w.w_gotoxy(0, 1);
  w.w_putsw("a\tb", 0x30);
  EXPECT_EQ(w.w_cell(1, 1).ch, 9);
  EXPECT_EQ(w.w_cell(1, 1).attr, 0x30);
  EXPECT_EQ(w.w_cell(2, 1).ch, 'b');
}

TEST_F(OutputTest, AttributeVariantLeavesTheTextAttributeUnlessAnEscapeComes) {
  ventana w(12, 2, nullptr, nullptr, 0x07, 0);
  w.w_putsw("ab", 0x4F);
  EXPECT_EQ(w.w_cell(0, 0).attr, 0x4F);
  w.w_putsw("c");
  EXPECT_EQ(w.w_cell(2, 0).attr, 0x07);
  // The cursor is at column 3 here, so d goes there. The literal is split because d is a hex
  // digit.
  w.w_putsw("\x1b\x1b" "d", 0x4F);  // escape and 27: both attributes become 27
  EXPECT_EQ(w.w_cell(3, 0).ch, 'd');
  EXPECT_EQ(w.w_cell(3, 0).attr, 27);
  // No attribute is passed, so the 27 seen in column 4 is the text attribute that the call before
  // left behind.
  w.w_putsw("e\x1b");  // escape at the end of the text ends it
  EXPECT_EQ(w.w_cell(4, 0).attr, 27);
}

TEST_F(OutputTest, CursorMovesAreClampedDifferentlyForTheTwoGotos) {
  ventana w(20, 5, nullptr, nullptr, 0x07, 0);
  // This goto stops at the last cell, column 19 and row 4, and the value returned is the row
  // reached. w_gotoxyh stops at the size itself, 20 and 5, one past the last cell both ways.
  EXPECT_EQ(w.w_gotoxy(100, 100), 4);
  EXPECT_EQ(w.w_wherex(), 19);
  w.w_gotoxyh(100, 100);
  EXPECT_EQ(w.w_wherex(), 20);
  EXPECT_EQ(w.w_wherey(), 5);
}

TEST_F(OutputTest, ClearToEndOfLineClearsTheWholeRow) {
  ventana w(6, 2, nullptr, nullptr, 0x07, 0);
  w.w_putsw("abcdef");
  w.w_gotoxy(3, 0);
  // The cursor's column does not limit what is cleared: a, b and c to its left go too.
  w.w_clreol();
  EXPECT_EQ(row_text(w, 0), "      ");
  EXPECT_EQ(w.w_wherex(), 3);
}

TEST_F(OutputTest, ClearFromAColumnKeepsTheCursor) {
  ventana w(6, 2, nullptr, nullptr, 0x07, 0);
  w.w_putsw("abcdef");
  w.w_clrxy(2, 0);
  EXPECT_EQ(row_text(w, 0), "ab    ");
  // Column 6 and row 2 equal the window's size, so they are the first values outside it.
  w.w_clrxy(6, 0);  // past the edge: nothing
  w.w_clrxy(0, 2);
  EXPECT_EQ(row_text(w, 0), "ab    ");
}

TEST_F(OutputTest, PutsxyPutsTheCursorBack) {
  ventana w(10, 3, nullptr, nullptr, 0x07, 0);
  w.w_gotoxy(2, 1);
  EXPECT_EQ(w.w_putsxy(5, 2, "xy"), 1);
  EXPECT_EQ(row_text(w, 2), "     xy   ");
  EXPECT_EQ(w.w_wherex(), 2);
}

// The expected columns fit half the width less half the length, each rounded down: 10 - 2 = 8 for
// both four and five bytes. Ten bytes in four columns would give 2 - 5 = -3, which counts as 0.
TEST_F(OutputTest, CentredTextCountsEscapesInItsLength) {
  struct Case {
    int width;
    const char* text;
    int column;
  } cases[] = {
      {20, "abcd", 8},
      {20, "abcde", 8},
      {4, "abcdefghij", 0},
      {20, "\x1b\x1e" "ab", 8},  // four bytes: centred as if four wide
  };
  for (const Case& c : cases) {
    ventana w(c.width, 2, nullptr, nullptr, 0x07, 0);
    w.w_putsc(c.text);
    // The bound ends the search at the width when nothing was written, and that matches none of
    // the expected columns.
    int first = 0;
    while (first < c.width && w.w_cell(first, 0).ch == ' ') ++first;
    EXPECT_EQ(first, c.column) << c.text;
  }
}

// An escape and the byte after it count nothing, even when that byte is 27 and w_putsw would write
// a glyph for the pair. A tab counts as one, though w_putsw moves four columns for it.
TEST_F(OutputTest, PrintedLength) {
  struct Case {
    const char* text;
    int length;
  } cases[] = {
      {nullptr, 0},       {"", 0},          {"abc", 3},       {"\x1b\x1e" "abc", 3},
      {"ab\x1b", 2},      {"\x1b\x1b", 0},  {"a\tb", 3},
  };
  for (const Case& c : cases) EXPECT_EQ(ventana::w_strlen(c.text), c.length) << (c.text ? c.text : "null");
}

TEST_F(OutputTest, ScrollUpAndDownKeepTheEdgeRow) {
  ventana w(3, 4, nullptr, nullptr, 0x07, 0);
  w.w_putsw("aaabbbcccddd");
  // Rows 1 to 3 hold bbb, ccc and ddd. Moving them up drops bbb, and row 3 is not blanked but
  // keeps ddd.
  w.w_scrollu(1, 3, 1);
  EXPECT_EQ(row_text(w, 0), "aaa");
  EXPECT_EQ(row_text(w, 1), "ccc");
  EXPECT_EQ(row_text(w, 2), "ddd");
  EXPECT_EQ(row_text(w, 3), "ddd");
  // From aaa, ccc, ddd, ddd the rows move two down: ccc reaches row 3, and the top row's aaa fills
  // rows 1 and 2 as well as staying in row 0.
  w.w_scrolld(-5, 99, 2);  // top counts as 0, bottom as the last row
  EXPECT_EQ(row_text(w, 0), "aaa");
  EXPECT_EQ(row_text(w, 1), "aaa");
  EXPECT_EQ(row_text(w, 2), "aaa");
  EXPECT_EQ(row_text(w, 3), "ccc");
}

TEST_F(OutputTest, PutcKeepsTheCellAttributeOrSetsIt) {
  ventana w(6, 2, nullptr, nullptr, 0x07, 0);
  w.w_cls(0x21);
  // The attribute comes from the cleared cell, 0x21, and not from the 0x07 the window was made
  // with.
  w.w_putc('x');
  EXPECT_EQ(w.w_cell(0, 0).attr, 0x21);
  w.w_putc('y', 0x5E);
  EXPECT_EQ(w.w_cell(1, 0).ch, 'y');
  EXPECT_EQ(w.w_cell(1, 0).attr, 0x5E);
  w.w_putc(0);  // nothing
  EXPECT_EQ(w.w_wherex(), 2);
}

TEST_F(OutputTest, PutcWithoutWrapOverwritesTheLastColumn) {
  ventana w(3, 2, nullptr, nullptr, 0x07, 0);
  w.w_setwrap(0);
  // Unlike w_putsw, which drops what does not fit, this stores c, d and e one after the other in
  // column 2, so the last one remains.
  for (char c : std::string("abcde")) w.w_putc(c);
  EXPECT_EQ(row_text(w, 0), "abe");
  EXPECT_EQ(row_text(w, 1), "   ");
}

// Tabs and control characters may carry the cursor past the edge; nothing is
// stored there, least of all in the next row.
TEST_F(OutputTest, StoresNeverLeaveTheInterior) {
  struct Case {
    const char* text;
    int wrap;
  } cases[] = {
      {"\t\t\t\x01\x02\x03", 1},
      {"\t\t\t\x01\x02\x03", 0},
      {"abcdef\t\t\t\t\x07\x07", 0},
      {"\x1b\x1b\x1b\x1b\x1b\x1b\x1b\x1b\x1b\x1b\x1b\x1b\x1b\x1b", 0},
  };
  for (const Case& c : cases) {
    ventana w(5, 3, nullptr, nullptr, 0x07, 0);
    w.w_setwrap(c.wrap);
    // Starting in the middle row lets a store on either side of it show in row 0 or row 2.
    w.w_gotoxy(0, 1);
    w.w_putsw(c.text);
    EXPECT_EQ(row_text(w, 2), "     ") << c.text;
    EXPECT_EQ(row_text(w, 0), "     ") << c.text;
    // Forty glyphs are more than the window's 15 cells. Row 2 must stay blank with wrap on too, so
    // control characters do not go on in the next row.
    for (int i = 0; i < 40; ++i) w.w_putc(1);
    EXPECT_EQ(row_text(w, 2), "     ") << c.text;
  }
  std::string huge(5000, '\t');
  ventana w(5, 3, nullptr, nullptr, 0x07, 0);
  // Counted in full, 20 x 5000 tabs of four columns make 400,000, far beyond a 16-bit column; the
  // column must not turn negative.
  for (int i = 0; i < 20; ++i) w.w_putsw(huge.c_str());
  w.w_putsw("\x01");
  EXPECT_GE(w.w_wherex(), 0);
}

TEST_F(OutputTest, AWindowOfNoSizeIgnoresOutput) {
  ventana w(0, 0, nullptr, nullptr, 0x07, 0);
  // With no cell to write to, characters, line feed, carriage return and tab must all leave the
  // column at 0.
  w.w_putsw("abc\n\r\t");
  w.w_putc('a');
  w.w_scrollu(0, 5, 1);
  EXPECT_EQ(w.w_wherex(), 0);
}

}  // namespace
