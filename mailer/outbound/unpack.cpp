#include "mailer/core/config.h"
#include "mailer/outbound/unpack.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <strings.h>
#include <vector>

#include "mailer/core/globals.h"
#include "mailer/core/log.h"
#include "mailer/core/short_address.h"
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
// message comes; every file is then created exclusively, so that a number another
// line took meanwhile is passed over instead of overwritten.
class MsgNumbering {
 public:
  explicit MsgNumbering(const char* folder) : folder_(folder ? folder : "") {}
  bool exhausted() {
    list();
    return next_ > kMaxMsgNumber;
  }
  // The next free message file, or null (errno set) when it cannot be created.
  plat::FilePtr create(std::string& path) {
    list();
    while (next_ <= kMaxMsgNumber) {
      path = dir_ + std::to_string(next_++) + ".MSG";
      // The folder is resolved already and the name is new: no look-up by case.
      plat::FilePtr f(std::fopen(path.c_str(), "wbx"));
      if (f || errno != EEXIST) return f;
    }
    errno = ENOSPC;
    return nullptr;
  }

 private:
  void list() {
    if (next_) return;
    next_ = msg_next_number(folder_.c_str());
    plat::resolve(folder_, dir_);
    if (!dir_.empty() && dir_.back() != '/') dir_ += '/';
  }
  std::string folder_;
  std::string dir_;
  long next_ = 0;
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

// What a run that ended inside a packet stored from it: the message files
// written since the packet came. Each is matched once, so that its messages are
// not stored twice when the packet is unpacked again.
class EarlierMessages {
 public:
  EarlierMessages(const char* folder, std::time_t since) {
    for (const plat::DirEntry& e : plat::find_files(std::string(folder ? folder : "") + "*.MSG"))
      if (!e.is_dir && e.mtime >= since) files_.push_back(e);
  }
  // The file that holds this message, now matched; empty when none does.
  std::string take(const _MsgHeader& h, const std::string& text) {
    const std::int64_t size = static_cast<std::int64_t>(sizeof h + text.size());
    for (auto it = files_.begin(); it != files_.end(); ++it) {
      if (it->size != size) continue;
      std::string bytes(static_cast<std::size_t>(size), '\0');
      plat::FilePtr f(plat::fopen_ci(it->path, "rb"));
      if (!f || std::fread(bytes.data(), 1, bytes.size(), f.get()) != bytes.size()) continue;
      _MsgHeader o;
      std::memcpy(&o, bytes.data(), sizeof o);
      // The attribute is left out: the scan may have marked the message sent.
      if (std::memcmp(o.from, h.from, sizeof h.from) == 0 &&
          std::memcmp(o.to, h.to, sizeof h.to) == 0 &&
          std::memcmp(o.subject, h.subject, sizeof h.subject) == 0 &&
          std::memcmp(o.date, h.date, sizeof h.date) == 0 && o.dest_node == h.dest_node &&
          o.orig_node == h.orig_node && o.orig_net == h.orig_net && o.dest_net == h.dest_net &&
          o.cost == h.cost && bytes.compare(sizeof h, std::string::npos, text) == 0) {
        std::string path = it->path;
        files_.erase(it);
        return path;
      }
    }
    return {};
  }

 private:
  std::vector<plat::DirEntry> files_;
};

// A packet left for later goes back under its own name.
void give_back(const std::string& work, const std::string& path) {
  if (plat::rename_noreplace_ci(work, path) != 0) set_aside(work);
}

// A NUL-terminated text of the packet, cut to max bytes with its NUL; false when the
// packet ends first. An over-long text is read on to its NUL, so that the fields
// after it are found where they are.
bool read_text(std::FILE* f, char* out, std::size_t max) {
  std::size_t n = 0;
  for (;;) {
    int c = std::getc(f);
    if (c == EOF) {
      out[n] = 0;
      return false;
    }
    if (c == 0) break;
    if (n + 1 < max) out[n++] = static_cast<char>(c);
  }
  out[n] = 0;
  return true;
}

// Received mail never carries the immediate flag: in a kludge line a blank followed
// by "IMM" goes, with the rest of that line.
void drop_imm(std::string& text) {
  std::string out;
  out.reserve(text.size());
  bool in_kludge = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == 1) in_kludge = true;
    if (c == '\r' || c == '\n') in_kludge = false;
    if (in_kludge && c == ' ' && text.compare(i + 1, 3, "IMM") == 0) {
      while (i < text.size() && text[i] != '\r' && text[i] != '\n') ++i;
      in_kludge = false;
      if (i < text.size()) out += text[i];
      continue;
    }
    out += c;
  }
  text.swap(out);
}

// Mail in transit must not make this system delete or truncate its own files: the
// words KFS and TFS leave every FLAGS line.
void drop_file_flags(std::string& text) {
  std::size_t at = 0;
  while ((at = text.find("\1FLAGS", at)) != std::string::npos) {
    std::size_t start = at + 6;
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    std::string words = text.substr(start, end - start);
    std::string kept;
    std::size_t p = 0;
    while (p < words.size()) {
      while (p < words.size() && words[p] == ' ') ++p;
      std::size_t q = words.find(' ', p);
      if (q == std::string::npos) q = words.size();
      std::string w = words.substr(p, q - p);
      for (const char* bad : {"KFS", "TFS"})
        for (std::size_t k; (k = w.find(bad)) != std::string::npos;) w.erase(k, 3);
      if (!w.empty()) kept += " " + w;
      p = q;
    }
    text.replace(start, end - start, kept);
    at = start + kept.size();
  }
}

bool is_echomail(const std::string& text) {
  std::size_t n = text.size() < 16 ? text.size() : 16;
  for (std::size_t i = 0; i + 4 <= n; ++i)
    if (strncasecmp(text.c_str() + i, "AREA", 4) == 0) return true;
  return false;
}

enum class PacketEnd { done, echomail, damaged, full };

struct PacketRun {
  std::FILE* f;
  const std::string& path;
  MsgNumbering& numbering;
  std::vector<std::string> stored;  // message files made from this packet
  bool lost = false;                // a message could not be stored
  EarlierMessages* earlier = nullptr;  // taken up again: what was stored before
};

bool write_message(const std::string& path, std::FILE* out, const _MsgHeader& h,
                   const std::string& text) {
  bool ok = std::fwrite(&h, sizeof h, 1, out) == 1 &&
            std::fwrite(text.data(), 1, text.size(), out) == text.size();
  if (std::fclose(out) != 0) ok = false;
  if (!ok) {
    log_fmt('?', GetResource("UNABLETOOPEN"), path.c_str(), std::strerror(errno));
    plat::unlink_ci(path);  // half a message is none; the packet is kept
  }
  return ok;
}

void unstore_all(PacketRun& run) {
  for (const std::string& p : run.stored) plat::unlink_ci(p);
  run.stored.clear();
}

// One message of the packet; the message header has been read.
PacketEnd unpack_message(PacketRun& run, const _PktMsgHeader& m) {
  if (run.numbering.exhausted()) return PacketEnd::full;
  std::string msg_path;
  plat::FilePtr out = run.numbering.create(msg_path);
  if (!out) {
    if (run.numbering.exhausted() && errno == ENOSPC) return PacketEnd::full;
    log_fmt('?', GetResource("UNABLETOOPEN"), msg_path.c_str(), std::strerror(errno));
    run.lost = true;
  }

  _MsgHeader h{};
  char date[kPktDateSize], to[kPktNameSize], from[kPktNameSize], subject[kPktSubjectSize];
  if (!read_text(run.f, date, sizeof date) || !read_text(run.f, to, sizeof to) ||
      !read_text(run.f, from, sizeof from) || !read_text(run.f, subject, sizeof subject)) {
    log_fmt('?', GetResource("SHORTPKT"), run.path.c_str());
    // Nothing of the message is known: no file for it; the packet keeps it.
    if (out) {
      out.reset();
      plat::unlink_ci(msg_path);
    }
    return PacketEnd::damaged;
  }
  std::snprintf(h.from, sizeof h.from, "%.35s", from);
  std::snprintf(h.to, sizeof h.to, "%.35s", to);
  std::snprintf(h.subject, sizeof h.subject, "%.71s", subject);
  std::snprintf(h.date, sizeof h.date, "%.19s", date);
  h.orig_node = m.orig_node;
  h.dest_node = m.dest_node;
  h.orig_net = m.orig_net;
  h.dest_net = m.dest_net;
  h.cost = m.cost;
  h.attr = static_cast<std::uint16_t>(m.attr & ~MSG_CRASH);

  std::string text;
  PacketEnd end = PacketEnd::done;
  for (;;) {
    int c = std::getc(run.f);
    if (c == EOF) {
      log_fmt('?', GetResource(text.empty() ? "NULLMSG" : "SHORTPKT"), run.path.c_str());
      end = PacketEnd::damaged;
      break;
    }
    if (c == 0) break;
    text += static_cast<char>(c);
  }

  if (is_echomail(text)) {
    if (out) {
      out.reset();
      plat::unlink_ci(msg_path);
    }
    return PacketEnd::echomail;
  }
  drop_imm(text);

  // A message cut short is kept as far as it came (its packet is kept too), but
  // mail in transit is made safe all the same.
  if (!classify_received(text.c_str(), text.size(), &h)) {
    h.attr = static_cast<std::uint16_t>((h.attr | MSG_KILL | MSG_TRANSIT) &
                                        ~(MSG_FILE | MSG_FREQ | MSG_URQ));
    drop_file_flags(text);
  } else if (end == PacketEnd::done && cfg.delete_empty_packets &&
             text_is_kludges_only(text.c_str())) {
    if (out) {
      out.reset();
      plat::unlink_ci(msg_path);
      log_line(GetResource("DELEMPTY"), '-');
    }
    return end;
  }
  if (out && run.earlier && end == PacketEnd::done) {
    // Stored before: it stands for this one, and goes if the packet is kept.
    std::string before = run.earlier->take(h, text);
    if (!before.empty()) {
      out.reset();
      plat::unlink_ci(msg_path);
      run.stored.push_back(std::move(before));
      return end;
    }
  }
  if (out) {
    if (write_message(msg_path, out.release(), h, text))
      run.stored.push_back(msg_path);
    else
      run.lost = true;
  }
  return end;
}

PacketEnd unpack_packet(PacketRun& run) {
  for (;;) {
    std::uint16_t type = 0;
    if (std::fread(&type, 1, 2, run.f) != 2) return PacketEnd::done;
    if (type != 2) continue;
    _PktMsgHeader m{};
    m.type = type;
    std::size_t got = std::fread(reinterpret_cast<char*>(&m) + 2, 1, sizeof m - 2, run.f);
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
  len = text ? strnlen(text, len) : 0;
  const char* end = text + len;
  const auto& s = cfg;
  const char* p = msg_find_kludge(text, len, "TOPT ");
  unsigned short dest_point = p ? msg_number_at(p, end) : 0;
  p = msg_find_kludge(text, len, "FMPT ");
  unsigned short orig_point = p ? msg_number_at(p, end) : 0;
  unsigned short dest_zone = static_cast<unsigned short>(s.main_zone);
  unsigned short orig_zone = dest_zone;
  if ((p = msg_find_kludge(text, len, "MSGID: "))) {
    const char* eol = msg_line_end(p, end);
    while (p < eol && !std::isdigit(static_cast<unsigned char>(*p))) ++p;
    if (p < eol) dest_zone = orig_zone = msg_number_at(p, eol);
  }
  if ((p = msg_find_kludge(text, len, "INTL "))) {
    const char* eol = msg_line_end(p, end);
    dest_zone = msg_number_at(p, eol);
    while (p < eol && *p == ' ') ++p;
    while (p < eol && *p != ' ') ++p;
    orig_zone = msg_number_at(p, eol);
  }
  char dest[kAddrTextSize], orig[kAddrTextSize];
  std::snprintf(dest, sizeof dest, "%hu:%hu/%hu.%hu", dest_zone, header->dest_net,
                header->dest_node, dest_point);
  std::snprintf(orig, sizeof orig, "%hu:%hu/%hu.%hu", orig_zone, header->orig_net,
                header->orig_node, orig_point);
  char canon[kAddrTextSize];
  std::snprintf(canon, sizeof canon, "%s", addr_normalize(dest));

  char orig_show[kAddrTextSize];
  std::snprintf(orig_show, sizeof orig_show, "%s", short_address(orig));
  log_fmt('-', "Msg: %s -> %s %s", orig_show, short_address(dest),
          (header->attr & MSG_FILE) ? GetResource("NETMAILFILE") : "");
  return addr_is_mine(canon);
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
      earlier = std::make_unique<EarlierMessages>(cfg.netmail_dir, e.mtime);
    } else if (plat::rename_noreplace_ci(e.path, work) != 0) {
      // Out of the way first: a packet that cannot be removed afterwards must
      // not be found and stored again at the next cycle.
      log_fmt('?', GetResource("PKTNOTTAKEN"), e.path.c_str(), std::strerror(errno));
      failure = true;
      continue;
    }
    _PktHeader ph{};
    std::size_t got = std::fread(&ph, 1, sizeof ph, f.get());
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

    PacketRun run{f.get(), path, numbering, {}, false, earlier.get()};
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
        // Tried again whole once the folder has room.
        unstore_all(run);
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
        messages += static_cast<int>(run.stored.size());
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
