/*
 * Carries out one complete escape sequence as cursor, erase and colour calls on the console text
 * layer. The entry point checks the length and the '[', has the numeric fields split off, and lets
 * the final letter choose the action. Bold and the saved cursor position live in module variables
 * and carry over from call to call until they are reset.
 */
#include "mailer/line/ansi.h"

#include <cctype>
#include <cstdint>
#include <cstdio>

#include "mailer/line/com.h"
#include "mailer/line/term_console.h"

namespace {

constexpr int kMaxParams = 24;
constexpr std::size_t kMaxSequence = 255;
constexpr int kBlink = 0x80;
constexpr int kBright = 0x08;

// ANSI colour numbers to the text screen's: black, red, green, brown, blue,
// magenta, cyan, light grey.
constexpr int kColourMap[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Bold decides the bright half of foreground colours; it outlives the sequence.
std::uint16_t bold = 0;
int saved_x = 1;
int saved_y = 1;

struct Params {
  int value[kMaxParams] = {};
  int count = 0;  // fields present
  int get(int i) const { return i < count ? value[i] : 0; }
};

// The ';'-separated fields after ESC '[', each from its leading digits.
Params read_params(const char* s, std::size_t n) {
  Params p;
  std::size_t i = 2;
  while (p.count < kMaxParams) {
    int v = 0;
    while (i < n && std::isdigit(static_cast<unsigned char>(s[i]))) {
      // Once the value reaches 100000, further digits are read but dropped, so a field stays below
      // 1000000 and cannot overflow.
      if (v < 100000) v = v * 10 + (s[i] - '0');
      ++i;
    }
    // A field without digits counts as 0: ESC [ m gives one field of 0, which resets the colours.
    p.value[p.count++] = v;
    while (i < n && s[i] != ';') ++i;
    if (i >= n) break;
    ++i;  // past the ';'
  }
  return p;
}

int with_bold(int foreground) { return bold ? foreground | kBright : foreground; }

void attributes(const Params& p) {
  int a = con::gettextattr();
  for (int i = 0; i < p.count; ++i) {
    int n = p.value[i];
    if (n == 0) {
      a = 0x07;
      bold = 0;
    } else if (n == 1) {
      a |= kBright;
      bold = 1;
    } else if (n == 2) {
      a &= ~kBright;
      bold = 0;
    } else if (n == 4) {
      // Underline shows as blue.
      a = (a & 0xF0) | with_bold(1);
    } else if (n == 5) {
      a |= kBlink;
    } else if (n == 7) {
      // Swaps the two colours and keeps blink: 0x07 becomes 0x70, and 0x0F with bold set becomes
      // 0x78.
      a = (a & kBlink) | ((a & 0x07) << 4) | with_bold((a >> 4) & 0x07);
    } else if (n == 8) {
      a = (a & 0xF0) | ((a >> 4) & 0x07);
    } else if (n >= 30 && n <= 37) {
      a = (a & 0xF0) | with_bold(kColourMap[n - 30]);
    } else if (n >= 40 && n <= 47) {
      // The mask keeps blink and the foreground: field 44 turns 0x07 into 0x17.
      a = (a & 0x8F) | (kColourMap[n - 40] << 4);
    }
  }
  con::textattr(a);
}

}  // namespace

void ansi_reset() {
  bold = 0;
  saved_x = 1;
  saved_y = 1;
}

int ansi_interpret(const char* s, std::size_t n) {
  if (!s || n < 3 || n > kMaxSequence || s[1] != '[') return 0;
  Params p = read_params(s, n);
  int p1 = p.get(0);
  int p2 = p.get(1);
  int steps = p1 < 1 ? 1 : p1;
  int x = con::wherex();
  int y = con::wherey();
  switch (s[n - 1]) {
    case 'A': con::gotoxy(x, y - steps); break;
    case 'B': con::gotoxy(x, y + steps); break;
    case 'C': con::gotoxy(x + steps, y); break;
    case 'D':
      // Stops at column 1: from column 5, 9 steps become 4.
      if (steps > x - 1) steps = x - 1;
      con::gotoxy(x - steps, y);
      break;
    case 'H':
    case 'f': con::gotoxy(p2 < 1 ? 1 : p2, p1 < 1 ? 1 : p1); break;
    case 'J': con::clrscr(); break;
    case 'K': con::clreol(); break;
    // Taken without effect, so that the caller does not show it as text.
    case 'h': break;
    case 'm': attributes(p); break;
    case 'n': {
      if (p1 != 6) return 0;
      char report[32];
      // Row before column, the reverse of gotoxy's order.
      int len = std::snprintf(report, sizeof report, "\x1b[%hu;%huR", static_cast<unsigned short>(y),
                              static_cast<unsigned short>(x));
      m_putblock(report, static_cast<unsigned short>(len), 1, 0, nullptr);
      break;
    }
    case 's':
      saved_x = x;
      saved_y = y;
      break;
    case 'u': con::gotoxy(saved_x, saved_y); break;
    default: return 0;
  }
  return 1;
}
