// zmpeer: our Zmodem sender or receiver on a serial line ("COMn" as the platform finds
// it), for tests against other Zmodem programs and for the benchmark.
//
//   zmpeer [options] send FILE...
//   zmpeer [options] recv DIR [LIST]
//
// --com N        the port (default 1)
// --rate BPS     the connect rate (default 33600)
// --dial NUMBER  dial through the modem first; --answer waits for a call instead
// --direct       a line without carrier detect
// --zedzap       as after a handshake that agreed on 8 KB blocks
// --maxlen N     the block limit option
// --log FILE     the log
// --line N       the line number (its packet extension)
// --main DIR     the main directory (SKIP.CTL)
// Exit code 0 when the batch went through.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mailer/core/config.h"
#include "mailer/core/globals.h"
#include "mailer/control/startup.h"
#include "mailer/control/up_calls_install.h"
#include "mailer/line/com.h"
#include "mailer/line/zmodem.h"
#include "mailer/core/line_state.h"
#include "mailer/line/remote_info.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/screen.h"
#include "support/lang.h"
#include "support/timers.h"

namespace {

// Reads modem lines until one holds the text; false on time-out.
bool wait_for(const char* text, int seconds) {
  std::string line;
  std::int32_t deadline = timer_set(static_cast<std::int16_t>(seconds));
  while (!timer_expired(deadline)) {
    int c = m_getchar(1);
    if (c < 0) continue;
    if (c == '\r' || c == '\n') {
      if (line.find(text) != std::string::npos) return true;
      if (line.find("NO CARRIER") != std::string::npos || line.find("BUSY") != std::string::npos)
        return false;
      line.clear();
    } else {
      line += static_cast<char>(c);
    }
  }
  return false;
}

int usage() {
  std::fprintf(stderr, "usage: zmpeer [options] send FILE... | recv DIR [LIST]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  install_up_calls();
  plat::use_headless_screen(80, 25);
  LoadResource((plat::program_dir() + "TSRON.LNG").c_str());
  set_default_config(cfg);
  cfg.log_mask = 0xFFFF;
  set_line_number(nullptr);
  long rate = 33600;
  int com = 1;
  std::string dial;
  bool answer = false;
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; ++i) {
    std::string o = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : ""; };
    if (o == "--com") com = std::atoi(value());
    else if (o == "--rate") rate = std::atol(value());
    else if (o == "--dial") dial = value();
    else if (o == "--answer") answer = true;
    else if (o == "--direct") cfg.modem_present = 0;
    else if (o == "--maxlen") options.max_block = std::atol(value());
    else if (o == "--log") {
      const char* log = value();
      if (std::strlen(log) >= sizeof cfg.log_file) {
        std::fprintf(stderr, "zmpeer: the log's name is longer than the configuration takes\n");
        return 2;
      }
      std::snprintf(cfg.log_file, sizeof cfg.log_file, "%s", log);
    }
    else if (o == "--line") set_line_number(value());
    else if (o == "--main") std::snprintf(cfg.main_path, sizeof cfg.main_path, "%s/", value());
    else if (o == "--zedzap") {
      std::snprintf(remote.addresses, sizeof remote.addresses, "2:250/1");
      remote.zedzap = 1;
    } else return usage();
  }
  if (i >= argc) return usage();
  const std::string mode = argv[i++];
  connect_rate = static_cast<std::uint32_t>(rate);
  modem_block.max_rate = static_cast<std::uint32_t>(rate);

  if (!init_com(rate, static_cast<short>(com - 1))) {
    std::fprintf(stderr, "zmpeer: cannot open COM%d\n", com);
    return 3;
  }
  if (!dial.empty()) {
    m_puts(("ATDT" + dial + "\r").c_str());
    if (!wait_for("CONNECT", 60)) {
      std::fprintf(stderr, "zmpeer: no connection\n");
      return 4;
    }
  } else if (answer) {
    m_puts("ATS0=1\r");
    if (!wait_for("CONNECT", 120)) {
      std::fprintf(stderr, "zmpeer: no call\n");
      return 4;
    }
  }
  session_start = plat::clock().epoch();
  const std::int64_t start = plat::clock().monotonic_ms();

  int rc = 1;
  long bytes = 0;
  if (mode == "send") {
    classZmodem z(0);
    bool failed = false;
    int sent = 0;
    for (; i < argc && !failed; ++i) {
      short r = z.Send(argv[i], sent == 0 ? 1 : 0, 0);
      ++sent;
      if (r == 0) bytes += z.bytes_last_sent();
      if (r == 2) failed = true;
      else if (r != 0) std::fprintf(stderr, "zmpeer: %s not sent (%d)\n", argv[i], r);
    }
    if (!failed) failed = z.Send("", sent == 0 ? 1 : 0, 1) != 0;
    rc = failed ? 1 : 0;
  } else if (mode == "recv" && i < argc) {
    std::string dir = argv[i++];
    if (dir.back() != '/') dir += '/';
    std::snprintf(receive_directory, sizeof receive_directory, "%s", dir.c_str());
    FILE* list = i < argc ? std::fopen(argv[i], "a") : nullptr;
    {
      classZmodem z(1);
      short r = z.Receive(nullptr, list);
      bytes = z.bytes_received();
      rc = r == 1 || r == 15 ? 0 : 1;
    }
    if (list) std::fclose(list);
  } else {
    return usage();
  }
  const double seconds = static_cast<double>(plat::clock().monotonic_ms() - start) / 1000.0;
  // To the millisecond: the benchmark sets it beside the other programs' times, which
  // it takes as finely, and the gaps it looks for are tens of milliseconds.
  std::printf("zmpeer %s: rc %d, %ld bytes, %.3f s\n", mode.c_str(), rc, bytes, seconds);
  std::fflush(stdout);
  m_flush();
  dtr_off();
  deinit_drv();
  return rc;
}
