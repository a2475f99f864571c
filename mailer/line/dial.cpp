// Dialling: the dial string goes to the modem, and its result lines decide.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "mailer/core/config.h"
#include "mailer/core/log.h"
#include "mailer/core/short_address.h"
#include "mailer/line/com.h"
#include "mailer/line/dotask.h"
#include "mailer/core/line_state.h"
#include "mailer/line/modem.h"
#include "mailer/line/modem_reply.h"
#include "mailer/outbound/node_record.h"
#include "mailer/core/up_calls.h"
#include "platform/keyboard.h"
#include "support/lang.h"
#include "support/timers.h"
#include "ventanas/ventana.h"

namespace {

// Sends the dial command and turns the modem's answer into a SESSION_ result. dial_number writes
// prefix, number and suffix, then feeds incoming bytes to a ModemReply until a connection, a
// failure text, a modem message, a key or the deadline ends the wait. node_record must already
// hold the node being called, since the window takes its texts from there.
constexpr std::int16_t kDialSeconds = 180;
constexpr std::int16_t kHalfSecond = 5;  // tenths
constexpr int kEnter = '\r';
constexpr int kEsc = 27;
constexpr std::size_t kWindowMargin = 17;
constexpr std::size_t kWindowMax = 70;

// Nodelist texts write blanks as underscores.
std::string blanks_for_underscores(std::string text) {
  std::replace(text.begin(), text.end(), '_', ' ');
  return text;
}

// What is being dialled, for the operator.
std::unique_ptr<ventana> dialling_window(const char* dial, int mode) {
  char title[96];
  unsigned long rate = std::min<unsigned long>(modem_block.max_rate, node_record.speed);
  std::snprintf(title, sizeof title, "%s, %lu BPS", GetResource("DIALING"), rate);
  char node[200];
  if (mode == DIAL_MAILER)
    std::snprintf(node, sizeof node, "%s, %s (%s)", node_record.system_name, node_record.location,
                  short_address(node_record.address));
  else
    std::snprintf(node, sizeof node, "%s", node_record.system_name);
  const std::string second = blanks_for_underscores(node);
  // The longer text plus the margin, at most 70: texts of 20 and 30 characters give 47, placed at
  // column 16.
  const std::size_t width =
      std::min(kWindowMax, std::max(std::strlen(dial), second.size()) + kWindowMargin);
  std::unique_ptr<ventana> w(new (std::nothrow) ventana(
      static_cast<int>(width), 2, title, nullptr, colour_table[CLR_DIALOG]));
  // The caller does not test for nullptr: without a window the dialling goes on unseen.
  if (!w || !w->w_Ok()) return nullptr;
  w->w_setborder(1);
  w->w_putsxy(1, 0, dial);
  w->w_putsxy(1, 1, second.c_str());
  w->w_showw(static_cast<int>((80 - width) / 2), 10);
  return w;
}

int reply(const char* text, int result) {
  mensaje_modem(text);
  log_line(text, '=');
  return result;
}

}  // namespace

int dial_number(const char* dial, int mode) {
  const auto& modem = modem_block;
  connect_rate = 0;
  kept_modem_value = 0;
  if (mode == DIAL_MAILER) up_calls.clear_next_call();
  modem_send_string(modem.dial_prefix);
  qz_delay(modem.command_pause);
  m_puts(dial);
  qz_delay(modem.command_pause);
  modem_send_string(modem.dial_suffix);
  std::unique_ptr<ventana> window = dialling_window(dial, mode);

  ModemReply line;
  bool echo = false;  // the line holds the modem's echo of the dial command
  // One deadline covers the whole wait; bytes that arrive do not extend it.
  const std::int32_t deadline = timer_set(kDialSeconds);
  while (!timer_expired(deadline)) {
    const int c = m_getchar(kHalfSecond);
    if (plat::key_waiting()) {
      const std::uint16_t key = plat::key_read();
      // No hang-up here: do_task calls cuelga for this result. Other keys are read and dropped.
      if (key == kEnter || key == kEsc) return SESSION_ABANDONED;
    }
    if (c == '\r' || c == '\n') {
      // The end of the echoed command empties the line, so the dialled number is not read as part
      // of a result.
      if (echo) {
        line.clear();
        echo = false;
      } else if (line.shows_connection() && line.end_line()) {
        // A connection counts only at a line end that end_line accepts, not as soon as its text
        // appears.
        return SESSION_COMPLETED;
      }
    } else {
      // This also passes on the -1 of a time-out.
      line.add(c);
    }

    switch (line.scan_messages(true)) {
      case MSGACT_HANGUP:
        cuelga();
        return SESSION_ABANDONED;
      case MSGACT_FAX:
        up_calls.write_dofax();
        up_calls.run_fax();
        // do_task books this as a failed call and hangs up.
        return SESSION_NO_CARRIER;
      default:
        break;
    }

    if (line.has(modem.no_carrier)) return reply(modem.no_carrier, SESSION_NO_CARRIER);
    // Tested after each byte, so the echo is recognised before its line is complete.
    if (line.has(modem.dial_prefix)) {
      echo = true;
      line.clear();
    }
    if (line.has(modem.no_dial)) return reply(modem.no_dial, SESSION_NO_DIAL_TONE);
    if (line.has(modem.busy)) return reply(modem.busy, SESSION_BUSY);
    if (line.has(modem.no_answer)) return reply(modem.no_answer, SESSION_NO_ANSWER);
  }
  return SESSION_ABANDONED;
}
