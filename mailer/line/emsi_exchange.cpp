/*
 * Runs the EMSI handshake over the open line and decides whether the session may go on.
 * emsi_session() drives it: the answering side (role 2) receives and parses the remote's packet,
 * checks addresses and password, then sends its own packet, while the calling side (role 1) sends
 * first and checks afterwards. emsi_receive() and emsi_send() do the line work and pass packets
 * through the global emsi; parsing fills the global remote, which the checks read. A failed
 * handshake leaves through fail(), which frees the packet buffers. The look-ups at the end turn a
 * list of addresses into a password or permissions from password_list.
 */
#include "mailer/line/emsi_exchange.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <strings.h>

#include "mailer/core/config.h"
#include "mailer/core/globals.h"
#include "mailer/core/log.h"
#include "mailer/line/com.h"
#include "mailer/line/dotask.h"
#include "mailer/line/emsi_packet.h"
#include "mailer/core/line_state.h"
#include "mailer/line/remote_info.h"
#include "mailer/line/transfer_window.h"
#include "mailer/core/address.h"
#include "mailer/outbound/getphone.h"
#include "mailer/core/up_calls.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "support/lang.h"
#include "support/timers.h"

namespace {

constexpr int kPasses = 21;          // receive passes, and sendings, before giving up
// The receive and send loops test their deadlines after a read returns. On a silent line the reads
// end at about 8, 16 and 24 seconds, so a 20 second deadline is noticed at about 24.
constexpr std::int16_t kRead = 80;   // tenths: one read
constexpr std::int16_t kShort = 20;  // seconds: the deadline restarted on every sign of life
constexpr std::int16_t kLong = 60;   // seconds: the whole receive or send
constexpr std::size_t kRxLine = 800;
constexpr std::size_t kTxLine = 71;
constexpr std::size_t kSlack = 2500;  // bytes beyond the announced length

void message(const char* text, char marker) { session_window_message(text, marker); }

void set_failure(const char* text) {
  std::snprintf(emsi.failure, sizeof emsi.failure, "%s", text);
}

int hex_value(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The text with the contents of its third brace field (the password) masked.
std::string mask_password(const char* text, std::size_t length) {
  std::string s(text, length);
  // Steps over two closed fields and stops at the third opening brace. In "{EMSI}{1:2/3}{abc}" pos
  // ends at 13 and end at 17, so the three characters from 14 on are replaced. A text without a
  // third field comes back unchanged.
  std::size_t pos = 0;
  for (int field = 0; field < 3; ++field) {
    pos = s.find('{', pos);
    if (pos == std::string::npos) return s;
    if (field < 2) {
      pos = s.find('}', pos);
      if (pos == std::string::npos) return s;
    }
  }
  // A third field that never closes is masked to the end of the text. The mask has a fixed length,
  // so it does not show how long the password was.
  std::size_t end = s.find('}', pos + 1);
  if (end == std::string::npos) end = s.size();
  s.replace(pos + 1, end - pos - 1, kPasswordMask);
  return s;
}

void trace(const char* file, const char* title, const std::string& text, const char* tail) {
  FILE* f = plat::fopen_ci(file, "ab");
  // A trace file that cannot be opened is passed over, so tracing does not stop a handshake.
  if (!f) return;
  plat::LocalTime t = plat::clock().local();
  std::fprintf(f, "\r\n---- %s %04d-%02d-%02d %02d:%02d:%02d\r\n", title, t.year, t.month, t.day,
               t.hour, t.minute, t.second);
  std::fwrite(text.data(), 1, text.size(), f);
  if (tail) std::fputs(tail, f);
  std::fclose(f);
}

enum class Read { byte, timeout, carrier, aborted };

// One byte within the read time-out, watching carrier and the operator's Esc.
Read read_byte(int& c, const char* abort_text, const char* carrier_text) {
  // Esc and carrier are tested after the read and take precedence over its result: a byte that
  // came in together with either is dropped. On a time-out c is negative, which callers test again
  // after their switch.
  c = m_getchar(kRead);
  if (up_calls.esc_pressed()) {
    message(abort_text, '?');
    return Read::aborted;
  }
  if (!m_dcd()) {
    message(carrier_text, '?');
    return Read::carrier;
  }
  return c < 0 ? Read::timeout : Read::byte;
}

enum class Frame { ok, next_pass, fail };

// After "EMSI_DAT": the length, the packet and its check.
Frame receive_frame(std::int32_t& t20, std::int32_t t60) {
  // The digits are gathered from the left: "01A4" gives 0, 1, 26, 420. Four digits limit the
  // length to 65535. A read time-out adds no digit and goes on to the deadline tests below.
  unsigned length = 0;
  for (int digits = 0; digits < 4;) {
    int c;
    switch (read_byte(c, GetResource("EMSI_RCVABORTED"), GetResource("EMSI_RCVCARRIER"))) {
      case Read::aborted:
      case Read::carrier: return Frame::fail;
      case Read::timeout: break;
      case Read::byte: {
        int v = hex_value(std::toupper(c & 0x7F));
        // Four hexadecimal digits, nothing else: a frame that says anything
        // else cannot be measured.
        if (v < 0) {
          message(GetResource("EMSI_BADLENGTH"), '?');
          return Frame::next_pass;
        }
        length = length * 16 + static_cast<unsigned>(v);
        ++digits;
        break;
      }
    }
    // The whole receive's limit holds for a remote that sends slowly as for one
    // that falls silent.
    if (timer_expired(t60)) {
      message(GetResource("EMSI_RCVT60"), '?');
      return Frame::fail;
    }
    // t20 is a reference to the caller's deadline, so restarting it here also gives the next pass
    // its full time.
    if (c < 0 && timer_expired(t20)) {
      t20 = timer_set(kShort);
      message(GetResource("EMSI_RCVT20"), '?');
      return Frame::next_pass;
    }
  }

  // The slack leaves room for the NUL written at packet[length], even for an announced length of
  // 0.
  std::unique_ptr<char[]> packet(new (std::nothrow) char[length + kSlack]);
  if (!packet) {
    message(GetResource("OUTOFMEMORY"), '!');
    return Frame::next_pass;
  }
  // The body is stored with all eight bits, unlike the length digits, because the check is
  // computed over the bytes as they came. Only the whole-receive deadline ends a stalled body; t20
  // is not looked at here.
  for (unsigned got = 0; got < length;) {
    if (got % 10 == 0 && up_calls.esc_pressed()) {
      message(GetResource("EMSI_SNDABORTED"), '?');
      return Frame::fail;
    }
    int c = m_getchar(kRead);
    if (!m_dcd()) {
      message(GetResource("EMSI_RCVCARRIER"), '?');
      return Frame::fail;
    }
    if (c >= 0) packet[got++] = static_cast<char>(c);
    if (timer_expired(t60)) {
      message(GetResource("EMSI_RCVT60"), '?');
      return Frame::fail;
    }
  }
  // emsi_parse() searches the packet with string functions and relies on this terminator.
  packet[length] = '\0';

  // This must be computed on the untouched packet: parsing later writes NULs into it. The trace
  // gets a masked copy for the same reason.
  std::uint16_t computed = emsi_frame_crc(packet.get(), length);
  if (options.emsi_debug) {
    char head[16];
    std::snprintf(head, sizeof head, "EMSI_DAT%04X", length);
    trace("EMSIR.DAT", "Emsi packet received",
          head + mask_password(packet.get(), length), nullptr);
  }

  unsigned received = 0;
  // Four bytes are taken whatever they are. One that is no hexadecimal digit uses up its place but
  // adds nothing to received.
  for (int n = 0; n < 4;) {
    int c;
    switch (read_byte(c, GetResource("EMSI_RCVABORTED"), GetResource("EMSI_RCVCARRIER"))) {
      case Read::aborted:
      case Read::carrier: return Frame::fail;
      case Read::timeout: break;
      case Read::byte: ++n; break;
    }
    if (timer_expired(t60)) {
      message(GetResource("EMSI_RCVT60"), '?');
      return Frame::fail;
    }
    if (c < 0) continue;
    int v = hex_value(c & 0x7F);
    if (v >= 0) received = received * 16 + static_cast<unsigned>(v);
  }
  if (received != computed) {
    char text[128];
    std::snprintf(text, sizeof text, GetResource("EMSI_RCVCRC"), received,
                  static_cast<unsigned>(computed));
    session_window_message(text, '?');
    return Frame::next_pass;
  }
  // The acknowledgement goes out only once the check has matched; every earlier exit leaves it to
  // emsi_receive() to ask again or give up.
  m_puts("**EMSI_ACKA490\r");
  m_puts("**EMSI_ACKA490\r");
  // Ownership passes to the global only now, so a damaged frame never replaces emsi.rx. The buffer
  // lives until clean_up() or the next good frame.
  emsi.rx = std::move(packet);
  emsi.rx_length = length;
  return Frame::ok;
}

// Leaves emsi.failure, emsi.no_compat and emsi.password alone, so fail() can still log the reason
// after calling this.
void clean_up() {
  close_session_window();
  emsi.rx.reset();
  emsi.rx_length = 0;
  emsi.tx.reset();
}

// Returns 0 so that a caller can write "return fail()". The reason is logged when emsi.failure was
// filled; the line errors of emsi_receive() and emsi_send() are shown in the window and leave it
// empty.
int fail() {
  clean_up();
  if (emsi.failure[0]) log_line(emsi.failure, '?');
  cuelga();
  return 0;
}

}  // namespace

int emsi_receive(int role) {
  std::int32_t t20 = timer_set(kShort);
  // Set once for the whole receive. Passes restart t20 but never t60, so a remote that keeps
  // sending damaged frames cannot stretch the wait beyond it.
  std::int32_t t60 = timer_set(kLong);
  for (int pass = 0; pass < kPasses; ++pass) {
    if (!m_dcd()) {
      message(GetResource("EMSI_RCVCARRIER"), '?');
      return 0;
    }
    // A later pass means that the previous frame was unusable or, in role 2, that nothing came in
    // time. The NAK asks for the packet again, and the answering side adds its REQ as it did on
    // the first pass.
    if (pass > 0) {
      if (role == 1) {
        m_putchar(0x11);
        m_puts("**EMSI_INQC816");
      }
      m_puts("**EMSI_NAKEEC3\r");
      t20 = timer_set(kShort);
    }
    if (role == 2) {
      m_puts("**EMSI_REQA77E\r");
      t20 = timer_set(kShort);
    }
    message(GetResource("EMSI_RCVEMSI"), ' ');

    char line[kRxLine + 2] = "";
    std::size_t used = 0;
    int stars = 0;
    bool next_pass = false;
    while (!next_pass) {
      int c;
      switch (read_byte(c, GetResource("EMSI_RCVABORTED"), GetResource("EMSI_RCVCARRIER"))) {
        case Read::aborted:
        case Read::carrier: return 0;
        case Read::timeout: break;
        case Read::byte:
          c &= 0x7F;
          // A star starts a new frame name, so the carriage return left from the frame before is
          // discarded. The star count is not reset within a pass: after the first two, each
          // further star just clears the text.
          if (c == '*') {
            ++stars;
            used = 0;
          } else if (stars >= 2) {
            // Keeps the index in bounds: the last character goes to line[800] and the NUL to
            // line[801], the final element. The next character then starts again at 0.
            if (used > kRxLine) used = 0;
            line[used++] = static_cast<char>(std::toupper(c));
          }
          line[used] = '\0';
          break;
      }
      // The comparison runs after each byte, so it matches as soon as the "T" arrives. The length
      // digits are then still unread and are left for receive_frame().
      if (std::strcmp(line, "EMSI_DAT") == 0) {
        switch (receive_frame(t20, t60)) {
          case Frame::ok: return 1;
          case Frame::fail: return 0;
          case Frame::next_pass: next_pass = true; continue;
        }
      }
      // A heartbeat restarts the short deadline but not the long one. The text is cleared so that
      // the same heartbeat is not counted again on the next turn of the loop.
      if (std::strcmp(line, "EMSI_HBTEAEE") == 0) {
        t20 = timer_set(kShort);
        message(GetResource("EMSI_HBT"), ' ');
        used = 0;
        line[0] = '\0';
      }
      if (timer_expired(t60)) {
        message(GetResource("EMSI_RCVT60"), '?');
        return 0;
      }
      if (timer_expired(t20)) {
        t20 = timer_set(kShort);
        // The answering side starts a new pass, which repeats both NAK and REQ. The calling side
        // sends a NAK and stays in the same pass, so its silent waits do not use up passes.
        if (role == 2) {
          message(GetResource("EMSI_RCVT20"), '?');
          next_pass = true;
        } else {
          session_window_message("Emsi-Rcv:Sending NAK", '?');
          m_puts("**EMSI_NAKEEC3\r");
        }
      }
    }
  }
  return 0;
}

int emsi_send(int role) {
  std::int32_t t60 = timer_set(kLong);
  for (int sending = 1;; ++sending) {
    // A remote that keeps asking for the packet again is held to the same minute.
    if (sending > 1 && timer_expired(t60)) {
      message(GetResource("EMSI_SNDT60"), '?');
      return 0;
    }
    // Built anew for each sending from the current emsi state, in the same buffer. In role 2 this
    // is where an incompatible remote gets "NCP" in place of our codes.
    emsi_build_packet();
    if (!emsi.tx) {
      message(GetResource("OUTOFMEMORY"), '!');
      return 0;
    }
    message(GetResource("EMSI_SNDEMSI"), ' ');
    const char* packet = emsi.tx.get();
    // strlen is enough because the packet is built as text, without a NUL inside.
    std::size_t length = std::strlen(packet);
    m_puts("**EMSI_INQC816\r");
    // Before the first sending nothing can answer our packet yet. Later, what came
    // in may well be the answer to the sending before, an acknowledgement that a
    // slow line or a busy machine let us see only after a NAK: it is read, not
    // thrown away.
    if (sending == 1) m_clearbuffer_in();
    char head[16];
    std::snprintf(head, sizeof head, "**EMSI_DAT%04X", static_cast<unsigned>(length));
    m_puts(head);
    m_putblock(packet, static_cast<unsigned short>(length), 1, 0, nullptr);
    m_flush();
    // The check covers "EMSI_DAT", the digits and the packet, but not the two stars. That is also
    // why the trace starts at head + 2.
    std::uint16_t crc = emsi_frame_crc(packet, length);
    if (options.emsi_debug) {
      char tail[40];
      std::snprintf(tail, sizeof tail, "\r\n CRC of above: %hX\r\n\r\n", crc);
      trace("EMSIS.DAT", "EMSI packet sent", (head + 2) + mask_password(packet, length), tail);
    }
    char check[8];
    std::snprintf(check, sizeof check, "%04X\r", crc);
    m_puts(check);
    // The last sending is not followed by a wait for an answer, so a remote gets twenty chances to
    // reply.
    if (sending == kPasses) {
      message(GetResource("EMSI_TRIES"), '?');
      return 0;
    }

    char line[kTxLine + 2] = "";
    std::size_t used = 0;
    int stars = 0;
    // Each sending gets its own short deadline, while t60 runs on over all of them. With a silent
    // remote, sendings start at about 0, 24 and 48 seconds, and the read that ends at about 64
    // finds t60 expired.
    std::int32_t t20 = timer_set(kShort);
    bool again = false;
    while (!again) {
      int c;
      switch (read_byte(c, GetResource("EMSI_SNDABORTED"), GetResource("EMSI_SNDCARRIER"))) {
        case Read::aborted:
        case Read::carrier: return 0;
        case Read::timeout: break;
        case Read::byte:
          if (c == '*') {
            ++stars;
          } else if (c != 0 && c != 0xFF && stars >= 2) {
            // The same bound as in emsi_receive(): the highest index written is 71, with its NUL
            // at 72, the last element.
            if (used > kTxLine) used = 0;
            line[used++] = static_cast<char>(std::toupper(c));
            line[used] = '\0';
          }
          break;
      }
      if (std::strstr(line, "EMSI_")) {
        // A REQ needs no new sending, since the packet is already on its way. Stars must go back
        // to 0 here: a star does not clear the text in this loop, so the carriage return after the
        // REQ would otherwise stay in front of the next name and spoil the exact comparison.
        if (std::strcmp(line, "EMSI_REQA77E") == 0) {
          used = 0;
          line[0] = '\0';
          stars = 0;
        } else if (std::strstr(line, "_ACK") || std::strstr(line, "_DAT")) {
          // The start of the remote's own packet counts as acceptance just like an ACK.
          return 1;
        } else if (role == 2 && sending >= 5 && std::strstr(line, "_INQ")) {
          // After five sendings an answered remote that still inquires gets an ACK before the
          // packet is sent again. Earlier inquiries reach the twelve-character case below.
          m_puts("**EMSI_ACKA490\r");
          again = true;
          continue;
        } else if (std::strstr(line, "_NAK")) {
          again = true;
          continue;
        } else if (used >= 12) {
          // Twelve characters make a complete name, such as "EMSI_HBTEAEE", that none of the cases
          // above took. Output still waiting gets a limited time to leave before the packet is
          // sent again.
          used = 0;
          line[0] = '\0';
          stars = 0;
          std::int32_t drain = timer_set(4);
          while (!out_empty() && !timer_expired(drain)) qz_delay(10);
          m_xon_disable();
          m_xon_enable();
          again = true;
          continue;
        }
      }
      if (timer_expired(t20)) {
        message(GetResource("EMSI_SNDT20"), '?');
        again = true;
        continue;
      }
      if (timer_expired(t60)) {
        message(GetResource("EMSI_SNDT60"), '?');
        return 0;
      }
    }
  }
}

int emsi_session(int role) {
  // These must be reset before any packet is built or parsed: emsi_parse() sets no_compat but
  // never clears it, and start and compat go into our packet.
  emsi.no_compat = false;
  emsi.failure[0] = '\0';
  emsi.start = plat::clock().epoch();
  emsi_build_compat();

  if (role == 2) {
    if (!emsi_receive(2)) return fail();
    emsi_parse();
    // Empty when the remote listed nothing that parses as an address. The checks below go by
    // address, so there is nothing for them to work on.
    if (!remote.addresses[0]) {
      set_failure(kNoAddressAccepted);
      return fail();
    }
    if (!emsi_own_aka_check()) {
      set_failure("Emsi-Rcv: AKA of this system");
      return fail();
    }
    // connect_rate is put back after the look-ups, so get_phone() cannot change the rate of the
    // call in progress.
    std::uint32_t saved_rate = connect_rate;
    remote.listed = 0;
    char list[sizeof remote.addresses];
    // The tokenizer writes NULs into its text, so it walks a copy and remote.addresses stays whole
    // for the password look-up.
    std::memcpy(list, remote.addresses, sizeof list);
    char* token = nullptr;
    for (int more = blank_comma_token(list, " \t", &token); more;
         more = blank_comma_token(nullptr, " \t", &token)) {
      char canonical[kAddrTextSize];
      std::snprintf(canonical, sizeof canonical, "%s", addr_normalize(token));
      // One listed address is enough for the whole system. Leaving the walk early is harmless,
      // because the next walk sets a new position.
      if (get_phone(canonical, nullptr, 0)) {
        remote.listed = 1;
        break;
      }
    }
    connect_rate = saved_rate;
    if (!remote.listed && !cfg.unlisted_allowed) {
      set_failure(GetResource("EMSINOTLISTED"));
      return fail();
    }

    // Null means that two of the remote's addresses have different passwords, so no single one
    // could be checked. An empty string means that none is configured.
    const char* password = session_password(remote.addresses);
    if (!password) {
      set_failure(GetResource("EMSI_AKANOMATCH"));
      return fail();
    }
    if (password[0] && strcasecmp(password, remote.password) != 0) {
      std::snprintf(emsi.failure, sizeof emsi.failure, GetResource("EMSI_PASSERROR"),
                    kPasswordMask, kPasswordMask);
      return fail();
    }
    // A password we did not expect is only logged. The session then goes on as an unprotected one
    // and still has to pass the test for that below.
    if (!password[0] && remote.password[0]) {
      char text[128];
      std::snprintf(text, sizeof text, GetResource("EMSI_UNEXPECTED"), kPasswordMask);
      log_line(text, '?');
    }
    // Protected only by a password that was configured and matched.
    remote.password_protected = password[0] ? 1 : 0;
    // Our packet carries this text, so it must be set before emsi_send(). It holds at most 15
    // characters.
    std::snprintf(emsi.password, sizeof emsi.password, "%s", password);
    if (!remote.password_protected && !cfg.unprotected_allowed) {
      set_failure(GetResource("NOPASSWORD"));
      return fail();
    }
    // no_compat is tested after the sending on purpose of order: the remote first receives our
    // packet with "NCP" in it, then the call fails with the reason that emsi_parse() stored.
    if (!emsi_send(2) || emsi.no_compat || !m_dcd()) return fail();
    clean_up();
    return answer_session();
  }

  // The password must be looked up before the exchange, because emsi_parse() clears remote.
  // Differing passwords give null, which is sent as an empty field.
  const char* password = session_password(remote.addresses);
  std::snprintf(emsi.password, sizeof emsi.password, "%s", password ? password : "");
  if (!emsi_send(1) || !emsi_receive(1)) return fail();
  emsi_parse();
  if (!remote.addresses[0]) {
    set_failure(kNoAddressAccepted);
    return fail();
  }
  if (!emsi_own_aka_check()) {
    set_failure("Emsi-Snd: AKA of this system");
    return fail();
  }
  // A password the remote sends protects the session only when it is the one
  // configured for it: a remote cannot make itself trusted by sending any text.
  remote.password_protected =
      emsi.password[0] && strcasecmp(emsi.password, remote.password) == 0 ? 1 : 0;
  if (emsi.no_compat) {
    set_failure("No compatible protocols");
    return fail();
  }
  clean_up();
  return 1;
}

// Returns 1 when the list is acceptable and 0 as soon as one of the remote's addresses is our own.
// An empty list gives 1.
int emsi_own_aka_check() {
  char list[sizeof remote.addresses];
  std::memcpy(list, remote.addresses, sizeof list);
  list[sizeof list - 1] = '\0';
  char* token = nullptr;
  for (int more = blank_comma_token(list, " ", &token); more;
       more = blank_comma_token(nullptr, " ", &token)) {
    char canonical[kAddrTextSize];
    std::snprintf(canonical, sizeof canonical, "%s", addr_normalize(token));
    if (canonical[0] && addr_is_mine(canonical)) return 0;
  }
  return 1;
}

// Passwords that differ only in case count as equal: "abc" and "ABC" give "abc", while "abc" and
// "xyz" give null. An entry with an empty password takes part too, so "" and "abc" also differ.
// The result points to the entry found in password_list and must not be kept beyond it.
const char* session_password(const char* addresses) {
  if (!addresses) return "";
  char list[sizeof remote.addresses];
  std::snprintf(list, sizeof list, "%s", addresses);
  const char* found = nullptr;
  char* token = nullptr;
  for (int more = blank_comma_token(list, " ", &token); more;
       more = blank_comma_token(nullptr, " ", &token)) {
    char canonical[kAddrTextSize];
    std::snprintf(canonical, sizeof canonical, "%s", addr_normalize(token));
    const char* p = node_password(canonical);
    if (!p) continue;
    if (!found) {
      found = p;
    } else if (strcasecmp(found, p) != 0) {
      return nullptr;
    }
  }
  return found ? found : "";
}

// The first address in list order with permissions of its own decides; later ones are not combined
// with it. Without any, the result is 0x3F.
std::uint16_t session_permissions(const char* addresses) {
  if (!addresses) return 0x3F;
  char list[sizeof remote.addresses];
  std::snprintf(list, sizeof list, "%s", addresses);
  char* token = nullptr;
  for (int more = blank_comma_token(list, " ", &token); more;
       more = blank_comma_token(nullptr, " ", &token)) {
    char canonical[kAddrTextSize];
    std::snprintf(canonical, sizeof canonical, "%s", addr_normalize(token));
    std::uint16_t p = node_permissions(canonical);
    if (p != 0x8000) return p;
  }
  return 0x3F;
}

namespace {

// Addresses match as numbers, so that no other spelling of a protected address
// escapes its password; texts that are no address match only as themselves.
bool password_entry_for(const _PasswordItem& p, const char* canonical) {
  NetAddress a, b;
  if (addr_parse(p.address, a) && addr_parse(canonical, b)) return addr_same(a, b);
  return strcasecmp(p.address, canonical) == 0;
}

}  // namespace

// The first matching entry in password_list wins, so the order of the list matters where an
// address appears twice.
std::uint16_t node_permissions(const char* canonical) {
  if (!canonical) return 0x8000;
  for (const _PasswordItem* p = password_list; p; p = p->next)
    if (password_entry_for(*p, canonical)) return p->permissions;
  return 0x8000;
}

// Null says that there is no entry, which session_password() skips.
const char* node_password(const char* canonical) {
  if (!canonical) return nullptr;
  for (const _PasswordItem* p = password_list; p; p = p->next)
    if (password_entry_for(*p, canonical)) return p->password;
  return nullptr;
}

// The position is shared by all callers, so one walk must end before another starts; a loop body
// must not begin its own. Tokens point into text, which is changed. With " " as delimiter, "a  b"
// gives "a", then "b", then 0.
int blank_comma_token(char* text, const char* delimiters, char** token) {
  static char* position = nullptr;
  if (text) position = text;
  if (!position) return 0;
  position += std::strspn(position, delimiters);
  if (!*position) {
    position = nullptr;
    return 0;
  }
  if (token) *token = position;
  position += std::strcspn(position, delimiters);
  if (*position) {
    *position++ = '\0';
  } else {
    // The last token had no delimiter behind it, so the next call returns 0 without reading past
    // the end.
    position = nullptr;
  }
  return 1;
}
