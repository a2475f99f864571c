#include "mailer/core/history.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>

#include "mailer/core/config.h"
#include "mailer/core/globals.h"
#include "mailer/core/lock_file.h"
#include "mailer/core/remote_record.h"
#include "mailer/core/log.h"
#include "mailer/core/log_fmt.h"
#include "platform/clock.h"
#include "platform/file_io.h"
#include "platform/file_ptr.h"
#include "platform/paths.h"
#include "support/lang.h"

namespace {

constexpr long kRecord = static_cast<long>(sizeof(_HistRecord));
constexpr std::size_t kFirstAddress = 35;  // characters of the remote's first address

template <std::size_t N>
void to_prefixed(char (&field)[N]) {
  const std::size_t len = strnlen(field, N - 1);
  std::memmove(field + 1, field, len);
  field[0] = static_cast<char>(len);
}

template <std::size_t N>
void to_terminated(char (&field)[N]) {
  std::size_t len = static_cast<unsigned char>(field[0]);
  if (len > N - 1) len = N - 1;
  std::memmove(field, field + 1, len);
  field[len] = 0;
}

void to_file_form(_HistRecord& r) {
  to_prefixed(r.system_name);
  to_prefixed(r.location);
}

struct Date {
  int year;
  int yday;
};

// Year and day of the year of a record's date, normalised as the C library does
// (a day 32 of January is the first of February).
Date date_of(const _HistRecord& r) {
  std::tm t{};
  t.tm_year = r.year - 1900;
  t.tm_mon = r.month - 1;
  t.tm_mday = r.day;
  t.tm_hour = 12;
  t.tm_isdst = -1;
  std::mktime(&t);
  return Date{t.tm_year + 1900, t.tm_yday};
}

// A zeroed record of now, the address and the remote-system record.
_HistRecord make_record(const char* address) {
  _HistRecord r{};
  const plat::LocalTime t = plat::clock().local();
  r.year = static_cast<std::uint16_t>(t.year);
  r.month = static_cast<std::uint16_t>(t.month);
  r.day = static_cast<std::uint16_t>(t.day);
  r.hour = static_cast<std::uint16_t>(t.hour);
  r.minute = static_cast<std::uint16_t>(t.minute);
  r.second = static_cast<std::uint16_t>(t.second);
  int part[4] = {0, 0, 0, 0};
  std::sscanf(address ? address : "", "%d:%d/%d.%d", &part[0], &part[1], &part[2], &part[3]);
  r.zone = static_cast<std::uint16_t>(part[0]);
  r.net = static_cast<std::uint16_t>(part[1]);
  r.node = static_cast<std::uint16_t>(part[2]);
  r.point = static_cast<std::uint16_t>(part[3]);
  std::snprintf(r.system_name, sizeof r.system_name, "%.*s", static_cast<int>(sizeof r.system_name - 1),
                remote.system_name);
  std::snprintf(r.location, sizeof r.location, "%.*s", static_cast<int>(sizeof r.location - 1),
                remote.city);
  r.line = static_cast<std::uint8_t>(task_number < 1 ? 0 : task_number);
  r.duration = remote.session_seconds;
  r.bytes_received = remote.bytes_received;
  r.bytes_sent = remote.bytes_sent;
  return r;
}

// The record in the log, for a history file that cannot take it: two lines,
// as a log line holds 128 characters.
void log_record(const char* file, const _HistRecord& r) {
  log_fmt('?', "%s: record not written: %04u-%02u-%02u %02u:%02u:%02u %u:%u/%u.%u line %u",
          file, r.year, r.month, r.day, r.hour, r.minute, r.second, r.zone, r.net, r.node, r.point,
          r.line);
  log_fmt('?', "%s: \"%s\", \"%s\", %u s, %lu bytes received, %lu sent", file, r.system_name,
          r.location, r.duration, static_cast<unsigned long>(r.bytes_received),
          static_cast<unsigned long>(r.bytes_sent));
}

template <typename Hist>
void append_session(const char* address, const char* file, const char* failure) {
  _HistRecord r = make_record(address);
  const _HistRecord whole = r;  // Append turns the texts of r into the file's form
  std::unique_ptr<Hist> h{new (std::nothrow) Hist};
  if (!h) log_line(failure, '/');
  // A session is never forgotten: what the file cannot take goes to the log.
  if (!h || !h->Append(&r)) log_record(file, whole);
}

}  // namespace

HistFile::HistFile(const char* name) {
  usable_ = name && name[0];
  if (usable_) std::snprintf(path_, sizeof path_, "%s%s", cfg.flag_dir, name);
  locked_ = lock_semaphore(kLockShared) != 0;
  if (!locked_) {
    log_fmt('?', GetResource("PCKERROROPENSEM"), kLockShared);
    // A running owner keeps its lock (another line's viewer, say); the file is
    // then used without it, as a record appended whole disturbs no reader. A
    // lock that names no owner was left by an older program and is broken.
    break_ownerless_lock(kLockShared);
  }
  if (usable_) stream_ = plat::fopen_ci(path_, "a+b");
  if (!stream_) {
    const int error = errno;
    log_fmt('?', GetResource("PCKERROPENING"), error, std::strerror(error), path_);
    usable_ = false;
  }
}

HistFile::~HistFile() {
  if (stream_) std::fclose(stream_);
  if (locked_) unlock_semaphore(kLockShared);
}

InHist::InHist() : HistFile("INBOUND.HIS") {}
InHist::~InHist() = default;
OutHist::OutHist() : HistFile("OUTBOUND.HIS") {}
OutHist::~OutHist() = default;

int HistFile::Append(_HistRecord* record) {
  if (!usable_ || !stream_ || !record) return 0;
  to_file_form(*record);
  std::fseek(stream_, 0, SEEK_END);
  const bool empty = std::ftell(stream_) == 0;
  if (empty && std::fwrite(record, sizeof *record, 1, stream_) != 1) return 0;
  if (std::fwrite(record, sizeof *record, 1, stream_) != 1) return 0;
  return std::fflush(stream_) == 0 ? 1 : 0;
}

_HistRecord* HistFile::read_cursor() {
  static _HistRecord buffer;
  if (!usable_ || !stream_) return nullptr;
  std::fflush(stream_);
  if (!plat::read_at(stream_, (cursor_ + 1) * kRecord, &buffer, sizeof buffer)) return nullptr;
  to_terminated(buffer.system_name);
  to_terminated(buffer.location);
  return &buffer;
}

_HistRecord* HistFile::First() {
  cursor_ = 0;
  return read_cursor();
}

_HistRecord* HistFile::Next() {
  ++cursor_;
  return read_cursor();
}

void HistFile::Pack() {
  // Packing replaces the file: without the lock another line's record could be
  // lost on the way. The next day's roll-over packs it.
  if (!usable_ || !stream_ || !locked_) return;
  cursor_ = -1;
  const _HistRecord* header_read = read_cursor();
  if (!header_read) return;
  _HistRecord header = *header_read;
  const Date last = date_of(header);
  const plat::LocalTime now = plat::clock().local();
  if (now.year == last.year && now.yday <= last.yday) return;

  log_fmt('-', GetResource("PACKINGHIST"), path_);
  char temp[260];
  std::snprintf(temp, sizeof temp, "%sXXBOUND.TMP", cfg.flag_dir);
  plat::FilePtr out{plat::fopen_ci(temp, "wb")};
  if (!out) {
    const int error = errno;
    log_fmt('?', GetResource("ERRORPCKTEMP"), error, std::strerror(error), temp);
    return;
  }
  header.year = static_cast<std::uint16_t>(now.year);
  header.month = static_cast<std::uint16_t>(now.month);
  header.day = static_cast<std::uint16_t>(now.day);
  header.hour = header.minute = header.second = 0;
  to_file_form(header);
  bool written = std::fwrite(&header, sizeof header, 1, out.get()) == 1;

  const int keep_days = static_cast<std::int16_t>(cfg.history_days);
  long kept = 0;
  long dropped = 0;
  for (_HistRecord* r = First(); r; r = Next()) {
    const Date d = date_of(*r);
    if (d.yday + keep_days > now.yday && d.year == now.year) {
      to_file_form(*r);
      written = written && std::fwrite(r, sizeof *r, 1, out.get()) == 1;
      ++kept;
    } else {
      ++dropped;
    }
  }
  written = std::fclose(out.release()) == 0 && written;
  std::fclose(stream_);
  stream_ = nullptr;
  // A packed copy that could not be written whole must not replace the history.
  if (!written) {
    const int error = errno;
    log_fmt('?', GetResource("ERRORPCKTEMP"), error, std::strerror(error), temp);
    plat::unlink_ci(temp);
  } else if (plat::rename_ci(temp, path_) != 0) {
    // The packed copy replaces the history in one step, so that a failed
    // rename leaves the history as it was.
    const int error = errno;
    log_fmt('?', GetResource("ERRORPCKREN"), error, std::strerror(error), temp, path_);
    log_fmt('-', GetResource("PCKSAVED"), kept, dropped);
  } else {
    log_fmt('-', GetResource("PCKSAVED"), kept, dropped);
  }
  stream_ = plat::fopen_ci(path_, "a+b");
  if (!stream_) {
    const int error = errno;
    log_fmt('?', GetResource("PCKERROPENING"), error, std::strerror(error), path_);
  }
}

void log_outbound_history(const char* address) {
  append_session<OutHist>(address, "OUTBOUND.HIS", "Error updating OutHist");
}

void log_inbound_history() {
  char first[kFirstAddress + 1];
  const char* list = remote.addresses;
  std::size_t len = std::strcspn(list, " ");
  if (len > kFirstAddress) len = kFirstAddress;
  std::memcpy(first, list, len);
  first[len] = 0;
  append_session<InHist>(first, "INBOUND.HIS", "Error updating InHist");
}

void pack_history_files() {
  {
    InHist in;
    in.Pack();
  }
  OutHist out;
  out.Pack();
}
