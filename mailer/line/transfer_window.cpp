// The full-screen transfer window of a Zmodem batch.
#include "mailer/line/transfer_window.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <string>

#include "mailer/core/config.h"
#include "mailer/core/log.h"
#include "mailer/core/short_address.h"
#include "mailer/core/line_state.h"
#include "mailer/line/remote_info.h"
#include "mailer/line/zmodem.h"
#include "platform/clock.h"
#include "platform/screen.h"
#include "support/lang.h"
#include "ventanas/ventana.h"

// Draws the full-screen display of a transfer in six panes, all held by the single file-wide trw.
// trw_open builds, fills and shows them and resets the counters; the update functions then write
// into them until trw_close frees them. A function whose pane is null leaves it alone, so updates
// may arrive while no window is up. File name, time, size and location are only marked pending in
// the status pane, and the next progress, time-left or lamp call paints them.
bool modem_line_switch = true;

namespace {

// Code-page-437 frame pieces.
constexpr int kDoubleV = 186, kDoubleH = 205, kTopLeft = 201, kTopRight = 187;
constexpr int kBottomLeft = 200, kBottomRight = 188, kTeeLeft = 199, kTeeRight = 182;
constexpr int kSingleH = 196, kLabelLeft = 181, kLabelRight = 198;
constexpr int kShade = 176, kFilled = 178, kLampOn = 0xFE;

// The panes are null while the window is closed. A total of 0 means the size is not known, and the
// bar is then left as it is.
struct TransferScreen {
  std::unique_ptr<ventana> frame, status, remote_chat, local_chat, messages, bottom;
  long total = 0;
  int spinner = 0;
  unsigned long cps = 0;
  unsigned cps_updates = 0;
  bool saved_switch = true;
  bool open = false;
  int cols = 80;
  // What the status and bottom panes show, so that the calls of every block draw
  // only what changed. A pane written to and not yet painted is pending.
  struct Shown {
    signed char lamps[4] = {-1, -1, -1, -1};  // -1: not drawn yet
    // -1 makes the next draw_bar go over the whole bar.
    int bar_filled = -1;
    // Empty strings match no formatted text, so the first time-left call after opening draws both
    // fields.
    std::string time_left, clock;
    bool status_pending = false, bottom_pending = false;
  } shown;
};

TransferScreen trw;

unsigned short colour(int n) { return colour_table[static_cast<std::size_t>(n)]; }

// Gives null when the allocation fails, or a window whose w_Ok() is false and which is left
// unconfigured; trw_open tests for both before drawing into a pane.
std::unique_ptr<ventana> make(int width, int height, int save, int wrap, int autoupdate) {
  std::unique_ptr<ventana> w(new (std::nothrow) ventana(width, height, nullptr, nullptr,
                                                        colour(2), save));
  if (!w || !w->w_Ok()) return w;
  w->w_setborder(3);
  w->w_setshadow(0);
  w->w_setwrap(wrap);
  w->w_autoupdate(autoupdate);
  return w;
}

// Paints a pane; with painting switched off it stays pending.
void paint(ventana* w, bool& pending) {
  w->w_updatew();
  pending = !ventana::w_active(2);
}

void put(ventana* w, int x, int y, int c, int attribute) {
  w->w_gotoxy(x, y);
  w->w_putc(c, attribute);
}

// What came from the other side, without the bytes that would steer the screen.
std::string clean(const std::string& text) {
  std::string s;
  // The loop variable is unsigned so that bytes from 128 up are kept; as negative chars they would
  // fall below 32 and be blanked. Each byte yields one character, so the length does not change.
  for (unsigned char c : text) s += c < 32 ? ' ' : static_cast<char>(c);
  return s;
}

void centre(ventana* w, int row, int width, const char* text, int attribute) {
  int len = static_cast<int>(std::strlen(text));
  // In an 80-column row a 20-character text starts at column 30; a text as wide as the row or
  // wider starts at 0.
  w->w_putsxy(len < width ? (width - len) / 2 : 0, row, text, attribute);
}

// The end pieces join the single line to the double sides of the frame. The label goes over the
// finished line from column 2, so it must be written last.
void separator(ventana* w, int row, int width, const char* label) {
  const int a = colour(3);
  put(w, 0, row, kTeeLeft, a);
  for (int x = 1; x < width - 1; ++x) put(w, x, row, kSingleH, a);
  put(w, width - 1, row, kTeeRight, a);
  w->w_putsxy(2, row, label, colour(17));
}

// The caller must have checked that the status pane exists. With 80 columns the bar has 73 cells.
// Going from 10 to 13 redraws cells 10 to 13: three filled ones, and a shaded one which the
// spinner then covers. Going back from 13 to 10 shades the same cells again.
void draw_bar(int filled, bool spin) {
  ventana* s = trw.status.get();
  const int cells = trw.cols - 7;
  // Only the cells from the old end to the new one change, the old spinner's among them.
  int from = 0, to = cells - 1;
  if (trw.shown.bar_filled >= 0) {
    from = filled < trw.shown.bar_filled ? filled : trw.shown.bar_filled;
    to = filled < trw.shown.bar_filled ? trw.shown.bar_filled : filled;
  }
  // The x < cells test is needed for a full bar, where the new end equals the cell count and lies
  // one past the last cell.
  for (int x = from < 0 ? 0 : from; x <= to && x < cells; ++x) {
    if (x < filled)
      put(s, 3 + x, 6, kFilled, colour(6));
    else
      put(s, 3 + x, 6, kShade, colour(5));
  }
  trw.shown.bar_filled = filled;
  // The spinner stands on the first unfilled cell, so a full bar has no place for it.
  if (spin && filled < cells) {
    static const char kSpin[] = "|/-\\";
    put(s, 3 + filled, 6, kSpin[trw.spinner], colour(6));
    trw.spinner = (trw.spinner + 1) % 4;
  }
}

// Blanks the cell before the cursor and steps back onto it.
void backspace(ventana* w) {
  int x = w->w_wherex(), y = w->w_wherey();
  // At the top left corner there is nothing before the cursor to erase.
  if (x == 0 && y == 0) return;
  // From column 0 the step goes to the last column of the row above, so text that wrapped can be
  // erased across the line break.
  if (x == 0) {
    --y;
    x = w->w_sx() - 1;
  } else {
    --x;
  }
  w->w_gotoxy(x, y);
  w->w_putc(' ');
  // Needed a second time because writing the blank moved the cursor on.
  w->w_gotoxy(x, y);
}

void place_cursor(ventana* w) {
  // The window's cursor is relative to its own origin, while the screen wants absolute
  // coordinates.
  plat::screen().set_cursor(w->w_x0() + w->w_wherex(), w->w_y0() + w->w_wherey());
}

}  // namespace

void trw_open(const char* title, const char* /*second*/, int receiving) {
  const int cols = plat::screen().cols();
  const int rows = plat::screen().rows();
  trw.cols = cols;
  // Besides the two chat panes of h rows, 14 rows go to the status pane, three separators, the top
  // border and the two bottom rows; k is what remains for messages. With 25 rows h is 4 and k is
  // 3; with 24 rows h is 3 and k is 4, so the odd row goes to the messages. The separator rows and
  // the w_showw positions below follow from h and must change with it.
  const int h = (rows - 17) / 2;
  const int k = rows - 14 - 2 * h;
  // Only the frame and the bottom pane are made with save set. Between them they cover the whole
  // screen, and the other four lie on the frame.
  trw.frame = make(cols, rows - 2, 1, 0, 0);
  trw.status = make(cols - 2, 8, 0, 0, 0);
  trw.remote_chat = make(cols - 2, h, 0, 1, 0);
  trw.local_chat = make(cols - 2, h, 0, 1, 1);
  trw.messages = make(cols - 2, k, 0, 0, 0);
  trw.bottom = make(cols, 2, 1, 0, 0);
  if (!trw.frame || !trw.frame->w_Ok())
    log_line("Memory error while opening TRW window", '!');
  // The old value is kept for trw_close. Opening twice without closing would save the false set
  // here, and the switch would then stay off.
  trw.saved_switch = modem_line_switch;
  modem_line_switch = false;
  // Set even when a pane could not be made, so that trw_close still restores the switch.
  trw.open = true;

  if (trw.local_chat && trw.local_chat->w_Ok()) trw.local_chat->w_forcecursor(1);
  if (ventana* f = trw.frame.get(); f && f->w_Ok()) {
    const int a = colour(3);
    for (int y = 1; y <= rows - 3; ++y) {
      put(f, 0, y, kDoubleV, a);
      put(f, cols - 1, y, kDoubleV, a);
    }
    put(f, 0, 0, kTopLeft, a);
    for (int x = 1; x < cols - 1; ++x) put(f, x, 0, kDoubleH, a);
    put(f, cols - 1, 0, kTopRight, a);
    separator(f, 9, cols, GetResource("TRANSWREMOTE"));
    separator(f, h + 10, cols, GetResource("TRANSWLOCAL"));
    separator(f, 2 * h + 11, cols, GetResource("TRANSW"));
    char text[128];
    std::snprintf(text, sizeof text, " %s, %lu bps ", title, static_cast<unsigned long>(connect_rate));
    centre(f, 0, cols, text, a);
  }
  if (ventana* b = trw.bottom.get(); b && b->w_Ok()) {
    const int a = colour(3);
    put(b, 0, 0, kBottomLeft, a);
    for (int x = 1; x < cols - 1; ++x) put(b, x, 0, kDoubleH, a);
    put(b, cols - 1, 0, kBottomRight, a);
    if (connect_text[0]) {
      char text[128];
      // The cut at 100 characters leaves room in the buffer for the two label pieces and their
      // blanks.
      std::snprintf(text, sizeof text, "%c %.100s %c", kLabelLeft,
                    clean(connect_text).c_str(), kLabelRight);
      centre(b, 0, cols, text, a);
    }
    char text[128];
    std::snprintf(text, sizeof text, " %s ", GetResource(session_direction == 1 ? "TRANSWOUT" : "TRANSWIN"));
    b->w_putsxy(1, 0, text, a);
    b->w_putsxy(0, 1, GetResource(receiving ? "TRANSW2" : "TRANSW3"));
  }
  if (ventana* s = trw.status.get(); s && s->w_Ok()) {
    const int a = colour(4);
    const _RemoteInfo& r = remote;
    s->w_putsxy(40, 0, clean(r.system_name).c_str(), a);
    s->w_putsxy(40, 2, clean(r.sysop).c_str(), a);
    if (r.mailer_name[0]) {
      char text[128];
      // A slash precedes the serial only when there is one; otherwise a blank takes its place. The
      // precisions keep the longest result within the buffer.
      std::snprintf(text, sizeof text, "%.40s %.20s%c%.20s", clean(r.mailer_name).c_str(),
                    clean(r.mailer_version).c_str(), r.mailer_serial[0] ? '/' : ' ',
                    clean(r.mailer_serial).c_str());
      s->w_putsxy(40, 3, text, a);
    }
    s->w_setattr(a);
    char text[128];
    std::snprintf(text, sizeof text, "%-.25s, %-.20s", clean(r.city).c_str(),
                  clean(short_address(r.addresses)).c_str());
    s->w_putsxy(40, 1, text);
    for (int x = 0; x < cols - 7; ++x) put(s, 3 + x, 6, kShade, colour(5));
    s->w_putsxy(3, 0, GetResource("FILEs"));
    s->w_putsxy(3, 1, GetResource("SIZEs"));
    s->w_putsxy(3, 2, GetResource("POSs"));
    s->w_putsxy(3, 3, GetResource("TIMEs"));
    s->w_putsxy(3, 4, GetResource("TRANSW4"));
  }
  hidec();
  // The frame is shown first because the inner panes lie on top of it.
  if (trw.frame) trw.frame->w_showw(0, 0);
  if (trw.status) trw.status->w_showw(1, 1);
  if (trw.remote_chat) trw.remote_chat->w_showw(1, 10);
  if (trw.local_chat) trw.local_chat->w_showw(1, h + 11);
  if (trw.messages) trw.messages->w_showw(1, 2 * h + 12);
  if (trw.bottom) trw.bottom->w_showw(0, rows - 2);
  trw.total = 0;
  trw.cps = 0;
  trw.cps_updates = 0;
  // Forgets what an earlier window showed; otherwise a lamp or time equal to the old one would be
  // skipped in the new panes.
  trw.shown = {};
  // Requests left from an earlier transfer must not stop this one.
  transfer_abort = 0;
  transfer_skip = 0;
}

void trw_close() {
  // A second close does nothing, so it cannot overwrite the switch with a stale saved value.
  if (!trw.open) return;
  showc();
  // The inner panes are freed before the frame they lie on.
  trw.local_chat.reset();
  trw.remote_chat.reset();
  trw.status.reset();
  trw.messages.reset();
  trw.frame.reset();
  trw.bottom.reset();
  modem_line_switch = trw.saved_switch;
  trw.open = false;
}

void trw_show_file_name(const char* path) {
  ventana* s = trw.status.get();
  if (!s || !path) return;
  // Both kinds of slash end a directory, so "C:\IN\mail.pkt" is shown as MAIL.PKT.
  const char* name = path;
  for (const char* p = path; *p; ++p)
    if (*p == '\\' || *p == '/') name = p + 1;
  char text[81];
  std::snprintf(text, sizeof text, "%s", name);
  for (char* p = text; *p; ++p) *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
  // Blanks columns 14 to 39, up to where the remote's data begins, so that a shorter name leaves
  // no tail of the previous one.
  s->w_putsxy(14, 0, std::string(26, ' ').c_str());
  s->w_putsxy(14, 0, clean(text).c_str());
  trw.shown.status_pending = true;
}

void trw_show_file_time(long local_seconds) {
  ventana* s = trw.status.get();
  if (!s) return;
  std::time_t t = static_cast<std::time_t>(local_seconds);
  std::tm tm{};
  // The seconds already count local time as if it were UTC; localtime_r would apply the zone a
  // second time.
  gmtime_r(&t, &tm);
  char text[48];
  std::snprintf(text, sizeof text, "%02d/%02d/%02d, %02d:%02d ", tm.tm_mday, tm.tm_mon + 1,
                tm.tm_year % 100, tm.tm_hour, tm.tm_min);
  s->w_putsxy(14, 4, text);
  trw.shown.status_pending = true;
}

void trw_show_size(const char* size_text) {
  ventana* s = trw.status.get();
  if (!size_text) return;
  // Stored before the pane is tested, so the total is kept even without a status pane. Text that
  // is not a number gives 0, which switches the bar off.
  trw.total = std::atol(size_text);
  if (!s) return;
  char text[48];
  std::snprintf(text, sizeof text, "%.30s     ", size_text);
  s->w_putsxy(14, 1, text);
  trw.shown.status_pending = true;
}

void trw_show_location(const char* addresses) {
  ventana* s = trw.status.get();
  if (!s) return;
  char text[64];
  // Overwrites the city and address written by trw_open. The address is padded to 20 characters to
  // cover an earlier one.
  std::snprintf(text, sizeof text, "%-.20s, %-20.20s", clean(remote.city).c_str(),
                clean(addresses ? addresses : "").c_str());
  s->w_putsxy(40, 1, text);
  trw.shown.status_pending = true;
}

void trw_show_progress(long position, long block_length) {
  ventana* s = trw.status.get();
  if (!s) return;
  long shown = position;
  // Keeps the bar within its cells when more bytes arrive than were announced.
  if (trw.total > 0 && shown > trw.total) shown = trw.total;
  char number[24];
  std::snprintf(number, sizeof number, "%ld", shown);
  char text[48];
  // With a block length of 0, blanks of the same width cover the last one shown.
  if (block_length)
    std::snprintf(text, sizeof text, "%-7.7s ( %4lu ) ", number, static_cast<unsigned long>(block_length));
  else
    std::snprintf(text, sizeof text, "%-7.7s          ", number);
  s->w_putsxy(14, 2, text);
  if (trw.total > 0) {
    const long cells = trw.cols - 7;
    // Multiplied before dividing, as shown / total alone would stay 0 until the end. With 80
    // columns, 2500 of 10000 bytes gives 2500 * 73 / 10000 = 18 cells.
    const int filled = static_cast<int>(shown * cells / trw.total);
    draw_bar(filled, filled < cells);
  }
  paint(s, trw.shown.status_pending);
}

void trw_show_time_left(const char* time_text) {
  ventana* s = trw.status.get();
  if (s) {
    char text[48];
    // Until a rate is known the whole field is blanked, the time included.
    if (trw.cps)
      std::snprintf(text, sizeof text, "%-7.7s ( %hu CPS )    ", time_text ? time_text : "",
                    static_cast<unsigned short>(trw.cps));
    else
      std::snprintf(text, sizeof text, "%24s", "");
    // An unchanged text is written again only if an earlier write has not been painted yet.
    if (trw.shown.status_pending || trw.shown.time_left != text) {
      s->w_putsxy(14, 3, text);
      trw.shown.time_left = text;
      paint(s, trw.shown.status_pending);
    }
  }
  if (ventana* b = trw.bottom.get()) {
    long since = session_start ? static_cast<long>(plat::clock().epoch() - session_start) : 0;
    // The clock may have been set back since the session began; the elapsed time then shows as
    // zero.
    if (since < 0) since = 0;
    char text[32];
    // 3725 seconds become 01:02:05. The text is ten characters wide, so from column cols - 11 it
    // ends just before the corner piece.
    std::snprintf(text, sizeof text, " %02ld:%02ld:%02ld ", since / 3600, since / 60 % 60, since % 60);
    if (trw.shown.bottom_pending || trw.shown.clock != text) {
      b->w_putsxy(trw.cols - 11, 0, text, colour(3));
      trw.shown.clock = text;
      paint(b, trw.shown.bottom_pending);
    }
  }
}

void trw_set_cps(unsigned long cps) {
  // Takes the value of every third call and ignores the others, which keeps the display steady.
  // After opening, the rate stays 0 until the third call.
  if (++trw.cps_updates % 3 == 0) trw.cps = cps;
}

void trw_message(const char* text) {
  ventana* m = trw.messages.get();
  if (!m || !text) return;
  // The line break comes before a message, not after it, so the newest one can stand on the last
  // row without scrolling the pane. An empty pane needs none.
  if (m->w_wherex() != 0 || m->w_wherey() != 0) m->w_putsw("\n\r");
  m->w_putsw(" * ");
  m->w_putsw(clean(text).c_str());
  m->w_updatew();
}

void trw_status(const char*) {}
void trw_show_remote_info(const char*) {}
void trw_show_protocol(const char*) {}

void trw_lamp(TrwLamp lamp, int on) {
  ventana* s = trw.status.get();
  // The lamp indexes both the shown states and the names, so anything outside the four is turned
  // away first.
  if (!s || lamp < LAMP_RX || lamp > LAMP_ER) return;
  const signed char state = on ? 1 : 0;
  signed char& lamp_shown = trw.shown.lamps[lamp];
  if (lamp_shown == state && !trw.shown.status_pending) return;
  static const char* const names[] = {"Rx [", "Tx [", "Wt [", "Er ["};
  char text[] = "?? [ ]";
  // Copies the four characters of the label without a terminator; index 4 is the lamp itself and
  // the closing bracket stays.
  std::memcpy(text, names[lamp], 4);
  text[4] = static_cast<char>(on ? kLampOn : ' ');
  // The lamps stand eight columns apart, at 40, 48, 56 and 64.
  s->w_putsxy(40 + 8 * static_cast<int>(lamp), 4, text);
  lamp_shown = state;
  paint(s, trw.shown.status_pending);
}

void trw_chat_local_putc(int c) {
  ventana* w = trw.local_chat.get();
  if (!w) return;
  // A 0 writes nothing and only puts the screen cursor back into this pane.
  if (c) w->w_putc(c);
  place_cursor(w);
  w->w_updatew();
}

void trw_chat_local_puts(const char* text, int attribute) {
  ventana* w = trw.local_chat.get();
  if (!w || !text) return;
  w->w_putsw(text, attribute);
  place_cursor(w);
  w->w_updatew();
}

void trw_chat_local_backspace() {
  ventana* w = trw.local_chat.get();
  if (!w) return;
  backspace(w);
  w->w_updatew();
}

void trw_chat_remote_puts(const char* text) {
  ventana* w = trw.remote_chat.get();
  if (!w || !text) return;
  for (const char* p = text; *p; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    // The remote's text is filtered byte by byte: a backspace is carried out, CR, LF and code 14
    // pass with the printable bytes, and other control codes are dropped.
    if (c == 8) {
      backspace(w);
    } else if (c >= 32 || c == '\r' || c == '\n' || c == 14) {
      w->w_putc(c);
    }
  }
  place_cursor(w);
  w->w_updatew();
}
