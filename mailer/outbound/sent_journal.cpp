/*
 * Lets the booking of sent mail survive a broken call. A journal beside the packet lists its
 * messages, and renaming that journal once the remote confirms separates mail still to be sent
 * from mail to be marked or killed. Finishing removes the packet, books the messages and deletes
 * the journal last, so an interrupted run can be repeated. Recovery completes confirmed journals,
 * drops unconfirmed ones, and removes this system's packets that have no journal.
 */
#include "mailer/outbound/sent_journal.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mailer/core/config.h"
#include "mailer/core/globals.h"
#include "mailer/core/log_fmt.h"
#include "mailer/outbound/msg.h"
#include "mailer/outbound/packet.h"
#include "mailer/outbound/task_list.h"
#include "platform/exclusive_file.h"
#include "platform/file_batch.h"
#include "platform/file_io.h"
#include "platform/file_ptr.h"
#include "platform/file_save.h"
#include "platform/paths.h"

namespace {

constexpr std::size_t kExtLength = 4;  // ".PKT"

// Replaces the last four characters whatever they are, so it turns 12AB.PKT into 12AB.QZO and a
// journal name back into its packet's.
std::string with_ext(const std::string& packet, const char* ext) {
  if (packet.size() < kExtLength) return packet + ext;
  return packet.substr(0, packet.size() - kExtLength) + ext;
}

bool parse_u16(const char*& p, std::uint16_t& out) {
  char* end = nullptr;
  // strtoul() sets errno on overflow but never clears it, so an old value would look like a
  // failure.
  errno = 0;
  const unsigned long v = std::strtoul(p, &end, 10);
  if (end == p || errno || v > 0xFFFF) return false;
  out = static_cast<std::uint16_t>(v);
  p = end;
  return true;
}

// The journal's line number and messages; false for a journal that is not one.
bool read_journal(const std::string& path, int& line, std::vector<PackedMessage>& messages) {
  plat::FilePtr f(plat::fopen_ci(path, "rb"));
  if (!f) return false;
  char text[128];
  if (!std::fgets(text, sizeof text, f.get()) || std::sscanf(text, "line %d", &line) != 1)
    return false;
  while (std::fgets(text, sizeof text, f.get())) {
    PackedMessage m;
    char* end = nullptr;
    errno = 0;
    const unsigned long number = std::strtoul(text, &end, 10);
    if (end == text || errno || number == 0 || number > kMaxMsgNumber) return false;
    m.number = static_cast<std::uint32_t>(number);
    const char* p = end;
    // Reads in the order journal_write() writes: 1234 2 5020 100 0 is message 1234 for
    // 2:5020/100.0. A false return may leave messages partly filled.
    if (!parse_u16(p, m.zone) || !parse_u16(p, m.net) || !parse_u16(p, m.node) ||
        !parse_u16(p, m.point))
      return false;
    messages.push_back(m);
  }
  // fgets() ends the loop on a read error as well as at the end of the file; only the latter makes
  // a complete journal.
  return !std::ferror(f.get());
}

void remove_file(const std::string& path) {
  // A file already gone counts as removed, which lets an interrupted clean-up run again.
  if (plat::unlink_ci(path) != 0 && errno != ENOENT)
    log_fmt('?', "Cannot remove %s: %s", path.c_str(), std::strerror(errno));
}

// Whether a message read for its booking is still the one packed; when it is,
// what its booking is.
enum class Booking { not_it, done_before, mark, remove };

// A message that cannot be read is left alone, as it was missing.
Booking booking_of(const plat::FileBatch::File& f, const PackedMessage& m, std::uint16_t& attr) {
  if (f.error) return Booking::not_it;
  _MsgHeader header;
  // The number may belong to another message by now, so the destination must match too before
  // anything is changed.
  if (msg_header_from_bytes(f.bytes, f.size, &header) != 1 || !msg_addressed_to(header, m)) {
    log_fmt('-', "%s is no longer the message packed; not booked", f.path.c_str());
    return Booking::not_it;
  }
  attr = static_cast<std::uint16_t>(header.attr | MSG_SENT);
  // Already marked, for instance by a run that broke off before its journal was deleted; nothing
  // is written, yet it counts as booked.
  if (header.attr & MSG_SENT) return Booking::done_before;
  return (attr & MSG_KILL) ? Booking::remove : Booking::mark;
}

// True for a packet this system made (for node, when given): packets of other
// programs are not ours to remove.
bool own_packet(std::FILE* f, const PackedMessage* node) {
  _PktHeader h;
  // A file too short for a header is not claimed as ours, so it is kept.
  if (std::fread(&h, sizeof h, 1, f) != 1 || h.type != 2) return false;
  if (h.orig_zone != cfg.main_zone || h.orig_net != cfg.main_net ||
      h.orig_node != cfg.main_node || h.orig_point != cfg.main_point)
    return false;
  return !node || (h.dest_zone == node->zone && h.dest_net == node->net &&
                   h.dest_node == node->node && h.dest_point == node->point);
}

}  // namespace

std::string journal_path(const std::string& packet, bool confirmed) {
  return with_ext(packet, confirmed ? ".QZS" : ".QZO");
}

bool journal_write(const std::string& packet, const std::vector<PackedMessage>& messages) {
  std::string text = "line " + std::to_string(task_number) + "\n";
  text.reserve(text.size() + messages.size() * 24);
  for (const PackedMessage& m : messages) {
    for (unsigned v : {unsigned{m.number}, unsigned{m.zone}, unsigned{m.net}, unsigned{m.node}}) {
      text += std::to_string(v);
      text += ' ';
    }
    text += std::to_string(m.point);
    text += '\n';
  }
  const std::string path = journal_path(packet, false);
  if (plat::save_file_whole(path, text.data(), text.size(), 0644)) return true;
  log_fmt('?', "Cannot write %s: %s", path.c_str(), std::strerror(errno));
  return false;
}

bool journal_confirm(const std::string& packet) {
  // Until this rename succeeds, recovery drops the packet and leaves its messages unsent;
  // afterwards it books them.
  if (plat::rename_ci(journal_path(packet, false), journal_path(packet, true)) == 0) return true;
  log_fmt('?', "Cannot record %s as sent: %s", packet.c_str(), std::strerror(errno));
  return false;
}

void journal_drop(const std::string& packet) {
  // The packet goes first: if the run stops here, the journal still leads recovery to repeat the
  // drop.
  remove_file(packet);
  remove_file(journal_path(packet, false));
}

// Needs the confirmed journal, so journal_confirm() comes first. If it cannot be read, packet and
// journal are left in place.
void journal_finish(const std::string& packet, std::vector<std::uint32_t>* booked) {
  const std::string path = journal_path(packet, true);
  int line = 0;
  std::vector<PackedMessage> messages;
  if (!read_journal(path, line, messages)) {
    log_fmt('?', "Cannot read %s", path.c_str());
    return;
  }
  remove_file(packet);
  plat::FolderNames netmail(cfg.netmail_dir);
  // Each message is read, marked and closed in batches: its header read, then, in
  // place and before it closes, Sent set in its attribute word alone.
  std::vector<Booking> bookings(messages.size(), Booking::not_it);
  // One variable serves the whole batch because its bytes are copied into f.write before the
  // callback returns.
  std::uint16_t attr = 0;
  plat::FileBatch batch(
      netmail, plat::FolderNames::Access::update,
      [&](plat::FileBatch::File& f) {
        Booking& b = bookings[f.tag];
        b = booking_of(f, messages[f.tag], attr);
        if (b != Booking::mark) return;
        f.write.assign(reinterpret_cast<const char*>(&attr), sizeof attr);
        f.write_at = offsetof(_MsgHeader, attr);
      },
      [&](plat::FileBatch::File& f) {
        const Booking b = bookings[f.tag];
        bool ok = b != Booking::not_it;
        if (b == Booking::mark && f.error) {
          log_fmt('?', "Cannot mark %s as sent: %s", f.path.c_str(), std::strerror(f.error));
          ok = false;
        }
        // To be killed once sent: it goes, once closed.
        if (b == Booking::remove && plat::unlink_ci(f.path) != 0 && errno != ENOENT) {
          log_fmt('?', "Cannot remove %s: %s", f.path.c_str(), std::strerror(errno));
          ok = false;
        }
        // Takes messages that were marked, removed or Sent before; a failed write or removal keeps
        // its message out. The tag is the index into messages, given when the file was added.
        if (ok && booked) booked->push_back(messages[f.tag].number);
      });
  for (std::size_t i = 0; i < messages.size(); ++i)
    batch.add(std::to_string(messages[i].number) + ".MSG", sizeof(_MsgHeader), i, false);
  batch.finish();
  // After a break-off during the batch the journal is still there, and messages already marked
  // come back as done_before.
  remove_file(path);
}

void journal_recover(const PackedMessage* node) {
  const std::string dir = cfg.packets_dir;
  // Confirmed journals come first, so if a packet has both kinds its messages are booked before
  // the other is dropped.
  for (bool confirmed : {true, false}) {
    for (const plat::DirEntry& e : plat::find_files(dir + (confirmed ? "*.QZS" : "*.QZO"))) {
      int line = 0;
      std::vector<PackedMessage> messages;
      // Another line's packet may be on its way out now.
      if (read_journal(e.path, line, messages) && line != task_number) continue;
      // An unreadable journal also gets here: an unconfirmed one is dropped with its packet, a
      // confirmed one is logged and stays.
      const std::string packet = with_ext(e.path, ".PKT");
      if (confirmed) {
        log_fmt('-', "Finishing the booking of %s", packet.c_str());
        journal_finish(packet);
      } else {
        log_fmt('-', "Removing %s, not confirmed by the remote", packet.c_str());
        journal_drop(packet);
      }
    }
  }
  // A journal cut while it was written never took its name: at start-up no
  // line is writing one.
  if (!node)
    for (const char* temp : {"*.QZO.*", "*.QZS.*"})
      for (const plat::DirEntry& e : plat::find_files(dir + temp)) remove_file(e.path);
  for (const plat::DirEntry& e : plat::find_files(dir + "*.PKT")) {
    if (plat::file_exists(journal_path(e.path, false)) ||
        plat::file_exists(journal_path(e.path, true)))
      continue;
    // A packet being made holds its lock until its journal is written.
    plat::FilePtr f(plat::fopen_ci(e.path, "rb"));
    // The file must be taken before its header is read, and f stays open until after the removal.
    if (!f || !plat::take_open_file(f.get(), e.path) || !own_packet(f.get(), node)) continue;
    log_fmt('-', "Removing %s, left by a call that broke off", e.path.c_str());
    remove_file(e.path);
  }
}

PackedMessage entry_destination(const _Task& task, const _TaskEntry& entry) {
  PackedMessage d;
  // A zone of 0 means the entry names no address of its own, and the task's is used.
  if (entry.to[0]) {
    d.zone = entry.to[0];
    d.net = entry.to[1];
    d.node = entry.to[2];
    d.point = entry.to[3];
    return d;
  }
  // Parts that sscanf() does not reach stay 0: 2:5020/100 gives point 0.
  unsigned short zone = 0, net = 0, node = 0, point = 0;
  std::sscanf(task.address, "%hu:%hu/%hu.%hu", &zone, &net, &node, &point);
  d.zone = zone;
  d.net = net;
  d.node = node;
  d.point = point;
  return d;
}

bool msg_addressed_to(const _MsgHeader& header, const PackedMessage& dest) {
  return header.dest_zone == dest.zone && header.dest_net == dest.net &&
         header.dest_node == dest.node && header.dest_point == dest.point;
}
