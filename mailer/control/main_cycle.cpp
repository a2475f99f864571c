#include "mailer/control/main_cycle.h"

#include <cstring>

#include "mailer/control/call_step.h"
#include "mailer/core/config.h"
#include "mailer/core/daily_stats.h"
#include "mailer/core/day_clock.h"
#include "mailer/control/eventos.h"
#include "mailer/core/fatal.h"
#include "mailer/control/flag_files.h"
#include "mailer/core/globals.h"
#include "mailer/core/idle.h"
#include "mailer/core/lock_file.h"
#include "mailer/core/log.h"
#include "mailer/control/main_screen.h"
#include "mailer/control/screen_saver.h"
#include "mailer/core/sounds.h"
#include "mailer/control/startup.h"
#include "mailer/control/title_line.h"
#include "mailer/control/waiting_keyboard.h"
#include "mailer/control/operator_actions.h"
#include "mailer/line/answer.h"
#include "mailer/line/com.h"
#include "mailer/line/modem.h"
#include "mailer/outbound/netmail_scan.h"
#include "mailer/outbound/task_list.h"
#include "mailer/outbound/unpack.h"
#include "platform/clock.h"
#include "support/lang.h"
#include "support/timers.h"

bool restart_request = false;
bool panel_refresh = false;
bool answer_now = false;
bool manual_answer = false;
bool minute_flag = false;

namespace {

constexpr std::int16_t kRingWindowS = 15;
constexpr std::time_t kFirstCallS = 5;    // the call scheduler rests this long after entry
constexpr std::size_t kGarbage = 200;      // longer modem text without a CR is dropped
constexpr std::int16_t kByteWaitTenths = 10;
constexpr int kReopenMinutes = 60;
constexpr int kProbeMinutes = 10;

// minute_tick's memory: the minute it saw last (-1 before the first call) and a
// forced flag still owed to the next call.
int seen_minute = -1;
bool force_owed = false;

// An empty reply text is never looked for: it would be found in any text.
bool buffer_holds(const char* reply) {
  return reply[0] && std::strstr(modem_line, reply) != nullptr;
}

void empty_buffer() { modem_line[0] = 0; }

[[noreturn]] void no_modem() { fatal_error(GetResource("NOMODEM"), 12); }

// What the modem said while rings were counted and that is not a ring, on one
// line without its line ends.
void log_other_text() {
  for (char* p = modem_line; *p; ++p)
    if (*p == '\r' || *p == '\n') *p = ' ';
  char* start = modem_line;
  while (*start == ' ') ++start;
  std::size_t len = std::strlen(start);
  while (len > 0 && start[len - 1] == ' ') --len;
  start[len] = 0;
  if (*start) log_line(start, '-');
}

}  // namespace

void minute_tick(bool force) {
  update_clock();
  minute_flag = false;
  if (seen_minute < 0) {
    seen_minute = minute_of_day;
  } else if (minute_of_day != seen_minute) {
    seen_minute = minute_of_day;
    minute_flag = true;
  }
  if (force_owed) {
    minute_flag = true;
    force_owed = false;
  }
  if (force) {
    minute_flag = true;
    force_owed = true;
  }
}

void MainCycle::outer_part() {
  for (;;) {
    restart_request = false;
    panel_refresh = true;
    title_line();
    saver_activity();
    load_daily_stats();
    forced_waiting_ = begin_event() != 0;
    empty_buffer();
    update_info_panel();
    if (tasks) tasks->DeleteAll();
    if (!options.no_unpack) unpack_netmail();
    // The line is busy while the folder is scanned.
    if (modem_block.offline[0]) modem_command(modem_block.offline);
    else dtr_off();
    netmail_scan();
    if (!restart_request) break;
  }
  dtr_on();
  if (modem_block.hangup[0]) modem_command(modem_block.hangup);
  saver_activity();
  if (personal_mail) sound_mail();
  idle_keyboard();
  log_line(GetResource("INITMODEM"), ' ');
  if (!init_modem()) no_modem();
  log_line(GetResource("WAITING"), ' ');
  idle_keyboard();
  if (cfg.modem_present == 0) log_line(GetResource("WAITDCDCHG"), ' ');
  loop_start_ = plat::clock().epoch();
}

// The once-a-minute work; false when the outer part must run again.
bool MainCycle::minute_work() {
  update_clock();
  log_close();
  sound_minute();
  idle_yield();

  if (minute_of_day < day_start_minute) {
    day_start_minute = probe_mark_ = reopen_mark_ = minute_of_day;
    return false;
  }
  day_start_minute = minute_of_day;
  if (probe_mark_ == 0) probe_mark_ = minute_of_day;
  if (reopen_mark_ == 0) reopen_mark_ = minute_of_day;

  if (minute_of_day >= kReopenMinutes && minute_of_day - reopen_mark_ > kReopenMinutes) {
    reopen_mark_ = minute_of_day;
    deinit_drv();
    init_com(static_cast<long>(modem_block.max_rate), static_cast<short>(modem_block.port));
    reinit_modem();
  }
  if (minute_of_day >= kProbeMinutes && minute_of_day - probe_mark_ > kProbeMinutes) {
    probe_mark_ = minute_of_day;
    if (!init_modem()) no_modem();
    if (personal_mail) sound_mail();
  }

  update_clock();
  title_line();
  idle_yield();
  if (choose_event()) return false;
  if (check_flag_files()) return false;
  // A forced event that could not be looked up is tried again once its lock can
  // be had, so that a lock held for long (another line's viewer) costs no wait
  // at every check.
  if (forced_waiting_ && lock_is_free(kLockShared)) return false;
  return true;
}

// Appends what the modem sends, up to a carriage return or a second of silence.
void MainCycle::read_modem_text() {
  std::size_t len = std::strlen(modem_line);
  for (;;) {
    int c = m_getchar(kByteWaitTenths);
    if (c < 0 || c == 0xFF) return;
    if (c == '\r') {
      read_cr_ = true;
      return;
    }
    // A NUL cannot be kept in the text; a full buffer leaves the rest for the
    // next turn, after the garbage rule has emptied it.
    if (c == 0) continue;
    if (c != '\n') carrier_watch_until_ = plat::clock().epoch() + kCarrierWatchS;
    modem_line[len++] = static_cast<char>(c);
    modem_line[len] = 0;
    if (len + 1 >= static_cast<std::size_t>(kModemLineSize)) return;
  }
}

bool MainCycle::wait_turn() {
  idle_yield();
  const _EventRecord& event = event_table[current_event()];
  if (event.exit_no_mail && !(tasks && tasks->First())) {
    log_line(GetResource("EXIT_NOMAIL"), '+');
    quit(19);
  }
  const bool task_ready = tasks && tasks->PickNextCall(plat::clock().epoch());
  if (task_ready) panel_refresh = true;
  if (panel_refresh) {
    update_info_panel();
    panel_refresh = false;
  }

  minute_tick(false);
  saver_step();
  idle_yield();
  if (minute_flag && !minute_work()) return false;
  if (restart_request) return false;

  idle_yield();
  if (plat::clock().epoch() - loop_start_ > kFirstCallS) {
    int result = call_step();
    if (result & 4) panel_refresh = true;
    if (result & 1) restart_request = true;
    if (task_number > 0 && (result & 4)) signal_rescan_lines();
    if (restart_request) return false;
  }
  saver_step();
  idle_yield();

  if (m_dcd() && event.answer == 1) {
    saver_hold();
    panel_refresh = true;
    log_line(GetResource("DCDHIGH3"), '-');
    int result = answer_call();
    cuelga();
    if (result == 0) log_line(GetResource("SESSERROR"), '?');
    if (result == 1) {
      log_line(GetResource("SESSOK"), '-');
      idle_yield();
      saver_activity();
      return false;
    }
    saver_activity();
    if (!init_modem()) no_modem();
    log_line(GetResource("WAITINGCALL"), ' ');
  }

  if (std::strlen(modem_line) > kGarbage) empty_buffer();
  idle_yield();
  read_cr_ = false;
  if (m_char_ready()) read_modem_text();

  if (buffer_holds(modem_block.no_carrier)) {
    mensaje_modem(modem_block.no_carrier);
    log_line(modem_block.no_carrier, '=');
    ring_counter_ = -1;
    ring_window_ = 0;
    cuelga();
  }
  if (ring_counter_ != -1 && modem_line[0] && !buffer_holds(modem_block.ring)) {
    log_other_text();
    empty_buffer();
  }
  idle_yield();
  if (ring_window_ && timer_expired(ring_window_)) {
    ring_window_ = 0;
    ring_counter_ = -1;
    log_line(GetResource("INCM_ABORT"), '-');
    log_line(GetResource("WAITING"), ' ');
  }
  if (buffer_holds(modem_block.ring)) {
    ring_window_ = timer_set(kRingWindowS);
    ring_counter_ = ring_counter_ == -1 ? cfg.rings - 1 : ring_counter_ - 1;
    mensaje_modem(modem_block.ring);
    log_line(modem_block.ring, '=');
    empty_buffer();
  }

  if (answer_now || ring_counter_ == 0 || manual_answer) {
    panel_refresh = true;
    ring_window_ = 0;
    ring_counter_ = -1;
    if (event.answer == 1 || manual_answer) {
      if (answer_now) {
        log_line(GetResource("ANSWERINGMODEM"), '+');
        answer_now = false;
      }
      idle_yield();
      saver_hold();
      if (manual_answer) {
        log_line(GetResource("MANUALANSW"), '+');
        manual_answer = false;
      }
      send_answer();
      int result = answer_call();
      saver_activity();
      if (result == 0) log_line(GetResource("SESSERROR"), '?');
      if (result == 1) {
        empty_buffer();
        return false;
      }
      idle_yield();
      log_line(GetResource("WAITINGCALL"), ' ');
    }
    empty_buffer();
  }

  if (read_cr_) empty_buffer();
  idle_yield();
  note_deadlines(task_ready);
  idle_keyboard();
  return true;
}

// The turn's wait lasts until the nearest of what this loop watches falls due;
// bytes from the modem and keys end it by themselves.
void MainCycle::note_deadlines(bool task_ready) {
  // Read before the seconds: a second that begins between the two readings makes
  // the wait end early, never late.
  const plat::LocalTime t = plat::clock().local();
  const std::time_t now = plat::clock().epoch();
  const std::uint32_t next_second = static_cast<std::uint32_t>(1000 - t.msec);
  auto from_second = [&](std::time_t second) -> std::uint32_t {
    if (second <= now) return next_second;
    return static_cast<std::uint32_t>((second - now) * 1000 - t.msec);
  };
  // The clock on screen and the once-a-minute work.
  const int to_minute = (60 - t.second) * 1000 - t.msec;
  idle_due_in(to_minute > 0 ? static_cast<std::uint32_t>(to_minute) : next_second);

  const _EventRecord& event = event_table[current_event()];
  if (cfg.modem_present != 0 && event.answer == 1) {
    if (now < carrier_watch_until_) idle_due_in(next_second);
    else idle_due_in(from_second((now / kCarrierQuietLookS + 1) * kCarrierQuietLookS));
  }
  if (ring_window_) idle_due_in(timer_ms_left(ring_window_));
  if (event.no_calls != 1) {
    if (now - loop_start_ <= kFirstCallS)
      idle_due_in(from_second(loop_start_ + kFirstCallS + 1));
    else
      idle_due_in(from_second(last_call_time + static_cast<std::int16_t>(modem_block.call_delay)));
    // The panel counts down the seconds to the next call.
    if (task_ready) idle_due_in(next_second);
  }
  if (const std::time_t saver = saver_due()) idle_due_in(from_second(saver));
}

void MainCycle::run() {
  for (;;) {
    outer_part();
    while (wait_turn()) {
    }
  }
}

void main_cycle() {
  MainCycle cycle;
  cycle.run();
}
