#include "mailer/outbound/outbound_ui.h"

#include <cstring>

#include "mailer/control/config.h"

WindowPtr make_window(int width, int height, const char* title, int attribute) {
  WindowPtr w{CreaVentana(width, height, title, nullptr, attribute)};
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
  if (room <= 0) return;
  const std::string cut = shown_text(text.c_str(), static_cast<std::size_t>(room));
  w->w_putsxy(x, row, cut.c_str());
}

void put_centred(ventana* w, int row, const std::string& text) {
  const std::string cut = shown_text(text.c_str(), static_cast<std::size_t>(w->w_sx()));
  const int x = (w->w_sx() - static_cast<int>(cut.size())) / 2;
  w->w_putsxy(x < 0 ? 0 : x, row, cut.c_str());
}
