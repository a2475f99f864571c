#include <algorithm>
#include <cstring>

#include "platform/clock.h"
#include "platform/keyboard.h"
#include "setup/colours.h"
#include "setup/setup_boxes.h"
#include "ventanas/ventana.h"

namespace {

struct BoxShape {
  int min_width;
  int rows;
  const char* second_line;  // row 3; null for none
};

int box_width(const char* text, int min_width) {
  int w = static_cast<int>(std::strlen(text)) + 5;
  return std::clamp(w, min_width, 77);
}

// A titleless box centred across the screen, the text centred on row 1.
void show_box(ventana& w, const char* text, const char* second_line) {
  w.w_gotoxy(0, 1);
  w.w_putsc(text);
  if (second_line) {
    w.w_gotoxy(0, 3);
    w.w_putsc(second_line);
  }
  w.w_showw((ventana::w_getmaxcol() - w.w_sx()) / 2, ventana::w_getmaxfil() / 2 - 2);
}

void keyed_box(const char* text, int min_width, const char* second_line, int colour) {
  ventana w(box_width(text, min_width), 5, nullptr, nullptr, colour);
  show_box(w, text, second_line);
  w.w_readkey(0);
}

}  // namespace

void notice_box(const char* text) {
  keyed_box(text, 35, "Press any key to continue", setup_colours.error);
}

void exit_notice_box(const char* text) {
  keyed_box(text, 40, "Press any key to exit to OS/2", setup_colours.error);
}

void timed_notice_box(const char* text, int seconds) {
  ventana w(box_width(text, 0), 3, nullptr, nullptr, setup_colours.timed);
  show_box(w, text, nullptr);
  // Asleep until a key comes or the time is up, not looking every millisecond.
  const std::int64_t end = plat::clock().monotonic_ms() + 1000LL * seconds;
  while (!plat::key_waiting()) {
    const std::int64_t left = end - plat::clock().monotonic_ms();
    if (left <= 0) break;
    plat::clock().wait_news(static_cast<std::uint32_t>(left));
  }
  // Keys typed meanwhile must not reach the next screen.
  while (plat::key_waiting()) plat::key_read();
}

int question_box(const char* text) {
  ventana w(box_width(text, 0), 3, nullptr, nullptr, setup_colours.error);
  show_box(w, text, nullptr);
  return w.w_readkey(0) & 0xFF;
}

std::string char_range(int from, int to) {
  std::string s;
  for (int c = from; c <= to; ++c) s += static_cast<char>(c);
  return s;
}
