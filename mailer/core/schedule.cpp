// Which event is current, and the schedule questions the line and the packer ask.
#include "mailer/core/schedule.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "mailer/core/address.h"
#include "mailer/core/config.h"
#include "mailer/core/day_clock.h"
#include "mailer/core/globals.h"
#include "mailer/core/log_fmt.h"
#include "platform/file_ptr.h"
#include "platform/paths.h"
#include "support/lang.h"

namespace {

constexpr int kLastMinute = 1439;
constexpr int kVipLineSize = 1024;  // lines of up to 1023 characters

// Written only by current_event; next_event compares against it, so it is as old as the last
// current_event call.
int current_index = 0;

// A record that stands for an event at all: a letter, and not switched off.
bool active(const _EventRecord& e) {
  // Lower-case letters count as upper case; a blank or zero letter falls below 'A' and makes the
  // record inactive.
  unsigned letter = e.letter;
  if (letter >= 'a' && letter <= 'z') letter -= 'a' - 'A';
  return letter >= 'A' && e.state == EVSTATE_ACTIVE;
}

// DAY_ALL is compared as a whole value, so such an event passes whatever bit is asked.
bool on_day(const _EventRecord& e, int bit) { return (e.days & bit) || e.days == DAY_ALL; }

}  // namespace

bool event_usable(const _EventRecord& e, int bit) { return active(e) && on_day(e, bit); }

namespace {

// The usable event whose start is nearest before the minute; on a tie the later
// record; event A when none covers it.
int choose(int minute, int bit) {
  int best = -1;
  int best_gap = 0;
  for (int i = 0; i < kEventCount; ++i) {
    const _EventRecord& e = event_table[i];
    // The start minute is inside and the end minute outside, so an event whose end is not after
    // its start covers nothing. At minute 600, events of 540-720 and 580-660 have gaps of 60 and
    // 20, and the second wins.
    if (!event_usable(e, bit) || e.start > minute || e.end <= minute) continue;
    const int gap = minute - e.start;
    if (best < 0 || gap <= best_gap) {
      best = i;
      best_gap = gap;
    }
  }
  return best < 0 ? 0 : best;
}

// A shift gives the next day's bit, except after Sunday, where the week starts again at Monday.
int tomorrow_bit(int bit) { return bit == DAY_SUN ? DAY_MON : bit << 1; }

// Minutes to the next start of an active event that the test refuses; the start
// of an event that began earlier today counts tomorrow.
template <typename Refuses>
int minutes_to_next(Refuses refuses, int* which) {
  // When no refusing event is nearer than this, 1439 is returned and which stays -1.
  int best = kLastMinute;
  *which = -1;
  for (int i = 0; i < kEventCount; ++i) {
    const _EventRecord& e = event_table[i];
    if (!active(e) || !refuses(i)) continue;
    int start = e.start;
    int bit = day_bit;
    // A start in this very minute still counts as today and gives distance 0.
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

}  // namespace

char event_letter(int index) { return static_cast<char>('A' + index); }

int event_at(int minute) { return choose(minute, day_bit); }

int current_event() {
  update_clock();
  current_index = choose(minute_of_day, day_bit);
  return current_index;
}

int next_event(int* start_minute) {
  update_clock();
  // Tries each minute of a day, wrapping from 1439 to 0, but with today's day bit even past
  // midnight. On -1, start_minute is left untouched.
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
  // 1 serves everybody, 2 only the addresses in the VIP list, any other value nobody.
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
    // Only the file's word is normalized here, so the caller's address has to come in that form
    // already; letter case does not matter.
    if (strcasecmp(addr_normalize(first.c_str()), address) == 0) return 1;
  }
  return 0;
}

int minutes_to_request_block(const char* address) {
  update_clock();
  int which = -1;
  // The VIP file may be read again for each active event whose requests value is 2.
  return minutes_to_next([address](int i) { return requests_allowed(i, address) == 0; }, &which);
}

int minutes_to_no_users() {
  update_clock();
  int which = -1;
  const int minutes = minutes_to_next([](int i) { return event_table[i].humans != 1; }, &which);
  log_fmt('-', GetResource("TIMETONEXTNU"), minutes, which < 0 ? ' ' : event_letter(which));
  return minutes;
}

std::string event_out_path() {
  char path[260];
  // No separator is added, so flag_dir has to end with its own; task 3 gives $$EV03.OUT.
  if (task_number > 0) std::snprintf(path, sizeof path, "%s$$EV%02d.OUT", cfg.flag_dir, task_number);
  else std::snprintf(path, sizeof path, "%s$$EV$$.OUT", cfg.flag_dir);
  return path;
}

