// Any bytes from a bulletin-board system to terminal mode: sequences gathered as
// the terminal gathers them, from ESC to a letter, and interpreted; the console's
// cursor never leaves its region.
#include <cstdint>
#include <cstdlib>

#include "fake_line.h"
#include "mailer/line/ansi.h"
#include "mailer/line/term_console.h"
#include "platform/screen.h"

namespace {

constexpr char kEsc = 0x1B;
constexpr int kRows = 24;

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool once = [] {
    plat::use_headless_screen(80, 25);
    return true;
  }();
  (void)once;
  static FakeLine line;  // the cursor report goes out on it
  line = FakeLine{};
  fake_line = &line;
  con::window(1, 1, 80, kRows);
  con::textattr(0x07);
  ansi_interpret("\x1b[0m", 4);
  con::clrscr();
  char sequence[256];
  std::size_t length = 0;
  for (std::size_t i = 0; i < size; ++i) {
    const char c = static_cast<char>(data[i]);
    if (c == kEsc) {
      if (length) {
        con::write(sequence, length);
        con::putch(kEsc);
        length = 0;
      } else {
        sequence[length++] = kEsc;
      }
    } else if (length) {
      if (length < sizeof sequence - 1) {
        sequence[length++] = c;
        if (is_letter(c)) {
          if (!ansi_interpret(sequence, length)) con::write(sequence, length);
          length = 0;
        }
      }
    } else {
      con::putch(static_cast<unsigned char>(c));
    }
    if (con::wherex() < 1 || con::wherex() > 80 || con::wherey() < 1 || con::wherey() > kRows)
      std::abort();
  }
  fake_line = nullptr;
  return 0;
}
