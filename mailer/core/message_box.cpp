#include "mailer/core/message_box.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "mailer/core/config.h"
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "support/timers.h"
#include "ventanas/ventana.h"

namespace {
constexpr std::size_t kLongest = 50;  // characters a row

// The text in rows of at most kLongest characters, broken after a blank where
// there is one; control characters show as blanks.
std::vector<std::string> box_rows(const char* text) {
  std::string t = text ? text : "";
  for (char& c : t)
    if (static_cast<unsigned char>(c) < 32) c = ' ';
  std::vector<std::string> rows;
  std::size_t at = 0;
  for (;;) {
    if (t.size() - at <= kLongest) {
      rows.push_back(t.substr(at));
      return rows;
    }
    std::size_t cut = kLongest;
    const std::size_t blank = t.rfind(' ', at + kLongest);
    if (blank != std::string::npos && blank > at) cut = blank - at;
    rows.push_back(t.substr(at, cut));
    at += cut;
    if (t[at] == ' ') ++at;  // the blank the row breaks at is not shown
    if (at >= t.size()) return rows;
  }
}

}  // namespace

void message_box_timed(const char* text, int seconds) {
  plat::Screen& s = plat::screen();
  int cursor_col = s.cursor_col();
  int cursor_row = s.cursor_row();
  std::vector<std::string> rows = box_rows(text);
  // What does not fit on the screen is still in the log and on the console.
  const std::size_t most = static_cast<std::size_t>(std::max(1, s.rows() - 8));
  if (rows.size() > most) rows.resize(most);
  std::size_t width = 0;
  for (const std::string& r : rows) width = std::max(width, r.size());
  const int n = static_cast<int>(width);
  const int lines = static_cast<int>(rows.size());
  {
    ventana box(n + 6, 6 + lines, nullptr, nullptr, colour_table[CLR_MESSAGE_BOX], 1);
    box.w_hidec();
    for (int i = 0; i < lines; ++i) box.w_putsxy(3, 3 + i, rows[static_cast<std::size_t>(i)].c_str());
    box.w_showw(40 - (n + 5) / 2, 10 - (lines - 1) / 2);
    std::int32_t deadline = timer_set(static_cast<std::int16_t>(seconds));
    while (!timer_expired(deadline)) {
      if (plat::key_waiting()) {
        plat::key_read();
        break;
      }
      // Asleep until a key comes or the time is up.
      plat::clock().wait_news(std::max<std::uint32_t>(timer_ms_left(deadline), 1));
    }
    s.set_cursor(cursor_col, cursor_row);
    showc();
  }
}
