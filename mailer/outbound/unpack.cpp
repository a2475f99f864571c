#include "mailer/core/config.h"
#include "mailer/outbound/unpack.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <random>
#include <system_error>
#include <memory>
#include <string>
#include <strings.h>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "mailer/core/globals.h"
#include "mailer/core/log.h"
#include "mailer/core/address.h"
#include "mailer/core/log_fmt.h"
#include "mailer/outbound/msg.h"
#include "mailer/outbound/packet.h"
#include "platform/exclusive_file.h"
#include "platform/file_ptr.h"
#include "platform/paths.h"
#include "support/lang.h"

namespace {

const char* plural(long n) { return n == 1 ? "" : "s"; }

// New message files of one unpacking run. The folder is listed once, when the first
// message comes; every file then appears whole under a number no other file has,
// so that a number another line took meanwhile is passed over instead of
// overwritten, and a run killed at any moment leaves no empty or short message.
class MsgNumbering {
 public:
  explicit MsgNumbering(const char* folder) : folder_name_(folder ? folder : "") {}
  bool exhausted() {
    list();
    return next_ > kMaxMsgNumber;
  }
  // Stores the header and the text as the next free message file, named in path
  // and numbered in number: 0, or the errno (ENOSPC when no number is left). The
  // bytes go to a file of this run beside the messages, which then takes the first
  // free number by a link: a name that exists is never replaced. The folder is
  // resolved already and the names are exact, so no look-up by case (which reads
  // the whole folder) is made for each message; the path is spelled out only
  // where a failure or a folder without unnamed files needs it.
  int store(const _MsgHeader& h, const std::string& text, std::string& path, long& number) {
    list();
    bytes_.assign(reinterpret_cast<const char*>(&h), sizeof h);
    bytes_ += text;
    if (unnamed_) {
      // A work file without a name costs the folder no entry to make and remove.
      plat::UnnamedFile f;
      if (f.open(*folder_)) {
        if (!f.write(bytes_.data(), bytes_.size())) return errno ? errno : EIO;
        while (next_ <= kMaxMsgNumber) {
          number = next_++;
          const std::string name = std::to_string(number) + ".MSG";
          const int r = f.link_as(name);
          if (r == 0) {
            // A write that fails only at the close (over a network) takes it back.
            const int e = f.close();
            if (e != 0) {
              path = path_of(number);
              std::remove(path.c_str());
            }
            return e;
          }
          if (r == EEXIST) continue;
          path = path_of(number);
          --next_;  // not taken: tried again below
          break;
        }
        if (next_ > kMaxMsgNumber) return ENOSPC;
      }
      // Not here: named work files for the rest of the run, which also tell a
      // failure of the folder itself.
      unnamed_ = false;
    }
    std::string work;
    plat::FilePtr f;
    for (int i = 0; i < 10 && !f; ++i) {
      work = dir_ + ".qz-unpack." + std::to_string(random_());
      f.reset(std::fopen(work.c_str(), "wbx"));
      if (!f && errno != EEXIST) break;
    }
    if (!f) return errno ? errno : EIO;
    // One write of the whole file, through no buffer of the stream's.
    bool ok = std::setvbuf(f.get(), nullptr, _IONBF, 0) == 0 &&
              std::fwrite(bytes_.data(), 1, bytes_.size(), f.get()) == bytes_.size();
    if (std::fclose(f.release()) != 0) ok = false;
    int result = ok ? ENOSPC : (errno ? errno : EIO);
    while (ok && next_ <= kMaxMsgNumber) {
      number = next_++;
      path = path_of(number);
      std::error_code ec;
      std::filesystem::create_hard_link(work, path, ec);
      if (ec == std::errc::file_exists) continue;
      result = ec ? ec.value() : 0;
      // A file system without links: written in place after all.
      if (ec == std::errc::operation_not_permitted || ec == std::errc::not_supported)
        result = store_in_place(path, number);
      break;
    }
    std::error_code ignored;
    std::filesystem::remove(work, ignored);
    return result;
  }
  // The exact name of a message file this run stored.
  std::string path_of(long number) const { return dir_ + std::to_string(number) + ".MSG"; }
  // Numbers given back by removed files are looked for again.
  void relist() { next_ = 0; }

 private:
  void list() {
    if (next_) return;
    next_ = msg_next_number(folder_name_.c_str());
    plat::resolve(folder_name_, dir_);
    if (!dir_.empty() && dir_.back() != '/') dir_ += '/';
    folder_ = std::make_unique<plat::OpenFolder>(dir_);
  }
  int store_in_place(std::string& path, long& number) {
    for (;;) {
      plat::FilePtr f(std::fopen(path.c_str(), "wbx"));
      if (!f && errno == EEXIST && next_ <= kMaxMsgNumber) {
        number = next_++;
        path = path_of(number);
        continue;
      }
      if (!f) return errno == EEXIST ? ENOSPC : errno;
      bool ok = std::fwrite(bytes_.data(), 1, bytes_.size(), f.get()) == bytes_.size();
      if (std::fclose(f.release()) != 0) ok = false;
      if (ok) return 0;
      const int e = errno ? errno : EIO;
      std::remove(path.c_str());
      return e;
    }
  }
  std::string folder_name_;
  std::string dir_;
  std::unique_ptr<plat::OpenFolder> folder_;  // dir_, held open
  long next_ = 0;
  bool unnamed_ = true;  // work files without a name can be made here
  std::string bytes_;  // the file being stored, its room kept for the next
  std::random_device random_;
};

// The message files made from one packet, to be taken away again if the packet is
// kept. The numbers this run gave follow each other mostly, so they are kept as
// runs of numbers: a packet of any length holds a few entries, not a name each.
class StoredMessages {
 public:
  void add(long number) {
    ++count_;
    if (!runs_.empty() && runs_.back().second + 1 == number)
      ++runs_.back().second;
    else
      runs_.emplace_back(number, number);
  }
  // A file that an earlier run stored.
  void add(std::string path) {
    ++count_;
    earlier_.push_back(std::move(path));
  }
  long count() const { return count_; }
  void remove_all(const MsgNumbering& numbering) {
    for (const auto& [first, last] : runs_)
      for (long n = first; n <= last; ++n) plat::unlink_ci(numbering.path_of(n));
    for (const std::string& p : earlier_) plat::unlink_ci(p);
    runs_.clear();
    earlier_.clear();
    count_ = 0;
  }

 private:
  std::vector<std::pair<long, long>> runs_;  // first and last number of each run
  std::vector<std::string> earlier_;
  long count_ = 0;
};

// Keeps a packet that could not be unpacked whole under a name the unpacker does
// not take again, so that nothing of it is lost and nothing is stored twice.
void set_aside(const std::string& path) {
  std::size_t dot = path.find_last_of('.');
  std::string stem = path.substr(0, dot);
  for (int i = 0; i < 100; ++i) {
    char ext[8];
    if (i == 0)
      std::snprintf(ext, sizeof ext, ".BAD");
    else
      std::snprintf(ext, sizeof ext, ".B%02d", i);
    std::string target = stem + ext;
    if (plat::rename_noreplace_ci(path, target) == 0) {
      log_fmt('?', GetResource("PKTSETASIDE"), path.c_str(), target.c_str());
      return;
    }
    if (errno != EEXIST) break;
  }
  log_fmt('?', GetResource("PKTNOTSETASIDE"), path.c_str(), std::strerror(errno));
}

// A packet being unpacked: no longer *.PKT, so no other pass takes it as a new
// one. Its unpacker holds the system's lock on it throughout; one whose lock can
// be had was left by a run that ended inside it and is unpacked again.
constexpr const char* kWorkExtension = ".UNP";
// The receiver's mark beside a file it has not received whole.
constexpr const char* kPartialMarker = ".qz-partial.";

// The parts of a stored message that its unpacking gave it and nothing changes
// later: the attribute word is left out, as the scan may have marked it sent.
std::string lasting_part(const _MsgHeader& h, std::string_view text) {
  std::string key;
  key.reserve(sizeof h + text.size());
  key.append(h.from, sizeof h.from).append(h.to, sizeof h.to);
  key.append(h.subject, sizeof h.subject).append(h.date, sizeof h.date);
  for (std::uint16_t w : {h.dest_node, h.orig_node, h.orig_net, h.dest_net, h.cost})
    key.append(reinterpret_cast<const char*>(&w), sizeof w);
  key.append(text);
  return key;
}

// What a run that ended inside a packet stored from it: every message file of
// the folder, found by its contents (not by its time, which says nothing across
// clocks and zones). Each is matched once, so that its messages are not stored
// twice when the packet is unpacked again; the folder is read once. Each file is
// held by its key's hash and its name alone (short names need no room of their own).
class EarlierMessages {
 public:
  explicit EarlierMessages(const char* folder) {
    for (const plat::DirEntry& e : plat::find_files(std::string(folder ? folder : "") + "*.MSG")) {
      if (e.is_dir || e.size < static_cast<std::int64_t>(sizeof(_MsgHeader))) continue;
      dir_.assign(e.path, 0, e.path.size() - e.name.size());
      std::string key;
      if (read_key(e.path, key)) files_.emplace(std::hash<std::string>{}(key), e.name);
    }
  }
  // The file that holds this message, now matched; empty when none does.
  std::string take(const _MsgHeader& h, const std::string& text) {
    const std::string key = lasting_part(h, text);
    auto [from, to] = files_.equal_range(std::hash<std::string>{}(key));
    for (auto it = from; it != to; ++it) {
      std::string path = dir_ + it->second;
      std::string other;
      if (!read_key(path, other) || other != key) continue;
      files_.erase(it);
      return path;
    }
    return {};
  }

 private:
  static bool read_key(const std::string& path, std::string& key) {
    plat::FilePtr f(plat::fopen_ci(path, "rb"));
    _MsgHeader o;
    std::string text;
    if (!f || std::fread(&o, sizeof o, 1, f.get()) != 1) return false;
    // The whole file: a text cut at a NUL is another message.
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) text.append(buf, n);
    if (std::ferror(f.get())) return false;
    key = lasting_part(o, text);
    return true;
  }
  std::string dir_;  // the folder as found
  std::unordered_multimap<std::size_t, std::string> files_;
};

// A packet left for later goes back under its own name.
void give_back(const std::string& work, const std::string& path) {
  if (plat::rename_noreplace_ci(work, path) != 0) set_aside(work);
}

// The packet, read in large blocks through no buffer of the stream's: a text is
// found up to its NUL within a block at once, not a byte at a time.
class PacketReader {
 public:
  explicit PacketReader(std::FILE* f) : f_(f) { std::setvbuf(f, nullptr, _IONBF, 0); }
  // Up to n bytes; fewer only where the packet ends.
  std::size_t read(void* out, std::size_t n) {
    char* to = static_cast<char*>(out);
    std::size_t got = 0;
    while (got < n && (pos_ < end_ || fill())) {
      const std::size_t k = std::min(n - got, end_ - pos_);
      std::memcpy(to + got, block_.get() + pos_, k);
      pos_ += k;
      got += k;
    }
    return got;
  }
  // A NUL-terminated text, cut to max bytes with its NUL; false when the packet
  // ends first. An over-long text is read on to its NUL, so that the fields after
  // it are found where they are.
  bool field(char* out, std::size_t max) {
    std::size_t n = 0;
    const bool whole = scan([&](const char* p, std::size_t k) {
      k = std::min(k, max - 1 - n);
      std::memcpy(out + n, p, k);
      n += k;
    });
    out[n] = 0;
    return whole;
  }
  // A NUL-terminated text appended whole; false when the packet ends first.
  bool text(std::string& out) {
    return scan([&](const char* p, std::size_t k) { out.append(p, k); });
  }

 private:
  // Eight times the stream's own buffer: an eighth of the reads, and the run's
  // memory grows by less than a fiftieth.
  static constexpr std::size_t kBlock = 32 * 1024;
  // Hands on the bytes up to the next NUL, which is passed over.
  template <typename Take>
  bool scan(Take take) {
    for (;;) {
      if (pos_ == end_ && !fill()) return false;
      const char* from = block_.get() + pos_;
      const auto* nul = static_cast<const char*>(std::memchr(from, 0, end_ - pos_));
      const std::size_t k = nul ? static_cast<std::size_t>(nul - from) : end_ - pos_;
      take(from, k);
      pos_ += k;
      if (nul) {
        ++pos_;
        return true;
      }
    }
  }
  // A read error ends the packet as its end does.
  bool fill() {
    if (!block_) block_ = std::make_unique<char[]>(kBlock);
    pos_ = 0;
    end_ = std::fread(block_.get(), 1, kBlock, f_);
    return end_ > 0;
  }
  std::FILE* f_;
  std::unique_ptr<char[]> block_;
  std::size_t pos_ = 0, end_ = 0;
};

bool is_echomail(const std::string& text) {
  std::size_t n = text.size() < 16 ? text.size() : 16;
  for (std::size_t i = 0; i + 4 <= n; ++i)
    if ((text[i] | 0x20) == 'a' && strncasecmp(text.c_str() + i, "AREA", 4) == 0) return true;
  return false;
}

enum class PacketEnd { done, echomail, damaged, full };

struct PacketRun {
  PacketReader& in;
  const std::string& path;
  MsgNumbering& numbering;
  StoredMessages stored;            // message files made from this packet
  bool lost = false;                // a message could not be stored
  EarlierMessages* earlier = nullptr;  // taken up again: what was stored before
  long messages = 0;                // messages of the packet met so far
  std::string text;                 // the message's text, its room kept for the next
};

void unstore_all(PacketRun& run) { run.stored.remove_all(run.numbering); }

// Each word of an attach's subject without the sender's directories: the name its
// file came in with. The blanks stay as they were.
void drop_paths(char* subject, std::size_t size) {
  std::string out;
  const std::size_t len = strnlen(subject, size);
  std::size_t word = 0;
  for (std::size_t i = 0; i <= len; ++i) {
    if (i < len && subject[i] != ' ') {
      if (subject[i] == '/' || subject[i] == '\\') word = i + 1;
      continue;
    }
    out.append(subject + word, i - word);
    if (i < len) out += ' ';
    word = i + 1;
  }
  std::memset(subject, 0, size);
  std::memcpy(subject, out.data(), out.size());
}

// What a received message may still say once stored. It was not written here, so
// it loses the Local bit, which alone lets a message send, empty or delete a file
// of this system; an attach for us names the files as they came into the inbound,
// without the sender's paths. Mail in transit asks for no call and no request.
void make_received_safe(_MsgHeader& h, std::string& text, bool mine) {
  // In transit or not is this system's verdict, not the sender's.
  h.attr = static_cast<std::uint16_t>(h.attr & ~(MSG_CRASH | MSG_LOCAL | MSG_TRANSIT));
  // Most messages have no FLAGS line: their text is not copied for nothing.
  const bool has_flags = text.find("\1FLAGS") != std::string::npos;
  if (mine) {
    if (h.attr & MSG_FILE) drop_paths(h.subject, sizeof h.subject);
    if (has_flags) msg_drop_flags(text, MSG_IMM);
    return;
  }
  h.attr = static_cast<std::uint16_t>((h.attr | MSG_KILL | MSG_TRANSIT) &
                                      ~(MSG_FILE | MSG_FREQ | MSG_URQ));
  if (has_flags) msg_drop_flags(text, MSG_DIR | MSG_IMM | MSG_TFS | MSG_KFS);
}

// One message of the packet; the message header has been read.
PacketEnd unpack_message(PacketRun& run, const _PktMsgHeader& m) {
  if (run.numbering.exhausted()) return PacketEnd::full;
  ++run.messages;

  // The header's fields have the sizes of the packet's, their NULs included.
  static_assert(sizeof(_MsgHeader::date) == kPktDateSize &&
                sizeof(_MsgHeader::to) == kPktNameSize &&
                sizeof(_MsgHeader::from) == kPktNameSize &&
                sizeof(_MsgHeader::subject) == kPktSubjectSize);
  _MsgHeader h{};
  if (!run.in.field(h.date, sizeof h.date) || !run.in.field(h.to, sizeof h.to) ||
      !run.in.field(h.from, sizeof h.from) || !run.in.field(h.subject, sizeof h.subject)) {
    // Nothing of the message is known: no file for it; the packet keeps it.
    log_fmt('?', GetResource("SHORTPKT"), run.path.c_str());
    return PacketEnd::damaged;
  }
  h.orig_node = m.orig_node;
  h.dest_node = m.dest_node;
  h.orig_net = m.orig_net;
  h.dest_net = m.dest_net;
  h.cost = m.cost;
  h.attr = m.attr;

  std::string& text = run.text;
  text.clear();
  PacketEnd end = PacketEnd::done;
  if (!run.in.text(text)) {
    log_fmt('?', GetResource(text.empty() ? "NULLMSG" : "SHORTPKT"), run.path.c_str());
    end = PacketEnd::damaged;
  }

  if (is_echomail(text)) return PacketEnd::echomail;

  // A message cut short is kept as far as it came (its packet is kept too), but
  // made safe all the same.
  const bool mine = classify_received(text.c_str(), text.size(), &h) != 0;
  make_received_safe(h, text, mine);
  if (mine && end == PacketEnd::done && cfg.delete_empty_packets &&
      text_is_kludges_only(text.c_str())) {
    log_line(GetResource("DELEMPTY"), '-');
    return end;
  }
  if (run.earlier && end == PacketEnd::done) {
    // Stored before: it stands for this one, and goes if the packet is kept.
    std::string before = run.earlier->take(h, text);
    if (!before.empty()) {
      run.stored.add(std::move(before));
      return end;
    }
  }
  std::string msg_path;
  long number = 0;
  const int r = run.numbering.store(h, text, msg_path, number);
  if (r == 0) {
    run.stored.add(number);
  } else if (r == ENOSPC && run.numbering.exhausted()) {
    return PacketEnd::full;
  } else {
    log_fmt('?', GetResource("UNABLETOOPEN"), msg_path.c_str(), std::strerror(r));
    run.lost = true;
  }
  return end;
}

PacketEnd unpack_packet(PacketRun& run) {
  for (;;) {
    std::uint16_t type = 0;
    if (run.in.read(&type, 2) != 2) return PacketEnd::done;
    if (type != 2) continue;
    _PktMsgHeader m{};
    m.type = type;
    std::size_t got = run.in.read(reinterpret_cast<char*>(&m) + 2, sizeof m - 2);
    if (got == 0) return PacketEnd::done;
    if (got < sizeof m - 2) {
      log_fmt('?', GetResource("SHORTPKT"), run.path.c_str());
      return PacketEnd::damaged;
    }
    PacketEnd end = unpack_message(run, m);
    if (end != PacketEnd::done) return end;
  }
}

}  // namespace

int classify_received(const char* text, std::size_t len, const _MsgHeader* header) {
  const MsgKludges k = msg_parse_kludges(text, len);
  const auto zone = static_cast<std::uint16_t>(cfg.main_zone);
  NetAddress dest, orig;
  dest.zone = k.dest_zone(zone);
  dest.net = header->dest_net;
  dest.node = header->dest_node;
  dest.point = k.topt;
  orig.zone = k.orig_zone(zone);
  orig.net = header->orig_net;
  orig.node = header->orig_node;
  orig.point = k.fmpt;
  // "Msg: <orig> -> <dest> <attach>", put together without a format to read for
  // each message, and cut as log_fmt cuts a line.
  char line[128];
  char* p = line;
  auto put = [&](std::string_view s) {
    const auto room = static_cast<std::size_t>(line + sizeof line - 1 - p);
    const std::size_t n = std::min(s.size(), room);
    std::memcpy(p, s.data(), n);
    p += n;
  };
  char shown[kAddrNumbersSize];
  put("Msg: ");
  put(addr_numbers(orig, false, shown));
  put(" -> ");
  put(addr_numbers(dest, false, shown));
  put(" ");
  put((header->attr & MSG_FILE) ? GetResource("NETMAILFILE") : "");
  *p = 0;
  log_line(line, '-');
  return addr_is_mine(dest) ? 1 : 0;
}

int unpack_folder(const char* directory, bool* failed) {
  const std::string dir = directory ? directory : "";
  MsgNumbering numbering(cfg.netmail_dir);
  long packets = 0;
  int messages = 0;
  bool failure = false;
  // Packets a run ended inside come first: a new packet of the same name could
  // not be taken while one is left.
  std::vector<plat::DirEntry> found = plat::find_files(dir + "*" + kWorkExtension);
  const std::size_t leftovers = found.size();
  for (plat::DirEntry& e : plat::find_files(dir + "*.PKT")) found.push_back(std::move(e));
  for (std::size_t i = 0; i < found.size(); ++i) {
    const plat::DirEntry& e = found[i];
    const bool leftover = i < leftovers;
    const std::string stem = e.path.substr(0, e.path.find_last_of('.'));
    // The name it came in with, for the log and to be given back under.
    const std::string path = leftover ? stem + ".PKT" : e.path;
    const std::string work = stem + kWorkExtension;
    // Still coming in (or cut off): its receiver's marker stands beside it.
    if (!leftover && plat::file_exists(dir + kPartialMarker + e.name)) continue;
    plat::FileInfo info;
    if (!leftover && plat::file_info(e.path, info) && info.read_only) {
      ++packets;
      log_fmt('?', GetResource("READONLYFILE"), e.path.c_str());
      continue;
    }
    plat::FilePtr f(plat::fopen_ci(e.path, "rb"));
    if (!f && errno == ENOENT) continue;  // another line took it meanwhile
    if (!f) {
      ++packets;
      log_fmt('?', GetResource("UNABLEOPENPKT"), e.path.c_str());
      continue;
    }
    // Held until the packet is closed: another line passes it over meanwhile,
    // and takes up only one whose unpacker is gone.
    if (!plat::take_open_file(f.get(), e.path)) continue;
    ++packets;
    std::unique_ptr<EarlierMessages> earlier;
    if (leftover) {
      log_fmt('?', "Unpacking %s again: a run ended inside it", e.path.c_str());
      earlier = std::make_unique<EarlierMessages>(cfg.netmail_dir);
    } else if (plat::rename_noreplace_ci(e.path, work) != 0) {
      // Out of the way first: a packet that cannot be removed afterwards must
      // not be found and stored again at the next cycle.
      log_fmt('?', GetResource("PKTNOTTAKEN"), e.path.c_str(), std::strerror(errno));
      failure = true;
      continue;
    }
    PacketReader in(f.get());
    _PktHeader ph{};
    std::size_t got = in.read(&ph, sizeof ph);
    if (got < sizeof ph) {
      log_fmt('?', GetResource("PKTTOOSHORT"), e.name.c_str(), static_cast<int>(got),
              plural(static_cast<long>(got)));
      f.reset();
      set_aside(work);
      continue;
    }
    if (ph.type != 2) {
      log_fmt('?', GetResource("BADPKT"), e.name.c_str());
      --packets;
      f.reset();
      set_aside(work);
      continue;
    }

    PacketRun run{in, path, numbering, {}, false, earlier.get(), 0, {}};
    PacketEnd end = unpack_packet(run);
    switch (end) {
      case PacketEnd::echomail:
        // The mail processor gets the whole packet, its netmail included, so what
        // was stored from it would arrive twice.
        unstore_all(run);
        log_fmt('?', GetResource("NETMAILIGNORED"), path.c_str());
        give_back(work, path);
        continue;
      case PacketEnd::full:
        unstore_all(run);
        if (run.messages > 0) {
          // The packet alone has more messages than numbers are left: it would
          // stop every packet after it for good. Kept aside; the others go on.
          log_fmt('?', "%s holds more messages than the netmail folder has numbers left",
                  path.c_str());
          numbering.relist();
          set_aside(work);
          failure = true;
          continue;
        }
        // Tried again whole once the folder has room.
        log_line(GetResource("MSGNUMFULL"), '?');
        give_back(work, path);
        if (failed) *failed = true;
        return messages;
      case PacketEnd::damaged:
      case PacketEnd::done:
        // All or nothing: tossing a kept packet by hand then gives each message once.
        if (end == PacketEnd::damaged || run.lost) {
          unstore_all(run);
          set_aside(work);
          failure = true;
          continue;
        }
        messages += static_cast<int>(run.stored.count());
        // Removed while still held: no other line can take it up in between.
        if (plat::unlink_ci(work) != 0)
          log_fmt('?', GetResource("UNABLETODELETE"), work.c_str(), std::strerror(errno));
        continue;
    }
  }
  if (packets > 0)
    log_fmt('-', GetResource("PKTTOTINFO"), static_cast<int>(packets), plural(packets), messages,
            plural(messages));
  if (failed && failure) *failed = true;
  return messages;
}

int unpack_netmail(bool* failed) {
  if (options.no_unpack) return 0;
  int n = unpack_folder(cfg.inbound_dir, failed);
  return n + unpack_folder(cfg.secure_inbound_dir, failed);
}
