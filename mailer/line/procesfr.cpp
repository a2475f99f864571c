// Serving the remote's file request: finding the request file it sent, the
// permission, policy, event and rate checks, and the walk over its lines.
#include "mailer/line/procesfr.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <strings.h>

#include "mailer/core/config.h"
#include "mailer/core/daily_stats.h"
#include "mailer/core/schedule.h"
#include "mailer/core/globals.h"
#include "mailer/core/log.h"
#include "mailer/line/com.h"
#include "mailer/line/emsi_exchange.h"
#include "mailer/line/remote_info.h"
#include "mailer/line/zmodem.h"
#include "mailer/core/address.h"
#include "mailer/outbound/getphone.h"
#include "mailer/core/log_fmt.h"
#include "mailer/outbound/request_processor.h"
#include "platform/clock.h"
#include "platform/file_ptr.h"
#include "platform/paths.h"
#include "support/lang.h"
#include "support/timers.h"

// The list owns its entries. process_file_requests empties it on entry and not at its end, so the
// queue outlives that call for the sending.
_SendQueueEntry* requested_files = nullptr;
// Collected while the request is served and freed once the reply has been written.
_FreqReplyEntry* failure_replies = nullptr;

namespace {

constexpr std::size_t kRequestLine = 128;
constexpr std::size_t kPasswordMax = 80;
constexpr std::size_t kVipLine = 80;
constexpr std::int16_t kKeepAliveSeconds = 10;

std::int32_t keep_alive_deadline = 0;

// The own addresses in order: the main one, then the AKAs that are set.
template <typename F>
void for_each_own_address(F f) {
  // The callback returns true to end the walk, false to go on to the next address.
  if (cfg.main_address[0] && f(cfg.main_address)) return;
  for (const char* aka : cfg.aka)
    if (aka[0] && f(aka)) return;
}

// Appends unless the list already holds most entries; false when it was full.
template <typename Entry>
bool append(Entry*& head, Entry* entry, int most) {
  // Following the address of each link lets an empty list and a filled one be extended in the same
  // way.
  Entry** tail = &head;
  int n = 0;
  while (*tail) {
    tail = &(*tail)->next;
    ++n;
  }
  // A bound of 0 means no bound. On false the entry still belongs to the caller, who must delete
  // it.
  if (most && n >= most) return false;
  *tail = entry;
  return true;
}

template <typename Entry>
void free_list(Entry*& head) {
  while (head) {
    // The link is read before the entry that holds it is deleted.
    Entry* next = head->next;
    delete head;
    head = next;
  }
}

// Why the remote's requests are refused now: the log text and the reply's
// reason, or nothing.
struct Refusal {
  // Callers test this key alone: null means that the request is not refused.
  const char* log_key = nullptr;
  const char* reason_key = nullptr;
};

bool listed_in_nodelist() {
  const std::uint32_t saved = connect_rate;
  char list[sizeof remote.addresses];
  std::snprintf(list, sizeof list, "%s", remote.addresses);
  bool found = false;
  for (char* a = blank_token(list, " "); a && !found; a = blank_token(nullptr, " ")) {
    char canonical[kAddrTextSize];
    std::snprintf(canonical, sizeof canonical, "%s", addr_normalize(a));
    found = canonical[0] && get_phone(canonical, nullptr, 0);
    // The rate is put back after each lookup, so whatever a lookup does to it cannot reach the
    // speed check or the time estimates.
    connect_rate = saved;
  }
  return found;
}

Refusal policy_refusal() {
  switch (cfg.request_policy) {
    case REQPOL_NOBODY:
      return {"FREQDENYED", "NoFreqAtAll"};
    case REQPOL_VIP_LIST:
      if (!vip_freq_allowed()) return {"DENYED2", "NoFreqAtAll"};
      break;
    case REQPOL_LISTED:
      if (!listed_in_nodelist()) return {"DENYED3", "NoFreqAtAll"};
      break;
    case REQPOL_PASSWORD:
      if (!remote.password_protected) return {"DENYED4", "NoFreqAtAll"};
      break;
    default:
      break;
  }
  return {};
}

// A setting of 0 refuses everyone, 2 admits only addresses on the VIP list, and any other value
// lets the request through.
Refusal event_refusal() {
  switch (event_table[current_event()].requests) {
    case 0:
      return {"DENYED5", "NoFreqNow"};
    case 2:
      if (!vip_freq_allowed()) return {"DENYED2", "NoFreqNow"};
      break;
    default:
      break;
  }
  return {};
}

Refusal rate_refusal() {
  // A rate equal to the minimum is accepted.
  if (connect_rate < cfg.request_min_speed) return {"DENYED6", "NoFreqSpeed"};
  return {};
}

void delete_request_file(const std::string& path) {
  // A file that is already gone counts as deleted and is not logged.
  if (plat::unlink_ci(path) != 0 && errno != ENOENT) {
    const int e = errno;
    log_fmt('?', "Error %d deleting %s:%s", e, path.c_str(), std::strerror(e));
  }
}

// One line of the request file: the name and the password after "!". False for
// a line that names nothing.
bool parse_request_line(char* line, std::string& name, std::string& password) {
  // The cut at ";" comes first, so a "!" inside a remark is not taken for a password. "  PICS.ZIP
  // !abc ; note" gives the name "PICS.ZIP" and the password "abc", while "!abc" alone names
  // nothing and gives false.
  line[std::strcspn(line, ";\r\n")] = '\0';
  char* p = line + std::strspn(line, " \t");
  char* bang = std::strchr(p, '!');
  password.clear();
  if (bang) {
    *bang = '\0';
    password.assign(bang + 1, strnlen(bang + 1, kPasswordMax));
    while (!password.empty() && (password.back() == ' ' || password.back() == '\t'))
      password.pop_back();
  }
  name = p;
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
  return !name.empty();
}

// The next line of the request file that names something.
bool next_request_line(std::FILE* f, std::string& name, std::string& password) {
  char raw[kRequestLine + 2];
  while (read_text_line(f, raw, sizeof raw))
    if (parse_request_line(raw, name, password)) return true;
  return false;
}

}  // namespace

// The line is read up to its newline even when the buffer is full, so the tail of a long line
// never turns up as a line of its own. An empty line gives true with an empty text; false means
// the file ended before any character.
bool read_text_line(std::FILE* f, char* line, std::size_t size) {
  std::size_t used = 0;
  bool ended = false;  // by a NUL: the rest of the line is no text
  int c = std::fgetc(f);
  if (c == EOF) return false;
  for (; c != EOF && c != '\n'; c = std::fgetc(f)) {
    if (c == '\0') ended = true;
    if (!ended && used + 1 < size) line[used++] = static_cast<char>(c);
  }
  if (size) line[used] = '\0';
  return true;
}

// The name is net and node in four hex digits each: 2:345/6 gives "01590006" and the extension.
// Zone and point play no part in it. The static buffer is overwritten by the next call, so the
// result must be used or copied before then.
const char* find_request_file(const char* own_address) {
  static char path[kZmodemPathSize + 16];
  unsigned short zone = 0, net = 0, node = 0;
  if (!own_address || std::sscanf(own_address, "%hu:%hu/%hu", &zone, &net, &node) != 3)
    return nullptr;
  std::snprintf(path, sizeof path, "%s%04X%04X.%s", receive_directory, unsigned{net},
                unsigned{node}, task_ext[EXT_REQ]);
  return plat::file_exists(path) ? path : nullptr;
}

void add_failure_reply(const char* name, const char* reason) {
  auto* e = new (std::nothrow) _FreqReplyEntry;
  if (!e) {
    log_line(GetResource("OUTOFMEMORY"), '?');
    return;
  }
  std::snprintf(e->name, sizeof e->name, "%s", name ? name : "");
  std::snprintf(e->reason, sizeof e->reason, "%s", reason ? reason : "");
  // The reply stays a message of readable size whatever the remote asks for.
  if (!append(failure_replies, e, kReplyEntriesMost)) delete e;
}

// Unlike the failure replies this list has no bound of its own. When memory runs out the file is
// logged as such and left out.
void queue_requested_file(const char* path) {
  auto* e = new (std::nothrow) _SendQueueEntry;
  if (!e) {
    log_line(GetResource("OUTOFMEMORY"), '?');
    return;
  }
  std::snprintf(e->path, sizeof e->path, "%s", path);
  append(requested_files, e, 0);
}

void free_requested_files() { free_list(requested_files); }
void free_failure_replies() { free_list(failure_replies); }

// Without a readable list nobody is a VIP. The file is read anew at each call, so a changed list
// counts from the next check on.
int vip_freq_allowed() {
  plat::FilePtr f(cfg.vip_request_list[0] ? plat::fopen_regular_ci(cfg.vip_request_list) : nullptr);
  if (!f) {
    log_fmt('?', "Unable to open VIP-FREQ file:'%s'", cfg.vip_request_list);
    return 0;
  }
  char line[kVipLine + 2];
  while (read_text_line(f.get(), line, sizeof line)) {
    line[std::strcspn(line, ";\r\n")] = '\0';
    const char* word = line + std::strspn(line, " \t");
    // Only the first word of a line is the address; what follows it is ignored.
    const std::string entry(word, std::strcspn(word, " \t"));
    if (entry.empty()) continue;
    char wanted[kAddrTextSize];
    std::snprintf(wanted, sizeof wanted, "%s", addr_normalize(entry.c_str()));
    if (!wanted[0]) continue;
    // A fresh copy is needed for each entry, because cutting the list into words uses the copy up.
    char list[sizeof remote.addresses];
    std::snprintf(list, sizeof list, "%s", remote.addresses);
    for (char* a = blank_token(list, " "); a; a = blank_token(nullptr, " "))
      if (strcasecmp(addr_normalize(a), wanted) == 0) return 1;
  }
  return 0;
}

// Mode 0 only starts the interval. Any other mode sends a NUL byte once ten seconds have passed
// and starts it again, so calls may come as often as they like.
void freq_keep_alive(int mode) {
  if (mode == 0 || timer_expired(keep_alive_deadline)) {
    if (mode != 0) m_putchar(0);
    keep_alive_deadline = timer_set(kKeepAliveSeconds);
  }
}

// A deadline of 0 means no time limit; a lost carrier stops the work in any case.
bool freq_must_stop(const _FreqTotals& totals) {
  return !m_dcd() || (totals.deadline && plat::clock().epoch() >= totals.deadline);
}

long transfer_seconds(long bytes) {
  // Before a rate is known no time can be estimated.
  return connect_rate ? bytes * 10 / static_cast<long>(connect_rate) : 0;
}

int process_file_requests() {
  // Kept so that the rate of the session can be put back after the work below, whatever that work
  // did to it.
  const std::uint32_t saved_rate = connect_rate;
  free_requested_files();
  freq_keep_alive(0);

  std::string request;
  // The walk ends at the first own address with a request file, so the main address goes before
  // the AKAs.
  for_each_own_address([&](const char* own) {
    const char* found = find_request_file(own);
    if (found) request = found;
    return found != nullptr;
  });
  if (request.empty()) return 0;

  const std::uint16_t permissions = session_permissions(remote.addresses);
  if (!(permissions & PERM_REQUESTS)) {
    log_fmt('?', GetResource("FREQDENYED"), request.c_str());
    // The empty name makes this a refusal of the request as a whole, not of one file.
    add_failure_reply("", GetResource("NoFreqAtAll"));
    delete_request_file(request);
    write_failure_reply(remote.addresses);
    free_failure_replies();
    return 0;
  }

  if (cfg.external_requests && cfg.request_processor[0]) {
    if (policy_refusal().log_key) {
      connect_rate = saved_rate;
      return 0;
    }
    // When the event refuses requests the processor is not called, yet the request files are still
    // deleted below.
    if (!event_refusal().log_key) call_request_processor();
    load_daily_stats();
    // Returning false carries the walk through all own addresses, so the request file of each is
    // removed.
    for_each_own_address([](const char* own) {
      if (const char* found = find_request_file(own)) delete_request_file(found);
      return false;
    });
    connect_rate = saved_rate;
    return 0;
  }

  plat::FilePtr f(plat::fopen_regular_ci(request));
  if (!f) {
    log_line(GetResource("UNABLEOPENREQ"), '?');
    return 0;
  }
  _FreqTotals totals;
  totals.deadline = plat::clock().epoch() +
                    (cfg.request_max_minutes ? cfg.request_max_minutes * 60L : kRequestSeconds);
  // A setting below kRequestNames, 0 included, is raised to it, and one above kRequestNamesMost is
  // lowered to that.
  const int most_names =
      std::clamp(static_cast<int>(cfg.request_max_files), kRequestNames, kRequestNamesMost);
  int names = 0;
  std::string name, password;
  while (next_request_line(f.get(), name, password)) {
    char shown[kRequestLine + 1];
    // The cleaned copy is for the log and the reply; the lookup further down gets the name as it
    // was read.
    clean_request_name(shown, sizeof shown, name.c_str());
    // What is past the bound or the deadline is answered once, for the whole rest.
    const bool too_many = names >= most_names;
    if (too_many || plat::clock().epoch() >= totals.deadline) {
      if (too_many)
        log_fmt('?', "Request refused from %s on: more than %d names", shown, most_names);
      else
        log_fmt('?', "Request refused from %s on: out of time", shown);
      add_failure_reply(shown, GetResource(too_many ? "NumFilesReq" : "TimeLimitMsg"));
      break;
    }
    ++names;
    log_fmt('%', GetResource("FREQLOG"), shown);
    // The log tells that a password came with the name but shows only the mask.
    if (!password.empty()) log_fmt('%', GetResource("FREQ_PASSWDPRES"), kPasswordMask);

    // The checks run again for every line, so an event that changes meanwhile takes effect at the
    // next name. The first refusal found is the one logged and answered.
    Refusal refusal = policy_refusal();
    if (!refusal.log_key) refusal = event_refusal();
    if (!refusal.log_key) refusal = rate_refusal();
    if (refusal.log_key) {
      log_fmt('?', GetResource(refusal.log_key), shown);
      add_failure_reply(shown, GetResource(refusal.reason_key));
    } else {
      process_request_line(name.c_str(), password.c_str(), remote.addresses, totals);
    }
    freq_keep_alive(1);
    // After a lost carrier the remaining names are dropped, but the cleanup below still runs.
    if (!m_dcd()) break;
  }
  // The file is closed before it is deleted, since some systems refuse to delete an open file.
  f.reset();
  delete_request_file(request);
  if (failure_replies) write_failure_reply(remote.addresses);
  free_failure_replies();
  connect_rate = saved_rate;
  return 0;
}
