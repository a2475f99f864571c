// Any bytes as a stored message (its 190-byte header, then its text): every reader
// of its kludges and addresses gives one answer. The header reader, the netmail
// cache, the check of received mail and the unpacker (the same message come in a
// packet) are held to a plain reading of the rules written out here: a kludge line
// starts with 0x01 at the start of a line, its key is followed by a blank, the first
// line of a key counts (FLAGS: every line), numbers are 0-65535 or the line counts
// as absent, FLAGS are whole words.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "mailer/core/address.h"
#include "mailer/core/config.h"
#include "mailer/outbound/msg.h"
#include "mailer/outbound/msg_cache.h"
#include "mailer/outbound/unpack.h"

namespace fs = std::filesystem;

namespace {

fs::path root;

void setup_once() {
  char tmpl[] = "/tmp/qzkXXXXXX";
  if (!mkdtemp(tmpl)) std::abort();
  root = tmpl;
  set_default_config(cfg);
  std::snprintf(cfg.main_address, sizeof cfg.main_address, "2:999/1");
  parse_main_address(cfg);
  cfg.delete_empty_packets = 0;
  std::snprintf(cfg.inbound_dir, sizeof cfg.inbound_dir, "%s/in/", root.c_str());
  std::snprintf(cfg.netmail_dir, sizeof cfg.netmail_dir, "%s/net/", root.c_str());
}

// A disagreement stops the run where it was found.
void check_at(bool ok, int line) {
  if (ok) return;
  std::fprintf(stderr, "readers disagree: fuzz_kludges.cpp:%d\n", line);
  std::abort();
}
#define check(ok) check_at((ok), __LINE__)

// The rules, read plainly.
struct Plain {
  bool intl = false;
  std::uint16_t intl_dest = 0, intl_orig = 0;
  bool msgid = false;
  std::uint16_t msgid_zone = 0;
  std::uint16_t fmpt = 0, topt = 0;
  _MsgAttr flags = 0;
  std::uint16_t dest_zone() const { return intl ? intl_dest : msgid ? msgid_zone : cfg.main_zone; }
  std::uint16_t orig_zone() const { return intl ? intl_orig : msgid ? msgid_zone : cfg.main_zone; }
};

bool number(const std::string& s, std::uint16_t& out) {
  if (s.empty() || s.find_first_not_of("0123456789") != std::string::npos) return false;
  const std::size_t lead = std::min(s.find_first_not_of('0'), s.size());
  if (s.size() - lead > 5) return false;
  const unsigned long v = s.size() == lead ? 0 : std::stoul(s.substr(lead));
  if (v > 65535) return false;
  out = static_cast<std::uint16_t>(v);
  return true;
}

std::vector<std::string> words(std::string s, const char* separators) {
  for (char& c : s)
    if (std::strchr(separators, c)) c = ' ';
  std::vector<std::string> v;
  std::size_t at = 0;
  while (at < s.size()) {
    const std::size_t end = std::min(s.find(' ', at), s.size());
    if (end > at) v.push_back(s.substr(at, end - at));
    at = end + 1;
  }
  return v;
}

// "zone:net/node" or "zone:net/node.point"; the zone.
bool address(const std::string& w, std::uint16_t& zone) {
  const std::size_t colon = w.find(':'), slash = w.find('/');
  if (colon == std::string::npos || slash == std::string::npos || slash < colon) return false;
  std::string node = w.substr(slash + 1), point;
  if (const std::size_t dot = node.find('.'); dot != std::string::npos) {
    point = node.substr(dot + 1);
    node.resize(dot);
    std::uint16_t p;
    if (!number(point, p)) return false;
  }
  std::uint16_t n;
  return number(w.substr(0, colon), zone) && number(w.substr(colon + 1, slash - colon - 1), n) &&
         number(node, n);
}

Plain read_plainly(const std::string& text) {
  Plain p;
  bool intl = false, msgid = false, fmpt = false, topt = false;
  std::size_t at = 0;
  while (at <= text.size()) {
    const std::size_t end = std::min(text.find_first_of("\r\n", at), text.size());
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line.empty() || line[0] != 1) continue;
    const std::size_t blank = line.find_first_of(" \t");
    if (blank == std::string::npos) continue;
    const std::string key = line.substr(1, blank - 1);
    const std::size_t start = line.find_first_not_of(" \t", blank);
    const std::string value = start == std::string::npos ? "" : line.substr(start);
    if (key == "INTL" && !intl) {
      intl = true;
      const std::vector<std::string> w = words(value, "\t");
      std::uint16_t d, o;
      // The two addresses, blanks between and after them only.
      if (w.size() == 2 && value.find_first_of(" \t") == w[0].size() && address(w[0], d) &&
          address(w[1], o)) {
        p.intl = true;
        p.intl_dest = d;
        p.intl_orig = o;
      }
    } else if (key == "MSGID:" && !msgid) {
      msgid = true;
      const std::size_t colon = value.find(':');
      if (colon != std::string::npos && number(value.substr(0, colon), p.msgid_zone)) p.msgid = true;
      else p.msgid_zone = 0;
    } else if ((key == "FMPT" && !fmpt) || (key == "TOPT" && !topt)) {
      (key == "FMPT" ? fmpt : topt) = true;
      const std::vector<std::string> w = words(value, "\t");
      std::uint16_t v = 0;
      if (w.size() == 1 && value.find_first_of(" \t") >= w[0].size() && number(w[0], v))
        (key == "FMPT" ? p.fmpt : p.topt) = v;
    } else if (key == "FLAGS") {
      for (const std::string& w : words(value, "\t,")) {
        if (w == "DIR") p.flags |= MSG_DIR;
        if (w == "IMM") p.flags |= MSG_IMM;
        if (w == "TFS") p.flags |= MSG_TFS;
        if (w == "KFS") p.flags |= MSG_KFS;
      }
    }
  }
  return p;
}

std::uint16_t scan_bits(_MsgAttr flags) {
  std::uint16_t s = 0;
  if (flags & MSG_DIR) s |= SCAN_DIR;
  if (flags & MSG_IMM) s |= SCAN_IMM;
  if (flags & MSG_TFS) s |= SCAN_TFS;
  if (flags & MSG_KFS) s |= SCAN_KFS;
  return s;
}

bool mine(const Plain& p, const _MsgHeader& h) {
  char dest[kAddrTextSize], canon[kAddrTextSize];
  std::snprintf(dest, sizeof dest, "%hu:%hu/%hu.%hu", p.dest_zone(), h.dest_net, h.dest_node,
                p.topt);
  std::snprintf(canon, sizeof canon, "%s", addr_normalize(dest));
  return addr_is_mine(canon) != 0;
}

void write_bytes(const fs::path& path, const std::string& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  check(f != nullptr);
  check(std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size());
  check(std::fclose(f) == 0);
}

// What the header reader and the cache make of a stored message file.
void check_stored(const fs::path& path, const Plain& p, const _MsgHeader& h) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  check(f != nullptr);
  _MsgHeader r;
  check(msg_read_header(f, &r) == 1);
  std::fclose(f);
  check(r.dest_zone == p.dest_zone() && r.orig_zone == p.orig_zone());
  check(r.dest_point == p.topt && r.orig_point == p.fmpt);
  check(msg_attr == (h.attr | p.flags));
  // The same header read from the bytes in memory.
  f = std::fopen(path.c_str(), "rb");
  check(f != nullptr);
  std::string bytes;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) bytes.append(buf, n);
  std::fclose(f);
  _MsgHeader m;
  msg_attr = 0;
  check(msg_header_from_bytes(bytes.data(), bytes.size(), &m) == 1);
  check(std::memcmp(&m, &r, sizeof m) == 0);
  check(msg_attr == (h.attr | p.flags));

  _MsgCacheRecord rec;
  bool sent = false;
  check(cache_read_message(path.filename().c_str(), 0, rec, sent) == 1);
  check(sent == ((h.attr & MSG_SENT) != 0));
  if (sent) return;
  check(rec.zone == p.dest_zone() && rec.point == p.topt);
  const bool here = (h.attr & MSG_LOCAL) && !(h.attr & MSG_TRANSIT);
  check(rec.scan_flags == scan_bits(here ? p.flags : 0));
  if (!here && !(h.attr & MSG_FREQ)) check(rec.subject[0] == 0);
}

std::string field(const char* f, std::size_t size) { return std::string(f, strnlen(f, size)); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (root.empty()) setup_once();
  if (size < sizeof(_MsgHeader)) return 0;
  fs::remove_all(root / "in");
  fs::remove_all(root / "net");
  fs::create_directories(root / "in");
  fs::create_directories(root / "net");
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  _MsgHeader h;
  std::memcpy(&h, data, sizeof h);
  std::string text = bytes.substr(sizeof h);
  text.resize(strnlen(text.c_str(), text.size()));

  const Plain p = read_plainly(text);
  const MsgKludges k = msg_parse_kludges(bytes.data() + sizeof h, size - sizeof h);
  check(k.dest_zone(cfg.main_zone) == p.dest_zone() && k.orig_zone(cfg.main_zone) == p.orig_zone());
  check(k.fmpt == p.fmpt && k.topt == p.topt && k.flags == p.flags);

  // As stored here.
  write_bytes(root / "net" / "1.MSG", bytes);
  check_stored(root / "net" / "1.MSG", p, h);
  const bool for_us = mine(p, h);
  check((classify_received(text.c_str(), text.size(), &h) != 0) == for_us);
  fs::remove(root / "net" / "1.MSG");

  // As come in from another system in a packet.
  std::string pkt(58, '\0');
  pkt[18] = 2;
  pkt += std::string("\2\0", 2);
  for (std::uint16_t w : {h.orig_node, h.dest_node, h.orig_net, h.dest_net, h.attr, h.cost})
    pkt.append(reinterpret_cast<const char*>(&w), 2);
  for (const std::string& s : {field(h.date, sizeof h.date), field(h.to, sizeof h.to),
                               field(h.from, sizeof h.from), field(h.subject, sizeof h.subject)})
    pkt += s + '\0';
  pkt += text + '\0';
  pkt += std::string("\0\0", 2);
  write_bytes(root / "in" / "a.pkt", pkt);
  const int stored = unpack_folder(cfg.inbound_dir);
  if (stored == 0) return 0;  // echomail: left to the mail processor
  check(stored == 1);
  std::FILE* f = std::fopen((root / "net" / "1.MSG").c_str(), "rb");
  check(f != nullptr);
  _MsgHeader s;
  check(std::fread(&s, sizeof s, 1, f) == 1);
  std::string kept;
  check(msg_read_text(f, kept));
  std::fclose(f);
  // Nothing it says lets it act for this system; where it goes is what it said.
  check(!(s.attr & MSG_LOCAL));
  check(((s.attr & MSG_TRANSIT) == 0) == for_us);
  const Plain q = read_plainly(kept);
  check(q.dest_zone() == p.dest_zone() && q.orig_zone() == p.orig_zone());
  check(q.topt == p.topt && q.fmpt == p.fmpt);
  check(!(q.flags & (for_us ? MSG_IMM : (MSG_DIR | MSG_IMM | MSG_TFS | MSG_KFS))));
  check(mine(q, s) == for_us);
  check_stored(root / "net" / "1.MSG", q, s);
  return 0;
}
