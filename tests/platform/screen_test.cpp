#include <gtest/gtest.h>

#include "platform/keyboard.h"
#include "platform/screen.h"

namespace {

TEST(Screen, WritesOutsideTheGridAreDroppedAndReadsGiveBlanks) {
  plat::use_headless_screen(80, 25);
  plat::Screen& s = plat::screen();
  plat::Cell row[5] = {{'a', 1}, {'b', 2}, {'c', 3}, {'d', 4}, {'e', 5}};
  s.write(77, 3, row, 5);
  EXPECT_EQ(s.text(3).substr(77), "abc");
  s.write(-2, 4, row, 5);
  EXPECT_EQ(s.text(4).substr(0, 4), "cde ");
  s.write(0, 25, row, 5);
  s.write(0, -1, row, 5);
  EXPECT_EQ(s.cell(80, 3), plat::Cell{});
  plat::Cell out[3];
  s.read(79, 3, out, 3);
  EXPECT_EQ(out[0].ch, 'c');
  EXPECT_EQ(out[1], plat::Cell{});
}

TEST(Screen, HeadlessSizeAndKeys) {
  plat::use_headless_screen(132, 50);
  EXPECT_EQ(plat::screen().cols(), 132);
  EXPECT_EQ(plat::screen().rows(), 50);
  EXPECT_FALSE(plat::screen().is_terminal());
  plat::key_push(0x3B00);
  plat::key_push('a');
  EXPECT_TRUE(plat::key_waiting());
  EXPECT_EQ(plat::key_read(), 0x3B00);
  plat::key_flush();
  EXPECT_FALSE(plat::key_waiting());
  EXPECT_EQ(plat::key_read(), 27);
}

}  // namespace
