/*
 * Small helpers for making windows and writing text into them. Text on its way to a window passes
 * through shown_text, which limits its length and turns control characters into blanks;
 * put_centred_as_is alone writes what it is given.
 */
#include "mailer/outbound/outbound_ui.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "mailer/core/config.h"

WindowPtr make_window(int width, int height, const char* title, int attribute) {
  WindowPtr w{CreaVentana(width, height, title, nullptr, attribute)};
  // A window that was created but is not usable is destroyed on return, so callers need to test
  // only for null.
  return w && w->w_Ok() ? std::move(w) : nullptr;
}

WindowPtr make_plain_window(int width, int height, int attribute) {
  WindowPtr w = make_window(width, height, nullptr, attribute);
  if (w) {
    w->w_setborder(3);
    w->w_setshadow(0);
  }
  return w;
}

int colour(int n) { return colour_table[static_cast<std::size_t>(n)] & 0xFF; }

std::string shown_text(const char* text, std::size_t max) {
  if (!text) return {};
  // strnlen reads no further than max, so a longer text is cut without looking for its end.
  std::string s(text, strnlen(text, max));
  for (char& c : s)
    if (static_cast<unsigned char>(c) < ' ') c = ' ';
  return s;
}

std::string shown_list_text(const char* text) {
  std::string s = shown_text(text);
  for (char& c : s)
    if (c == '_') c = ' ';
  return s;
}

void put_cut(ventana* w, int x, int row, const std::string& text) {
  const int room = w->w_sx() - x;
  // A start column at or beyond the right edge leaves no room, and nothing is written.
  if (room <= 0) return;
  const std::string cut = shown_text(text.c_str(), static_cast<std::size_t>(room));
  w->w_putsxy(x, row, cut.c_str());
}

void put_dial_and_flags(ventana* w, int row, const std::string& dial, const std::string& flags) {
  // Column 30 follows from the line format: one blank, 28 for the dial text and one blank.
  constexpr std::size_t kFlagsColumn = 30, kFlagsWidth = 34;
  char line[400];
  if (flags.size() <= kFlagsWidth) {
    std::snprintf(line, sizeof line, " %-28s %34s", dial.c_str(), flags.c_str());
    put_cut(w, 0, row, line);
    return;
  }
  std::snprintf(line, sizeof line, " %-28s", dial.c_str());
  put_cut(w, 0, row, line);
  std::size_t from = 0;
  for (; row < w->w_sy() && from < flags.size(); ++row) {
    std::size_t n = std::min(kFlagsWidth, flags.size() - from);
    const bool last_row = row + 1 == w->w_sy();
    if (from + n < flags.size() && !last_row) {
      // Breaks after the last comma among the next 34 characters and keeps the comma on the upper
      // row; without one the cut falls at 34. The last row is filled without looking for a comma,
      // and flags beyond it are not shown.
      const std::size_t comma = flags.rfind(',', from + n - 1);
      if (comma != std::string::npos && comma >= from) n = comma + 1 - from;
    }
    put_cut(w, static_cast<int>(kFlagsColumn), row, flags.substr(from, n));
    from += n;
  }
}

void put_centred(ventana* w, int row, const std::string& text) {
  put_centred_as_is(w, row, shown_text(text.c_str(), static_cast<std::size_t>(w->w_sx())).c_str());
}

void put_centred_as_is(ventana* w, int row, const char* text) {
  const int x = (w->w_sx() - static_cast<int>(std::strlen(text))) / 2;
  // Text wider than the window gives a negative start, which becomes column 0.
  w->w_putsxy(x < 0 ? 0 : x, row, text);
}
