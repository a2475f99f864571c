#include "mailer/line/call_handshake.h"

#include <cstdint>

#include "mailer/core/config.h"
#include "mailer/core/log.h"
#include "mailer/line/com.h"
#include "mailer/line/emsi_exchange.h"
#include "mailer/line/fts6.h"
#include "mailer/line/remote_info.h"
#include "mailer/line/transfer_window.h"
#include "mailer/core/up_calls.h"
#include "support/lang.h"
#include "support/timers.h"

namespace {

constexpr std::int16_t kHandshakeLimit = 50;  // seconds: the whole handshake
// Tenths between wake-up blanks: a deadline passes one tenth after its time,
// so this is one blank a second.
constexpr std::int16_t kWakeTenths = 9;
constexpr std::int16_t kSilenceLimit = 10;    // seconds the banner may run on
constexpr std::int16_t kResend = 3;           // seconds between offers
constexpr std::uint32_t kSettle = 200;        // ms before the first wake-up
constexpr std::int16_t kRead = 1;             // tenths: one read
constexpr std::size_t kAnswerMax = 91;        // characters kept of the answer line

constexpr int kEnq = 0x05;
constexpr int kNak = 0x15;
constexpr char kYoohoo = '\xF1';
constexpr char kTsync = '\xAE';

const char kCarrierLost[] = "Carrier lost";

bool emsi_allowed(std::uint16_t permissions) { return cfg.emsi && (permissions & PERM_EMSI); }
bool fts6_allowed(std::uint16_t permissions) {
  return cfg.fts0006 && (permissions & (PERM_FTS0006_A | PERM_FTS0006_B));
}
bool fts1_allowed(std::uint16_t permissions) { return cfg.fts0001 && (permissions & PERM_FTS0001); }

int give_up(const char* text) {
  session_window_message(text, '?');
  close_session_window();
  return 0;
}

// Sends blanks until the remote shows a sign of life; false when it did not.
bool wake_remote(std::int32_t limit) {
  std::int32_t next = timer_set_tenths(0);
  for (;;) {
    if (!m_dcd()) return give_up(kCarrierLost);
    if (up_calls.esc_pressed() || timer_expired(limit))
      return give_up(GetResource("NORESREMOTE"));
    if (timer_expired(next)) {
      m_puts(" \r");
      next = timer_set_tenths(kWakeTenths);
    }
    if (m_getchar(kRead) >= 0) return true;
  }
}

// Drops the rest of the banner; false when it ran on for too long. Each turn
// first yields its millisecond, so that a banner still coming in is seen as such.
bool wait_silence() {
  m_clearbuffer_in();
  std::int32_t limit = timer_set(kSilenceLimit);
  bool told = false;  // one line for the wait, not one for each byte dropped
  for (;;) {
    qz_delay(1);
    if (!m_char_ready() || !m_dcd()) return true;
    if (timer_expired(limit)) {
      session_window_message(GetResource("DEBRIS_HANDSHAKE"), '?');
      cuelga();
      close_session_window();
      return false;
    }
    m_getchar();
    if (!told) session_window_message(GetResource("WAIT_SILENCE"), '-');
    told = true;
  }
}

// What became of the offer: -1 the call is over at once, else the result.
constexpr int kOver = -1;

int over(const char* text) {
  give_up(text);
  return kOver;
}

// Offers the handshakes until the remote answers one or the time is up.
int offer_handshakes(std::int32_t limit) {
  const std::uint16_t permissions = session_permissions(remote.addresses);
  const std::string offer = call_offer();
  m_puts(offer.c_str());
  std::int32_t resend = timer_set(kResend);

  int stars = 0, enqs = 0, naks = 0;
  std::string answer;
  for (;;) {
    if (!m_dcd()) return over(kCarrierLost);
    if (up_calls.esc_pressed()) return over(GetResource("ABORT_KEYBOARD"));
    if (answer.size() > kAnswerMax) answer.clear();
    if (timer_expired(resend)) {
      session_window_message(GetResource("WAITHAND"), ' ');
      m_puts(offer.c_str());
      resend = timer_set(kResend);
    }

    int c = m_getchar(kRead);
    if (c >= 0) session_window_putc(c);
    if (c == kEnq && cfg.fts0006) {
      ++enqs;
    } else if ((c == kNak || c == 'C') && cfg.fts0001) {
      ++naks;  // counted only: no FTS-0001 session is held
    } else if (c == '*' && cfg.emsi) {
      ++stars;
    } else if (c == 0xFF || c < 0) {
    } else if (stars >= 2) {
      answer += static_cast<char>(c);
    }

    if (stars >= 2 && emsi_allowed(permissions) && answer.find("EMSI_REQA77E") != std::string::npos) {
      m_clearbuffer_in();
      m_puts("**EMSI_INQC816\r");
      m_puts("**EMSI_INQC816\r");
      return emsi_session(1);
    }
    if (enqs && fts6_allowed(permissions)) return fts6_session(1);
    if (timer_expired(limit)) {
      close_session_window();
      cuelga();
      return 0;
    }
    if (!m_dcd()) return over(kCarrierLost);
  }
}

}  // namespace

std::string call_offer() {
  const std::uint16_t permissions = session_permissions(remote.addresses);
  std::string offer;
  if (emsi_allowed(permissions)) offer = "**EMSI_INQC816\r**EMSI_INQC816\r";
  offer += fts6_allowed(permissions) ? kYoohoo : kTsync;
  if (fts1_allowed(permissions)) offer += kTsync;
  return offer;
}

int call_handshake() {
  std::int32_t limit = timer_set(kHandshakeLimit);
  open_session_window(nullptr);
  qz_delay(kSettle);
  m_clearbuffer_in();
  session_window_message(GetResource("INITREMOTE"), ' ');

  if (!wake_remote(limit)) return 0;
  if (!wait_silence()) return 0;
  int result = offer_handshakes(limit);
  if (result == kOver) return 0;

  if (!emsi_own_aka_check()) {
    log_line(GetResource("THIS_AKA"), '?');
    cuelga();
    return 0;
  }
  // The answering side gets nothing of an address whose password it did not give.
  if (result && !keep_entitled_addresses()) {
    log_line(kNoAddressAccepted, '?');
    cuelga();
    return 0;
  }
  return result;
}
