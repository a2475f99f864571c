/*
 * Collects modem output byte by byte and turns it into a connect rate, a connect text and actions.
 * add fills one bounded line, end_line decides whether it was the connect line or a detail to
 * remember, and scan_messages compares it with the operator's messages. Details and the sign of a
 * carrier line last across lines, while clear resets only the current line and its record of
 * messages acted on.
 */
#include "mailer/line/modem_reply.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "mailer/core/config.h"
#include "mailer/core/log.h"
#include "mailer/line/com.h"
#include "mailer/core/line_state.h"
#include "mailer/core/up_calls.h"
#include "platform/clock.h"
#include "support/lang.h"

namespace {

constexpr std::size_t kLineRestart = 419;  // a longer line is emptied before the next byte

// The connect line's rate: the number that follows the connect reply, 300 when none.
long rate_after(const char* text, const char* reply) {
  const char* p = std::strstr(text, reply);
  if (!p) return 300;
  p += std::strlen(reply);
  while (*p == ' ') ++p;
  // atol stops at the first character that is no digit, so "14400/V32" gives 14400; text without a
  // number gives 0 and so 300.
  long rate = std::atol(p);
  return rate > 0 ? rate : 300;
}

}  // namespace

void ModemReply::clear() {
  used_ = 0;
  text_[0] = '\0';
  acted_ = 0;
}

void ModemReply::add(int c) {
  if (c < 0 || c == 0xFF) return;
  if (used_ > kLineRestart) clear();
  if (used_ < kLineSize) {
    text_[used_++] = static_cast<char>(c);
    text_[used_] = '\0';
  }
}

bool ModemReply::has(const char* what) const { return what[0] && std::strstr(text_, what); }

bool ModemReply::shows_connection() const {
  return has("CARRIER") || has("PROTOCOL") || has("COMPRESSION") || has(modem_block.connect);
}

bool ModemReply::end_line() {
  const auto& modem = modem_block;
  if (has(modem.connect)) {
    // A rate from an earlier CARRIER line wins over the number in the connect line.
    if (!carrier_line_) connect_rate = static_cast<std::uint32_t>(rate_after(text_, modem.connect));
    char rate[16];
    std::snprintf(rate, sizeof rate, "%lu", static_cast<unsigned long>(connect_rate));
    std::string text = std::string(modem.connect) + ' ';
    if (details_.empty()) {
      const char* slash = std::strchr(std::strstr(text_, modem.connect), '/');
      text += std::string(rate) + (slash ? slash : "");
    } else if (!carrier_line_) {
      // With a connect reply of "CONNECT", rate 14400 and detail "V42" this gives "CONNECT
      // 14400/V42".
      text += std::string(rate) + '/' + details_;
    } else {
      // The carrier line left its rate among the details, so "CARRIER 28800" gives "CONNECT 28800"
      // without adding the rate again.
      text += details_;
    }
    text.resize(std::min(text.size(), sizeof connect_text - 1));
    std::memcpy(connect_text, text.c_str(), text.size() + 1);
    char status[64];
    std::snprintf(status, sizeof status, "%s %lu", modem.connect,
                  static_cast<unsigned long>(connect_rate));
    mensaje_modem(status);
    log_line(connect_text, '=');
    session_start = plat::clock().epoch();
    // The cap comes after the text is built and logged, so those show the rate the modem reported.
    if (connect_rate > modem.max_rate) connect_rate = modem.max_rate;
    return true;
  }
  if (used_) {
    const char* blank = std::strchr(text_, ' ');
    if (has("CARRIER") && blank) {
      connect_rate = static_cast<std::uint32_t>(std::strtoul(blank + 1, nullptr, 10));
      carrier_line_ = true;
    }
    if (blank) {
      std::string part(blank + 1);
      // For a part of blanks only, npos + 1 wraps to 0 and the whole part is erased.
      part.erase(part.find_last_not_of(' ') + 1);
      if (!details_.empty()) details_ += '/';
      details_ += part;
    }
    clear();
  }
  return false;
}

int ModemReply::scan_messages(bool dialling) {
  const auto& modem = modem_block;
  if (kept_modem_value != 0) return 0;
  for (int i = 0; i < kModemMessageCount; ++i) {
    if (!modem.user_message[i][0] || (acted_ & (1u << i)) || !has(modem.user_message[i])) continue;
    // The bit is set before the action, so a later scan of the same line passes this message over.
    acted_ |= 1u << i;
    char text[128];
    if (dialling)
      std::snprintf(text, sizeof text, "Recibida cadena '%s'", modem.user_message[i]);
    else
      std::snprintf(text, sizeof text, GetResource("CONNECT_MATCH2"), modem.user_message[i]);
    log_line(text, '+');
    std::snprintf(text, sizeof text, GetResource("CONNECT_MATCH"), i);
    log_line(text, '+');
    switch (modem.message_action[i]) {
      case MSGACT_CONTINUE:
        kept_modem_value = static_cast<short>(modem.message_value[i]);
        return MSGACT_CONTINUE;
      case MSGACT_EXIT:
        log_line(GetResource("FORCED_EXIT"), '+');
        up_calls.exit_errorlevel(static_cast<short>(modem.message_value[i]));
        break;
      case MSGACT_HANGUP:
        return MSGACT_HANGUP;
      case MSGACT_FAX:
        return MSGACT_FAX;
      default:
        break;
    }
  }
  return 0;
}
