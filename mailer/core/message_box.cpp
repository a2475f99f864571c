#include "mailer/core/message_box.h"

#include <cstring>

#include "mailer/core/config.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "support/timers.h"
#include "ventanas/ventana.h"

namespace {
constexpr size_t kLongest = 50;  // characters shown
}

void message_box_timed(const char* text, int seconds) {
  plat::Screen& s = plat::screen();
  int cursor_col = s.cursor_col();
  int cursor_row = s.cursor_row();
  // A copy, cut to what the box shows; control characters show as blanks.
  char copy[kLongest + 1];
  size_t len = text ? std::strlen(text) : 0;
  if (len > kLongest) len = kLongest;
  if (len) std::memcpy(copy, text, len);
  copy[len] = 0;
  for (size_t i = 0; i < len; ++i)
    if (static_cast<unsigned char>(copy[i]) < 32) copy[i] = ' ';
  int n = static_cast<int>(len);
  {
    ventana box(n + 6, 7, nullptr, nullptr, colour_table[CLR_MESSAGE_BOX], 1);
    box.w_hidec();
    box.w_putsxy(3, 3, copy);
    box.w_showw(40 - (n + 5) / 2, 10);
    std::int32_t deadline = timer_set(static_cast<std::int16_t>(seconds));
    while (!timer_expired(deadline)) {
      if (plat::key_waiting()) {
        plat::key_read();
        break;
      }
      win_yield();
    }
    s.set_cursor(cursor_col, cursor_row);
    showc();
  }
}
