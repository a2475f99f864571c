// The setup screens on a 24-row screen: a form that reaches the bottom row of
// 25 moves up by the missing row, the same from its top frame line to its
// bottom one, and the help line keeps the last row.
#include <cctype>
#include <string>
#include <vector>

#include "setup/screens.h"
#include "setup_fixture.h"

namespace {

struct ShortCase {
  const char* name;
  void (*screen)();
  int top, bottom;  // the form's frame rows on 25 rows
};

const ShortCase kShortCases[] = {
    {"control files of the requests", request_control_files_screen, 12, 23},
    {"request processor", request_processor_screen, 14, 18},
};

class ShortScreenTest : public SetupTest, public ::testing::WithParamInterface<ShortCase> {
 protected:
  void TearDown() override {
    // The next test finds the windows sized for 80 x 25 again.
    plat::use_headless_screen(80, 25);
    { ventana probe(1, 1, nullptr, nullptr, 0x07, 0); }
    SetupTest::TearDown();
  }
  // The rows as the screen shows them at its first key wait.
  std::vector<std::string> shown_on(int rows) {
    plat::use_headless_screen(80, rows);
    // The windows learn the screen's size when one is made.
    ventana probe(1, 1, nullptr, nullptr, 0x07, 0);
    std::vector<std::string> shown;
    clock.then([&] {
      for (int r = 0; r < plat::screen().rows(); ++r) shown.push_back(row_text(r));
      keys({plat::kKeyEscape});
    });
    GetParam().screen();
    return shown;
  }
};

TEST_P(ShortScreenTest, FormMovesUpAndTheHelpLineStaysLast) {
  const ShortCase& c = GetParam();
  const std::vector<std::string> tall = shown_on(25);
  const std::vector<std::string> low = shown_on(24);
  ASSERT_EQ(tall.size(), 25u);
  ASSERT_EQ(low.size(), 24u);
  const int shift = c.bottom >= 23 ? 1 : 0;
  for (int r = c.top; r <= c.bottom; ++r) EXPECT_EQ(low[r - shift], tall[r]) << r;
  EXPECT_NE(tall[24].find_first_not_of(' '), std::string::npos);
  EXPECT_EQ(low[23], tall[24]);
}

INSTANTIATE_TEST_SUITE_P(Screens, ShortScreenTest, ::testing::ValuesIn(kShortCases),
                         [](const auto& info) {
                           std::string n = info.param.name;
                           for (char& ch : n)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

}  // namespace
