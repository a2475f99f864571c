/*
 * Sets up the mailer's global state for a test tool, opens the modem port, and waits for calls or
 * places one by watching the modem's output for configured words. The constructor lends two
 * buffers to the globals, so one rig at a time may exist and it must outlive the line code's use
 * of them. The configuration has to be read before the port is opened, since the port number and
 * speed come from it, and waiting or dialling needs the open port.
 */
#include "tools/line_rig/line_rig.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mailer/core/config.h"
#include "mailer/core/globals.h"
#include "mailer/core/log.h"
#include "mailer/control/read_config.h"
#include "mailer/control/startup.h"
#include "mailer/control/up_calls_install.h"
#include "mailer/line/com.h"
#include "mailer/line/remote_info.h"
#include "platform/paths.h"
#include "support/lang.h"
#include "support/timers.h"

namespace {

constexpr std::int16_t kWaitForCall = 120;  // seconds
constexpr std::int16_t kWaitForConnect = 60;

// Collects what the line sends into one text until it holds a wanted word or the
// deadline passes; the text keeps its last 1000 characters.
bool wait_for(const char* const* words, std::int16_t seconds, std::string& seen) {
  std::int32_t deadline = timer_set(seconds);
  while (!timer_expired(deadline)) {
    int c = m_getchar(static_cast<short>(1));
    if (c < 0) continue;
    seen += static_cast<char>(c);
    // Cutting from the front bounds the text while its newest end, where a word is being
    // completed, stays. Words must be shorter than 1000 characters and not empty, as an empty one
    // matches at the first character.
    if (seen.size() > 1000) seen.erase(0, seen.size() - 1000);
    for (const char* const* w = words; *w; ++w)
      if (seen.find(*w) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

LineRig::LineRig(const char* name)
    : name_(name),
      general_(new char[kGeneralBufferSize]()),
      modem_text_(new char[kModemLineSize]()) {
  install_up_calls();
  LoadResource((plat::program_dir() + "TSRON.LNG").c_str());
  gbuf = general_.get();
  modem_line = modem_text_.get();
  set_line_number(std::getenv("TASK"));
  std::snprintf(product_title, sizeof product_title, "%s%s%s", "Tessaron", "/2", "+");
}

LineRig::~LineRig() {
  // The driver closes while the buffers still exist. The members free them only after this body,
  // so the globals are cleared first.
  if (port_open_) deinit_drv();
  gbuf = modem_line = nullptr;
}

bool LineRig::configure() {
  if (read_config() != 0) {
    std::fprintf(stderr, "%s: no configuration\n", name_);
    return false;
  }
  // An empty flag directory falls back to the main path.
  if (!cfg.flag_dir[0]) std::memcpy(cfg.flag_dir, cfg.main_path, sizeof cfg.flag_dir);
  return true;
}

bool LineRig::open_port() {
  if (!init_com(static_cast<long>(modem_block.max_rate), static_cast<short>(modem_block.port))) {
    std::fprintf(stderr, "%s: cannot open the port\n", name_);
    return false;
  }
  // Set only after success, so that the destructor closes nothing that was not opened.
  port_open_ = true;
  dtr_on();
  return true;
}

bool LineRig::wait_for_call() {
  const char* ring[] = {modem_block.ring, nullptr};
  std::string seen;
  // Each ring gets its own 120 seconds. With a count of 0 the call returns true at once.
  for (int rings = 0; rings < cfg.rings; ++rings) {
    if (!wait_for(ring, kWaitForCall, seen)) {
      log_line((std::string(name_) + ": no call").c_str(), '?');
      return false;
    }
    // Without this the ring just found would be counted again at the next character.
    seen.clear();
  }
  return true;
}

bool LineRig::dial(const char* number) {
  std::string dial = std::string("ATDT") + number + "\r";
  m_puts(dial.c_str());
  const char* results[] = {modem_block.connect, modem_block.busy, modem_block.no_carrier,
                           modem_block.no_answer, nullptr};
  std::string seen;
  // A busy or no-carrier word also ends the wait, early, so the text must still be checked for the
  // connect word.
  if (!wait_for(results, kWaitForConnect, seen) ||
      seen.find(modem_block.connect) == std::string::npos) {
    log_line((std::string(name_) + ": no connection").c_str(), '?');
    return false;
  }
  return true;
}

void LineRig::log_result(const char* what, int result) const {
  char text[96];
  std::snprintf(text, sizeof text, "%s: %s result %d", name_, what, result);
  log_line(text, '-');
}

void set_called_address(const char* address) {
  std::memset(&remote, 0, sizeof remote);
  std::snprintf(remote.addresses, sizeof remote.addresses, "%s", address);
}
