#include "mailer/core/fatal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "mailer/core/beeps.h"
#include "mailer/core/exception.h"
#include "mailer/core/log.h"
#include "mailer/core/screen_panels.h"
#include "mailer/core/message_box.h"
#include "mailer/core/up_calls.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "platform/signals.h"
#include "support/lang.h"
#include "ventanas/ventana.h"

namespace {

constexpr int kBoxSeconds = 8;
constexpr int kStopSeconds = 10;
constexpr int kHandlerKeptSeconds = 5;  // the handler goes halfway through the stop
constexpr std::uint32_t kSecondMs = 1000;

void raw(const char* text) { plat::console_write_raw(text); }

}  // namespace

void fatal_error(const char* text, int code) {
  up_calls.dtr_off();
  up_calls.deinit_drv();
  message_box_timed(text, kBoxSeconds);
  // The rest goes to the console, which the full screen gives back for good.
  plat::screen_close();
  plat::console_clear();
  plat::console_goto(1, 22);
  if (screen_ready) {
    for (ventana* w : {lamp_window, activity_window, last_out_window, event_window,
                       last_in_window, modem_window, log_window, background_window})
      if (w) w->w_hidew();
  }
  log_line(text, static_cast<char>(code));
  showc();
  char buf[512];
  std::snprintf(buf, sizeof buf, GetResource("GENERICERROR"), text);
  plat::console_write(buf);
  beep_sos();
  screen_ready = false;
  plat::key_flush();
  remove_exception_handler();
  std::exit(code);
}

// Runs from the signal handlers: console output through the system call alone,
// no buffers, nothing allocated.
void fatal_stop(const char* text) {
  // A key or a second signal during the stop changes nothing.
  plat::hold_break_signals();
  plat::screen_close();
  char buf[512];
  for (int i = 0; i < 20; ++i) raw("\n");
  char rule[70 + 2];
  std::memset(rule, 0xC4, 70);  // the horizontal box line of the code page
  rule[70] = '\n';
  rule[71] = 0;
  raw(rule);
  raw("ERROR: Unable to continue.\n");
  std::snprintf(buf, sizeof buf, "       %s   \n", text);
  raw(buf);
  raw("       Exiting to OS...\n\n");
  up_calls.deinit_drv();
  plat::clock().sleep_ms(kSecondMs);
  raw("   * Please wait for 10 seconds *\n\n");
  for (int i = 0; i < kStopSeconds; ++i) {
    plat::clock().sleep_ms(kSecondMs);
    if (i + 1 == kHandlerKeptSeconds) remove_exception_handler();
  }
  plat::end_process_now(1);
}
