// The text editor's key loop: the keys of edit and view mode, the cursor and
// editing commands, feeding one key, and the frame while the loop runs.
#include <vector>

#include "platform/clock.h"
#include "platform/keymap.h"
#include "mensaje_fixture.h"

namespace {

// Extended keys carry the scan code in the high byte and zero in the low byte, so they cannot be
// mistaken for typed characters.
constexpr std::uint16_t kF2 = 0x3C00;
constexpr std::uint16_t kF10 = 0x4400;

TEST_F(EditorTest, EditModeIgnoresEscapeAndEndsOnAnUnknownExtendedKey) {
  ed_->loadtext("abc\n");
  // The Escape comes first and must not end the loop, otherwise the 'd' would not reach the text.
  // F2 has no meaning to the editor, so the loop ends and hands it to the caller.
  push({plat::kKeyEscape, plat::kKeyEnd, 'd', kF2});
  EXPECT_EQ(ed_->edit(0, 0), kF2);
  EXPECT_EQ(saved(), "abcd\n");
}

TEST_F(EditorTest, ViewModeEndsOnCursorKeysAndIgnoresText) {
  ed_->loadtext("abc\n");
  for (std::uint16_t key : {plat::kKeyLeft, plat::kKeyRight, plat::kKeyHome, plat::kKeyEnd,
                            plat::kKeyInsert, plat::kKeyDelete, kF2}) {
    // The keys before the last would change the text or move the cursor in edit mode, among them
    // 25 for Ctrl-Y and 0x2000 for Alt-D. View mode passes over them, and the final key ends the
    // loop and is returned.
    push({'x', plat::kKeyBackspace, plat::kKeyEnter, 25, plat::kKeyShiftTab, 0x2000, '\t', key});
    EXPECT_EQ(ed_->edit(1, 0), key);
  }
  EXPECT_EQ(saved(), "abc\n");
  EXPECT_EQ(ed_->haschanged(), 0);
}

// One press of Tab or Shift-Tab from a given column, with the column and text expected afterwards.
struct TabCase {
  int column;
  std::uint16_t key;
  int want_column;
  const char* text;  // afterwards
};

class EditorTabs : public EditorTest, public ::testing::WithParamInterface<TabCase> {};

TEST_P(EditorTabs, MoveToTheNextOrPreviousStop) {
  const TabCase& c = GetParam();
  ed_->loadtext("0123456789");
  ed_->gotoxy(c.column, 0);
  push({c.key});
  edit_keys();
  EXPECT_EQ(ed_->wherex(), c.want_column);
  // Saving ends the line with a newline although the loaded text had none.
  EXPECT_EQ(saved(), std::string(c.text) + "\n");
}

// Stops lie four columns apart. Tab inserts blanks up to the next stop: three from column 5 to 8,
// and a full four from column 4, which is already a stop. Shift-Tab moves the cursor back to the
// previous stop and leaves the text alone.
INSTANTIATE_TEST_SUITE_P(Keys, EditorTabs,
                         ::testing::Values(TabCase{0, '\t', 4, "    0123456789"},
                                           TabCase{5, '\t', 8, "01234   56789"},
                                           TabCase{4, '\t', 8, "0123    456789"},
                                           TabCase{8, plat::kKeyShiftTab, 4, "0123456789"},
                                           TabCase{6, plat::kKeyShiftTab, 4, "0123456789"},
                                           TabCase{0, plat::kKeyShiftTab, 0, "0123456789"}));

TEST_F(EditorTest, TabInsertsEvenInOverwriteMode) {
  ed_->loadtext("abcdef");
  ed_->gotoxy(1, 0);
  // From column 1 the Tab inserts three blanks up to column 4 and pushes the 'b' there. The 'X'
  // then overwrites that 'b', which shows that overwriting was really on.
  push({plat::kKeyInsert, '\t', 'X'});
  edit_keys();
  EXPECT_EQ(saved(), "a   Xcdef\n");
}

TEST_F(EditorTest, CursorStopsAtTheEndsOfTheText) {
  ed_->loadtext("ab\ncd\n");
  // This is the end of the last line, where Right has nowhere to go.
  ed_->gotoxy(2, 1);
  push({plat::kKeyRight});
  edit_keys();
  EXPECT_EQ(ed_->wherex(), 2);
  EXPECT_EQ(ed_->wherey(), 1);
  ed_->gotoxy(0, 0);
  push({plat::kKeyLeft});
  edit_keys();
  EXPECT_EQ(ed_->wherex(), 0);
  EXPECT_EQ(ed_->wherey(), 0);
  // Between lines Right and Left cross over.
  push({plat::kKeyEnd, plat::kKeyRight});
  edit_keys();
  EXPECT_EQ(ed_->wherey(), 1);
  EXPECT_EQ(ed_->wherex(), 0);
  push({plat::kKeyLeft});
  edit_keys();
  EXPECT_EQ(ed_->wherey(), 0);
  EXPECT_EQ(ed_->wherex(), 2);
}

TEST_F(EditorTest, DeleteDoesNotJoinButBackspaceDoes) {
  ed_->loadtext("ab\ncd\n");
  // Delete at the end of a line leaves the line break alone.
  push({plat::kKeyEnd, plat::kKeyDelete});
  edit_keys();
  EXPECT_EQ(saved(), "ab\ncd\n");
  // Backspace at column 0 joins the line to the one above, and the cursor stays where the two met,
  // at column 2.
  push({plat::kKeyDown, plat::kKeyHome, plat::kKeyBackspace});
  edit_keys();
  EXPECT_EQ(saved(), "abcd\n");
  EXPECT_EQ(ed_->wherex(), 2);
  EXPECT_EQ(ed_->wherey(), 0);
  EXPECT_EQ(ed_->QueryNumLines(), 1);
  ed_->update();
  EXPECT_EQ(shown(0), "abcd");
  // The row that held "cd" must be cleared, since the text is one line shorter now.
  EXPECT_EQ(shown(1), "");
  // At column 0 of the first line Backspace does nothing.
  push({plat::kKeyHome, plat::kKeyBackspace});
  edit_keys();
  EXPECT_EQ(saved(), "abcd\n");
}

TEST_F(EditorTest, BackspaceAndDeleteInsideALine) {
  ed_->loadtext("abcdef");
  ed_->gotoxy(3, 0);
  // From column 3 Backspace removes the 'c' and moves to column 2; Delete then removes the 'd'
  // that has come under the cursor.
  push({plat::kKeyBackspace, plat::kKeyDelete});
  edit_keys();
  EXPECT_EQ(saved(), "abef\n");
  EXPECT_EQ(ed_->wherex(), 2);
}

TEST_F(EditorTest, JoiningALongLineWrapsItAndKeepsTheCursorAtTheJoin) {
  // The lines are 41 characters with the trailing blank and 50, so the joined 91 do not fit on one
  // line.
  std::string a(40, 'a'), b;
  while (b.size() < 50) b += "bbbb ";
  ed_->loadtext((a + " \n" + b + "\n").c_str());
  ed_->gotoxy(0, 0);
  ed_->down();
  ed_->backspace();
  EXPECT_EQ(ed_->wherey(), 0);
  EXPECT_EQ(ed_->wherex(), 41);
  EXPECT_EQ(ed_->QueryNumLines(), 2);
  // The wrapped text takes two lines in the editor but is saved with a single newline, because a
  // wrap is no line break of the text.
  EXPECT_EQ(saved(), a + " " + b + "\n");
}

TEST_F(EditorTest, CtrlYOnTheOnlyLineLeavesOneEmptyLine) {
  ed_->loadtext("only line");
  push({25});
  edit_keys();
  // The text always keeps at least one line, so the cursor has somewhere to stand; deleting the
  // last one empties it.
  EXPECT_EQ(ed_->QueryNumLines(), 1);
  EXPECT_EQ(saved(), "\n");
  ed_->update();
  EXPECT_EQ(shown(0), "");
}

TEST_F(EditorTest, DeletingALineMovesTheRestUp) {
  std::string text;
  // Fourteen lines in a window of ten rows leave some below it, so a line has to come up from
  // there after the deletion.
  for (int i = 0; i < 14; ++i) text += "row " + std::to_string(i) + "\n";
  ed_->loadtext(text.c_str());
  ed_->gotoxy(0, 0);
  ed_->down();
  ed_->down();
  ed_->goeol();
  push({0x2000});  // Alt-D
  edit_keys();
  EXPECT_EQ(ed_->wherey(), 2);
  // The cursor was at the end of the deleted line and goes to column 0 of the line that took its
  // place.
  EXPECT_EQ(ed_->wherex(), 0);
  EXPECT_EQ(shown(2), "row 3");
  EXPECT_EQ(shown(9), "row 10");  // came into the last row
  // An empty line goes with Delete.
  push({plat::kKeyEnter, plat::kKeyUp, plat::kKeyDelete});
  edit_keys();
  // Enter at column 0 put an empty line above "row 3" and Up went back to it. Delete removed it,
  // so the count is again 14 - 1.
  EXPECT_EQ(ed_->QueryNumLines(), 13);
  EXPECT_EQ(shown(2), "row 3");
}

TEST_F(EditorTest, EnterSplitsTheLine) {
  ed_->loadtext("first second\nnext\n");
  ed_->gotoxy(6, 0);
  push({plat::kKeyEnter});
  edit_keys();
  EXPECT_EQ(ed_->wherey(), 1);
  EXPECT_EQ(ed_->wherex(), 0);
  EXPECT_EQ(ed_->whereyv(), 1);
  EXPECT_EQ(shown(0), "first");
  EXPECT_EQ(shown(1), "second");
  EXPECT_EQ(shown(2), "next");
  // The blank before the split stays at the end of the first line; shown() gives that row without
  // it.
  EXPECT_EQ(saved(), "first \nsecond\nnext\n");
}

TEST_F(EditorTest, UpAndDownCutTheColumnToTheLine) {
  ed_->loadtext("a long first line\nshort\n\nanother long line\n");
  ed_->gotoxy(15, 0);
  push({plat::kKeyDown});
  edit_keys();
  EXPECT_EQ(ed_->wherex(), 5);
  push({plat::kKeyDown});
  edit_keys();
  EXPECT_EQ(ed_->wherex(), 0);  // an empty line holds the cursor at its start
  // The cursor passes the empty line on its way up and is cut to column 0 there. The old column is
  // not remembered, so it is still 0 on "short".
  push({plat::kKeyDown, plat::kKeyEnd, plat::kKeyUp, plat::kKeyUp});
  edit_keys();
  EXPECT_EQ(ed_->wherey(), 1);
  EXPECT_EQ(ed_->wherex(), 0);
}

TEST_F(EditorTest, PagingMovesByTheWindowHeight) {
  std::string text;
  for (int i = 0; i < 35; ++i) text += "line " + std::to_string(i) + "\n";
  ed_->loadtext(text.c_str());
  ed_->gotoxy(3, 0);
  push({plat::kKeyPgDn});
  edit_keys();
  EXPECT_EQ(ed_->wherey(), 10);
  EXPECT_EQ(ed_->whereyv(), 0);
  EXPECT_EQ(ed_->wherex(), 3);
  EXPECT_EQ(shown(0), "line 10");
  push({plat::kKeyPgDn, plat::kKeyPgDn, plat::kKeyPgDn});
  edit_keys();
  EXPECT_EQ(ed_->wherey(), 34);  // stops at the last line
  EXPECT_EQ(shown(0), "line 34");
  EXPECT_EQ(shown(1), "");
  push({plat::kKeyPgUp});
  edit_keys();
  EXPECT_EQ(ed_->wherey(), 24);
  push({plat::kKeyPgUp, plat::kKeyPgUp, plat::kKeyPgUp});
  edit_keys();
  EXPECT_EQ(ed_->wherey(), 0);
}

TEST_F(EditorTest, ViewModeDownScrollsOnlyALongText) {
  ed_->loadtext("a\nb\nc\n");
  ed_->gotoxy(0, 0);
  push({plat::kKeyDown});
  edit_keys(1);
  // The three lines fit in the window, so Down moves the cursor and the page stays.
  EXPECT_EQ(ed_->wherey(), 1);
  EXPECT_EQ(ed_->whereyv(), 1);
  EXPECT_EQ(shown(0), "a");

  std::string text;
  for (int i = 0; i < 30; ++i) text += "line " + std::to_string(i) + "\n";
  // The second half needs a new editor; the assignment destroys the one with the short text.
  ed_ = std::make_unique<_mensaje>(kW, kH, kAttr);
  ed_->opendisp(kX, kY);
  ed_->loadtext(text.c_str());
  ed_->gotoxy(0, 0);
  for (int i = 1; i <= 3; ++i) {
    push({plat::kKeyDown});
    edit_keys(1);
    EXPECT_EQ(shown(0), "line " + std::to_string(i));
    EXPECT_EQ(ed_->wherey(), 9 + i);
    EXPECT_EQ(ed_->whereyv(), 9);
  }
  // Up scrolls back one line a time from the top row.
  push({plat::kKeyUp});
  edit_keys(1);
  EXPECT_EQ(shown(0), "line 2");
  EXPECT_EQ(ed_->wherey(), 2);
  EXPECT_EQ(ed_->whereyv(), 0);
}

TEST_F(EditorTest, InsertTogglesOverwrite) {
  ed_->loadtext("abcd");
  ed_->gotoxy(1, 0);
  push({plat::kKeyInsert, 'X', 'Y'});
  edit_keys();
  EXPECT_EQ(ed_->show_ins(), 0);
  EXPECT_EQ(plat::screen().cursor_shape(), plat::CursorShape::block);
  // 'X' and 'Y' replaced 'b' and 'c', so the length is unchanged.
  EXPECT_EQ(saved(), "aXYd\n");
  // The mode outlasts a call of the loop, so this second Insert switches back to inserting, and
  // the 'Z' pushes the 'd' along.
  push({plat::kKeyInsert, 'Z'});
  edit_keys();
  EXPECT_EQ(saved(), "aXYZd\n");
  EXPECT_EQ(plat::screen().cursor_shape(), plat::CursorShape::normal);
}

TEST_F(EditorTest, SendMessageTypesOneKeyAndUpdatesTheScreen) {
  EXPECT_EQ(ed_->sendmessage(0, 'a', 0), 'a');
  EXPECT_EQ(shown(0), "a");
  EXPECT_EQ(bottom_frame().substr(67, 5), " 2:1 ");
  EXPECT_EQ(ed_->haschanged(), 1);
  EXPECT_EQ(ed_->sendmessage(0, kF2, 0), kF2);
  // A first argument other than 0 is handed back as the result, and the 'b' is not typed.
  EXPECT_EQ(ed_->sendmessage(3, 'b', 0), 3);
  EXPECT_EQ(saved(), "a\n");
  EXPECT_FALSE(plat::key_waiting());
}

// What the status function received in one call, with the frame's corner glyph as it was on the
// screen at that moment.
struct StatusCall {
  int column, line, changed;
  ventana* window;
  int border_corner;
};
// The status function is a plain function pointer, so its calls are collected in a global that the
// test clears first.
std::vector<StatusCall> g_status;
void record_status(int column, int line, int changed, ventana* window) {
  g_status.push_back({column, line, changed, window,
                      plat::screen().cell(EditorTest::kX - 1, EditorTest::kY - 1).ch});
}

TEST_F(EditorTest, StatusFunctionSeesEachKeyAndTheDoubleFrame) {
  g_status.clear();
  ventana status(20, 1, nullptr, nullptr, 0x70, 1);
  ed_->set_status_window(&status);
  ed_->set_status_func(record_status);
  ed_->loadtext("xy\n");
  push({plat::kKeyEnd, 'z'});
  EXPECT_EQ(edit_keys(), kF10);
  // The function runs before each key is read: at the start, after End and after the 'z'. The F10
  // that ends the loop brings no further call.
  ASSERT_EQ(g_status.size(), 3u);
  EXPECT_EQ(g_status[0].column, 0);
  EXPECT_EQ(g_status[1].column, 2);
  EXPECT_EQ(g_status[1].changed, 0);
  EXPECT_EQ(g_status[2].column, 3);
  EXPECT_EQ(g_status[2].changed, 1);
  EXPECT_EQ(g_status[2].window, &status);
  EXPECT_EQ(g_status[2].border_corner, 201);  // double while the loop runs
  EXPECT_EQ(at(kX - 1, kY - 1).ch, 218);      // single again afterwards
  // A window without a frame keeps it.
  g_status.clear();
  // The single frame drawn earlier is still on the screen. Reading its corner 218 and not 201
  // during the loop shows that nothing was drawn over it.
  ed_->setbordertype(3);
  ed_->update();
  push({'q'});
  edit_keys();
  ASSERT_FALSE(g_status.empty());
  EXPECT_EQ(g_status[0].border_corner, 218);  // no double frame is drawn
}

TEST_F(EditorTest, TheKeyTimeOutIsAnEscapeThatTheEditorIgnores) {
  plat::FakeClock fake;
  fake.set_local(2026, 5, 1, 8, 0, 0);
  plat::ScopedClock use(fake);
  ventana::w_settimeout(30);
  ed_->loadtext("abc");
  const std::int64_t start = fake.now_ms();
  // One key: the time-out after 30 s gives Escape, which changes nothing.
  EXPECT_EQ(ed_->edit(0, 1), plat::kKeyEscape);
  EXPECT_GE(fake.now_ms() - start, 30000);
  // The upper bound shows that a single time-out was waited for; a second read would have taken
  // the clock to 60 seconds.
  EXPECT_LT(fake.now_ms() - start, 31000);
  EXPECT_EQ(saved(), "abc\n");
  EXPECT_EQ(ed_->haschanged(), 0);
}

}  // namespace
