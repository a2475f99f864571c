#include "mailer/outbound/msg_cache.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "mailer/core/config.h"
#include "mailer/core/globals.h"
#include "mailer/core/lock_file.h"
#include "mailer/core/screen_panels.h"
#include "mailer/core/log_fmt.h"
#include "mailer/outbound/msg.h"
#include "mailer/core/up_calls.h"
#include "platform/clock.h"
#include "platform/file_batch.h"
#include "platform/file_save.h"
#include "platform/file_io.h"
#include "platform/file_ptr.h"
#include "platform/paths.h"
#include "support/lang.h"

namespace {

constexpr int kKeysEvery = 10;  // messages between two looks at the keyboard
constexpr int kCacheMode = 0644;

std::string netmail_pattern() { return std::string(cfg.netmail_dir) + "*.MSG"; }

// DOS time and date words of a file time, in local time (west seconds west of UTC).
std::uint32_t dos_time_and_date(std::time_t mtime, long west) {
  using namespace std::chrono;
  const sys_seconds local{seconds{mtime - west}};
  const sys_days day = floor<days>(local);
  const year_month_day ymd{day};
  const hh_mm_ss<seconds> hms{local - day};
  const int year = static_cast<int>(ymd.year());
  const std::uint32_t date = static_cast<std::uint32_t>(
      ((year - 1980) << 9) | (static_cast<unsigned>(ymd.month()) << 5) |
      static_cast<unsigned>(ymd.day()));
  const std::uint32_t time = static_cast<std::uint32_t>(
      (hms.hours().count() << 11) | (hms.minutes().count() << 5) | (hms.seconds().count() / 2));
  return (time & 0xFFFF) + (date & 0xFFFF);
}

// Releases the lock whatever way the rebuild ends. A lock that cannot be had is
// logged and the rebuild goes on without it: the cache is replaced in one step,
// so a reader never meets half of it.
class CacheLock {
 public:
  CacheLock() : held_(lock_semaphore(kLockCache) != 0) {
    if (!held_) log_fmt('?', "Error locking semaphore %s", kLockCache);
  }
  ~CacheLock() {
    // Another line's lock stays; one that names no owner was left by an older
    // program and goes.
    if (held_) cache_lock_release();
    else break_ownerless_lock(kLockCache);
  }
  CacheLock(const CacheLock&) = delete;
  CacheLock& operator=(const CacheLock&) = delete;
  bool held() const { return held_; }

 private:
  bool held_;
};

// Lets the operator's keys run; should one of them end the program, a lock held
// goes with it.
void serve_keys(bool lock_held) {
  void (*previous)() = cleanup_hook;
  if (lock_held) cleanup_hook = cache_lock_release;
  up_calls.idle_keyboard();
  cleanup_hook = previous;
}

}  // namespace

std::string cache_path() { return std::string(cfg.packets_dir) + "MSGCACH.QZ"; }

namespace {

// The folder sum of the messages listed and whether there is any at all.
std::uint32_t sum_listed(const std::vector<plat::DirEntry>& listed, bool& any) {
  std::uint32_t sum = 0;
  any = false;
  // The zone is read from the system once a sum, not once a message.
  const long west = plat::seconds_west();
  for (const plat::DirEntry& e : listed) {
    if (e.is_dir) continue;
    any = true;
    sum += dos_time_and_date(e.mtime, west) + static_cast<std::uint32_t>(e.size);
  }
  return sum;
}

}  // namespace

std::uint32_t folder_sum() {
  bool any = false;
  return sum_listed(plat::find_files(netmail_pattern()), any);
}

namespace {

// The sum the cache was written for; false without a cache.
bool stored_sum(std::uint32_t& stored) {
  plat::FilePtr f(plat::fopen_ci(cache_path(), "rb"));
  return f && std::fread(&stored, sizeof stored, 1, f.get()) == 1;
}

// The cache was written for the files listed; never for an empty folder.
bool holds_sum_of(const std::vector<plat::DirEntry>& listed) {
  std::uint32_t stored = 0;
  bool any = false;
  return stored_sum(stored) && stored == sum_listed(listed, any) && any;
}

}  // namespace

int cache_is_valid() { return holds_sum_of(plat::find_files(netmail_pattern())) ? 1 : 0; }

void cache_lock_release() { unlock_semaphore(kLockCache); }

namespace {

// One message as read: its fields in record, or sent set when it was sent; 0 for
// one too short to be a message.
int take_message(const char* name, const char* bytes, std::size_t size_read, std::uint32_t size,
                 bool read_only, _MsgCacheRecord& record, bool& sent) {
  sent = false;
  record = _MsgCacheRecord{};
  if (read_only) record.scan_flags |= SCAN_READ_ONLY;
  _MsgHeader h;
  if (size_read < sizeof h) {
    log_fmt('?', GetResource("SHORTMSG"), (std::string(cfg.netmail_dir) + name).c_str());
    return 0;
  }
  std::memcpy(&h, bytes, sizeof h);
  if (h.attr & MSG_SENT) {
    sent = true;
    return 1;
  }
  // The whole text: a kludge after any length of filler counts as for every reader.
  const MsgKludges k = msg_parse_kludges(bytes + sizeof h, size_read - sizeof h);
  record.point = k.topt;
  const _MsgAttr flags = msg_honoured_flags(h.attr, k.flags);
  if (flags & MSG_DIR) record.scan_flags |= SCAN_DIR;
  if (flags & MSG_IMM) record.scan_flags |= SCAN_IMM;
  if (flags & MSG_TFS) record.scan_flags |= SCAN_TFS;
  if (flags & MSG_KFS) record.scan_flags |= SCAN_KFS;
  record.zone = k.dest_zone(static_cast<std::uint16_t>(cfg.main_zone));
  record.net = h.dest_net;
  record.node = h.dest_node;
  record.attr = h.attr;
  record.size = size;
  // Names of this system's files only from a message written here; the record
  // is zeroed, so a copy needs no NUL of its own.
  if (msg_attaches_files(h.attr) || (h.attr & MSG_FREQ))
    std::memcpy(record.subject, h.subject,
                std::min(strnlen(h.subject, sizeof h.subject), sizeof record.subject - 1));
  std::memcpy(record.number, name, std::min(std::strcspn(name, "."), sizeof record.number - 1));
  return 1;
}

void log_unreadable(const std::string& name, int error) {
  log_fmt('?', GetResource("UNABLETOOPEN"), (std::string(cfg.netmail_dir) + name).c_str(),
          std::strerror(error));
}

}  // namespace

int cache_read_message(const char* name, std::uint32_t size, _MsgCacheRecord& record,
                       bool& sent) {
  sent = false;
  record = _MsgCacheRecord{};
  plat::FolderNames folder(cfg.netmail_dir);
  std::string path;
  plat::FileDesc fd(folder.open(name, plat::FolderNames::Access::read, path));
  plat::FileInfo info;
  std::unique_ptr<char[]> bytes;
  std::size_t size_read = 0;
  const bool have_info = fd && plat::file_info(fd.get(), info);
  if (!fd || !plat::read_whole(fd.get(), bytes, size_read,
                               have_info ? static_cast<long>(info.size) : -1)) {
    log_unreadable(name, errno);
    return 0;
  }
  fd.close();
  return take_message(name, bytes.get(), size_read, size, have_info && info.read_only, record,
                      sent);
}

namespace {

// The rebuild from the folder as listed.
int rebuild(const std::vector<plat::DirEntry>& listed, CacheLock& lock) {
  const std::string path = cache_path();

  personal_mail = false;
  bool any = false;
  const std::uint32_t sum = sum_listed(listed, any);
  // The folder sum first, then one record per unsent message.
  std::string bytes;
  bytes.reserve(sizeof sum + listed.size() * sizeof(_MsgCacheRecord));
  bytes.append(reinterpret_cast<const char*>(&sum), sizeof sum);
  plat::FolderNames folder(cfg.netmail_dir);
  int i = 0;
  // Read a batch at a time; each message is taken in the listing's order.
  plat::FileBatch batch(folder, plat::FolderNames::Access::read, [&](plat::FileBatch::File& f) {
    if (i++ % kKeysEvery == 0 && !keylock_password_copy[0]) serve_keys(lock.held());
    const plat::DirEntry& e = listed[f.tag];
    _MsgCacheRecord record;
    bool sent = false;
    if (f.error) log_unreadable(f.name, f.error);
    if (f.error || !take_message(e.name.c_str(), f.bytes, f.size,
                                 static_cast<std::uint32_t>(e.size), e.read_only, record, sent)) {
      log_fmt('?', GetResource("ERRORREADING"), e.name.c_str());
      return;
    }
    if (!sent) bytes.append(reinterpret_cast<const char*>(&record), sizeof record);
  });
  for (std::size_t n = 0; n < listed.size(); ++n)
    if (!listed[n].is_dir) batch.add(listed[n].name, static_cast<long>(listed[n].size), n);
  batch.finish();
  // Other lines read the cache without the lock: it is written beside the old
  // one and takes its name whole. When that fails the old one, out of date, goes
  // too, so that no scan is served from it.
  if (!plat::save_file_whole(path, bytes.data(), bytes.size(), kCacheMode)) {
    log_fmt('?', GetResource("UNABLETOCREATEF"), path.c_str());
    plat::unlink_ci(path);
    return 0;
  }
  return 1;
}

}  // namespace

int cache_rebuild() {
  CacheLock lock;
  // One reading of the folder gives the sum and the messages.
  return rebuild(plat::find_files(netmail_pattern()), lock);
}

int cache_bring_up_to_date() {
  // Listed before the lock is taken: a message that changes after the listing
  // changes the sum as well, and the next scan writes the cache again.
  const std::vector<plat::DirEntry> listed = plat::find_files(netmail_pattern());
  if (holds_sum_of(listed)) return 1;
  CacheLock lock;
  return rebuild(listed, lock);
}
