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
#include <memory>
#include <string>
#include <vector>

#include "mailer/core/config.h"
#include "mailer/core/globals.h"
#include "mailer/core/log.h"
#include "mailer/control/read_config.h"
#include "mailer/control/startup.h"
#include "mailer/control/up_calls_install.h"
#include "mailer/line/answer.h"
#include "mailer/line/com.h"
#include "mailer/line/fts6.h"
#include "mailer/core/line_state.h"
#include "mailer/line/remote_info.h"
#include "mailer/line/zmodem.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/screen.h"
#include "support/lang.h"
#include "support/timers.h"

namespace {

constexpr std::int16_t kWaitForCall = 120;     // seconds
constexpr std::int16_t kWaitForConnect = 60;
constexpr std::int16_t kWakeSeconds = 50;      // the whole wake-up
constexpr std::int16_t kSilenceSeconds = 10;
constexpr std::int16_t kOfferTenths = 30;      // YOOHOO again every 3 s

// Collects what the line sends until it holds a wanted word or the deadline passes.
bool wait_for(const char* const* words, std::int16_t seconds, std::string& seen) {
  std::int32_t deadline = timer_set(seconds);
  while (!timer_expired(deadline)) {
    int c = m_getchar(static_cast<short>(1));
    if (c < 0) continue;
    seen += static_cast<char>(c);
    if (seen.size() > 1000) seen.erase(0, seen.size() - 1000);
    for (const char* const* w = words; *w; ++w)
      if (seen.find(*w) != std::string::npos) return true;
  }
  return false;
}

int answer() {
  const char* ring[] = {modem_block.ring, nullptr};
  std::string seen;
  for (int rings = 0; rings < cfg.rings; ++rings) {
    if (!wait_for(ring, kWaitForCall, seen)) {
      log_line("qzhello: no call", '?');
      return 4;
    }
    seen.clear();
  }
  send_answer();
  int result = answer_call();
  cuelga();
  char text[64];
  std::snprintf(text, sizeof text, "qzhello: answer result %d", result);
  log_line(text, '-');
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

int call(const char* number, const char* address, const std::vector<std::string>& files,
         const std::string& inbound) {
  std::string dial = std::string("ATDT") + number + "\r";
  m_puts(dial.c_str());
  const char* results[] = {modem_block.connect, modem_block.busy, modem_block.no_carrier,
                           modem_block.no_answer, nullptr};
  std::string seen;
  if (!wait_for(results, kWaitForConnect, seen) ||
      seen.find(modem_block.connect) == std::string::npos) {
    log_line("qzhello: no connection", '?');
    return 4;
  }
  session_direction = 1;
  session_start = plat::clock().epoch();
  connect_rate = modem_block.max_rate;
  std::memset(&remote, 0, sizeof remote);
  std::snprintf(remote.addresses, sizeof remote.addresses, "%s", address);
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
  install_up_calls();
  if (argc < 2) return usage();
  plat::use_headless_screen(80, 25);
  LoadResource((plat::program_dir() + "TSRON.LNG").c_str());
  std::unique_ptr<char[]> general(new char[kGeneralBufferSize]());
  std::unique_ptr<char[]> modem_text(new char[kModemLineSize]());
  gbuf = general.get();
  modem_line = modem_text.get();
  set_line_number(std::getenv("TASK"));
  std::snprintf(product_title, sizeof product_title, "%s%s%s", "Tessaron", "/2", "+");
  if (read_config() != 0) {
    std::fprintf(stderr, "qzhello: no configuration\n");
    return 63;
  }
  if (!cfg.flag_dir[0]) std::memcpy(cfg.flag_dir, cfg.main_path, sizeof cfg.flag_dir);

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
  if (!init_com(static_cast<long>(modem_block.max_rate), static_cast<short>(modem_block.port))) {
    std::fprintf(stderr, "qzhello: cannot open the port\n");
    return 33;
  }
  dtr_on();
  int result = mode == "answer" ? answer() : call(argv[2], argv[3], files, inbound);
  deinit_drv();
  gbuf = modem_line = nullptr;
  return result;
}
