/*
 * Builds EMSI packets and frames, resets the program's global settings for a test, and plays the
 * far end of the fake line. Bytes written by the code under test reach on_sent(), where a
 * SequenceReader joins them into whole sequences; the replies are queued through
 * the_line->deliver(), so a FakeLine must exist by then. Replies are only queued, so on_sent()
 * does not re-enter itself. configure() rebuilds the shared globals and replaces the scratch
 * folder, so it comes before anything a test sets for itself.
 */
#include "tests/mailer/line/emsi/emsi_peers.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "mailer/core/config.h"
#include "mailer/control/startup.h"
#include "mailer/line/emsi_packet.h"
#include "tests/mailer/outbound/nodelist_fixture.h"

// The four hex digits count the packet alone, so 26 bytes give "**EMSI_DAT001A". SequenceReader
// reads exactly four digits, which holds for packets up to 65535 bytes.
std::string emsi_frame(const std::string& packet, bool good_check) {
  char head[16];
  std::snprintf(head, sizeof head, "EMSI_DAT%04X", static_cast<unsigned>(packet.size()));
  std::uint16_t crc = emsi_frame_crc(packet.data(), packet.size());
  // An XOR with a non-zero constant changes every value, so the check is wrong whatever the packet
  // holds.
  if (!good_check) crc ^= 0x0101;
  char check[8];
  std::snprintf(check, sizeof check, "%04X\r", crc);
  return std::string("**") + head + packet + check;
}

std::string emsi_packet(const std::string& addresses, const std::string& password,
                        const std::string& compat, const std::string& ident) {
  return "{EMSI}{" + addresses + "}{" + password + "}{8N1}{" + compat +
         "}{FE}{Peer}{1.0}{}{IDENT}{" + ident + "}{TRX#}{[6B235528]}";
}

namespace {

// A folder of the tests' own, removed when it is replaced or the program ends.
struct ScratchDir {
  std::string path;
  ScratchDir() {
    char tmpl[] = "/tmp/qz_emsi_XXXXXX";
    // Callers append file names directly, hence the slash. If mkdtemp fails the path stays empty,
    // and the destructor then removes nothing.
    if (mkdtemp(tmpl)) path = std::string(tmpl) + "/";
  }
  ~ScratchDir() {
    if (!path.empty()) std::filesystem::remove_all(path);
  }
};

// Each configuration starts in an empty folder of its own, so that what one test
// leaves there is never seen by the next.
std::unique_ptr<ScratchDir> current_scratch;

void fresh_scratch_dir() {
  current_scratch.reset();
  current_scratch = std::make_unique<ScratchDir>();
}

}  // namespace

// The reference points into the current ScratchDir and is dead after the next configure(); copy
// the string to keep it longer.
const std::string& scratch_dir() {
  if (!current_scratch) fresh_scratch_dir();
  return current_scratch->path;
}

namespace {

// Compiled at the first configuration, in a folder apart from the flags.
void use_nodelist() {
  // Both statics outlive the scratch folders, so later configurations only select the index
  // already built. The folder is declared first and is therefore destroyed after the nodelist
  // object.
  static ScratchDir dir;
  static qztest::TestNodelist nodelist;
  if (nodelist.ready()) {
    nodelist.select();
    return;
  }
  EXPECT_TRUE(nodelist.build(dir.path, kEmsiNodelist, "", kEmsiNodelistControl));
}

// Owns the nodes that password_list links by bare pointers, so the two must be reset together.
std::vector<std::unique_ptr<_PasswordItem>> password_nodes;

}  // namespace

void configure(const std::vector<std::pair<std::string, std::string>>& passwords) {
  set_line_number(nullptr);
  fresh_scratch_dir();
  std::memset(&cfg, 0, sizeof cfg);
  set_default_config(cfg);
  std::snprintf(cfg.main_address, sizeof cfg.main_address, "%s", "2:999/2");
  parse_main_address(cfg);
  std::snprintf(cfg.flag_dir, sizeof cfg.flag_dir, "%s", scratch_dir().c_str());
  // An answered caller is counted for the day there.
  std::filesystem::remove(scratch_dir() + "TODAY.QZ");
  std::snprintf(cfg.system_name, sizeof cfg.system_name, "%s", "Our ]System}");
  modem_block = cfg.modem;
  modem_block.max_rate = 33600;
  for (auto& e : event_table) e = _EventRecord{};
  set_base_event(event_table[0]);
  std::snprintf(sysop_name, sizeof sysop_name, "%s", "Our Sysop");
  use_nodelist();
  password_nodes.clear();
  password_list = nullptr;
  // tail is the link to fill next: first the list head, then the next field of the newest node.
  // Two pairs thus give head, first, second, in the caller's order. Growth of password_nodes moves
  // only the owning pointers, not the nodes.
  _PasswordItem** tail = &password_list;
  for (const auto& [address, password] : passwords) {
    auto node = std::make_unique<_PasswordItem>();
    std::snprintf(node->address, sizeof node->address, "%s", address.c_str());
    std::snprintf(node->password, sizeof node->password, "%s", password.c_str());
    node->permissions = 0x3F;
    *tail = node.get();
    tail = &node->next;
    password_nodes.push_back(std::move(node));
  }
}

std::vector<SequenceReader::Item> SequenceReader::feed(const std::string& bytes) {
  pending_ += bytes;
  std::vector<Item> items;
  for (;;) {
    std::size_t at = pending_.find("**EMSI_");
    if (at == std::string::npos) {
      // The marker has 7 bytes, so a beginning of one cut off by the end of a write fits in the 8
      // kept.
      if (pending_.size() > 8) pending_.erase(0, pending_.size() - 8);
      break;
    }
    // Marker, three letters and four hex digits make 14 bytes, the whole of a short sequence. For
    // DAT the four digits are the packet length.
    if (pending_.size() < at + 14) {
      pending_.erase(0, at);
      break;
    }
    std::string kind = pending_.substr(at + 7, 3);
    if (kind != "DAT") {
      items.push_back({kind, "", true});
      pending_.erase(0, at + 14);
      continue;
    }
    unsigned length = static_cast<unsigned>(std::strtoul(pending_.substr(at + 10, 4).c_str(),
                                                         nullptr, 16));
    // The 5 are four check digits and the CR: a length of 001A needs 14 + 26 + 5 = 45 bytes. Until
    // then the frame waits in pending_ for the next feed().
    if (pending_.size() < at + 14 + length + 5) {
      pending_.erase(0, at);
      break;
    }
    std::string packet = pending_.substr(at + 14, length);
    unsigned check = static_cast<unsigned>(
        std::strtoul(pending_.substr(at + 14 + length, 4).c_str(), nullptr, 16));
    items.push_back({"DAT", packet, check == emsi_frame_crc(packet.data(), packet.size())});
    pending_.erase(0, at + 14 + length + 5);
  }
  return items;
}

// Once the frames run out the last one is repeated: with two frames, the third send gives
// frames_[1] again.
void EmsiCaller::send_next() {
  if (frames_.empty() || heartbeat_ms) return;
  std::size_t i = static_cast<std::size_t>(frames_sent);
  if (i >= frames_.size()) i = frames_.size() - 1;
  ++frames_sent;
  const std::string frame = "**EMSI_INQC816\r\x11" + frames_[i];
  // drip_from also counts the 16 bytes of EMSI_INQ put in front. With drip_from 20 and drip_ms
  // 100, byte 20 arrives after 100 ms and byte 21 after 200 ms.
  if (drip_ms <= 0 || frame.size() <= drip_from) {
    the_line->deliver(frame, 10);
    return;
  }
  the_line->deliver(frame.substr(0, drip_from), 10);
  for (std::size_t k = drip_from; k < frame.size(); ++k)
    the_line->deliver(frame.substr(k, 1), drip_ms * static_cast<std::int64_t>(k - drip_from + 1));
}

void EmsiCaller::on_sent(const std::string& bytes) {
  for (const auto& item : reader_.feed(bytes)) {
    if (item.kind == "REQ") {
      if (frames_sent == 0) send_next();
    } else if (item.kind == "NAK") {
      ++naks_seen;
      send_next();
    } else if (item.kind == "ACK") {
      ++acks_seen;
    } else if (item.kind == "INQ") {
      if (ifcico && acks_sent == 0) the_line->deliver("**EMSI_NAKEEC3\r\x11", 10);
    } else if (item.kind == "DAT") {
      our_packets.push_back(item.packet);
      // The packet is recorded before this test, so our_packets also shows what was sent to a
      // remote that no longer answers.
      if (ifcico && acks_sent > 0) continue;
      if (item.check_ok && acknowledge) {
        ++acks_sent;
        the_line->deliver("**EMSI_ACKA490\r\x11**EMSI_ACKA490\r\x11", 10);
      }
    }
  }
}

void EmsiCaller::on_idle() {
  // last_heartbeat_ starts at 0, as does the line's time, so the first heartbeat comes only after
  // a full interval.
  if (heartbeat_ms && the_line->now_ms() - last_heartbeat_ >= heartbeat_ms) {
    last_heartbeat_ = the_line->now_ms();
    the_line->deliver("**EMSI_HBTEAEE\r");
  }
}

void EmsiAnswerer::on_sent(const std::string& bytes) {
  for (const auto& item : reader_.feed(bytes)) {
    if (item.kind == "DAT") {
      our_packets.push_back(item.packet);
      ++our_frames;
      if (silent || !item.check_ok) continue;
      // our_frames also counts frames with a bad check, so only the very first frame can be
      // refused here.
      if (nak_first && our_frames == 1) {
        the_line->deliver("**EMSI_NAKEEC3\r\x11", 10);
        continue;
      }
      the_line->deliver("**EMSI_ACKA490\r\x11**EMSI_ACKA490\r\x11" + frame_ + "\x11", 10);
    } else if (item.kind == "NAK") {
      if (!silent) the_line->deliver(frame_ + "\x11", 10);
    } else if (item.kind == "ACK") {
      ++acks_seen;
    }
  }
}
