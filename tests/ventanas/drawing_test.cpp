// Showing, painting and hiding: frames, titles, shadows and the screen beneath.
#include "window_fixture.h"

namespace {

using DrawingTest = WindowTest;

// Expected frame glyphs for one border type, as character codes: the four corners, then the
// horizontal and vertical lines.
struct BorderCase {
  int type;
  unsigned char tl, tr, bl, br, h, v;
};

TEST_F(DrawingTest, FrameGlyphsOfEveryBorderType) {
  const BorderCase cases[] = {
      {1, 201, 187, 200, 188, 205, 186},
      {2, 218, 191, 192, 217, 196, 179},
      {4, 214, 183, 211, 189, 196, 186},
      {5, 218, 191, 192, 217, 196, 179},
  };
  for (const BorderCase& c : cases) {
    // A new screen for each case keeps glyphs of the previous border from satisfying the checks.
    plat::use_headless_screen(80, 25);
    ventana w(6, 2, nullptr, nullptr, 0x17, 0);
    w.w_setborder(c.type);
    w.w_setshadow(0);
    // The position names the interior, not the frame. A 6 by 2 window shown at (10, 5) covers
    // columns 10..15 and rows 5..6, so its frame lies one cell outside, in columns 9 and 16 and
    // rows 4 and 7.
    ASSERT_EQ(w.w_showw(10, 5), 1);
    EXPECT_EQ(at(9, 4).ch, c.tl) << c.type;
    EXPECT_EQ(at(16, 4).ch, c.tr) << c.type;
    EXPECT_EQ(at(9, 7).ch, c.bl) << c.type;
    EXPECT_EQ(at(16, 7).ch, c.br) << c.type;
    EXPECT_EQ(at(12, 4).ch, c.h) << c.type;
    EXPECT_EQ(at(12, 7).ch, c.h) << c.type;
    EXPECT_EQ(at(9, 5).ch, c.v) << c.type;
    EXPECT_EQ(at(16, 6).ch, c.v) << c.type;
  }
}

TEST_F(DrawingTest, ThreeDFrameIsLightTopLeftAndDarkBottomRight) {
  ventana w(6, 2, nullptr, nullptr, 0x17, 0);
  w.w_setshadow(0);
  w.w_settbattr(0x30);
  w.w_showw(10, 5);
  // Both values keep the background nibble 3 of the 0x30 set above; the foreground becomes B on
  // the light sides and 8 on the dark ones.
  const int light = 0x3B, dark = 0x38;
  EXPECT_EQ(at(9, 4).attr, light);   // top-left
  EXPECT_EQ(at(12, 4).attr, light);  // top line
  EXPECT_EQ(at(9, 6).attr, light);   // left line
  EXPECT_EQ(at(9, 7).attr, light);   // bottom-left
  EXPECT_EQ(at(16, 4).attr, dark);   // top-right
  EXPECT_EQ(at(16, 5).attr, dark);   // right line
  EXPECT_EQ(at(12, 7).attr, dark);   // bottom line
  EXPECT_EQ(at(16, 7).attr, dark);   // bottom-right
  EXPECT_EQ(at(10, 5).attr, 0x17);   // interior
}

TEST_F(DrawingTest, BorderTypeNoneDrawsTheInteriorAlone) {
  fill_pattern();
  plat::Cell before = at(9, 4);
  ventana w(6, 2, "Title", nullptr, 0x17, 0);
  w.w_setborder(3);
  w.w_setshadow(0);
  w.w_showw(10, 5);
  EXPECT_EQ(at(9, 4), before);
  // The text is read from column 9, so substr(1, 6) drops the column left of the window and leaves
  // interior columns 10..15, which must be blank instead of showing the pattern.
  EXPECT_EQ(screen_text(9, 5, 8).substr(1, 6), "      ");
}

TEST_F(DrawingTest, ShadowKeepsTheCharactersInAttribute8) {
  fill_pattern();
  ventana w(6, 2, nullptr, nullptr, 0x17, 0);
  w.w_setborder(1);
  w.w_showw(10, 5);
  // Outer rectangle: columns 9..16, rows 4..7. Shadow: column 17 rows 5..8, row 8 columns 10..16.
  for (int r = 5; r <= 8; ++r) {
    EXPECT_EQ(at(17, r).attr, 0x08) << r;
    // The letter depends on column and row: at row 5 it is 'a' + 22, a 'w'. Finding it unchanged
    // shows that the shadow recolours the cell and does not overwrite its character.
    EXPECT_EQ(at(17, r).ch, 'a' + (17 + r) % 26) << r;
  }
  for (int c = 10; c <= 16; ++c) EXPECT_EQ(at(c, 8).attr, 0x08) << c;
  // The shadow is shifted one cell right and one down, so it misses the cell beside the top-right
  // corner and the one under the bottom-left corner, and it is one column wide.
  EXPECT_NE(at(17, 4).attr, 0x08);
  EXPECT_NE(at(9, 8).attr, 0x08);
  EXPECT_NE(at(18, 6).attr, 0x08);
}

// One placement of a top title. The title is drawn as a field with a blank on each side, so a
// title of 6 characters takes 8 cells.
struct TitleCase {
  const char* name;
  int width;
  const char* title;
  int column;     // w_sett1x
  int field_at;   // screen column of the blank before the title; -1 not drawn
};

TEST_F(DrawingTest, TopTitlePlacement) {
  // Windows shown at interior column 10.
  const TitleCase cases[] = {
      {"at column 3", 30, "Hello", 3, 10 + 2},
      {"does not fit at 25: centred", 30, "abcdef", 25, 10 + 30 / 2 - 8 / 2 + 1 - 1},
      {"column 0 centres", 30, "abcdef", 0, 10 + 30 / 2 - 8 / 2 + 1 - 1},
      {"twenty in fifteen: not drawn", 15, "abcdefghijklmnopqrst", 0, -1},
      {"field as wide as the window: not drawn", 10, "abcdefgh", 0, -1},
      {"one narrower: drawn", 11, "abcdefgh", 0, 10 + 11 / 2 - 10 / 2 + 1 - 1},
  };
  // Columns given to w_sett1x count from 1: column 3 puts the leading blank at screen column 12.
  // At 25 the 8-cell field would need columns 25..32 of a 30-wide window, so it is centred
  // instead, at 10 + 15 - 4 = 21.
  for (const TitleCase& c : cases) {
    plat::use_headless_screen(80, 25);
    ventana w(c.width, 3, c.title, nullptr, 0x07, 0);
    w.w_setborder(2);
    w.w_setshadow(0);
    w.w_sett1x(c.column);
    w.w_sett1attr(0x1A);
    w.w_showw(10, 5);
    std::string top = screen_text(10, 4, c.width);
    if (c.field_at < 0) {
      // A title that is not drawn must leave the line unbroken, with the line glyph in each column
      // of the window's width.
      EXPECT_EQ(top, std::string(static_cast<size_t>(c.width), '\xc4')) << c.name;
      continue;
    }
    std::string field = std::string(" ") + c.title + " ";
    EXPECT_EQ(screen_text(c.field_at, 4, static_cast<int>(field.size())), field) << c.name;
    EXPECT_EQ(at(c.field_at, 4).attr, 0x1A) << c.name;
    // In the 11-wide case the field starts at the first interior column, so its left neighbour is
    // the corner 0xDA at column 9. In the other drawn cases it is still the line glyph 0xC4.
    EXPECT_EQ(at(c.field_at - 1, 4).ch, c.field_at - 1 >= 10 ? 0xC4 : 0xDA) << c.name;
  }
}

TEST_F(DrawingTest, BottomTitleAndAsteriskMark) {
  ventana w(20, 2, nullptr, "End", 0x07, 0);
  w.w_setborder(1);
  w.w_setshadow(0);
  w.w_setasterisc();
  w.w_showw(10, 5);
  // The field has 5 cells and 5 / 2 rounds down to 2, so it starts at column 18 and ends at 22, on
  // row 7 below the two interior rows.
  EXPECT_EQ(screen_text(10 + 10 - 5 / 2 + 1 - 1, 7, 5), " End ");
  EXPECT_EQ(at(12, 7).ch, 15);
}

TEST_F(DrawingTest, TitlesAreCutAt49Characters) {
  std::string long_title(80, 'T');
  // At 70 columns the window has room for 49 characters and their two blanks, so the length limit
  // decides the result and not the width.
  ventana w(70, 2, long_title.c_str(), nullptr, 0x07, 0);
  w.w_setshadow(0);
  w.w_showw(2, 2);
  std::string top = plat::screen().text(1);
  EXPECT_EQ(top.find(std::string(49, 'T')) != std::string::npos, true);
  // Together with the check above this pins the cut exactly: a run of 49 exists and a run of 50
  // does not.
  EXPECT_EQ(top.find(std::string(50, 'T')), std::string::npos);
}

TEST_F(DrawingTest, HidingRestoresExactlyWhatLayBeneathShadowIncluded) {
  fill_pattern();
  std::vector<plat::Cell> before;
  // Cells are stored row by row, which is why (c, r) is found later at r * 80 + c.
  for (int r = 0; r < 25; ++r)
    for (int c = 0; c < 80; ++c) before.push_back(at(c, r));
  {
    ventana* w = CreaVentana(30, 6, "Title", "Bottom", 0x1F);
    ASSERT_NE(w, nullptr);
    w->w_setborder(1);
    w->w_showw(20, 8);
    w->w_putsw("text inside");
    EXPECT_NE(at(19, 7), before[7 * 80 + 19]);
    // The interior spans columns 20..49 and the right frame is column 50, so column 51 belongs to
    // the shadow.
    EXPECT_EQ(at(51, 10).attr, 0x08);
    // The window is still shown here; destroying it has to put the background back without a
    // separate call to hide it.
    DestruyeVentana(w);
  }
  // ASSERT ends the test at the first differing cell, where EXPECT could report up to 2000 of
  // them.
  for (int r = 0; r < 25; ++r)
    for (int c = 0; c < 80; ++c) ASSERT_EQ(at(c, r), before[static_cast<size_t>(r) * 80 + c]) << c << "," << r;
}

TEST_F(DrawingTest, ShowingAgainMovesTheWindow) {
  fill_pattern();
  plat::Cell under = at(5, 5);
  ventana w(4, 2, nullptr, nullptr, 0x70, 1);
  w.w_showw(5, 5);
  EXPECT_EQ(at(5, 5).attr, 0x70);
  // Showing an open window a second time must first restore the cells saved at the old place,
  // otherwise a copy would stay at (5, 5).
  w.w_showw(40, 15);
  EXPECT_EQ(at(5, 5), under);
  EXPECT_EQ(at(40, 15).attr, 0x70);
}

TEST_F(DrawingTest, WithoutSaveBackgroundTheImageStays) {
  ventana w(4, 2, nullptr, nullptr, 0x70, 0);
  w.w_showw(5, 5);
  w.w_hidew();
  EXPECT_EQ(at(5, 5).attr, 0x70);
  EXPECT_EQ(w.w_isopen(), 0);
}

TEST_F(DrawingTest, ChangingTheBorderOfAShownWindowWaitsForRedraw) {
  ventana w(6, 2, nullptr, nullptr, 0x07, 0);
  w.w_setborder(1);
  w.w_showw(10, 5);
  EXPECT_EQ(at(9, 4).ch, 201);
  w.w_setborder(2);
  EXPECT_EQ(at(9, 4).ch, 201);
  // Setting the border type leaves the screen as it is; this pair of calls brings the new frame
  // onto it.
  w.w_redraw();
  w.w_updatew();
  EXPECT_EQ(at(9, 4).ch, 218);
}

TEST_F(DrawingTest, WithoutAutoupdateNothingShowsUntilRepaint) {
  ventana w(6, 2, nullptr, nullptr, 0x07, 0);
  w.w_showw(10, 5);
  w.w_autoupdate(0);
  w.w_putsw("abc");
  // The text has gone into the window's own contents, while the screen still shows the blanks from
  // the first showing.
  EXPECT_EQ(screen_text(10, 5, 3), "   ");
  w.w_updatew();
  EXPECT_EQ(screen_text(10, 5, 3), "abc");
}

TEST_F(DrawingTest, PaintingSwitchStopsAllPainting) {
  ventana w(6, 2, nullptr, nullptr, 0x07, 0);
  w.w_showw(10, 5);
  // The call returns the previous setting, here 1, while switching painting off. It is a static
  // function, so the switch is not tied to this window.
  EXPECT_EQ(ventana::w_active(0), 1);
  w.w_putsw("abc");
  EXPECT_EQ(screen_text(10, 5, 3), "   ");
  EXPECT_EQ(w.w_showc(), 0);
  EXPECT_EQ(ventana::w_active(5), 0);  // only asks
  EXPECT_EQ(ventana::w_active(1), 0);
  // Text written while painting was off is kept in the window, so one update shows it afterwards.
  w.w_updatew();
  EXPECT_EQ(screen_text(10, 5, 3), "abc");
}

TEST_F(DrawingTest, ForceCursorFollowsTheWindowCursorAndHidingPutsItBack) {
  plat::screen().set_cursor(3, 3);
  ventana w(10, 3, nullptr, nullptr, 0x07, 1);
  w.w_forcecursor(1);
  w.w_showw(10, 5);
  w.w_putsw("ab");
  // The window cursor starts at column 10 and has moved two characters to 12.
  EXPECT_EQ(plat::screen().cursor_col(), 12);
  EXPECT_EQ(plat::screen().cursor_row(), 5);
  w.w_hidew();
  EXPECT_EQ(plat::screen().cursor_col(), 3);
  EXPECT_EQ(plat::screen().cursor_row(), 3);
}

TEST_F(DrawingTest, ScreenSizeAndModeComeFromTheScreen) {
  plat::use_headless_screen(100, 40);
  ventana w(1, 1, nullptr, nullptr, 0x07, 0);
  // The results are counts: 100 columns, although the last column index is 99.
  EXPECT_EQ(ventana::w_getmaxcol(), 100);
  EXPECT_EQ(ventana::w_getmaxfil(), 40);
  EXPECT_EQ(ventana::w_getvmode(), 0);
}

TEST_F(DrawingTest, AWindowNearTheEdgeIsClippedByTheScreen) {
  ventana w(20, 5, "Title", nullptr, 0x07, 1);
  // Twenty columns from 70 would reach column 89 of 80, and five rows from 22 would reach row 26
  // of 25. Showing must still succeed, and writing, saving and restoring must cope with the part
  // outside the screen.
  ASSERT_EQ(w.w_showw(70, 22), 1);
  w.w_putsw("a long text that runs past the screen edge");
  w.w_hidew();
  SUCCEED();
}

}  // namespace
