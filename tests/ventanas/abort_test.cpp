// Programming errors end the program as an abort does, with exit code 3.
#include "window_fixture.h"

namespace {

using AbortDeathTest = WindowTest;

// A window starts out with a frame, which needs a column to the left of its position, so column 0
// is refused. The block runs in a child process, whose exit code and error output are compared.
TEST_F(AbortDeathTest, FramedWindowAtColumnZero) {
  EXPECT_EXIT(
      {
        ventana w(10, 3, nullptr, nullptr, 0x07, 0);
        w.w_showw(0, 5);
      },
      ::testing::ExitedWithCode(3),
      "Window CLASS: Imposible situar una ventana con borde en esa posición\r\n"
      "Programa abortado.\r\n.*Abnormal program termination");
}

// Border type 3 has no frame, but a negative row is still off the screen.
TEST_F(AbortDeathTest, NegativePositionEvenWithoutFrame) {
  EXPECT_EXIT(
      {
        ventana w(10, 3, nullptr, nullptr, 0x07, 0);
        w.w_setborder(3);
        w.w_showw(5, -1);
      },
      ::testing::ExitedWithCode(3), "Abnormal program termination");
}

TEST_F(AbortDeathTest, UnframedWindowAtTheCornerIsFine) {
  ventana w(10, 3, nullptr, nullptr, 0x07, 0);
  w.w_setborder(3);
  EXPECT_EQ(w.w_showw(0, 0), 1);
}

// 0 and 6 are the nearest values outside the valid range.
TEST_F(AbortDeathTest, BorderTypeOutsideOneToFive) {
  for (int type : {0, 6}) {
    EXPECT_EXIT(
        {
          ventana w(10, 3, nullptr, nullptr, 0x07, 0);
          w.w_showw(5, 5);
          w.w_setborder(type);
        },
        ::testing::ExitedWithCode(3), "Valor de borde erroneo.")
        << type;
  }
}

// The limit concerns the formatted length, not the window: 128 characters are one too many.
TEST_F(AbortDeathTest, FormattedOutputOf128Characters) {
  EXPECT_EXIT(
      {
        ventana w(60, 5, nullptr, nullptr, 0x07, 0);
        w.w_printfw("%s", std::string(128, 'x').c_str());
      },
      ::testing::ExitedWithCode(3), "Assertion failed: cnt < 128.*Abnormal program termination");
}

// 126 letters and one digit make 127, the longest output accepted. The digit lands in the last
// column, 126 counted from 0.
TEST_F(AbortDeathTest, FormattedOutputOf127CharactersIsWritten) {
  ventana w(127, 2, nullptr, nullptr, 0x07, 0);
  EXPECT_EQ(w.w_printfw("%s%d", std::string(126, 'x').c_str(), 7), 127);
  EXPECT_EQ(w.w_cell(126, 0).ch, '7');
}

}  // namespace
