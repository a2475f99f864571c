// qzanswer: a test rig for the line code until the main cycle and the dialler
// exist. It reads the configuration of $QZ like the mailer, opens the line's port
// and then either answers calls or places one:
//
//   qzanswer answer [CALLS]        waits for the rings, answers, greets the caller;
//                                  CALLS calls one after the other (default 1)
//   qzanswer call NUMBER ADDRESS   dials and runs the calling-side handshake with
//                                  ADDRESS as the called node
//   qzanswer task ADDRESS [MESSAGE...] [FILE...]
//                                  places a mail call for a task of ADDRESS that holds
//                                  the stored messages (numbers) and files (paths);
//                                  the number comes from the nodelist or QZNC.CTL
//
// Exit code: the last answer's result, or 1 when the call's handshake was accepted,
// or the session result of the task's call; 4 when no call came or no connection
// was made; 33 or 63 when the port or the configuration is missing.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "mailer/core/config.h"
#include "mailer/core/globals.h"
#include "mailer/core/log.h"
#include "mailer/control/read_config.h"
#include "mailer/control/startup.h"
#include "mailer/control/up_calls_install.h"
#include "mailer/line/answer.h"
#include "mailer/line/call_handshake.h"
#include "mailer/line/com.h"
#include "mailer/line/dotask.h"
#include "mailer/core/line_state.h"
#include "mailer/line/remote_info.h"
#include "mailer/core/address.h"
#include "mailer/outbound/task_list.h"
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
    if (seen.size() > 1000) seen.erase(0, seen.size() - 1000);
    for (const char* const* w = words; *w; ++w)
      if (seen.find(*w) != std::string::npos) return true;
  }
  return false;
}

int wait_rings() {
  const char* ring[] = {modem_block.ring, nullptr};
  int rings = 0;
  std::string seen;
  while (rings < cfg.rings) {
    if (!wait_for(ring, kWaitForCall, seen)) return 0;
    seen.clear();
    ++rings;
  }
  return 1;
}

int answer(int calls) {
  int result = 4;
  for (int i = 0; i < calls; ++i) {
    if (!wait_rings()) {
      log_line("qzanswer: no call", '?');
      return 4;
    }
    send_answer();
    result = answer_call();
    cuelga();
    char text[64];
    std::snprintf(text, sizeof text, "qzanswer: answer result %d", result);
    log_line(text, '-');
  }
  return result;
}

int call(const char* number, const char* address) {
  std::string dial = std::string("ATDT") + number + "\r";
  m_puts(dial.c_str());
  const char* results[] = {modem_block.connect, modem_block.busy, modem_block.no_carrier,
                           modem_block.no_answer, nullptr};
  std::string seen;
  if (!wait_for(results, kWaitForConnect, seen) ||
      seen.find(modem_block.connect) == std::string::npos) {
    log_line("qzanswer: no connection", '?');
    return 4;
  }
  std::memset(&remote, 0, sizeof remote);
  std::snprintf(remote.addresses, sizeof remote.addresses, "%s", address);

  int result = call_handshake();
  char text[96];
  std::snprintf(text, sizeof text, "qzanswer: handshake %s (%s)", result ? "completed" : "failed",
                remote.handshake);
  log_line(text, result ? '+' : '?');
  cuelga();
  return result;
}

int task(const char* address, int count, char** items) {
  TaskList list;
  tasks = &list;
  list.NewTask(addr_normalize(address));
  for (int i = 0; i < count; ++i) {
    if (std::strchr(items[i], '/'))
      list.AddFile(file_list_word(items[i]).c_str(), 0, 0, 0);
    else
      list.AddMessage(items[i], 0, 0, 0);
  }
  std::memset(&remote, 0, sizeof remote);
  std::snprintf(remote.addresses, sizeof remote.addresses, "%s", address);
  session_direction = 1;
  create_insess_flag();
  int result = do_task();
  delete_insess_flag();
  char text[64];
  std::snprintf(text, sizeof text, "qzanswer: task result %d", result);
  log_line(text, '-');
  tasks = nullptr;
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  install_up_calls();
  if (argc < 2) {
    std::fprintf(stderr, "usage: qzanswer answer [CALLS] | call NUMBER ADDRESS | task ADDRESS [ITEM...]\n");
    return 2;
  }
  LoadResource((plat::program_dir() + "TSRON.LNG").c_str());
  // The buffers start-up gives the modem code.
  std::unique_ptr<char[]> general(new char[kGeneralBufferSize]());
  std::unique_ptr<char[]> modem_text(new char[kModemLineSize]());
  gbuf = general.get();
  modem_line = modem_text.get();
  set_line_number(std::getenv("TASK"));
  std::snprintf(product_title, sizeof product_title, "%s%s%s", "Tessaron", "/2", "+");
  if (read_config() != 0) {
    std::fprintf(stderr, "qzanswer: no configuration\n");
    return 63;
  }
  if (!cfg.flag_dir[0]) std::memcpy(cfg.flag_dir, cfg.main_path, sizeof cfg.flag_dir);
  if (!init_com(static_cast<long>(modem_block.max_rate), static_cast<short>(modem_block.port))) {
    std::fprintf(stderr, "qzanswer: cannot open the port\n");
    return 33;
  }
  dtr_on();
  int result;
  if (std::strcmp(argv[1], "answer") == 0)
    result = answer(argc > 2 ? std::atoi(argv[2]) : 1);
  else if (std::strcmp(argv[1], "call") == 0 && argc > 3)
    result = call(argv[2], argv[3]);
  else if (std::strcmp(argv[1], "task") == 0 && argc > 2)
    result = task(argv[2], argc - 3, argv + 3);
  else
    result = 2;
  deinit_drv();
  gbuf = modem_line = nullptr;
  return result;
}
