// A text editor 76 x 10 shown at column 2, row 2 of a fresh headless screen,
// with helpers to read back what it would save and what it shows.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "ventanas/_mensaje.h"
#include "window_fixture.h"

class EditorTest : public WindowTest {
 public:
  static constexpr int kX = 2, kY = 2, kW = 76, kH = 10;

 protected:
  static constexpr int kAttr = 0x17;
  void SetUp() override {
    WindowTest::SetUp();
    ed_ = std::make_unique<_mensaje>(kW, kH, kAttr);
    ed_->opendisp(kX, kY);
  }

  // What graba writes.
  std::string saved() {
    FILE* f = std::tmpfile();
    EXPECT_NE(f, nullptr);
    EXPECT_EQ(ed_->graba(f), 1);
    std::rewind(f);
    std::string out;
    for (int c; (c = std::fgetc(f)) != EOF;) out += static_cast<char>(c);
    std::fclose(f);
    return out;
  }
  std::string query() {
    char* t = ed_->QueryText();
    EXPECT_NE(t, nullptr);
    std::string out = t ? t : "";
    std::free(t);
    return out;
  }
  // Screen text of the editor's row r, trailing blanks dropped.
  static std::string shown(int r) {
    std::string s = screen_text(kX, kY + r, kW);
    return s.substr(0, s.find_last_not_of(' ') + 1);
  }
  static std::string bottom_frame() { return screen_text(kX - 1, kY + kH, kW + 2); }
  static void push(std::initializer_list<std::uint16_t> keys) {
    for (std::uint16_t k : keys) plat::key_push(k);
  }
  static void push_text(const std::string& text) {
    for (char c : text) plat::key_push(static_cast<unsigned char>(c));
  }
  // Runs the edit loop over the pushed keys; F10 ends it.
  int edit_keys(int mode = 0) {
    plat::key_push(0x4400);
    return ed_->edit(mode, 0);
  }

  std::unique_ptr<_mensaje> ed_;
};
