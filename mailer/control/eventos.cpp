// The choice of the current event, its beginning, and the schedule questions.
#include "mailer/control/eventos.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <strings.h>

#include "mailer/core/config.h"
#include "mailer/core/day_clock.h"
#include "mailer/control/execcmd.h"
#include "mailer/core/fatal.h"
#include "mailer/core/log.h"
#include "mailer/control/startup.h"
#include "mailer/core/address.h"
#include "mailer/core/log_fmt.h"
#include "mailer/outbound/routes.h"
#include "platform/file_ptr.h"
#include "platform/paths.h"
#include "support/lang.h"

namespace {

constexpr int kLastMinute = 1439;

int previous_index = -1;  // none before the first choice


// The description field is NUL-terminated only when shorter than its field.
struct Description {
  char text[sizeof(_EventRecord::description) + 1];
};
Description description_of(const _EventRecord& e) {
  Description d;
  std::snprintf(d.text, sizeof d.text, "%.*s", static_cast<int>(sizeof e.description),
                e.description);
  return d;
}


// "Event A begins: %s" with the event's description; without one the line ends
// at the letter, not with a colon that leads to nothing.
void log_event_line(char* text, const Description& d) {
  if (!d.text[0]) {
    std::size_t n = std::strlen(text);
    while (n > 0 && text[n - 1] == ' ') --n;
    if (n > 0 && text[n - 1] == ':') --n;
    text[n] = '\0';
  }
  log_line(text, '-');
}

[[noreturn]] void exit_for_event(int index) {
  const _EventRecord& e = event_table[index];
  log_fmt('-', GetResource("EVENT_EXIT"), event_letter(index), description_of(e).text,
          static_cast<int>(e.errorlevel));
  quit(e.errorlevel);
}

// Forced events whose start has passed today and whose action has not been run;
// true when one of them could not be looked up and waits for the next check.
bool run_forced_events() {
  bool waiting = false;
  for (int i = 0; i < kEventCount; ++i) {
    const _EventRecord& e = event_table[i];
    if (e.forced != 1 || e.action == EVACT_NONE || !event_usable(e, day_bit)) continue;
    if (e.start >= minute_of_day) continue;
    const int done = forced_done_today(i);
    if (done == 1) continue;
    // An action whose record cannot be written would run again at every check.
    if (done < 0 || !record_forced_done(i)) {
      waiting = true;
      continue;
    }
    const Description d = description_of(e);
    char text[160];
    std::snprintf(text, sizeof text, GetResource("EVENTWDW4"), event_letter(i), d.text);
    log_event_line(text, d);
    event_done_today(i);
    if (e.action == EVACT_COMMAND) {
      run_event_command(i);
      continue;
    }
    if (e.action == EVACT_EXIT) exit_for_event(i);
  }
  return waiting;
}

struct TextDeleter {
  void operator()(char* p) const { delete[] p; }
};

// The twelve routing lists from the keywords of the section.
void load_lists(const char* text) {
  struct Source {
    _PatternNode** list;
    const char* keyword;
  };
  const Source sources[] = {
      {&send_to_list, "SCHEDULE"},         {&send_to_list, "SEND-TO"},
      {&send_to_list, "POLL"},             {&poll_list, "POLL"},
      {&hold_list, "HOLD"},                {&except_hold_list, "EXCEPT-HOLD"},
      {&unhold_list, "UNHOLD"},            {&except_unhold_list, "EXCEPT-UNHOLD"},
      {&no_route_list, "NO-ROUTE"},        {&direct_list, "DIRECT"},
      {&host_route_list, "HOST-ROUTE"},    {&hub_route_list, "HUB-ROUTE"},
      {&deny_list, "DENY"},                {&deny_list, "IGNORE"},
      {&no_route_boss_list, "NO-ROUTE-BOSS"},
  };
  for (const Source& s : sources) {
    if (!*s.list) {
      *s.list = new (std::nothrow) _PatternNode{};
      if (!*s.list) fatal_error(GetResource("ERROR_MEM"), 33);
    }
    Eventos::carga(Eventos::Valores(text, s.keyword).c_str(), *s.list);
  }
  if (send_to_list->next) {
    _PatternNode* empty = send_to_list;
    send_to_list = send_to_list->next;
    delete empty;
  }
}

}  // namespace

int choose_event() {
  const int chosen = current_event();
  if (chosen == previous_index) return 0;
  previous_index = chosen;
  return chosen + 1;
}

int begin_event() {
  update_clock();
  _EventRecord& base = event_table[0];
  base.start = 0;
  base.end = kLastMinute;
  base.days = DAY_ALL;

  const bool forced_waiting = run_forced_events();

  const int index = current_event();
  _EventRecord& e = event_table[index];
  modem_block.call_delay = e.call_delay;
  const Description d = description_of(e);
  char begins[160];
  std::snprintf(begins, sizeof begins, GetResource("EVENTWDW3"), event_letter(index), d.text);
  log_event_line(begins, d);

  if (e.action == EVACT_COMMAND && event_done_today(index)) {
    run_event_command(index);
    record_forced_done(index);
  }
  // Errorlevels up to 32 belong to the fixed exit codes: such an event exits not.
  if (e.action == EVACT_EXIT && e.errorlevel > 32 && event_done_today(index)) {
    record_forced_done(index);
    exit_for_event(index);
  }

  std::unique_ptr<char[], TextDeleter> text{load_route_section(event_letter(index))};
  Eventos::libera();
  FreeRoutes();
  if (text) {
    load_lists(text.get());
    // The later keyword wins when both stand in the section.
    if (strcasecmp(Eventos::Valores(text.get(), "NO-ANSWER").c_str(), "Phone") == 0) e.answer = 0;
    if (strcasecmp(Eventos::Valores(text.get(), "ANSWER").c_str(), "Phone") == 0) e.answer = 1;
    read_route_lines(text.get());
  }
  for (char& c : e.modem_init)
    if (c == '|') c = '\r';
  return forced_waiting ? 1 : 0;
}

