#include "mailer/core/config.h"
#include "mailer/outbound/pack.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <strings.h>
#include <vector>

#include "mailer/core/globals.h"
#include "mailer/core/log.h"
#include "mailer/core/line_state.h"
#include "mailer/core/remote_record.h"
#include "mailer/core/log_fmt.h"
#include "mailer/outbound/msg.h"
#include "mailer/outbound/packet.h"
#include "mailer/outbound/sent_journal.h"
#include "mailer/outbound/task_list.h"
#include "mailer/core/up_calls.h"
#include "platform/clock.h"
#include "platform/exclusive_file.h"
#include "platform/file_batch.h"
#include "platform/file_io.h"
#include "platform/file_ptr.h"
#include "platform/paths.h"
#include "support/lang.h"

namespace {

constexpr int kNameTries = 256;  // names tried when packets of the same second exist
constexpr std::size_t kPacketBuffer = 1 << 16;

// Creates a new packet file under a name no other packet has.
plat::FilePtr create_packet(std::string& path) {
  static unsigned long counter = 0;
  for (int i = 0; i < kNameTries; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "%08lX.PKT",
                  static_cast<unsigned long>(plat::clock().epoch()) + counter++);
    path = std::string(cfg.packets_dir) + name;
    plat::FilePtr f(plat::fopen_ci(path, "wbx"));
    // Held until its journal is written: a start-up beside us leaves it alone.
    if (f && !plat::take_open_file(f.get(), path)) {
      f.reset();
      plat::unlink_ci(path);
      continue;
    }
    if (f || errno != EEXIST) return f;
  }
  return nullptr;
}

_PktHeader packet_header(const plat::LocalTime& now, unsigned short zone, unsigned short net,
                         unsigned short node, unsigned short point, const char* password) {
  const auto& s = cfg;
  _PktHeader h{};
  h.orig_node = static_cast<std::uint16_t>(s.main_node);
  h.dest_node = node;
  h.year = static_cast<std::uint16_t>(now.year);
  h.month = static_cast<std::uint16_t>(now.month - 1);
  h.day = static_cast<std::uint16_t>(now.day);
  h.hour = static_cast<std::uint16_t>(now.hour);
  h.minute = static_cast<std::uint16_t>(now.minute);
  h.second = static_cast<std::uint16_t>(now.second);
  h.type = 2;
  h.orig_net = static_cast<std::uint16_t>(s.main_net);
  h.dest_net = net;
  h.product_low = 0xE2;
  h.major_revision = 1;
  if (password) std::memcpy(h.password, password, strnlen(password, sizeof h.password));
  h.orig_zone_q = static_cast<std::uint16_t>(s.main_zone);
  h.dest_zone_q = zone;
  h.capability_swapped = 0x0100;
  h.minor_revision = 4;
  h.capability = 0x0001;
  h.orig_zone = static_cast<std::uint16_t>(s.main_zone);
  h.dest_zone = zone;
  h.orig_point = static_cast<std::uint16_t>(s.main_point);
  h.dest_point = point;
  return h;
}

std::string via_line(const plat::LocalTime& now) {
  const auto& s = cfg;
  char addr[40];
  if (s.main_point)
    std::snprintf(addr, sizeof addr, "%hu:%hu/%hu.%hu", static_cast<unsigned short>(s.main_zone),
                  static_cast<unsigned short>(s.main_net),
                  static_cast<unsigned short>(s.main_node),
                  static_cast<unsigned short>(s.main_point));
  else
    std::snprintf(addr, sizeof addr, "%hu:%hu/%hu", static_cast<unsigned short>(s.main_zone),
                  static_cast<unsigned short>(s.main_net),
                  static_cast<unsigned short>(s.main_node));
  char line[160];
  std::snprintf(line, sizeof line, "\1Via %s @%04d%02d%02d.%02d%02d%02d %s %s", addr, now.year,
                now.month, now.day, now.hour, now.minute, now.second, product_title, "1.04");
  return line;
}

// Drops the LF after the CR of each kludge line, as earlier versions stored them;
// the new length.
std::size_t kludge_lines_end_in_cr(char* text, std::size_t len) {
  std::size_t out = 0;
  bool kludge = false;
  char before = '\r';
  for (std::size_t i = 0; i < len; ++i) {
    const char c = text[i];
    if ((before == '\r' || before == '\n') && c != '\n') kludge = c == '\1';
    const bool drop = kludge && c == '\n' && before == '\r';
    before = c;
    if (!drop) text[out++] = c;
  }
  text[out] = 0;
  return out;
}

// notice: left out, but booked as sent with the packet.
enum class Packed { yes, skipped, notice };

// Appends one stored message, as read, to the packet when it is still addressed
// to dest; attach tells whether it attaches files.
Packed pack_message(std::FILE* pkt, plat::FileBatch::File& f, const std::string& via,
                    const PackedMessage& dest, bool& attach, bool& write_failed) {
  const std::string& path = f.path;
  if (f.error == ENOMEM) {
    log_line(GetResource("OUTOFMEMORY"), '?');
    return Packed::skipped;
  }
  if (f.error) {
    log_fmt('?', GetResource("UNABLETOOPEN"), path.c_str(), std::strerror(f.error));
    return Packed::skipped;
  }
  _MsgHeader h;
  if (msg_header_from_bytes(f.bytes, f.size, &h) != 1) {
    log_fmt('?', GetResource("MSGTOOSHORT"), path.c_str());
    return Packed::skipped;
  }
  // The task list may be older than another line's session with the same node:
  // what the message says now decides, so that nothing goes out twice.
  if (h.attr & MSG_SENT) {
    log_fmt('-', "%s already sent", path.c_str());
    return Packed::skipped;
  }
  if (!msg_addressed_to(h, dest)) {
    log_fmt('-', "%s is no longer addressed to %hu:%hu/%hu.%hu", path.c_str(), dest.zone,
            dest.net, dest.node, dest.point);
    return Packed::skipped;
  }
  attach = (h.attr & MSG_FILE) != 0;
  // The text up to its NUL, in the bytes read: it is changed in place.
  char* text = f.bytes + sizeof h;
  std::size_t len = std::strlen(text);

  if (text_is_kludges_only(text) && strncasecmp(h.from, "ARCMail", sizeof h.from) == 0)
    return Packed::notice;

  _PktMsgHeader m{};
  m.type = 2;
  m.orig_node = h.orig_node;
  m.dest_node = h.dest_node;
  m.orig_net = h.orig_net;
  m.dest_net = h.dest_net;
  m.attr = static_cast<std::uint16_t>(h.attr & ~MSG_LOCAL);
  m.cost = h.cost;

  char subject[sizeof h.subject + 1];
  std::memcpy(subject, h.subject, sizeof h.subject);
  subject[sizeof h.subject] = 0;
  if (h.attr & (MSG_FILE | MSG_FREQ)) strip_subject_paths(subject);

  // Messages stored by earlier versions count the year from 1900: others read two digits.
  std::tm date;
  if (msg_parse_date(h.date, sizeof h.date, date)) msg_format_date(date, h.date);
  len = kludge_lines_end_in_cr(text, len);

  std::string out(reinterpret_cast<const char*>(&m), sizeof m);
  out.append(h.date, strnlen(h.date, sizeof h.date)).push_back(0);
  out.append(h.to, strnlen(h.to, sizeof h.to)).push_back(0);
  out.append(h.from, strnlen(h.from, sizeof h.from)).push_back(0);
  out.append(subject, strnlen(subject, sizeof h.subject)).push_back(0);
  if (std::fwrite(out.data(), 1, out.size(), pkt) != out.size() ||
      std::fwrite(text, 1, len, pkt) != len)
    write_failed = true;
  out.clear();
  if (len == 0 || text[len - 1] != '\r') out += '\r';
  out += via;
  out += '\r';
  out.push_back(0);
  if (std::fwrite(out.data(), 1, out.size(), pkt) != out.size()) write_failed = true;
  return Packed::yes;
}

}  // namespace

const char* pack_netmail() {
  static std::string path_buf;
  TaskList* tl = tasks;
  _Task* task = tl ? tl->Current() : nullptr;
  if (!task) {
    log_line(GetResource("BADCALLPACK"), '?');
    path_buf.clear();
    return nullptr;
  }
  if (tl->MessageCount() <= 0) {
    path_buf.clear();
    return nullptr;
  }

  short zone = 0, net = 0, node = 0, point = 0;
  std::sscanf(task->address, "%hd:%hd/%hd.%hd", &zone, &net, &node, &point);
  // What a call that broke off or a kill left is cleared before the messages
  // are packed again.
  const PackedMessage self = entry_destination(*task, _TaskEntry{});
  journal_recover(&self);

  char password[9] = "";
  if (const char* pw = up_calls.session_password(remote.addresses); pw && *pw)
    std::snprintf(password, sizeof password, "%.8s", pw);

  std::string path;
  // The messages go out in large writes, not one every few messages; the buffer
  // outlives the stream.
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[kPacketBuffer]);
  plat::FilePtr pkt = create_packet(path);
  if (!pkt) {
    log_fmt('?', GetResource("UNABLETOCREATEF"), path.c_str());
    path_buf.clear();
    return nullptr;
  }
  if (buffer) std::setvbuf(pkt.get(), buffer.get(), _IOFBF, kPacketBuffer);
  plat::LocalTime now = plat::clock().local();
  _PktHeader header = packet_header(now, static_cast<unsigned short>(zone),
                                    static_cast<unsigned short>(net),
                                    static_cast<unsigned short>(node),
                                    static_cast<unsigned short>(point), password);
  bool write_failed = std::fwrite(&header, sizeof header, 1, pkt.get()) != 1;
  const std::string via = via_line(now);

  int packed = 0;
  std::vector<PackedMessage> journal;
  // Names as the system writes them; a folder of other spellings is read once.
  plat::FolderNames netmail(cfg.netmail_dir);
  // What each message read in a batch is packed for.
  struct Queued {
    PackedMessage to;
    long cursor;
  };
  std::vector<Queued> queued;
  plat::FileBatch batch(netmail, plat::FolderNames::Access::read, [&](plat::FileBatch::File& f) {
    Queued& q = queued[f.tag];
    task->messages_cursor = static_cast<std::uint16_t>(q.cursor);
    bool attach = false;
    const Packed r = pack_message(pkt.get(), f, via, q.to, attach, write_failed);
    if (r == Packed::yes) ++packed;
    // An attach is booked by its last file.
    if (r != Packed::skipped && !attach && q.to.number) journal.push_back(q.to);
  });
  // The entries one after the other, the task's cursor kept as a walk by index
  // leaves it.
  long cursor = 0;
  for (const _TaskEntry* entry = task->messages.Head(); entry; entry = entry->next, ++cursor) {
    // Mail on hold waits for the remote to call.
    if (session_direction == 1 && entry->hold) continue;
    Queued q{entry_destination(*task, *entry), cursor};
    q.to.number = entry->number;
    queued.push_back(q);
    batch.add(std::string(entry->name.get()) + ".MSG", static_cast<long>(entry->size),
              queued.size() - 1);
  }
  batch.finish();
  task->messages_cursor = cursor;
  static const char end[2] = {0, 0};
  if (std::fwrite(end, 1, 2, pkt.get()) != 2) write_failed = true;
  if (std::fflush(pkt.get()) != 0) write_failed = true;
  // The journal is there before the packet can go out, and before its lock goes.
  if (!write_failed && packed > 0 && !journal_write(path, journal)) write_failed = true;
  if (std::fclose(pkt.release()) != 0) write_failed = true;

  // A packet that did not reach the disk whole must not be sent as if it had.
  if (write_failed) {
    log_fmt('?', GetResource("UNABLETOCREATEF"), path.c_str());
    journal_drop(path);
    path_buf.clear();
    return nullptr;
  }
  if (packed == 0) {
    plat::unlink_ci(path);
    path_buf.clear();
    return path_buf.c_str();
  }
  path_buf = path;
  return path_buf.c_str();
}
