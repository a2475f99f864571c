// Terminal mode's entry, its main loop and its way out.
#include "mailer/line/terminal.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "mailer/core/config.h"
#include "mailer/core/idle.h"
#include "mailer/core/log.h"
#include "mailer/core/message_box.h"
#include "mailer/line/ansi.h"
#include "mailer/line/com.h"
#include "mailer/core/line_state.h"
#include "mailer/line/remote_info.h"
#include "mailer/line/term_console.h"
#include "mailer/line/term_phone.h"
#include "mailer/line/terminal_state.h"
#include "mailer/line/transfer_window.h"
#include "mailer/line/zmodem.h"
#include "mailer/outbound/node_record.h"
#include "mailer/core/screen_panels.h"
#include "mailer/core/up_calls.h"
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/keymap.h"
#include "platform/paths.h"
#include "support/lang.h"
#include "support/timers.h"
#include "ventanas/ventana.h"

_TerminalState term;

namespace {

constexpr int kIdleInteractive = 120;  // seconds
constexpr int kIdleChatFirst = 15;     // seconds, until the first byte or key
constexpr int kIdleChat = 30;          // seconds
// The remote's bytes alone keep a chat going no longer than this past the local
// operator's last key: a caller who types now and then does not hold the line.
constexpr int kChatUnattended = 120;   // seconds
constexpr std::uint32_t kChatSettle = 500;  // ms
constexpr int kWatchLength = 15;
constexpr int kHelpSeconds = 5;
constexpr int kStatusColour = 0x1E;
constexpr unsigned char kEsc = 27;
constexpr unsigned char kFormFeed = 12;
constexpr unsigned char kCan = 0x18;
constexpr std::int64_t kHeldMs = 200;  // ms of a quiet line after which held bytes show

constexpr std::uint16_t kAltY = 0x1500;
constexpr std::uint16_t kAltI = 0x1700;
constexpr std::uint16_t kAltD = 0x2000;
constexpr std::uint16_t kAltH = 0x2300;
constexpr std::uint16_t kAltZ = 0x2C00;
constexpr std::uint16_t kAltX = 0x2D00;
constexpr std::uint16_t kAltC = 0x2E00;
constexpr std::uint16_t kAltN = 0x3100;
constexpr std::uint16_t kAltM = 0x3200;

// What the cursor keys send.
struct CursorKey {
  std::uint16_t key;
  const char* sequence;
};
constexpr CursorKey kCursorKeys[] = {
    {plat::kKeyHome, "\x1b[H"}, {plat::kKeyUp, "\x1b[A"},  {plat::kKeyLeft, "\x1b[D"},
    {plat::kKeyRight, "\x1b[C"}, {plat::kKeyEnd, "\x1b[K"}, {plat::kKeyDown, "\x1b[B"},
};

// The start of a Zmodem ZRQINIT hex header, and the chat partner's busy signal.
constexpr char kZmodemStart[] = {static_cast<char>(kCan), 'B', '0', '0'};
constexpr char kRemoteBusy[] = "EMSI_WATD0EF";

std::time_t now() { return plat::clock().epoch(); }

bool watch_holds(const char* what, std::size_t n) {
  if (term.watch_len < n) return false;
  for (std::size_t i = 0; i + n <= term.watch_len; ++i)
    if (std::memcmp(term.watch + i, what, n) == 0) return true;
  return false;
}

// How long a quiet line may sleep: until the status line shows a new second (with
// carrier), the idle limit, a look at carrier, or held bytes due to show. Until
// carrier_watch the line spoke lately.
std::uint32_t quiet_ms(std::time_t carrier_watch) {
  // Read before the seconds: a second that begins between the two readings makes
  // the wait end early, never late.
  const plat::LocalTime t = plat::clock().local();
  const std::time_t second = now();
  const std::int64_t next_second = 1000 - t.msec;
  auto from_second = [&](std::time_t at) -> std::int64_t {
    return at <= second ? next_second : (at - second) * 1000 - t.msec;
  };
  std::int64_t ms = next_second;
  if (!term.carrier && second >= carrier_watch)
    ms = from_second((second / kCarrierQuietLookS + 1) * kCarrierQuietLookS);
  ms = std::min(ms, from_second(term.last_activity + term.idle_limit + 1));
  if (term.mode == TERM_CHAT) ms = std::min(ms, from_second(term.last_key + kChatUnattended + 1));
  if (term.held_len) ms = std::min(ms, term.held_since + kHeldMs - plat::clock().monotonic_ms());
  return static_cast<std::uint32_t>(std::max<std::int64_t>(ms, 1));
}

// A byte or a key: the idle limit starts again; the chat's first one lengthens it.
void activity() {
  term.last_activity = now();
  if (term.mode == TERM_CHAT && term.idle_limit == kIdleChatFirst) term.idle_limit = kIdleChat;
}

// The boxes over the area first, so that each gives back what it covered.
void destroy_windows() {
  terminal_remove_busy_box();
  term.separator.reset();
  term.split = false;
  term.status.reset();
  term.area.reset();
}

// Outside an escape sequence: the watch for a download or a busy partner. True
// when a download ran.
bool watch_byte(int c) {
  if (c == '*') {
    term.watch_countdown = kWatchLength;
    term.watch_len = 0;
  }
  if (term.watch_countdown <= 0) return false;
  bool download = false;
  if (term.watch_len < sizeof term.watch) term.watch[term.watch_len++] = static_cast<char>(c);
  --term.watch_countdown;
  if (watch_holds(kZmodemStart, sizeof kZmodemStart)) {
    term.watch_len = 0;
    term.held_len = 0;
    terminal_download();
    term.last_activity = now();
    con::place_cursor();
    download = true;
  } else if (watch_holds(kRemoteBusy, sizeof kRemoteBusy - 1)) {
    term.watch_len = 0;
    terminal_remove_busy_box();
    term.busy_box = open_notice_box(GetResource("REMOTEBUSY"));
  }
  if (term.watch_countdown == 0) term.watch_len = 0;
  return download;
}

std::int64_t now_ms() { return plat::clock().monotonic_ms(); }

// Stars, then the start of CAN 'B' '0' '0', while the watch runs: what may still
// turn out to be a download's first bytes.
bool may_start_download(const char* bytes, std::size_t n) {
  if (term.watch_countdown <= 0 || n == 0 || n > sizeof term.held) return false;
  std::size_t i = 0;
  while (i < n && bytes[i] == '*') ++i;
  return n - i < sizeof kZmodemStart && std::memcmp(bytes + i, kZmodemStart, n - i) == 0;
}

void show_held() {
  con::write(term.held, term.held_len);
  term.held_len = 0;
}

// A text byte outside an escape sequence, held back while it may belong to a
// download's start.
void show_text(int c) {
  const std::size_t n = term.held_len;
  char next[sizeof term.held + 1];
  std::memcpy(next, term.held, n);
  next[n] = static_cast<char>(c);
  // What was held is text once the byte does not continue it; the byte itself
  // may start a new hold.
  if (!may_start_download(next, n + 1)) {
    show_held();
    if (!may_start_download(next + n, 1)) {
      con::putch(c);
      return;
    }
  }
  term.held[term.held_len++] = static_cast<char>(c);
  term.held_since = now_ms();
}

// The capture file takes each byte and is flushed once the line goes quiet, so
// that it holds what came while capture is still on. A file that cannot be
// written ends the capture.
void capture_byte(int c) {
  if (!term.capture) return;
  bool ok = std::fputc(c, term.capture.get()) != EOF;
  if (ok && !m_char_ready()) ok = std::fflush(term.capture.get()) == 0;
  if (!ok) {
    capture_close();
    notice_box(GetResource("TERMNOCAP"));
  }
}

bool is_letter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

void received_byte() {
  terminal_remove_busy_box();
  activity();
  terminal_select_region(term.split ? term.upper : term.full);
  int c;
  if (term.pending_blanks > 0) {
    --term.pending_blanks;
    c = ' ';
  } else if (term.replay) {
    c = std::fgetc(term.replay.get());
    if (c == EOF) {
      term.replay.reset();
      return;
    }
  } else {
    c = m_getchar();
    if (c < 0) return;
  }
  if (c == '\t') {
    c = ' ';
    term.pending_blanks = 7;
  }
  capture_byte(c);
  if (c == kFormFeed) {
    term.held_len = 0;
    con::clrscr();
  } else if (c == kEsc) {
    show_held();
    if (term.escape_len) {
      con::write(term.escape, term.escape_len);
      con::putch(kEsc);
      term.escape_len = 0;
    } else {
      term.escape[0] = static_cast<char>(kEsc);
      term.escape_len = 1;
    }
  } else if (term.escape_len) {
    // A sequence too long for the buffer loses its tail until the next ESC.
    if (term.escape_len < sizeof term.escape - 1) {
      term.escape[term.escape_len++] = static_cast<char>(c);
      if (is_letter(c)) {
        if (!ansi_interpret(term.escape, term.escape_len)) con::write(term.escape, term.escape_len);
        term.escape_len = 0;
      }
    }
  } else if (!watch_byte(c)) {
    show_text(c);
  }
}

void show_typed(int c) {
  terminal_select_region(term.lower);
  con::putch(c);
  if (c == '\r') con::putch('\n');
}

void toggle_replay() {
  if (!term.replay) {
    notice_box(GetResource("HUNTMODE"));
    term.replay.reset(plat::fopen_ci("HUNT.TER", "rb"));
  } else {
    term.replay.reset();
    notice_box(GetResource("EXITHUNT"));
  }
}

enum class KeyResult { stay, leave };

KeyResult menu_key() {
  terminal_tell_busy();
  int r = terminal_menu_bar();
  terminal_tell_back();
  if (r != 5) return KeyResult::stay;
  terminal_remove_busy_box();
  log_line(GetResource("EXITTERM2"), '+');
  std::unique_ptr<ventana> box = open_notice_box(GetResource("HANGING"));
  cuelga();
  box.reset();
  return KeyResult::leave;
}

KeyResult extended_key(std::uint16_t key) {
  switch (key) {
    case kAltY: terminal_split_toggle(); break;
    case kAltI: toggle_replay(); break;
    case kAltD:
      terminal_tell_busy();
      phonedir();
      terminal_tell_back();
      break;
    case kAltH: terminal_hangup(); break;
    case kAltZ: up_calls.run_shell(); break;
    case kAltX: log_line(GetResource("EXITTERM2"), '+'); return KeyResult::leave;
    case kAltC: capture_toggle(); break;
    case kAltN: terminal_call_node(); break;
    case kAltM: return menu_key();
    default: {
      for (const CursorKey& k : kCursorKeys) {
        if (k.key == key) {
          m_puts(k.sequence);
          return KeyResult::stay;
        }
      }
      if (!term.busy_box) message_box_timed(GetResource("PRESS_ALTX"), kHelpSeconds);
      break;
    }
  }
  return KeyResult::stay;
}

KeyResult key_pressed(std::uint16_t key) {
  activity();
  term.last_key = now();
  if (key < 256 && !term.busy_box) {
    m_putchar(key);
    if (term.split) {
      if (key == '\r') m_putchar('\n');
      show_typed(key);
    } else {
      terminal_select_region(term.full);
    }
    return KeyResult::stay;
  }
  KeyResult r = extended_key(key);
  if (r == KeyResult::stay) {
    term.last_activity = now();
    showc();
    con::place_cursor();
  }
  return r;
}

void carrier_change(int carrier) {
  term.carrier = carrier;
  if (carrier) {
    session_start = term.connect_time = now();
    return;
  }
  long seconds = static_cast<long>(now() - term.connect_time);
  char text[128];
  std::snprintf(text, sizeof text, GetResource("T_TIMECON2"), seconds / 60, seconds % 60);
  con::cputs(text);
  terminal_remove_busy_box();
}

int leave() {
  modem_line_switch = true;
  terminal_full_window();
  capture_close();
  term.replay.reset();
  destroy_windows();
  term.region = nullptr;
  term.escape_len = 0;
  term.held_len = 0;
  screen_ready = term.main_screen;
  if (screen_ready) up_calls.redraw_main_screen();
  return 1;
}

}  // namespace

void terminal_remove_busy_box() { term.busy_box.reset(); }

void terminal_select_region(_TermRegion& region) {
  if (term.region == &region) return;
  if (term.region) {
    term.region->x = con::wherex();
    term.region->y = con::wherey();
  }
  con::window(1, region.top, ventana::w_getmaxcol(), region.bottom);
  if (!region.used) {
    con::clrscr();
    region.used = true;
  } else {
    con::gotoxy(region.x, region.y);
  }
  term.region = &region;
}

void terminal_reset_regions() {
  int rows = ventana::w_getmaxfil();
  term.full = _TermRegion{1, rows - 1};
  term.upper = _TermRegion{1, rows / 2 - 1};
  term.lower = _TermRegion{rows / 2 + 1, rows - 1};
  term.region = nullptr;
}

int terminal_mode(int mode) {
  int cols = ventana::w_getmaxcol();
  int rows = ventana::w_getmaxfil();
  term.area = terminal_plain_window(cols, rows - 1, colour_table[CLR_LOG_TEXT]);
  term.status = terminal_plain_window(cols, 1, kStatusColour);
  if (!term.area || !term.status) {
    destroy_windows();
    return 0;
  }
  term.idle_limit = kIdleInteractive;
  term.split = false;
  term.mode = mode;
  term.pending_blanks = 0;
  term.watch_len = 0;
  term.watch_countdown = 0;
  term.held_len = 0;

  if (mode == TERM_INTERACTIVE && !(up_calls.user_login() & RIGHT_TERMINAL)) {
    const char* text = GetResource("ERROR_AUTHTERM");
    notice_box(text);
    log_line(text, '?');
    destroy_windows();
    return 0;
  }

  terminal_reset_regions();
  // The main screen is covered: log lines stay off it until it is back.
  term.main_screen = screen_ready;
  screen_ready = false;
  terminal_screen_setup(term.area.get(), term.status.get());
  std::snprintf(receive_directory, sizeof receive_directory, "%s", cfg.inbound_dir);
  log_line(GetResource("ENTERINGTERM"), '+');

  std::unique_ptr<ventana> notice = terminal_wait_notice();
  if (mode == TERM_INTERACTIVE) {
    terminal_modem_reset();
  } else {
    qz_delay(kChatSettle);
    m_clearbuffer_in();
  }
  notice.reset();

  connect_rate = modem_block.max_rate;
  term.escape_len = 0;
  term.connect_time = now();
  if (!session_start) session_start = term.connect_time;
  if (mode == TERM_INTERACTIVE) std::memset(&remote, 0, sizeof remote);
  std::memset(&node_record, 0, sizeof node_record);
  term.carrier = m_dcd();
  if (mode == TERM_CHAT) {
    terminal_split_toggle();
    term.idle_limit = kIdleChatFirst;
  }
  term.last_activity = now();
  term.last_key = term.last_activity;
  con::place_cursor();

  std::time_t second = now();
  std::time_t carrier_watch = 0;
  for (;;) {
    if (now() != second) {
      second = now();
      if (!term.busy_box) {
        terminal_status_line(term.status.get());
        if (now() > term.last_activity + term.idle_limit ||
            (term.mode == TERM_CHAT && now() > term.last_key + kChatUnattended)) {
          log_line(GetResource("EXITTERM1"), '+');
          return leave();
        }
      }
    }
    int carrier = m_dcd();
    if (carrier != term.carrier) carrier_change(carrier);

    if (m_char_ready() || term.replay || term.pending_blanks) {
      carrier_watch = now() + kCarrierWatchS;
      received_byte();
    } else {
      // A quiet line: what was held back is text after all.
      if (term.held_len && now_ms() - term.held_since >= kHeldMs) {
        terminal_select_region(term.split ? term.upper : term.full);
        show_held();
      }
      idle_wait(quiet_ms(carrier_watch));
    }

    if (plat::key_waiting()) {
      std::uint16_t key = term.status->w_readkey(0);
      if (key_pressed(key) == KeyResult::leave) return leave();
    }
  }
}
