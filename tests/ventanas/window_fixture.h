// A fresh 80 x 25 headless screen for every test, filled with a known pattern so
// that restoring what lay beneath a window can be checked cell by cell.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "platform/keyboard.h"
#include "platform/screen.h"
#include "ventanas/ventana.h"

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::use_headless_screen(80, 25);
    plat::key_flush();
    ventana::w_settimeout(0);
  }
  void TearDown() override {
    // Drop a key that a test left pushed back.
    ventana::w_settimeout(0);
    ventana probe(1, 1, nullptr, nullptr, 7, 0);
    while (plat::key_waiting()) plat::key_read();
    probe.w_readkey(0);
    ventana::w_settimeout(0);
  }

  // Every cell a letter of its column in an attribute of its row.
  static void fill_pattern() {
    plat::Screen& s = plat::screen();
    for (int r = 0; r < s.rows(); ++r)
      for (int c = 0; c < s.cols(); ++c)
        s.write_cell(c, r,
                     plat::Cell{static_cast<std::uint8_t>('a' + (c + r) % 26),
                                static_cast<std::uint8_t>(0x10 + r % 7)});
  }

  static std::string screen_text(int col, int row, int n) {
    return plat::screen().text(row).substr(static_cast<size_t>(col), static_cast<size_t>(n));
  }
  static plat::Cell at(int col, int row) { return plat::screen().cell(col, row); }

  // The text of interior row y of a window.
  static std::string row_text(const ventana& w, int y) {
    std::string s;
    for (int x = 0; x < w.w_sx(); ++x) s += static_cast<char>(w.w_cell(x, y).ch);
    return s;
  }
};
