// The notice that waits for a key and the yes/no question.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "layouts/setup_config.h"
#include "mailer/outbound/netmail_ui.h"
#include "mailer/outbound/outbound_ui.h"
#include "support/lang.h"

namespace {

constexpr int kMinWidth = 35;
constexpr int kMaxWidth = 65;
constexpr int kBoxRow = 10;

int box_width(const char* text, int extra) {
  // A 10-character text with extra 5 asks for 15 columns and gets 35, while one of 100 characters
  // gets 65, so a long text can be wider than its box.
  return std::clamp(static_cast<int>(std::strlen(text)) + extra, kMinWidth, kMaxWidth);
}

int centred_column(int width) { return (ventana::w_getmaxcol() - width) / 2; }

}  // namespace

void press_key_box(const char* text) {
  if (!text) text = "";
  const int width = box_width(text, 5);
  WindowPtr w = make_window(width, 5, nullptr, colour(CLR_ERROR_BOX));
  if (!w) return;
  put_centred(w.get(), 1, text);
  put_centred(w.get(), 3, GetResource("PRESSKEYCONT"));
  w->w_showw(centred_column(width), kBoxRow);
  w->w_readkey(0);
}

std::uint16_t ask_yes_no(const char* text) {
  if (!text) text = "";
  const int width = box_width(text, 7);
  WindowPtr w = make_window(width, 3, nullptr, colour(CLR_DIALOG));
  // Without a window the answer is the Escape code, so a caller testing for 'y' takes it as not
  // yes.
  if (!w) return 27;
  put_centred(w.get(), 1, text);
  w->w_showw(centred_column(width), kBoxRow);
  const std::uint16_t key = w->w_readkey(0);
  // tolower is defined only for unsigned char values and EOF, so key codes from 0x100 up are
  // returned unchanged.
  return key < 0x100 ? static_cast<std::uint16_t>(std::tolower(key)) : key;
}
