// The choice of the current event, its beginning, and the schedule questions.
#include "mailer/control/eventos.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <strings.h>

#include "mailer/control/config.h"
#include "mailer/control/day_clock.h"
#include "mailer/control/execcmd.h"
#include "mailer/control/fatal.h"
#include "mailer/control/log.h"
#include "mailer/control/startup.h"
#include "mailer/outbound/address.h"
#include "mailer/outbound/log_fmt.h"
#include "mailer/outbound/routes.h"
#include "platform/file_ptr.h"
#include "platform/paths.h"
#include "support/lang.h"

namespace {

constexpr int kLastMinute = 1439;
constexpr int kVipLineSize = 1024;  // lines of up to 1023 characters

int current_index = 0;
int previous_index = -1;  // none before the first choice

// A record that stands for an event at all: a letter, and not switched off.
bool active(const _EventRecord& e) {
  unsigned letter = e.letter;
  if (letter >= 'a' && letter <= 'z') letter -= 'a' - 'A';
  return letter >= 'A' && e.state == EVSTATE_ACTIVE;
}

bool on_day(const _EventRecord& e, int bit) { return (e.days & bit) || e.days == DAY_ALL; }

bool usable(const _EventRecord& e, int bit) { return active(e) && on_day(e, bit); }

// The usable event whose start is nearest before the minute; on a tie the later
// record; event A when none covers it.
int choose(int minute, int bit) {
  int best = -1;
  int best_gap = 0;
  for (int i = 0; i < kEventCount; ++i) {
    const _EventRecord& e = event_table[i];
    if (!usable(e, bit) || e.start > minute || e.end <= minute) continue;
    const int gap = minute - e.start;
    if (best < 0 || gap <= best_gap) {
      best = i;
      best_gap = gap;
    }
  }
  return best < 0 ? 0 : best;
}

int tomorrow_bit(int bit) { return bit == DAY_SUN ? DAY_MON : bit << 1; }

// Minutes to the next start of an active event that the test refuses; the start
// of an event that began earlier today counts tomorrow.
template <typename Refuses>
int minutes_to_next(Refuses refuses, int* which) {
  int best = kLastMinute;
  *which = -1;
  for (int i = 0; i < kEventCount; ++i) {
    const _EventRecord& e = event_table[i];
    if (!active(e) || !refuses(i)) continue;
    int start = e.start;
    int bit = day_bit;
    if (start < minute_of_day) {
      bit = tomorrow_bit(bit);
      start += kLastMinute;
    }
    if (!on_day(e, bit)) continue;
    const int distance = start - minute_of_day;
    if (distance < best) {
      best = distance;
      *which = i;
    }
  }
  return best;
}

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

char letter_of(int index) { return static_cast<char>('A' + index); }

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
  log_fmt('-', GetResource("EVENT_EXIT"), letter_of(index), description_of(e).text,
          static_cast<int>(e.errorlevel));
  quit(e.errorlevel);
}

// Forced events whose start has passed today and whose action has not been run;
// true when one of them could not be looked up and waits for the next check.
bool run_forced_events() {
  bool waiting = false;
  for (int i = 0; i < kEventCount; ++i) {
    const _EventRecord& e = event_table[i];
    if (e.forced != 1 || e.action == EVACT_NONE || !usable(e, day_bit)) continue;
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
    std::snprintf(text, sizeof text, GetResource("EVENTWDW4"), letter_of(i), d.text);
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

int event_at(int minute) { return choose(minute, day_bit); }

int current_event() {
  update_clock();
  current_index = choose(minute_of_day, day_bit);
  return current_index;
}

int choose_event() {
  const int chosen = current_event();
  if (chosen == previous_index) return 0;
  previous_index = chosen;
  return chosen + 1;
}

int next_event(int* start_minute) {
  update_clock();
  for (int step = 0; step <= kLastMinute; ++step) {
    const int minute = (minute_of_day + step) % (kLastMinute + 1);
    const int index = choose(minute, day_bit);
    if (index != current_index) {
      if (start_minute) *start_minute = minute;
      return index;
    }
  }
  return -1;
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
  std::snprintf(begins, sizeof begins, GetResource("EVENTWDW3"), letter_of(index), d.text);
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

  std::unique_ptr<char[], TextDeleter> text{load_route_section(letter_of(index))};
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

std::string target_point_mask(const char* text) {
  std::string mask(text ? text : "");
  const std::size_t dot = mask.find('.');
  if (dot != std::string::npos) mask.resize(dot + 1);
  else mask += '.';
  mask += '*';
  return mask;
}

int requests_allowed(int index, const char* address) {
  if (index < 0 || index >= kEventCount) return 0;
  switch (event_table[index].requests) {
    case 1:
      return 1;
    case 2:
      break;
    default:
      return 0;
  }
  if (!cfg.vip_request_list[0] || !address) return 0;
  plat::FilePtr f{plat::fopen_ci(cfg.vip_request_list, "r")};
  if (!f) return 0;
  char line[kVipLineSize];
  while (std::fgets(line, sizeof line, f.get())) {
    if (char* semi = std::strchr(line, ';')) *semi = 0;
    const char* word = line + std::strspn(line, " \t");
    const std::size_t len = std::strcspn(word, " \t\r\n");
    if (len == 0) continue;
    const std::string first(word, len);
    if (strcasecmp(addr_normalize(first.c_str()), address) == 0) return 1;
  }
  return 0;
}

int minutes_to_request_block(const char* address) {
  update_clock();
  int which = -1;
  return minutes_to_next([address](int i) { return requests_allowed(i, address) == 0; }, &which);
}

int minutes_to_no_users() {
  update_clock();
  int which = -1;
  const int minutes = minutes_to_next([](int i) { return event_table[i].humans != 1; }, &which);
  log_fmt('-', GetResource("TIMETONEXTNU"), minutes, which < 0 ? ' ' : letter_of(which));
  return minutes;
}
