/*
 * Carries out one outbound call attempt and wanders the pause before the next. call_step passes
 * the picked task through a chain of gates; a gate that stops it returns 0 before do_task runs the
 * session. The pacing state is last_call_time together with modem_block.call_delay, which each
 * attempt replaces through move_call_delay. A completed session is copied from remote into
 * lastout_record by book_completed_call. seed_call_delays belongs before the first step, since an
 * unseeded rand() repeats the same sequence at every start.
 */
#include "mailer/control/call_step.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mailer/core/config.h"
#include "mailer/core/daily_stats.h"
#include "mailer/control/eventos.h"
#include "mailer/core/fileinfo.h"
#include "mailer/control/flag_files.h"
#include "mailer/core/globals.h"
#include "mailer/core/history.h"
#include "mailer/core/log.h"
#include "mailer/control/main_cycle.h"
#include "mailer/control/screen_saver.h"
#include "mailer/core/short_address.h"
#include "mailer/line/dotask.h"
#include "mailer/core/line_state.h"
#include "mailer/line/remote_info.h"
#include "mailer/outbound/auto_poll.h"
#include "mailer/outbound/getphone.h"
#include "mailer/core/log_fmt.h"
#include "mailer/outbound/node_record.h"
#include "mailer/outbound/nodial.h"
#include "mailer/outbound/task_list.h"
#include "platform/clock.h"
#include "support/lang.h"

std::time_t last_call_time = 0;

namespace {

constexpr std::size_t kUnpublishedScan = 33;  // characters of a phone looked at

int draw(int n) { return std::rand() % n; }

// Held until the operator or the next rebuild of the list says otherwise.
void hold_task() {
  tasks->ClearFlags(TASK_POLL | TASK_TIMED | TASK_CRASH);
  tasks->SetFlags(TASK_HOLD);
  tasks->SetNotBefore(0);
}

// The remote's addresses one by one.
template <typename F>
void each_remote_address(F f) {
  // The length is bounded by the field, so a text that fills it without a terminator is still read
  // correctly.
  std::string list(remote.addresses, strnlen(remote.addresses, sizeof remote.addresses));
  std::size_t at = 0;
  while ((at = list.find_first_not_of(' ', at)) != std::string::npos) {
    // For the last address end is npos: substr then takes the rest of the text, and the next
    // search from npos finds nothing and ends the loop.
    std::size_t end = list.find(' ', at);
    f(list.substr(at, end - at));
    at = end;
  }
}

void book_completed_call(std::time_t now) {
  put_session_text(lastout_record.system_name, remote.system_name, sizeof remote.system_name);
  put_session_text(lastout_record.sysop_name, remote.sysop, sizeof remote.sysop);
  put_session_text(lastout_record.location, remote.city, sizeof remote.city);
  put_session_text(lastout_record.address, short_address(remote.addresses));
  signal_rescan_lines();
  // A system may present several addresses: the history gets one line, under the first, while
  // AutoPoll runs for each of them.
  bool first = true;
  const std::uint16_t event = event_table[current_event()].letter;
  each_remote_address([&](const std::string& address) {
    if (first) log_outbound_history(address.c_str());
    first = false;
  });
  each_remote_address([&](const std::string& address) { AutoPoll(address.c_str(), event, 1); });
  lastout_record.time = static_cast<std::uint32_t>(now);
  // Comes last, so that the saved record already holds the texts and the time set above.
  save_lastout();
}

}  // namespace

void set_last_call_time(std::time_t time) { last_call_time = time; }

int move_call_delay(int delay, int event_delay, int (*draw)(int n)) {
  // Draws 91 to 99 go back to the event's delay before the second draw moves it, so the walk
  // cannot drift away for good.
  if (draw(100) > 90) delay = event_delay;
  const int q = draw(100);
  if (q > 55) {
    delay += draw(20);
  } else if (q >= 11) {
    const int c = draw(20);
    // The result may fall to -4 but no lower: from 3, a draw of 7 gives -4, while a draw of 8
    // fails the test (8 > 8) and gives the event's delay.
    delay = delay + 5 > c ? delay - c : event_delay;
  } else {
    delay = event_delay;
  }
  return delay;
}

int phone_is_listed(const char* phone) {
  if (!phone) return 0;
  std::string head(phone, strnlen(phone, kUnpublishedScan));
  // toupper is defined for unsigned char values only, hence the inner cast for characters above
  // 127.
  for (char& c : head) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return head.find("-UNP") == std::string::npos ? 1 : 0;
}

char* underscores_to_blanks(char* text) {
  if (!text) return nullptr;
  for (char* p = text; *p; ++p)
    if (*p == '_') *p = ' ';
  return text;
}

int call_step() {
  const _EventRecord& event = event_table[current_event()];
  if (event.no_calls == 1) return 0;
  std::time_t now = plat::clock().epoch();
  // Read back as signed, because move_call_delay may have left a small negative value: -4 is
  // stored as 65532 and becomes -4 again here, which lets the next step pass at once.
  const auto delay = static_cast<std::int16_t>(modem_block.call_delay);
  if (last_call_time && now < last_call_time + delay) return 0;
  // Stamped before a task is looked for, so a step that finds none also waits a full delay before
  // the next look.
  last_call_time = now;

  if (!tasks || !tasks->PickNextCall(now)) return 0;
  _Task* task = tasks->Current();
  char address[sizeof task->address];
  // The copy is what the lines after the session work with, when the task itself may no longer
  // exist.
  std::memcpy(address, task->address, sizeof address);

  // Reached only with a task in hand: steps that find nothing to call leave the delay as it is.
  modem_block.call_delay = static_cast<std::uint16_t>(
      move_call_delay(delay, static_cast<std::int16_t>(event.call_delay), draw));

  remote.bytes_received = remote.bytes_sent = 0;
  std::snprintf(remote.addresses, sizeof remote.addresses, "%s", address);

  if (check_flag_files()) {
    restart_request = true;
    return 0;
  }
  // The task is not held here: its attempt is stamped and the delay starts afresh, so a later step
  // can pick it again.
  if (address_in_session(address)) {
    last_call_time = plat::clock().epoch();
    tasks->SetNotBefore(0);
    tasks->TouchAttempt();
    return 0;
  }
  char dial[kDialSize] = "";
  // The order matters: dial is looked at only after get_phone has succeeded in filling it.
  if (!get_phone(address, dial, 1) || !dial[0] || !phone_is_listed(dial)) {
    hold_task();
    return 0;
  }
  if (task->handshake_fail_count >= 1) {
    failed_call(task);
    return 0;
  }
  if (nodial_count(address, node_record.phone) >= kNodialMaxCount) {
    saver_activity();
    hold_task();
    log_fmt('?', GetResource("SYSWITHERROR"), address);
    return 0;
  }
  saver_activity();
  // The limit itself is still allowed: with busy_limit 3 a task is dialled at a count of 3 and
  // held at 4. The failed_limit test below works the same way.
  if (task->busy_count > cfg.busy_limit) {
    hold_task();
    log_fmt(' ', GetResource("POLLOF"), GetResource("POLLOFBSY"));
    return 0;
  }
  if (task->fail_count > cfg.failed_limit) {
    hold_task();
    log_fmt(' ', GetResource("POLLOF"), GetResource("POLLOFCON"));
    return 0;
  }

  session_direction = 1;
  // The flag has to span the whole of do_task, and it is removed whatever the result.
  create_insess_flag();
  const int r = do_task();
  delete_insess_flag();

  // The session took time, so the clock is read again; the next delay thus counts from the end of
  // the call, not from its start.
  now = plat::clock().epoch();
  if (r == SESSION_COMPLETED) book_completed_call(now);
  if (cfg.rescan_option && !outgoing_session) restart_request = true;
  // Assigned after every session, so a result other than a missing dial tone clears an earlier
  // request.
  answer_now = r == SESSION_NO_DIAL_TONE;
  // The session may have moved the cursor or served the task away: the attempt
  // is stamped on the called task, when it is still there.
  if (tasks->Find(address, 0)) tasks->TouchAttempt();
  saver_activity();
  last_call_time = now;

  int flags = 0;
  if (r == SESSION_COMPLETED) {
    flags = read_fileinfo();
    run_mail_hooks(flags, session_unpacked());
    // Added after the hooks, which see only the flags from read_fileinfo; it makes the result
    // nonzero even when no file came in.
    flags |= 4;
  }
  log_line(GetResource("WAITINGCALL"), ' ');
  return flags;
}

void seed_call_delays(std::time_t start, int line) {
  const auto t = static_cast<std::uint32_t>(start);
  // Both products wrap at 32 bits. As 40503 is odd, different line numbers keep different
  // products, so two lines started in the same second get different seeds; line -1 simply wraps to
  // 4294967295.
  std::srand(t * 2654435761u ^ static_cast<std::uint32_t>(line) * 40503u);
}
