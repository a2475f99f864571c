// The hello exchange on the line, in both roles.
//
// Answering:  ENQ  <- 0x1F hello crc  ACK YOOHOO  <- ENQ  0x1F hello crc ->  <- ACK
// Calling:    0x1F hello crc ->  <- ACK YOOHOO  ENQ ->  <- 0x1F hello crc  ACK ACK YOOHOO YOOHOO
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "mailer/core/log.h"
#include "mailer/line/com.h"
#include "mailer/line/dotask.h"
#include "support/crc.h"
#include "mailer/line/emsi_exchange.h"
#include "mailer/line/fts6.h"
#include "mailer/line/remote_info.h"
#include "mailer/line/transfer_window.h"
#include "mailer/core/up_calls.h"
#include "platform/file_ptr.h"
#include "platform/paths.h"
#include "support/lang.h"
#include "support/timers.h"

namespace {

constexpr std::int16_t kExchangeSeconds = 30;
constexpr std::int16_t kByteTenths = 100;      // 10 s for each byte of a hello
constexpr std::int16_t kCheckTenths = 300;     // 30 s for each check byte
constexpr std::int16_t kAnswerTenths = 100;    // 10 s reads while our hello waits
constexpr std::int16_t kYooHooTenths = 50;     // 5 s for the remote's YOOHOO or ENQ
constexpr std::int16_t kPassSeconds = 10;      // one pass of receiving on the calling side
constexpr int kSendFailures = 10;              // hellos the remote may report bad
constexpr int kAnswerCrcErrors = 12;           // bad hellos the answering side takes
constexpr int kReceivePasses = 11;
constexpr int kAnswerAttempts = 5;

void show(const char* text, char marker) { session_window_message(text, marker); }

int fail(const char* text) {
  show(text, '?');
  cuelga();
  return 0;
}

std::uint16_t hello_crc(const _HelloPacket& h) {
  return crc16_block(&h, static_cast<std::uint16_t>(sizeof h));
}

void send_hello_bytes(const _HelloPacket& h, std::uint16_t crc) {
  m_putblock(&h, sizeof h, 1, 0, nullptr);
  m_clearbuffer_in();
  m_putchar(static_cast<unsigned short>(crc >> 8));
  m_putchar(static_cast<unsigned short>(crc & 0xFF));
}

enum class Got { packet, no_byte, no_check, too_slow, carrier, aborted };

// The 128 bytes after 0x1F into fts6.rx, and the check, high byte first. Each
// byte has its own wait, and the whole hello the exchange's limit from its start:
// a remote that sends a byte just within each wait gains nothing by it.
Got read_hello(std::uint16_t& check) {
  const std::int32_t limit = timer_set(kExchangeSeconds);
  auto* p = reinterpret_cast<unsigned char*>(&fts6.rx);
  for (std::size_t i = 0; i < sizeof fts6.rx; ++i) {
    int c = m_getchar(kByteTenths);
    if (up_calls.esc_pressed()) return Got::aborted;
    if (c < 0) return m_dcd() ? Got::no_byte : Got::carrier;
    if (timer_expired(limit)) return Got::too_slow;
    p[i] = static_cast<unsigned char>(c);
  }
  check = 0;
  for (int i = 0; i < 2; ++i) {
    int c = m_getchar(kCheckTenths);
    if (c < 0) return m_dcd() ? Got::no_check : Got::carrier;
    if (timer_expired(limit)) return Got::too_slow;
    check = static_cast<std::uint16_t>((check << 8) | c);
  }
  return Got::packet;
}

// The received hello, password masked, for the operator to look at.
void write_trace() {
  _HelloPacket copy = fts6.rx;
  std::memcpy(copy.password, kPasswordMask, std::min(sizeof copy.password, std::strlen(kPasswordMask)));
  plat::FilePtr f(plat::fopen_ci("FTS6.DBG", "wb"));
  if (f) std::fwrite(&copy, sizeof copy, 1, f.get());
}

int answering_side() {
  m_clearbuffer_out();
  if (!m_dcd()) return fail("Carrier lost");
  m_putchar(kEnq);
  m_xon_disable();

  for (int crc_errors = 0;;) {
    const std::int32_t limit = timer_set(kExchangeSeconds);
    for (int c = m_getchar(1); c != kHelloStart; c = m_getchar(1)) {
      if (c == kYooHoo) m_putchar(kEnq);
      if (!m_dcd()) return fail("Carrier lost");
      if (up_calls.esc_pressed()) {
        cuelga();
        return 0;
      }
      if (timer_expired(limit)) return fail("Time limit excedeed");
    }
    show("Receiving Hello packet", ' ');
    std::uint16_t check = 0;
    switch (read_hello(check)) {
      case Got::packet: break;
      case Got::aborted: cuelga(); return 0;
      case Got::carrier: return fail("Carrier lost");
      case Got::no_byte:
      case Got::no_check: return fail("No character received from remote");
      case Got::too_slow: return fail("Time limit excedeed");
    }
    write_trace();
    if (check == hello_crc(fts6.rx)) break;
    fts6_message("Data CRC error (%d)", '?', crc_errors);
    m_putchar(kHelloBad);
    if (++crc_errors >= kAnswerCrcErrors) return fail("Retry limit excedeed");
  }

  fts6_parse_hello();
  if (!fts6_check_remote()) {
    cuelga();
    return 0;
  }
  m_putchar(kAck);
  m_putchar(kYooHoo);
  for (int attempt = 0; attempt < kAnswerAttempts; ++attempt) {
    show("Waiting for Hello packet", ' ');
    int c = m_getchar(kYooHooTenths);
    // The ENQ may come in behind other bytes (the rest of a caller's wake-up, its
    // XON): it is looked for among them, not thrown away with them.
    while (c >= 0 && c != kEnq) c = m_getchar();
    if (c == kEnq) {
      if (fts6_send_hello()) {
        log_remote_identity();
        return answer_session();
      }
      continue;
    }
    m_putchar(kYooHoo);
  }
  return fail(m_dcd() ? "Retry limit excedeed" : "Carrier lost");
}

// The remote's answer to our hello: its YOOHOO, or something else.
enum class Start { yoohoo, again };

Start wait_for_start(std::int32_t limit) {
  const std::int32_t wait = timer_set_tenths(kYooHooTenths);
  for (;;) {
    int c = m_getchar(1);
    if (c == kYooHoo) return Start::yoohoo;
    if (c >= 2 && c <= 254) {
      show(GetResource("DEBRIS"), ' ');
      return Start::again;
    }
    if (!m_dcd() || timer_expired(wait) || timer_expired(limit)) return Start::again;
  }
}

int calling_side() {
  const std::int32_t limit = timer_set(kExchangeSeconds);
  fts6_build_hello();
  for (;;) {
    for (bool sent = false; !sent; sent = fts6_send_hello() != 0) {
      const char* end = nullptr;
      if (!m_dcd()) end = "Carrier lost";
      else if (timer_expired(limit)) end = "Time limit excedeed";
      else if (up_calls.esc_pressed()) end = "";
      if (end) {
        if (end[0]) show(end, '?');
        close_session_window();
        return 0;
      }
    }
    show("Hello sent Ok!", '/');
    if (wait_for_start(limit) != Start::yoohoo) continue;
    show("Recibido START!", '/');
    if (!fts6_receive_hello()) continue;
    // The password we sent is the one configured for the called system: only
    // the same one coming back protects the session.
    const std::string sent(fts6.tx.password, strnlen(fts6.tx.password, sizeof fts6.tx.password));
    fts6_parse_hello();
    remote.password_protected = !sent.empty() && strcasecmp(sent.c_str(), remote.password) == 0;
    close_session_window();
    log_remote_identity();
    return 1;
  }
}

}  // namespace

int fts6_session(int role) {
  show("FTS-006 mail session", ' ');
  return role == 2 ? answering_side() : calling_side();
}

int fts6_send_hello() {
  show("Sending Hello packet", ' ');
  fts6_build_hello();
  const std::uint16_t crc = hello_crc(fts6.tx);
  m_xon_disable();
  const std::int32_t limit = timer_set(kExchangeSeconds);
  for (int failed = 0; m_dcd();) {
    m_putchar(kHelloStart);
    if (failed > kSendFailures) {
      show("Retry limit excedeed", '?');
      return 0;
    }
    if (up_calls.esc_pressed()) {
      cuelga();
      return 0;
    }
    send_hello_bytes(fts6.tx, crc);
    for (bool again = false; !again;) {
      int c = m_getchar(kAnswerTenths);
      if (c == kAck) return 1;
      if (c == kHelloBad) {
        show("Remote reports CRC error", '?');
        ++failed;
        again = true;
      } else if (!m_dcd()) {
        return fail("Carrier lost");
      } else if (timer_expired(limit)) {
        return fail("Time limit excedeed");
      }
    }
  }
  return fail("Carrier lost");
}

int fts6_receive_hello() {
  m_clearbuffer_in();
  m_clearbuffer_out();
  int crc_errors = 0;
  for (int pass = 0; pass < kReceivePasses; ++pass) {
    show("Receiving Hello packet", ' ');
    m_putchar(kEnq);
    const std::int32_t end = timer_set(kPassSeconds);
    bool started = false;
    while (!started) {
      if (!m_dcd()) {
        show("Carrier lost", '?');
        return 0;
      }
      if (up_calls.esc_pressed()) return 0;
      if (timer_expired(end)) break;
      int c = m_getchar(1);
      if (c == kYooHoo) m_putchar(kEnq);
      started = c == kHelloStart;
    }
    if (!started) {
      show("Time limit excedeed", '?');
      continue;
    }
    std::uint16_t check = 0;
    switch (read_hello(check)) {
      case Got::packet: break;
      case Got::aborted: return 0;
      case Got::carrier: show("Carrier lost", '?'); return 0;
      case Got::no_byte: show("No character received from remote", '?'); return 0;
      case Got::too_slow: show("Time limit excedeed", '?'); return 0;
      case Got::no_check:
        show("Short Hello packet", '?');
        m_putchar(kHelloBad);
        continue;
    }
    if (check == hello_crc(fts6.rx)) {
      m_clearbuffer_in();
      for (std::uint8_t b : {kAck, kAck, kYooHoo, kYooHoo}) m_putchar(b);
      return 1;
    }
    fts6_message("Data CRC error (%d)", '?', crc_errors++);
    m_putchar(kHelloBad);
  }
  show("Retry limit excedeed", '?');
  return 0;
}
