// STAND-INS: see cycle_standins.h.
#include "mailer/control/cycle_standins.h"

#include <cstdint>

#include "mailer/control/config.h"
#include "mailer/control/daily_stats.h"
#include "mailer/control/day_clock.h"
#include "mailer/control/eventos.h"
#include "mailer/control/idle.h"
#include "mailer/control/log.h"
#include "mailer/control/main_cycle.h"
#include "mailer/control/main_screen.h"
#include "mailer/control/read_config.h"
#include "mailer/control/startup.h"
#include "mailer/control/title_line.h"
#include "mailer/line/com.h"
#include "mailer/line/modem.h"
#include "mailer/outbound/task_list.h"
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "support/lang.h"
#include "ventanas/ventana.h"

namespace standin {

namespace {

constexpr std::uint16_t kAltA = 0x1E00;
constexpr std::uint16_t kAltX = 0x2D00;

}  // namespace

std::time_t last_call_time = 0;

void free_phone_tables() {}

void set_last_call_time(std::time_t time) { last_call_time = time; }

int call_step() {
  if (event_table[::current_event()].no_calls == 1) return 0;
  std::time_t now = plat::clock().epoch();
  std::int16_t delay = static_cast<std::int16_t>(modem_block.call_delay);
  if (last_call_time && now < last_call_time + delay) return 0;
  last_call_time = now;
  // No session driver yet: a task that is due is left for later.
  if (tasks) tasks->PickNextCall(now);
  return 0;
}

void signal_rescan_lines() {}

int check_flag_files() {
  load_daily_stats();
  if (!watch_config_files()) return 0;
  title_line();
  return 1;
}

void idle_keyboard() {
  idle_yield();
  if (restart_request || !plat::key_waiting()) return;
  while (plat::key_waiting() && !restart_request) {
    std::uint16_t key = background_window ? background_window->w_readkey(0) : plat::key_read();
    switch (key) {
      case kAltA:
        manual_answer = true;
        break;
      case kAltX:
        log_line(GetResource("USERBREAK"), '-');
        quit(0);
      default:
        break;
    }
    if (screen_ready) update_info_panel();
  }
}

void sound_minute() {}
void sound_mail() {}
void saver_activity() {}
void saver_hold() {}
void saver_step() {}

void reinit_modem() {
  log_line(GetResource("INITMODEM"), ' ');
  if (init_modem()) log_line(GetResource("WAITING"), ' ');
  else log_line(GetResource("NOMODEM"), '?');
}

}  // namespace standin
