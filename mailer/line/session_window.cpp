// The mail-session window of the handshakes: what the remote sends, and the messages.
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "mailer/core/config.h"
#include "mailer/core/log.h"
#include "mailer/core/line_state.h"
#include "mailer/line/transfer_window.h"
#include "support/lang.h"
#include "ventanas/ventana.h"

namespace {

std::unique_ptr<ventana> frame, received, messages;

// An allocation can fail for one window alone, so output needs all three.
bool all_there() { return frame && received && messages; }

std::unique_ptr<ventana> make(int width, int height) {
  std::unique_ptr<ventana> w(new (std::nothrow) ventana(
      width, height, nullptr, nullptr, colour_table[CLR_MAIL_SESSION], 1));
  if (w && w->w_Ok()) {
    w->w_setborder(3);
    w->w_setshadow(0);
    w->w_setwrap(0);
  }
  return w;
}

void put(ventana* w, int x, int y, int c) {
  w->w_gotoxy(x, y);
  w->w_putc(c, colour_table[3]);
}

// Centres the text on a frame row 72 columns wide: 20 characters plus the two end pieces and
// blanks make 24, so it starts at column 24. From 72 up it starts at column 0.
void label(ventana* w, int row, const char* text) {
  char t[100];
  std::snprintf(t, sizeof t, "%c %.80s %c", 181, text, 198);
  const int len = static_cast<int>(std::strlen(t));
  w->w_putsxy(len < 72 ? (72 - len) / 2 : 0, row, t, colour_table[3]);
}

}  // namespace

void open_session_window(const char* /*unused*/) {
  // Even a partial set counts as open, until close_session_window clears it.
  if (frame || received || messages) return;
  frame = make(72, 17);
  received = make(70, 10);
  messages = make(70, 4);
  if (!all_there()) return;
  if (frame->w_Ok()) {
    frame->w_setshadow(1);
    for (int y = 1; y <= 15; ++y) {
      put(frame.get(), 0, y, 186);
      put(frame.get(), 71, y, 186);
    }
    put(frame.get(), 0, 0, 201);
    put(frame.get(), 71, 0, 187);
    put(frame.get(), 0, 16, 200);
    put(frame.get(), 71, 16, 188);
    // Row 11 divides the frame: the ten rows above it hold the received text, the four below it
    // the messages.
    put(frame.get(), 0, 11, 199);
    put(frame.get(), 71, 11, 182);
    for (int x = 1; x <= 70; ++x) {
      put(frame.get(), x, 0, 205);
      put(frame.get(), x, 16, 205);
      put(frame.get(), x, 11, 196);
    }
    std::string connect;
    // Control characters become blanks, so the connect text stays on one border row.
    for (const char* p = connect_text; *p; ++p)
      connect += static_cast<unsigned char>(*p) < 32 ? ' ' : *p;
    label(frame.get(), 16, connect.c_str());
    label(frame.get(), 0, GetResource("MAILSESSION"));
  }
  hidec();
  // Stays false while the window is open; close_session_window sets it back to true.
  modem_line_switch = false;
  frame->w_showw(5, 3);
  received->w_showw(6, 4);
  messages->w_showw(6, 15);
}

void session_window_putc(int c) {
  if (!all_there() || c == 0 || c == 0xFF) return;
  received->w_putc(c);
  received->w_updatew();
}

void session_window_message(const char* text, char marker) {
  if (all_there() && text) {
    // The line break comes before a message, not after it, so the newest one does not leave a
    // blank row below; the first, at 0,0, needs none.
    if (messages->w_wherex() != 0 || messages->w_wherey() != 0) messages->w_putsw("\r\n");
    messages->w_putsw(text);
    messages->w_updatew();
  }
  // The log gets the message even when no window is open; null is logged as an empty line.
  log_line(text ? text : "", marker);
}

void close_session_window() {
  received.reset();
  messages.reset();
  frame.reset();
  modem_line_switch = true;
}
