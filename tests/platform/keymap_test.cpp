/*
 * Checks how curses key codes, typed characters and Alt combinations turn into 16-bit DOS key
 * values, where 0 means that there is none.
 */
#include <curses.h>
#include <gtest/gtest.h>

#include "platform/keymap.h"

namespace {

// Extended keys carry their code in the high byte over a zero low byte, as 0x3B00 for F1, while
// Backspace and Enter give the plain characters 8 and 13. KEY_F(40) and the mouse yield 0.
TEST(Keymap, TerminalFunctionKeys) {
  struct Case {
    int code;
    std::uint16_t key;
  } cases[] = {
      {KEY_UP, 0x4800},     {KEY_DOWN, 0x5000},    {KEY_LEFT, 0x4B00},  {KEY_RIGHT, 0x4D00},
      {KEY_HOME, 0x4700},   {KEY_END, 0x4F00},     {KEY_PPAGE, 0x4900}, {KEY_NPAGE, 0x5100},
      {KEY_IC, 0x5200},     {KEY_DC, 0x5300},      {KEY_BTAB, 0x0F00},  {KEY_BACKSPACE, 8},
      {KEY_ENTER, 13},      {KEY_F(1), 0x3B00},    {KEY_F(5), 0x3F00},  {KEY_F(10), 0x4400},
      {KEY_F(11), 0x8500},  {KEY_F(12), 0x8600},   {KEY_F(13), 0x5400}, {KEY_F(22), 0x5D00},
      {KEY_F(23), 0x8700},  {KEY_F(24), 0x8800},   {KEY_F(25), 0x5E00}, {KEY_F(49), 0x6800},
      {KEY_F(58), 0x7100},  {KEY_F(60), 0x8C00},   {KEY_F(40), 0},      {KEY_MOUSE, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(plat::key_from_function_key(c.code), c.key) << c.code;
}

// Case makes no difference with Alt: x and X both give 0x2D00. A plain é becomes its code page
// byte, 0x82.
TEST(Keymap, CharactersAndAltLetters) {
  EXPECT_EQ(plat::key_from_char(U'a'), 0x61);
  EXPECT_EQ(plat::key_from_char(0x7F), 8);
  EXPECT_EQ(plat::key_from_char(U'é'), 0x82);
  EXPECT_EQ(plat::key_from_char(U'€'), 0);
  struct Case {
    char32_t ch;
    std::uint16_t key;
  } alts[] = {{U'x', 0x2D00}, {U'X', 0x2D00}, {U'a', 0x1E00}, {U'q', 0x1000}, {U'm', 0x3200},
              {U'z', 0x2C00}, {U'1', 0x7800}, {U'0', 0x8100}, {U'-', 0},      {U'é', 0}};
  for (const Case& c : alts) EXPECT_EQ(plat::key_alt(c.ch), c.key) << static_cast<int>(c.ch);
}

}  // namespace
