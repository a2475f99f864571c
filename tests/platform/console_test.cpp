// Console text: the code page's bytes in the character set of a locale.
#include <gtest/gtest.h>

#include <string>

#include "platform/console.h"

namespace {

// One byte is tried against several targets: 0xA0 becomes C3 A1 in UTF-8 but E1 in Latin-1. Tab,
// CR, LF and escape must come through unchanged, so that line ends and colour sequences keep
// working.
TEST(ConsoleText, CodePageBytesInEachCharacterSet) {
  struct Case {
    const char* codeset;
    std::string text;
    std::string want;
  } cases[] = {
      {"UTF-8", "\xfe Adding 2:5/1\r\n", "\xe2\x96\xa0 Adding 2:5/1\r\n"},
      {"UTF-8", "par\xa0metro", "par\xc3\xa1metro"},
      {"UTF-8", "\xc4\xc4", "\xe2\x94\x80\xe2\x94\x80"},
      {"ISO-8859-1", "par\xa0metro", "par\xe1metro"},
      {"ISO-8859-1", "\xfe", "?"},  // no black square in Latin-1
      {"ANSI_X3.4-1968", "plain\ttext\x1b[0m", "plain\ttext\x1b[0m"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(plat::console_text(c.text, c.codeset), c.want) << c.codeset << ": " << c.text;
}

TEST(ConsoleText, AsciiGetsOnlyAsciiWhateverTheByte) {
  std::string all;
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  // The cast in the check matters where char is signed: a byte such as 0xC4 would be negative
  // there and pass as below 0x80.
  for (char c : plat::console_text(all, "ANSI_X3.4-1968"))
    EXPECT_LT(static_cast<unsigned char>(c), 0x80);
}

}  // namespace
