/*
 * Takes an incoming call from the modem's result lines to a mail session or the bulletin-board
 * hand-off. answer_call reads those lines until one reports a connection, then inbound_greeting
 * sends its offers and prompt and lets the bytes that come back choose the way on. Both loops read
 * in half-second steps, so that a silent line still gets its deadline checked. The greeting sets
 * vip_caller, which lets to_bbs admit a caller while humans are otherwise refused.
 */
#include "mailer/line/answer.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <strings.h>

#include "mailer/core/schedule.h"
#include "mailer/core/config.h"
#include "mailer/core/daily_stats.h"
#include "mailer/core/fatal.h"
#include "mailer/core/globals.h"
#include "mailer/core/idle.h"
#include "mailer/core/log.h"
#include "mailer/core/sounds.h"
#include "mailer/line/com.h"
#include "mailer/line/emsi_exchange.h"
#include "mailer/line/fts6.h"
#include "mailer/core/line_state.h"
#include "mailer/line/modem_reply.h"
#include "mailer/line/modem.h"
#include "mailer/line/remote_info.h"
#include "mailer/line/transfer_window.h"
#include "mailer/core/log_fmt.h"
#include "mailer/core/up_calls.h"
#include "platform/clock.h"
#include "platform/file_ptr.h"
#include "platform/paths.h"
#include "support/lang.h"
#include "support/timers.h"
#include "ventanas/ventana.h"

char connect_text[128] = "";
std::time_t session_start = 0;
short kept_modem_value = 0;
bool vip_caller = false;

namespace {

constexpr std::int16_t kAnswerSeconds = 100;
constexpr std::int16_t kHalfSecond = 5;  // tenths
constexpr std::size_t kLineSize = 500;
constexpr std::size_t kLineRestart = 419;  // a longer line is emptied before the next byte
constexpr int kMessages = 10;
constexpr int kMinGreeting = 12;  // seconds
constexpr std::size_t kTextFileMax = 15000;
constexpr int kEsc = 27;

// The modem's or the caller's current text.
struct Line {
  char text[kLineSize + 1] = "";
  std::size_t used = 0;

  void clear() {
    used = 0;
    text[0] = '\0';
  }
  void add(int c) {
    if (used > kLineRestart) clear();
    if (used < kLineSize) {
      text[used++] = static_cast<char>(c);
      text[used] = '\0';
    }
  }
  // An empty string would be found in any text, so an unset one is turned away first.
  bool has(const char* what) const { return what[0] && std::strstr(text, what); }
};

const char* own_banner_notice = "FidoNet-technology mailer";

// Wrong VIP passwords after which the password is no longer taken in the call.
constexpr int kVipTries = 3;

// The VIP password as a caller types it. Each line he ends or that is dropped
// without having been the password is a wrong try: logged without its text, and
// after a few no line is taken for the password any more.
class VipTries {
 public:
  // Whether the password is asked for now at all.
  static bool asked() { return event_table[current_event()].humans == 2 && cfg.vip_password[0]; }
  // The whole line has to equal the password, in either case of letters. The greeting asks after
  // each pass of its loop, so the last character is enough and no Enter is needed.
  bool matches(const Line& line) const {
    return wrong_ < kVipTries && asked() && line.used &&
           strcasecmp(line.text, cfg.vip_password) == 0;
  }
  // An empty line costs no try, so repeated CRs do not use them up.
  void dropped(const Line& line) {
    if (!line.used || !asked() || wrong_ >= kVipTries) return;
    log_line("Wrong VIP password", '?');
    if (++wrong_ == kVipTries) log_line("Too many wrong VIP passwords: no more tries in this call", '?');
  }

 private:
  int wrong_ = 0;
};

// Each change of a counter is read, changed and written at once: another copy of
// the mailer may share the file.
void count_human_caller() {
  load_daily_stats();
  ++today_record.humans;
  save_today();
}

void count_mail_session() {
  load_daily_stats();
  ++today_record.mail_sessions;
  save_today();
}

const _EventRecord& event_now() { return event_table[current_event()]; }

// An event with humans at 1 admits human callers in general; at 2 this gives false and the VIP
// password is asked for instead.
bool humans_now() { return cfg.human_callers && event_now().humans == 1; }

// The board's name may fill its field, its NUL lying in the reserved byte behind.
std::string bbs_name() {
  // Reached from the start of the record, not through the array, because the read may go one byte
  // past the field.
  const char* p = reinterpret_cast<const char*>(&cfg) + offsetof(_SetupConfig, bbs_name);
  return std::string(p, strnlen(p, sizeof cfg.bbs_name + 1));
}

void send_prompt(bool first) {
  if (humans_now()) {
    m_puts("Press ESC twice to enter in ");
    m_puts(bbs_name().c_str());
  } else if (cfg.human_callers || !first) {
    m_puts("This system does not allow users at this moment. Please call later");
  } else {
    m_puts("This system does not allow users. Please hang up.");
  }
}

}  // namespace

void send_answer() {
  if (m_dcd()) return;
  m_clearbuffer_in();
  m_clearbuffer_out();
  for (const char* s : modem_block.answer)
    if (s[0]) modem_send_string(s);
  sound_ring();
}

void skip_blanks() {
  // Peeks before taking, so the first other byte stays for the next reader. An empty buffer peeks
  // as -1 and ends the loop without a wait.
  for (int c = m_peekbyte(); c == ' ' || c == '\r'; c = m_peekbyte()) m_getchar();
}

void send_text_file(const char* path) {
  if (!path || !path[0]) return;
  std::int32_t limit = timer_set(kAnswerSeconds);
  plat::FilePtr f(plat::fopen_ci(path, "rb"));
  if (!f) return;
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[kTextFileMax + 1]);
  if (!buffer) fatal_error(GetResource("OUTOFMEMORY"), 33);
  std::size_t n = std::fread(buffer.get(), 1, kTextFileMax, f.get());
  buffer[n] = '\0';
  // The text ends at the first NUL in the file. m_puts narrows its length to 16 bits, which the
  // 15000-byte cap fits.
  m_puts(buffer.get());
  while (!out_empty() && !timer_expired(limit)) qz_delay(10);
}

int fts1_session(int) {
  close_session_window();
  return 0;
}

int to_bbs(int) {
  // A human caller is the board's, for as long as the board keeps him.
  set_session_deadline(0);
  m_puts("\r\n\n\r");
  if (humans_now() || vip_caller) {
    count_human_caller();
    send_text_file(cfg.human_text);
    up_calls.write_dobbs();
    return up_calls.run_bbs();
  }
  // Waits for the output to drain, so the refusal can reach the caller before the line is dropped.
  send_text_file(cfg.refused_text);
  log_line(GetResource("NOHUMAN"), '-');
  cuelga();
  return 2;
}

int inbound_greeting(int) {
  auto& s = cfg;
  const auto& modem = modem_block;
  // From the connect on, the call holds the line for a limited time, and a new
  // day's bookkeeping waits until it is over.
  DayRollOverHold hold;
  // A start of 0 would switch the time limit off, so the present time stands in when no start was
  // recorded.
  set_session_deadline(session_start ? session_start : plat::clock().epoch());
  m_clearbuffer_out();
  session_direction = 2;
  m_clearbuffer_in();
  qz_delay(500);
  m_xon_disable();

  if (s.escape_seconds < kMinGreeting) {
    log_fmt('?', "Seconds before BBS is too low (%d), changed to %d", s.escape_seconds,
            kMinGreeting);
    // Raised in the settings themselves, so the warning does not come back with each call while
    // they stay loaded.
    s.escape_seconds = kMinGreeting;
  }
  std::int32_t deadline = timer_set(static_cast<std::int16_t>(s.escape_seconds));

  const char* offer = s.emsi ? "**EMSI_REQA77E\r\r" : "";
  m_puts(offer);
  char banner[160];
  std::snprintf(banner, sizeof banner, "%s %s; %s\r\n", product_title, "1.04", own_banner_notice);
  m_puts(banner);
  m_puts(offer);
  send_prompt(true);
  skip_blanks();

  Line line;
  VipTries vip;
  const auto drop_line = [&] {
    vip.dropped(line);
    line.clear();
  };
  // Other bytes do not reset these counts: the second ESC or YOOHOO decides even when text came
  // between, while a single stray one does not.
  int escapes = 0, tsyncs = 0, yoohoos = 0;
  while (m_dcd()) {
    if (up_calls.esc_pressed() || !m_dcd()) {
      cuelga();
      log_line(GetResource("CARRIERLOST"), '?');
      return 0;
    }
    // Compared as the line grows, without waiting for its end: a match string takes effect as soon
    // as the line equals it, even if more characters are on their way.
    if (line.used) {
      for (int i = 0; i < kMessages; ++i) {
        if (!modem.match_string[i][0] || std::strcmp(modem.match_string[i], line.text) != 0) continue;
        char text[128];
        std::snprintf(text, sizeof text, GetResource("CONNECT_MATCH"), i);
        log_line(text, '+');
        log_line(GetResource("FORCED_EXIT"), '+');
        up_calls.exit_errorlevel(modem.match_errorlevel[i]);
      }
    }
    int c = m_getchar(kHalfSecond);
    idle_hook();
    if (c == '\r' || c == '\n' || c == ' ') {
      m_putchar('\r');
      m_puts(offer);
      m_putchar('\r');
      send_prompt(false);
      skip_blanks();
      drop_line();
    } else if (c == kEsc) {
      drop_line();
      if (++escapes >= 2) return to_bbs();
    } else if (c == 0xAE) {
      drop_line();
      if (++tsyncs >= 2 && s.fts0001) {
        count_mail_session();
        return fts1_session(2);
      }
    } else if (c == 0xF1) {
      if (s.fts0006 && ++yoohoos >= 2) {
        count_mail_session();
        // ENQ is the byte that the calling side in call_handshake.cpp waits for after its YOOHOO.
        m_putchar(0x05);
        m_putchar(0x05);
        qz_delay(100);
        return fts6_session(2);
      }
    } else if (c == '*' || c == 0xFF || c < 0) {
    } else if (c < 32) {
      // Other control characters break the line. Asterisks, 0xFF and time-outs were passed over
      // above and neither enter nor break it, so "**EMSI_INQ" is held as "EMSI_INQ".
      drop_line();
    } else if (line.used < kLineSize) {
      // add would empty an overlong line by itself, but then it would not be counted as a wrong
      // password.
      if (line.used > kLineRestart) drop_line();
      line.add(c);
    }
    if (!m_dcd()) {
      log_line(GetResource("CARRIERLOST"), '?');
      return 0;
    }
    // A caller who has not been recognised in time is treated as a human.
    if (timer_expired(deadline)) return to_bbs();
    if (line.has("EMSI_CLIFA8C")) return to_bbs();
    // Found as soon as the Q arrives; the checksum characters behind it are still unread when
    // emsi_session starts. Prompt text still queued is discarded so that the request goes out at
    // once.
    if (s.emsi && line.has("EMSI_INQ")) {
      m_clearbuffer_out();
      m_puts("**EMSI_REQA77E\r");
      count_mail_session();
      return emsi_session(2);
    }
    if (vip.matches(line)) {
      log_line(GetResource("VIP_HUMAN"), '-');
      vip_caller = true;
      return to_bbs();
    }
  }
  log_line(GetResource("CARRIERLOST"), '?');
  return 0;
}

int answer_call(int) {
  const auto& modem = modem_block;
  connect_rate = 0;
  kept_modem_value = 0;
  // A password given in an earlier call must not admit this caller.
  vip_caller = false;
  remote.bytes_received = remote.bytes_sent = 0;
  ModemReply line;
  // One limit for the whole wait; incoming bytes do not extend it.
  std::int32_t deadline = timer_set(kAnswerSeconds);

  while (!timer_expired(deadline)) {
    int c = m_getchar(kHalfSecond);
    if (up_calls.enter_or_esc_pressed()) {
      showc();
      cuelga();
      return 0;
    }
    if (c == '\r' || c == '\n') {
      if (line.shows_connection() && line.end_line()) return inbound_greeting();
    } else {
      line.add(c);
    }

    switch (line.scan_messages(false)) {
      case MSGACT_HANGUP: cuelga(); return 0;
      case MSGACT_FAX: up_calls.write_dofax(); return up_calls.run_fax();
      default: break;
    }

    // The modem itself reports that there is no connection, so nothing is hung up, and the result
    // is 2 instead of the 0 of a time-out.
    for (const char* reply : {modem.no_carrier, modem.busy, modem.no_answer}) {
      if (line.has(reply)) {
        mensaje_modem(reply);
        log_line(reply, '=');
        return 2;
      }
    }
    if (line.has(modem.dial_prefix)) line.clear();
  }
  log_line(GetResource("CONTESTA_TOUT1"), '?');
  cuelga();
  return 0;
}
