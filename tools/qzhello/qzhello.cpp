// qzhello: a test rig for the FTS-0006 hello exchange until the calling-side
// handshake and the session driver exist. It reads the configuration of $QZ like
// the mailer, opens the line's port and then answers one call or places one:
//
//   qzhello answer                   waits for the rings, answers and greets the
//                                    caller; a YOOHOO caller gets the hello exchange
//   qzhello call NUMBER ADDRESS [--send FILE]... [--recv DIR]
//                                    dials, wakes the answering system with YOOHOO,
//                                    runs the calling side with ADDRESS as the called
//                                    node; with --recv, when Zmodem was agreed, a
//                                    batch follows: the files out, then in to DIR
//
// Exit code: the answer's result, or 1 when the call's hello exchange (and the
// batch, when asked for) went through; 4 when no call came or no connection was
// made; 33 or 63 when the port or the configuration is missing.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mailer/core/config.h"
#include "mailer/core/globals.h"
#include "mailer/core/log.h"
#include "mailer/line/answer.h"
#include "mailer/line/com.h"
#include "mailer/line/fts6.h"
#include "mailer/core/line_state.h"
#include "mailer/line/remote_info.h"
#include "mailer/line/zmodem.h"
#include "platform/clock.h"
#include "platform/screen.h"
#include "support/timers.h"
#include "tools/line_rig/line_rig.h"

namespace {

constexpr std::int16_t kWakeSeconds = 50;      // the whole wake-up
constexpr std::int16_t kSilenceSeconds = 10;
constexpr std::int16_t kOfferTenths = 30;      // YOOHOO again every 3 s

int answer(LineRig& rig) {
  if (!rig.wait_for_call()) return 4;
  send_answer();
  int result = answer_call();
  cuelga();
  rig.log_result("answer", result);
  return result;
}

// Wakes the answering system, lets its banner pass, and offers YOOHOO until it
// answers ENQ: the FTS-0006 part of what the calling-side handshake will do.
bool wake_for_hello() {
  const std::int32_t limit = timer_set(kWakeSeconds);
  bool heard = false;
  while (!heard && m_dcd() && !timer_expired(limit)) {
    m_puts(" \r");
    heard = m_getchar(static_cast<short>(10)) >= 0;
  }
  if (!heard) return false;
  const std::int32_t silence = timer_set(kSilenceSeconds);
  while (m_char_ready() && m_dcd()) {
    if (timer_expired(silence)) return false;
    m_getchar();
  }
  std::int32_t resend = 0;
  while (m_dcd() && !timer_expired(limit)) {
    if (timer_expired(resend)) {
      m_putchar(kYooHoo);
      resend = timer_set_tenths(kOfferTenths);
    }
    if (m_getchar(static_cast<short>(1)) == kEnq) return true;
  }
  return false;
}

// The WaZOO order: the caller sends, then receives.
bool zmodem_batch(const std::vector<std::string>& files, const std::string& inbound) {
  bool ok = true;
  {
    classZmodem z(0);
    short first = 1;
    for (const std::string& f : files) {
      if (z.Send(f.c_str(), first, 0) == 2) ok = false;
      first = 0;
      if (!ok) break;
    }
    if (ok && z.Send("", first, 1) != 0) ok = false;
  }
  if (!ok) return false;
  std::snprintf(receive_directory, sizeof receive_directory, "%s", inbound.c_str());
  classZmodem z(1);
  short r = z.Receive(nullptr, nullptr);
  return r == 1;
}

int call(LineRig& rig, const char* number, const char* address,
         const std::vector<std::string>& files, const std::string& inbound) {
  if (!rig.dial(number)) return 4;
  session_direction = 1;
  session_start = plat::clock().epoch();
  connect_rate = modem_block.max_rate;
  set_called_address(address);
  if (!wake_for_hello()) {
    log_line("qzhello: no ENQ from the remote", '?');
    cuelga();
    return 4;
  }
  int result = fts6_session(1);
  log_line(result ? "qzhello: hello exchange completed" : "qzhello: hello exchange failed",
           result ? '+' : '?');
  if (result && !inbound.empty()) {
    if (remote.protocol != 'Z') {
      log_line("qzhello: no Zmodem agreed; no batch", '?');
      result = 0;
    } else if (!zmodem_batch(files, inbound)) {
      log_line("qzhello: the batch failed", '?');
      result = 0;
    } else {
      log_line("qzhello: batch completed", '+');
    }
  }
  cuelga();
  return result;
}

int usage() {
  std::fprintf(stderr,
               "usage: qzhello answer | call NUMBER ADDRESS [--send FILE]... [--recv DIR]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  plat::use_headless_screen(80, 25);
  LineRig rig("qzhello");
  if (!rig.configure()) return 63;

  const std::string mode = argv[1];
  std::vector<std::string> files;
  std::string inbound;
  if (mode == "call") {
    if (argc < 4) return usage();
    for (int i = 4; i < argc; ++i) {
      std::string o = argv[i];
      if (i + 1 >= argc) return usage();
      if (o == "--send") files.push_back(argv[++i]);
      else if (o == "--recv") inbound = std::string(argv[++i]) + "/";
      else return usage();
    }
  } else if (mode != "answer") {
    return usage();
  }
  if (!rig.open_port()) return 33;
  return mode == "answer" ? answer(rig) : call(rig, argv[2], argv[3], files, inbound);
}
