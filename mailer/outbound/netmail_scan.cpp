#include "mailer/outbound/netmail_scan.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "mailer/core/config.h"
#include "mailer/core/schedule.h"
#include "mailer/core/route_lists.h"
#include "mailer/core/log.h"
#include "mailer/core/pattern_node.h"
#include "mailer/core/address.h"
#include "mailer/outbound/auto_poll.h"
#include "mailer/outbound/getphone.h"
#include "mailer/core/log_fmt.h"
#include "mailer/outbound/msg.h"
#include "mailer/outbound/msg_cache.h"
#include "mailer/outbound/node_record.h"
#include "mailer/outbound/routing.h"
#include "mailer/outbound/task_list.h"
#include "platform/clock.h"
#include "platform/file_io.h"
#include "platform/file_ptr.h"
#include "platform/paths.h"
#include "support/lang.h"

namespace {

constexpr int kMinutesPerDay = 1440;

// Minutes of a time-flag letter: A..X whole hours, a..x half past; -1 otherwise.
int flag_minutes(char c) {
  if (c >= 'A' && c <= 'X') return (c - 'A') * 60;
  if (c >= 'a' && c <= 'x') return (c - 'a') * 60 + 30;
  return -1;
}

int utc_to_local(int minutes) {
  int local = minutes - static_cast<int>(plat::seconds_west() / 60);
  if (local < 0) local += kMinutesPerDay;
  else if (local >= kMinutesPerDay) local -= kMinutesPerDay;
  return local;
}

// The task's share of one message.
void queue_message(const _MsgCacheRecord& msg, std::uint32_t hold) {
  const char* files = msg_attaches_files(msg.attr) ? msg.subject : "";
  const char* requests = (msg.attr & MSG_FREQ) ? msg.subject : "";
  std::uint8_t after_sending = 0;
  if (msg.scan_flags & SCAN_TFS) after_sending = 1;
  if (msg.scan_flags & SCAN_KFS) after_sending = 2;
  const auto number = static_cast<std::uint32_t>(std::strtoul(msg.number, nullptr, 10));
  _Task* task = tasks->Current();
  const int files_before = task ? task->files.Count() : 0;
  const int messages_before = task ? task->messages.Count() : 0;
  tasks->AddFile(files, after_sending, number, hold);
  tasks->AddMessage(msg.number, msg.size, static_cast<std::uint32_t>(count_words(files)), hold);
  tasks->AddRequest(requests, hold);
  // A routed message goes to a task of another address; the packer and the
  // attach step check the message still goes where it went here.
  if (!task) return;
  const std::uint16_t to[4] = {msg.zone, msg.net, msg.node, msg.point};
  // The entries just added stand first: a walk over the whole task for each
  // message would make the scan grow with the square of the messages.
  int added = task->messages.Count() - messages_before;
  for (_TaskEntry* e = task->messages.Head(); e && added-- > 0; e = e->next)
    if (e->number == number && !e->to[0]) std::memcpy(e->to, to, sizeof to);
  added = task->files.Count() - files_before;
  for (_TaskEntry* e = task->files.Head(); e && added-- > 0; e = e->next)
    if (e->attached_by == number && !e->to[0]) std::memcpy(e->to, to, sizeof to);
}

// The call window of the target's nodelist entry, unless the message must go
// at once.
void apply_time_flags(const char* target, const _MsgCacheRecord& msg) {
  if (strcasecmp(node_record.address, target) != 0 || !target[0])
    get_phone(target, nullptr, 0);
  int start = 0, end = 0;
  if (!call_window_from_flags(node_record.flags, &start, &end)) return;
  log_fmt('-', "%s: (%02d:%02d -> %02d:%02d)", target, start / 60, start % 60, end / 60,
          end % 60);
  if (msg.scan_flags & SCAN_IMM) {
    log_line(GetResource("READ_INMEDIATE"), '-');
    return;
  }
  tasks->Current()->window_start = static_cast<std::uint32_t>(start);
  tasks->Current()->window_end = static_cast<std::uint32_t>(end);
}

// One cached message: routed, queued, and marked for an immediate call when it
// asks for one. True when it made a task.
bool scan_message(_MsgCacheRecord& msg, RouteMemo& memo) {
  char target[kAddrTextSize];
  std::snprintf(target, sizeof target, "%s", route_message(msg, &memo));
  if (!target[0] || !tasks->Find(target, 1)) return false;
  _Task* task = tasks->Current();

  if (cfg.nodelist_call_windows) apply_time_flags(target, msg);
  const bool urgent = (msg.attr & MSG_CRASH) || (msg.scan_flags & SCAN_IMM);
  const std::uint32_t hold = (msg.attr & MSG_HOLD) && !urgent ? 1 : 0;
  queue_message(msg, hold);
  if (!(msg.attr & MSG_HOLD)) tasks->SetDeliverable(1);

  int callable = -1;  // not looked at yet for this message
  // A target without a speed of its own gives none however often it is asked.
  if (task->speed == 0 && memo.first_look(target)) {
    callable = target_callable(target);
    task->speed = node_record.speed;
  }
  if (urgent) {
    if (callable < 0) callable = target_callable(target);
    if (!callable && !(msg.scan_flags & SCAN_DIR) && msg.point != 0) {
      // Crash mail for a point without its own number goes to its boss.
      char boss[kAddrTextSize];
      std::snprintf(boss, sizeof boss, "%hu:%hu/%hu", msg.zone, msg.net, msg.node);
      if (!tasks->Find(boss, 1)) return true;
    }
    tasks->SetFlags(TASK_CRASH);
    tasks->ClearFlags(TASK_POLL | TASK_HOLD);
  }
  return true;
}

void add_event_polls() {
  const std::uint16_t event = event_table[current_event()].letter;
  for (const _PatternNode* p = poll_list; p; p = p->next) {
    // The list's empty first node is no address.
    if (!p->text[0]) continue;
    char pattern[kAddrTextSize];
    std::snprintf(pattern, sizeof pattern, "%s", addr_normalize(p->text));
    if (!pattern[0] || !AutoPoll(pattern, event, 0)) continue;
    if (!tasks->Find(pattern, 1)) continue;
    tasks->SetFlags(TASK_POLL);
    tasks->ClearFlags(TASK_HOLD | TASK_CRASH);
  }
}

void apply_hold_lists() {
  for (_Task* t = tasks->First(); t; t = tasks->Next()) {
    const bool called = (t->flags & (TASK_POLL | TASK_TIMED | TASK_CRASH)) != 0;
    if (!t->deliverable && !called) t->flags |= TASK_HOLD;
    if (addr_in_list(t->address, hold_list) && !addr_in_list(t->address, except_hold_list) &&
        !called) {
      t->flags |= TASK_HOLD;
      t->deliverable = 0;
    }
    if (addr_in_list(t->address, unhold_list) && !addr_in_list(t->address, except_unhold_list) &&
        !(t->flags & TASK_TIMED)) {
      t->flags &= static_cast<std::uint8_t>(~TASK_HOLD);
      t->deliverable = 1;
    }
  }
}

}  // namespace

int count_words(const char* text) {
  // Counted as TaskList::AddFile splits them, or the message never gets its last file.
  int n = 0;
  std::string_view name;
  for (const char* p = next_file_name(text, name); p; p = next_file_name(p, name))
    if (!name.empty()) ++n;
  return n;
}

int call_window_from_flags(const char* flags, int* start, int* end) {
  const char* u = flags ? std::strstr(flags, ",U") : nullptr;
  if (!u) return 0;
  ++u;
  const char* field = u;
  if (u[1] == ',') field = u + 2;
  else if (u[1] == 'T') field = u + 1;
  for (; field; field = std::strchr(field, ',') ? std::strchr(field, ',') + 1 : nullptr) {
    if (field[0] != 'T') continue;
    // Only letters A..X and a..x make a time; anything else is some other flag.
    const int from = flag_minutes(field[1]);
    const int to = from < 0 ? -1 : flag_minutes(field[2]);
    if (to < 0) continue;
    *start = utc_to_local(from);
    *end = utc_to_local(to);
    return 1;
  }
  return 0;
}

int netmail_scan() {
  if (!tasks) return 0;
  cache_bring_up_to_date();
  plat::FilePtr cache(plat::fopen_ci(cache_path(), "rb"));
  if (!cache) return 0;
  // Read in one go: the records are small, and a read each would cost a call
  // per few dozen messages.
  std::unique_ptr<char[]> bytes;
  std::size_t size = 0;
  const bool read = plat::read_whole(cache.get(), bytes, size);
  cache.reset();
  if (!read) return 0;

  int made = 0;
  RouteMemo memo;
  if (size >= kCacheSumBytes) {
    _MsgCacheRecord msg;
    for (std::size_t at = kCacheSumBytes; size - at >= sizeof msg; at += sizeof msg) {
      std::memcpy(&msg, bytes.get() + at, sizeof msg);
      msg.subject[sizeof msg.subject - 1] = 0;
      msg.number[sizeof msg.number - 1] = 0;
      if (scan_message(msg, memo)) made = 1;
    }
  }

  add_event_polls();
  apply_hold_lists();
  tasks->Log();
  return made;
}
