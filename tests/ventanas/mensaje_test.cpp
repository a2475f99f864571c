// The text editor's lines: loading, hard and soft line ends, word wrap, saving,
// the text as one string, and the screen update.
#include <stdlib.h>

#include <filesystem>
#include <iterator>
#include <fstream>

#include "mensaje_fixture.h"

namespace {

struct LoadCase {
  const char* name;
  std::string text;
  int lines;
  std::string saved;
};

class EditorLoading : public EditorTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(EditorLoading, CutsTheTextIntoLines) {
  const LoadCase& c = GetParam();
  ed_->loadtext(c.text.c_str());
  EXPECT_EQ(ed_->QueryNumLines(), c.lines);
  EXPECT_EQ(saved(), c.saved);
  EXPECT_EQ(ed_->haschanged(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, EditorLoading,
    ::testing::Values(
        LoadCase{"CrLf", "one\r\ntwo\r\nthree\r\n", 3, "one\ntwo\nthree\n"},
        LoadCase{"LfAndCrAlone", "one\ntwo\rthree\n", 3, "one\ntwo\nthree\n"},
        LoadCase{"NoFinalLineEnd", "one\ntwo", 2, "one\ntwo\n"},
        LoadCase{"EmptyLinesKept", "a\n\n\nb\n", 4, "a\n\n\nb\n"},
        LoadCase{"TrailingEmptyLine", "a\n\n", 2, "a\n\n"},
        LoadCase{"Empty", "", 1, "\n"},
        LoadCase{"TabIsFourBlanks", "\tx\ty\t\n", 1, "    x    y    \n"},
        LoadCase{"LongLineIsCutAtTheWidthAndJoinedAgain", std::string(200, 'w') + "\nend\n", 4,
                 std::string(200, 'w') + "\nend\n"},
        LoadCase{"ALineOfExactlyTheWidthKeepsItsLineEnd", std::string(76, 'x') + "\ny\n", 2,
                 std::string(76, 'x') + "\ny\n"},
        // A tab at the edge gives only the blanks that fit.
        LoadCase{"TabAtTheWidth", std::string(74, 'x') + "\tz\n", 2,
                 std::string(74, 'x') + "  z\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EditorTest, ALongLineShowsAsSoftLinesOfTheWindowWidth) {
  std::string text;
  for (int i = 0; i < 200; ++i) text += static_cast<char>('a' + i % 26);
  ed_->loadtext(text.c_str());
  ed_->update();
  EXPECT_EQ(ed_->QueryNumLines(), 3);
  EXPECT_EQ(shown(0), text.substr(0, 76));
  EXPECT_EQ(shown(1), text.substr(76, 76));
  EXPECT_EQ(shown(2), text.substr(152));
  EXPECT_EQ(saved(), text + "\n");
  // As one text, the soft lines carry no line end.
  EXPECT_EQ(query(), text + "\r\n");
}

TEST_F(EditorTest, QueryTextEndsHardLinesWithCrLf) {
  ed_->loadtext("first\nsecond\n");
  EXPECT_EQ(query(), "first\r\nsecond\r\n");
}

TEST_F(EditorTest, TypingPastTheMarginMovesTheWord) {
  // The margin is at column 71 (width - 5): the word that crosses it moves.
  std::string words;
  while (words.size() < 68) words += "word ";  // 70 characters
  ed_->loadtext(words.c_str());
  ed_->goeol();
  for (char c : std::string("longword")) ed_->add(c);
  EXPECT_EQ(ed_->QueryNumLines(), 2);
  EXPECT_EQ(ed_->wherey(), 1);
  EXPECT_EQ(ed_->wherex(), 8);
  ed_->update();
  EXPECT_EQ(shown(0), words.substr(0, 69));
  EXPECT_EQ(shown(1), "longword");
  // The cut line is soft: the paragraph is saved as one line.
  EXPECT_EQ(saved(), words + "longword\n");
}

TEST_F(EditorTest, AWordLongerThanTheMarginIsCutAtTheMargin) {
  for (int i = 0; i < 80; ++i) ed_->add('x');
  EXPECT_EQ(ed_->QueryNumLines(), 2);
  EXPECT_EQ(ed_->wherex(), 9);
  ed_->update();
  EXPECT_EQ(shown(0), std::string(71, 'x'));
  EXPECT_EQ(shown(1), std::string(9, 'x'));
  EXPECT_EQ(saved(), std::string(80, 'x') + "\n");
}

TEST_F(EditorTest, InsertingIntoAFullLineKeepsTheCursorOnItsCharacter) {
  // 75 characters: full (width - 1). Typing in the first word keeps the cursor
  // on the first line; typing in the last word follows the word to the next.
  std::string line;
  while (line.size() < 70) line += "abcd ";
  line += "wxyz";
  ASSERT_EQ(line.size(), 74u);
  line += "q";
  ed_->loadtext(line.c_str());
  ed_->gotoxy(2, 0);
  ed_->add('#');
  EXPECT_EQ(ed_->wherey(), 0);
  EXPECT_EQ(ed_->wherex(), 3);
  EXPECT_EQ(ed_->QueryNumLines(), 2);
  ed_->gotoxy(2, 1);  // inside "wxyzq", now on line 1
  ed_->add('@');
  EXPECT_EQ(ed_->wherey(), 1);
  EXPECT_EQ(ed_->wherex(), 3);
  std::string want = line;
  want.insert(2, "#");
  want.insert(want.size() - 3, "@");
  EXPECT_EQ(saved(), want + "\n");
}

TEST_F(EditorTest, WrappingOnTheLastRowScrollsTheWindow) {
  std::string text;
  for (int i = 0; i < 9; ++i) text += "line " + std::to_string(i) + "\n";
  text += std::string(74, 'z');
  ed_->loadtext(text.c_str());
  // Line 9 on the last row.
  ed_->gotoxy(0, 0);
  for (int i = 0; i < 9; ++i) ed_->down();
  ed_->goeol();
  EXPECT_EQ(ed_->whereyv(), 9);
  ed_->add('z');
  ed_->add('z');
  EXPECT_EQ(ed_->whereyv(), 9);
  EXPECT_EQ(ed_->wherey(), 10);
  ed_->update();
  EXPECT_EQ(shown(0), "line 1");
  EXPECT_EQ(shown(8), std::string(71, 'z'));
  EXPECT_EQ(shown(9), "zzzzz");
}

TEST_F(EditorTest, LoadingKeepsTheChangedFlagAndTypingSetsTheMark) {
  ed_->loadtext("text\n");
  ed_->update();
  EXPECT_EQ(ed_->haschanged(), 0);
  EXPECT_NE(bottom_frame()[3], '\x0f');
  ed_->add('a');
  ed_->update();
  EXPECT_EQ(ed_->haschanged(), 1);
  EXPECT_EQ(bottom_frame()[3], '\x0f');  // the asterisk mark at column left + 2
  ed_->resetchange();
  ed_->update();
  EXPECT_NE(bottom_frame()[3], '\x0f');
}

TEST_F(EditorTest, PositionTextInTheBottomFrame) {
  ed_->loadtext("0123456789abc\nsecond\n");
  ed_->update();
  // Bottom title at column width - 9: the field starts one column before.
  EXPECT_EQ(bottom_frame().substr(67, 5), " 1:1 ");
  ed_->goeol();
  ed_->update();
  EXPECT_EQ(bottom_frame().substr(67, 6), " 14:1 ");
  ed_->gobol();
  ed_->update();
  // The shorter text leaves no digit of the longer one behind.
  EXPECT_EQ(bottom_frame().substr(67, 6), " 1:1 \xc4");
}

TEST_F(EditorTest, SpecialCharacterColoursQuotedLines) {
  ed_->SetSpecialChar('>', 0x1E, 3);
  ed_->loadtext(" > quoted\nAB> also\nplain\nfar away > not\n");
  ed_->update();
  EXPECT_EQ(at(kX, kY).attr, 0x1E);
  EXPECT_EQ(at(kX + 70, kY).attr, 0x1E);  // the whole row
  EXPECT_EQ(at(kX, kY + 1).attr, 0x1E);
  EXPECT_EQ(at(kX, kY + 2).attr, kAttr);
  EXPECT_EQ(at(kX, kY + 3).attr, kAttr);
  // Splitting a quoted line before its '>' leaves the first part plain.
  ed_->gotoxy(0, 0);
  ed_->down();
  ed_->right();
  ed_->createline();
  ed_->update();
  EXPECT_EQ(at(kX, kY + 1).attr, kAttr);
  EXPECT_EQ(at(kX, kY + 2).attr, 0x1E);
  EXPECT_EQ(shown(2), "B> also");
}

TEST_F(EditorTest, ControlCharactersShowAsGlyphs) {
  ed_->loadtext("a\x01" "b\x1b" "c\n");
  ed_->update();
  EXPECT_EQ(screen_text(kX, kY, 5), "a\x01" "b\x1b" "c");
  EXPECT_EQ(at(kX + 4, kY).attr, kAttr);
}

TEST_F(EditorTest, LoadingAtALineReplacesItAndInsertsTheRest) {
  ed_->loadtext("one\ntwo\nthree\n");
  ed_->gotoxy(0, 1);
  ed_->loadtext("TWO\nTWO-B\n");
  EXPECT_EQ(ed_->wherey(), 1);
  EXPECT_EQ(saved(), "one\nTWO\nTWO-B\nthree\n");
}

TEST_F(EditorTest, SavingToAFileFoundWithoutRegardToCase) {
  namespace fs = std::filesystem;
  // A folder of this test's own: the same test may run in two processes at once.
  char tmpl[] = "/tmp/qzedcaseXXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  fs::path dir = tmpl;
  {
    std::ofstream(dir / "ROUTE.QZ") << "route line\nsecond line without end";
  }
  std::string lower = (dir / "route.qz").string();
  FILE* in = _mensaje::Abre(lower.c_str(), "r");
  ASSERT_NE(in, nullptr);
  char buffer[256] = {};
  size_t n = std::fread(buffer, 1, sizeof buffer - 1, in);
  _mensaje::Cierra(in);
  ed_->loadtext(std::string(buffer, n).c_str());
  ed_->gotoxy(0, 0);
  ed_->goeol();
  ed_->add('!');
  FILE* out = _mensaje::Abre(lower.c_str(), "w");
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(ed_->graba(out), 1);
  _mensaje::Cierra(out);
  std::ifstream back(dir / "ROUTE.QZ");
  std::string all((std::istreambuf_iterator<char>(back)), std::istreambuf_iterator<char>());
  EXPECT_EQ(all, "route line!\nsecond line without end\n");
  // The one file was rewritten; no second name was made beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  fs::remove_all(dir);
  _mensaje::Cierra(nullptr);
}

TEST_F(EditorTest, TitleShadowAndBorderGoToTheWindow) {
  ed_->sett("Editing ROUTE.QZ");
  ed_->update();
  EXPECT_NE(screen_text(kX, kY - 1, kW).find(" Editing ROUTE.QZ "), std::string::npos);
  EXPECT_EQ(at(kX - 1, kY - 1).ch, 218);  // single border while idle
  EXPECT_TRUE(ed_->isopen());
}

using EditorDeathTest = EditorTest;

TEST_F(EditorDeathTest, ErrorEndsTheProgramLikeAnAbort) {
  EXPECT_EXIT(_mensaje::error("Out of memory"), ::testing::ExitedWithCode(3),
              "_mensaje: Out of memory\r\n.*Abnormal program termination");
}

}  // namespace
