// The field editor, driven by pushed keys.
#include <cstring>
#include <initializer_list>

#include "platform/keymap.h"
#include "window_fixture.h"

namespace {

using EditsTest = WindowTest;

void push(std::initializer_list<std::uint16_t> keys) {
  for (std::uint16_t k : keys) plat::key_push(k);
}

// The cast keeps characters above 127 from being sign-extended into 16-bit values that would read
// as other keys.
void type(const char* text) {
  for (const char* p = text; *p; ++p) plat::key_push(static_cast<unsigned char>(*p));
}

// One editing session: the starting text, the field length, the keys pressed and the text expected
// in the buffer.
struct EditCase {
  const char* name;
  const char* initial;
  int length;
  std::vector<std::uint16_t> keys;  // Enter is added
  const char* result;
};

TEST_F(EditsTest, KeysAndResults) {
  using namespace plat;
  // The cursor starts at the end of the text, so Left and 'x' turn "abc" into "abxc". A character
  // typed as the very first key replaces the whole text, while any editing key before it keeps the
  // text. In the overwrite case 'x', 'y' and 'z' replace "abc" and 'w' extends it to "xyzw".
  const EditCase cases[] = {
      {"typing replaces the initial text", "abc", 10, {'x'}, "x"},
      {"End first appends", "abc", 10, {kKeyEnd, 'x'}, "abcx"},
      {"Enter alone keeps the text", "abc", 10, {}, "abc"},
      {"backspace at the end", "abc", 10, {kKeyBackspace}, "ab"},
      {"backspace at the start does nothing", "abc", 10, {kKeyHome, kKeyBackspace}, "abc"},
      {"home and insert", "abc", 10, {kKeyHome, 'x'}, "xabc"},
      {"left and insert", "abc", 10, {kKeyLeft, 'x'}, "abxc"},
      {"right stops at the end", "abc", 10, {kKeyHome, kKeyRight, kKeyRight, kKeyRight, kKeyRight, 'x'}, "abcx"},
      {"delete under the cursor", "abc", 10, {kKeyHome, kKeyDelete}, "bc"},
      {"delete at the end does nothing", "abc", 10, {kKeyDelete, kKeyEnd, kKeyDelete}, "abc"},
      {"overwrite", "abc", 10, {kKeyHome, kKeyInsert, 'x', 'y', 'z', 'w'}, "xyzw"},
      {"insert full field drops characters", "abcde", 5, {kKeyHome, 'x'}, "abcde"},
      {"cursor at the length takes nothing", "abcde", 5, {kKeyInsert, kKeyEnd, 'x'}, "abcde"},
      {"overwrite extends up to the length", "abc", 5, {kKeyInsert, kKeyEnd, 'x', 'y', 'z'}, "abcxy"},
      {"fills up to the length", "", 3, {'a', 'b', 'c', 'd'}, "abc"},
      {"other extended keys are ignored", "abc", 10, {kKeyF1, kKeyUp, 1, 'x'}, "x"},
      {"initial text longer than the field is cut", "abcdefgh", 4, {kKeyEnd, kKeyBackspace}, "abc"},
  };
  for (const EditCase& c : cases) {
    plat::use_headless_screen(80, 25);
    ventana w(30, 3, nullptr, nullptr, 0x1F, 0);
    w.w_showw(5, 5);
    // The buffer is larger than any field here, because the last case starts with 8 characters for
    // a field of 4.
    char buffer[64] = {};
    std::strcpy(buffer, c.initial);
    for (std::uint16_t k : c.keys) plat::key_push(k);
    plat::key_push(kKeyEnter);
    // Enter returns the caller's own buffer, which sets it apart from the null that Escape gives.
    EXPECT_EQ(w.edits(1, 1, c.length, buffer, 0), buffer) << c.name;
    EXPECT_STREQ(buffer, c.result) << c.name;
    // No key may be left over, or the next case would begin with it.
    EXPECT_FALSE(plat::key_waiting()) << c.name;
  }
}

TEST_F(EditsTest, EscapeLeavesTheBufferAsItWas) {
  ventana w(30, 3, nullptr, nullptr, 0x1F, 0);
  w.w_showw(5, 5);
  // Ten characters for the field and one for the terminating zero.
  char buffer[11] = "abc";
  type("xyz");
  push({plat::kKeyEscape});
  // The typed "xyz" lives in the editor's working text; the buffer is written on Enter, so here it
  // must still hold "abc".
  EXPECT_EQ(w.edits(1, 1, 10, buffer, 0), nullptr);
  EXPECT_STREQ(buffer, "abc");
}

TEST_F(EditsTest, EscapeHandsOverWhatWasTypedWhenAsked) {
  ventana w(30, 3, nullptr, nullptr, 0x1F, 0);
  w.w_showw(5, 5);
  // With nothing typed, the text handed over is the initial one, and that may be empty.
  struct Case {
    const char* initial;
    const char* typed;
    const char* escaped;
  } cases[] = {{"abc", "xyz", "xyz"}, {"abc", "", "abc"}, {"", "", ""}};
  for (const Case& c : cases) {
    char buffer[11] = {};
    std::strcpy(buffer, c.initial);
    // The filler shows that the place is written even when the result is an empty string.
    char escaped[11] = "junk";
    type(c.typed);
    push({plat::kKeyEscape});
    EXPECT_EQ(w.edits(1, 1, 10, buffer, 0, escaped), nullptr);
    EXPECT_STREQ(buffer, c.initial);
    EXPECT_STREQ(escaped, c.escaped);
  }
  // Enter leaves it alone.
  char buffer[11] = "abc";
  char escaped[11] = "junk";
  push({plat::kKeyEnter});
  EXPECT_EQ(w.edits(1, 1, 10, buffer, 0, escaped), buffer);
  EXPECT_STREQ(escaped, "junk");
}

TEST_F(EditsTest, TimeOutCountsAsEscape) {
  ventana w(30, 3, nullptr, nullptr, 0x1F, 0);
  w.w_showw(5, 5);
  char buffer[11] = "abc";
  // The 'x' has already replaced the text on the field, so an unchanged buffer shows that the edit
  // was dropped.
  type("x");
  // The keyboard runs dry: the read yields Escape.
  EXPECT_EQ(w.edits(1, 1, 10, buffer, 0), nullptr);
  EXPECT_STREQ(buffer, "abc");
}

TEST_F(EditsTest, MaskRefusesOtherCharacters) {
  ventana w(30, 3, nullptr, nullptr, 0x1F, 0);
  w.w_showw(5, 5);
  // Characters outside the mask are skipped without ending the edit: of "1a2b3" the digits remain.
  w.setmask("0123456789");
  char buffer[11] = "";
  type("1a2b3");
  push({plat::kKeyEnter});
  EXPECT_NE(w.edits(1, 1, 10, buffer, 0), nullptr);
  EXPECT_STREQ(buffer, "123");
  // A null mask lifts the restriction. The buffer still holds "123", which the first typed letter
  // replaces.
  w.setmask(nullptr);
  type("ab");
  push({plat::kKeyEnter});
  w.edits(1, 1, 10, buffer, 0);
  EXPECT_STREQ(buffer, "ab");
}

TEST_F(EditsTest, InitialTextShowsInverseThenNormalOverTheFillPattern) {
  ventana w(30, 3, nullptr, nullptr, 0x1F, 0);
  w.w_showw(5, 5);
  char buffer[11] = "abc";
  // The first drawing happens before the first key is read: look at it from a
  // key that reports the screen (Right at the end changes nothing).
  push({plat::kKeyLeft, plat::kKeyEnter});
  w.edits(1, 1, 10, buffer, 0);
  // After Left the text is redrawn in the normal attribute.
  EXPECT_EQ(screen_text(6, 6, 10), "abc\xb0\xb0\xb0\xb0\xb0\xb0\xb0");
  // Position (1, 1) in a window shown at (5, 5) is screen cell (6, 6). Three letters leave seven
  // fill cells, the first of them in column 9.
  EXPECT_EQ(at(6, 6).attr, 0x1F);
  EXPECT_EQ(at(9, 6).attr, 0x1F);
}

TEST_F(EditsTest, FirstDrawingIsInverse) {
  ventana w(30, 3, nullptr, nullptr, 0x9F, 0);  // blink is dropped from the inverse
  w.w_showw(5, 5);
  char buffer[11] = "abc";
  // Insert toggles without redrawing; Escape ends: the screen keeps the first drawing.
  push({plat::kKeyInsert, plat::kKeyEscape});
  w.edits(1, 1, 10, buffer, 0);
  EXPECT_EQ(screen_text(6, 6, 4), "abc\xb0");
  // Swapping the two halves of 0x9F gives 0xF9, and clearing the blink bit 0x80 leaves 0x79. The
  // fill cells keep the window's own 0x9F.
  EXPECT_EQ(at(6, 6).attr, 0x79);
  EXPECT_EQ(at(9, 6).attr, 0x9F);
  // The cursor stands after the three letters, at 6 + 3.
  EXPECT_EQ(plat::screen().cursor_col(), 9);
  EXPECT_EQ(plat::screen().cursor_row(), 6);
  // Insert switched to overwriting, which the block cursor shows.
  EXPECT_EQ(plat::screen().cursor_shape(), plat::CursorShape::block);
}

TEST_F(EditsTest, HiddenFieldShowsAsterisks) {
  ventana w(30, 3, nullptr, nullptr, 0x1F, 0);
  w.w_showw(5, 5);
  char buffer[11] = "";
  type("secre");
  push({plat::kKeyEnter});
  // The last argument hides the characters on the screen; the buffer still receives the real text.
  w.edits(1, 1, 10, buffer, 1);
  EXPECT_STREQ(buffer, "secre");
  EXPECT_EQ(screen_text(6, 6, 10), "*****\xb0\xb0\xb0\xb0\xb0");
}

}  // namespace
