// Terminal mode's screen: the terminal area and status line, the split chat, the
// notice and input boxes.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "mailer/core/config.h"
#include "mailer/line/com.h"
#include "mailer/line/term_console.h"
#include "mailer/line/terminal.h"
#include "mailer/line/terminal_state.h"
#include "mailer/line/transfer_window.h"
#include "platform/clock.h"
#include "support/lang.h"
#include "support/timers.h"
#include "ventanas/ventana.h"

namespace {

// Lays out the terminal's windows and runs its small dialogs. Window positions count from 0 while
// the console's count from 1, so the same row has two numbers here. terminal_screen_setup keeps
// the last row for the status line, and terminal_full_window gives that row back to the console.
// Functions that finish with a box place the console cursor again; those that return an open box
// leave this to their caller.
constexpr std::uint32_t kNoticeMs = 2500;
constexpr int kPromptMax = 50;
constexpr int kFieldMax = 40;
constexpr int kFieldNarrow = 20;
constexpr int kBoxLineMax = 70;

int text_len(const char* text) { return static_cast<int>(std::strlen(text)); }

// Column at which a text is centred in a width.
int centred(int width, const char* text) { return std::max(0, (width - text_len(text)) / 2); }

}  // namespace

void terminal_screen_setup(ventana* area, ventana* status) {
  area->w_showw(0, 0);
  // On a 25-row screen the status line is window row 24, and the console keeps its rows 1 to 24
  // above it.
  status->w_showw(0, ventana::w_getmaxfil() - 1);
  status->w_putsxy(0, 0, GetResource("T_ALTM"));
  con::window(1, 1, ventana::w_getmaxcol(), ventana::w_getmaxfil() - 1);
  con::gotoxy(1, 1);
  modem_line_switch = false;
}

void terminal_status_line(ventana* status) {
  std::string line = GetResource("T_ALTM");
  if (term.split) line += GetResource("T_ALTY");
  // The unsigned arithmetic below relies on this: the width is never negative and the time is cut
  // to it, so width - time.size() cannot wrap.
  const std::size_t width = static_cast<std::size_t>(std::max(0, status->w_sx()));
  if (m_dcd()) {
    // 125 seconds since the connect are passed to the format as 2 and 5.
    long seconds = static_cast<long>(plat::clock().epoch() - term.connect_time);
    char text[128];
    std::snprintf(text, sizeof text, GetResource("T_TIMECON"), seconds / 60, seconds % 60);
    // The time at the right end, whole: the key hints give way to it.
    std::string time = std::string(text).substr(0, width);
    line.resize(width - time.size(), ' ');
    line += time;
  }
  // Padding to the full width wipes what the last call left, such as the time once carrier is
  // gone.
  line.resize(width, ' ');
  status->w_putsxy(0, 0, line.c_str());
  con::place_cursor();
}

void terminal_full_window() {
  con::window(1, 1, ventana::w_getmaxcol(), ventana::w_getmaxfil());
}

// The window comes back hidden; the caller writes its text and shows it. A failed allocation and a
// window that is not w_Ok both give null.
std::unique_ptr<ventana> terminal_plain_window(int width, int height, int attribute) {
  std::unique_ptr<ventana> w(new (std::nothrow) ventana(width, height, nullptr, nullptr, attribute));
  if (!w || !w->w_Ok()) return nullptr;
  w->w_setshadow(0);
  w->w_setborder(3);
  return w;
}

std::unique_ptr<ventana> terminal_wait_notice() {
  std::unique_ptr<ventana> w(new (std::nothrow)
                                 ventana(50, 7, nullptr, nullptr, colour_table[CLR_MESSAGE_BOX]));
  if (!w) return nullptr;
  const char* texts[] = {GetResource("T_MSG7"), GetResource("T_MSG8"), GetResource("T_MSG9")};
  for (int i = 0; i < 3; ++i) {
    const char* text = texts[i];
    // The three texts go to rows 1, 3 and 5 of the seven-row box.
    w->w_putsxy(centred(50, text), 1 + 2 * i, text);
  }
  w->w_hidec();
  w->w_showw(15, 7);
  return w;
}

std::unique_ptr<ventana> open_notice_box(const char* text) {
  if (!text || !*text) return nullptr;
  // Three columns are left free on each side: 20 characters make a box 26 wide, shown at column 27
  // of 80.
  int width = text_len(text) + 6;
  std::unique_ptr<ventana> w(new (std::nothrow)
                                 ventana(width, 3, nullptr, nullptr, colour_table[CLR_DIALOG]));
  if (!w) return nullptr;
  w->w_putsxy(3, 1, text);
  w->w_hidec();
  w->w_showw(std::max(0, (ventana::w_getmaxcol() - width) / 2), 10);
  return w;
}

void notice_box(const char* text) {
  std::unique_ptr<ventana> w = open_notice_box(text);
  if (!w) return;
  // Blocks for the whole time; the line and the keyboard are not read here meanwhile.
  qz_delay(kNoticeMs);
  // The box must go before the cursor is placed, as closing it comes after in any other order.
  w.reset();
  con::place_cursor();
}

int ask_string(const char* prompt, char* buffer, int length, const char* title) {
  std::string shown(prompt ? prompt : "");
  if (static_cast<int>(shown.size()) > kPromptMax) shown.resize(kPromptMax);
  int p = static_cast<int>(shown.size());
  int field = length > kFieldMax ? kFieldMax : length;
  // A long prompt shrinks the field, not the other way round: a prompt of 40 with a field of 40
  // exceeds 70, so the field drops to 20 and the box is 65 wide.
  if (p + field > kBoxLineMax) field = kFieldNarrow;
  int width = p + field + 5;
  ventana w(width, 7, title, nullptr, colour_table[CLR_DIALOG]);
  w.w_putsxy(2, 3, shown.c_str());
  // Text the caller left in the buffer is not offered for editing; the field starts empty.
  buffer[0] = 0;
  w.w_showw(std::max(0, 40 - width / 2), 10);
  // The field shows what the buffer takes; a narrower field takes less.
  int r = w.edits(p + 3, 3, std::min(field, length), buffer, 0) != nullptr;
  con::place_cursor();
  return r;
}

int terminal_split_toggle() {
  if (term.split) {
    term.separator.reset();
    term.split = false;
  } else {
    // The halves count as unused again, so each is cleared when it is next selected instead of
    // resuming an old cursor.
    term.upper.used = false;
    term.lower.used = false;
    // A pointer left from an earlier split would make that half look current already.
    if (term.region == &term.upper || term.region == &term.lower) term.region = nullptr;
    int cols = ventana::w_getmaxcol();
    term.separator = terminal_plain_window(cols, 1, colour_table[CLR_MENU]);
    if (term.separator) {
      const char* text = GetResource("T_MSG10");
      term.separator->w_putsxy(centred(cols, text), 0, text);
      // On 25 rows the separator sits at window row 11.
      term.separator->w_showw(0, ventana::w_getmaxfil() / 2 - 1);
    }
    // The split is on even when the separator could not be made; only the dividing line is absent
    // then.
    term.split = true;
  }
  con::place_cursor();
  return 4;
}
