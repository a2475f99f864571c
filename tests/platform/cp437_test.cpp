/*
 * Checks code page 437 against Unicode in both directions, one character at a time and as UTF-8
 * text.
 */
#include <gtest/gtest.h>

#include "platform/cp437.h"

namespace {

TEST(Cp437, GlyphsOfTheFrameShadeAndArrowCodes) {
  struct Case {
    std::uint8_t code;
    char32_t glyph;
  } cases[] = {
      {201, U'╔'}, {187, U'╗'}, {200, U'╚'}, {188, U'╝'}, {205, U'═'}, {186, U'║'},
      {218, U'┌'}, {191, U'┐'}, {192, U'└'}, {217, U'┘'}, {196, U'─'}, {179, U'│'},
      {214, U'╓'}, {183, U'╖'}, {211, U'╙'}, {189, U'╜'}, {176, U'░'}, {177, U'▒'},
      {178, U'▓'}, {219, U'█'}, {254, U'■'}, {24, U'↑'},  {25, U'↓'},  {26, U'→'},
      {27, U'←'},  {15, U'☼'},  {0, U' '},   {'A', U'A'}, {127, U'⌂'}, {0xA2, U'ó'},
  };
  // int() makes a failure print the code as a number instead of a character.
  for (const Case& c : cases) EXPECT_EQ(plat::cp437_to_unicode(c.code), c.glyph) << int(c.code);
}

TEST(Cp437, EveryGlyphAbove127MapsBack) {
  for (int c = 128; c < 256; ++c)
    EXPECT_EQ(plat::unicode_to_cp437(plat::cp437_to_unicode(static_cast<std::uint8_t>(c))), c);
  // The reverse look-up answers -1 for a character without a code, while carriage return, a
  // control character, keeps its own value 13.
  EXPECT_EQ(plat::unicode_to_cp437(U'€'), -1);
  EXPECT_EQ(plat::unicode_to_cp437(U'\r'), 13);
}

TEST(Cp437, TextToUtf8) {
  EXPECT_EQ(plat::cp437_to_utf8("a\xc9\xcd\xbb"), "a╔═╗");
}

}  // namespace
