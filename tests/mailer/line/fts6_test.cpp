// The FTS-0006 hello exchange against a scripted remote on the fake clock: the
// packet's bytes, taking a remote's hello apart, the answering side's checks,
// and both roles on the line with their time limits and failures.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <tuple>
#include <string>
#include <vector>

#include "mailer/line/fts6.h"
#include "mailer/line/remote_info.h"
#include "tests/mailer/line/scripted_port.h"

namespace {

namespace fs = std::filesystem;

// CRC-16/XMODEM, bit by bit.
std::uint16_t crc16(const std::string& data) {
  std::uint16_t crc = 0;
  for (unsigned char b : data) {
    crc ^= static_cast<std::uint16_t>(b << 8);
    for (int i = 0; i < 8; ++i)
      crc = static_cast<std::uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return crc;
}

void put16(std::string& s, std::size_t at, std::uint16_t v) {
  s[at] = static_cast<char>(v & 0xFF);
  s[at + 1] = static_cast<char>(v >> 8);
}

void put_text(std::string& s, std::size_t at, const std::string& text) {
  s.replace(at, text.size(), text);
}

// A remote's hello, byte by byte.
struct Hello {
  std::uint16_t product = 0xFE, major = 2, minor = 14;
  std::string name = "Test node A";
  std::string sysop = "Sysop A";
  std::uint16_t zone = 2, net = 999, node = 1, point = 0;
  std::string password = "SECRET";
  std::uint16_t capabilities = 0xC00D;
  std::uint8_t last_reserved = 0;

  std::string bytes() const {
    std::string h(128, '\0');
    put16(h, 0, 0x6F);
    put16(h, 2, 1);
    put16(h, 4, product);
    put16(h, 6, major);
    put16(h, 8, minor);
    put_text(h, 10, name.substr(0, 60));
    put_text(h, 70, sysop.substr(0, 20));
    put16(h, 90, zone);
    put16(h, 92, net);
    put16(h, 94, node);
    put16(h, 96, point);
    put_text(h, 98, password.substr(0, 8));
    put16(h, 114, capabilities);
    h[127] = static_cast<char>(last_reserved);
    return h;
  }
};

// The far end of the exchange: a caller (facing our answering side) or an
// answerer (facing our calling side), reacting to each byte we send.
class Peer {
 public:
  enum Role { kCaller, kAnswerer };
  Peer(ScriptState& s, Role role, std::string hello) : s_(s), role_(role), hello_(std::move(hello)) {
    s_.on_byte = [this](unsigned char b) { byte(b); };
  }
  ~Peer() { s_.on_byte = nullptr; }

  int bad_checks = 0;          // the next hellos we send carry a wrong check
  bool asks_for_hello = true;  // a caller sends ENQ for the answerer's hello
  bool acks = true;            // a good hello is acknowledged
  std::string after_ack = "\xF1";  // what an answerer sends after its ACK
  std::string on_enq;          // sent instead of the hello on ENQ (when not empty)
  std::string before_enq;      // a caller's bytes in front of its ENQ
  bool enq_once = false;       // a caller asks for the answerer's hello once only

  std::vector<std::string> got;  // hellos received, 128 bytes each
  std::vector<bool> got_ok;
  int hellos_sent = 0;
  int enqs = 0, acks_seen = 0, naks_seen = 0, yoohoos = 0;

 private:
  void send_hello() {
    std::uint16_t crc = crc16(hello_);
    if (bad_checks > 0) {
      --bad_checks;
      crc ^= 0x5A5A;
    }
    ++hellos_sent;
    s_.push("\x1F" + hello_ + static_cast<char>(crc >> 8) + static_cast<char>(crc & 0xFF));
  }
  void byte(unsigned char b) {
    if (collecting_) {
      buf_ += static_cast<char>(b);
      if (buf_.size() == 130) {
        collecting_ = false;
        received();
      }
      return;
    }
    switch (b) {
      case 0x1F:
        collecting_ = true;
        buf_.clear();
        break;
      case 0x05:
        ++enqs;
        if (!on_enq.empty()) s_.push(on_enq);
        else if (role_ == kCaller ? !acked_ : ours_acked_) send_hello();
        break;
      case 0x06:
        ++acks_seen;
        acked_ = true;
        break;
      case '?':
        ++naks_seen;
        if (role_ == kCaller) send_hello();
        break;
      case 0xF1:
        ++yoohoos;
        if (role_ == kCaller && acked_ && asks_for_hello && !(enq_once && asked_)) {
          asked_ = true;
          s_.push(before_enq + "\x05");
        }
        break;
    }
  }
  void received() {
    std::string h = buf_.substr(0, 128);
    std::uint16_t check = static_cast<std::uint16_t>(static_cast<unsigned char>(buf_[128]) << 8 |
                                                     static_cast<unsigned char>(buf_[129]));
    bool ok = check == crc16(h);
    got.push_back(h);
    got_ok.push_back(ok);
    if (!ok) {
      s_.push("?");
    } else if (acks) {
      s_.push("\x06");
      if (role_ == kAnswerer) {
        ours_acked_ = true;
        s_.push(after_ack);
      }
    }
  }

  ScriptState& s_;
  Role role_;
  std::string hello_;
  bool collecting_ = false;
  std::string buf_;
  bool acked_ = false;       // our side acknowledged this peer's hello
  bool asked_ = false;       // a caller sent its ENQ
  bool ours_acked_ = false;  // this peer acknowledged our hello
};

class Fts6Test : public LineTest {
 protected:
  void SetUp() override {
    LineTest::SetUp();
    old_cwd = fs::current_path();
    char tmpl[] = "/tmp/qzfts6XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    fs::current_path(dir);
    std::snprintf(cfg.system_name, sizeof cfg.system_name, "Tessaron Test B");
    std::snprintf(sysop_name, sizeof sysop_name, "Test Sysop Name Is A");
    cfg.main_zone = 2;
    cfg.main_net = 999;
    cfg.main_node = 2;
    cfg.main_point = 0;
    std::snprintf(cfg.main_address, sizeof cfg.main_address, "2:999/2");
    cfg.fts0006 = 1;
    cfg.unprotected_allowed = 1;
    std::memset(&remote, 0, sizeof remote);
    password_list = nullptr;
    open();
    state->carrier = 1;
    state->drop_carrier_on_dtr = true;
    // The modem answers its commands once the call is over.
    state->respond = [this](const std::string& line) -> std::string {
      return state->carrier == 0 && line.find("AT") != std::string::npos ? "\r\nOK\r\n" : "";
    };
  }
  void TearDown() override {
    password_list = nullptr;
    fs::current_path(old_cwd);
    fs::remove_all(dir);
    LineTest::TearDown();
  }

  // The node-password list: address, password, permission word.
  void passwords(std::vector<std::tuple<const char*, const char*, std::uint16_t>> list) {
    items.assign(list.size(), _PasswordItem{});
    for (std::size_t i = 0; i < list.size(); ++i) {
      std::snprintf(items[i].address, sizeof items[i].address, "%s", std::get<0>(list[i]));
      std::snprintf(items[i].password, sizeof items[i].password, "%s", std::get<1>(list[i]));
      items[i].permissions = std::get<2>(list[i]);
      items[i].next = i + 1 < list.size() ? &items[i + 1] : nullptr;
    }
    password_list = items.empty() ? nullptr : &items[0];
  }

  // A new line and configuration, for the next case of a table.
  void fresh() {
    TearDown();
    SetUp();
  }
  std::string tx() const {
    return std::string(reinterpret_cast<const char*>(&fts6.tx), sizeof fts6.tx);
  }
  // When the first hang-up began: DTR dropped.
  std::int64_t hangup_ms() const {
    for (const auto& [ms, on] : state->dtr)
      if (!on) return ms;
    return -1;
  }
  std::size_t count_sent(unsigned char b) const {
    std::size_t n = 0;
    for (const auto& w : state->written) n += w.byte == b;
    return n;
  }

  fs::path old_cwd, dir;
  std::vector<_PasswordItem> items;
};

TEST_F(Fts6Test, OurHelloByteForByte) {
  passwords({{"2:999/1.0", "SECRET", 0x3F}});
  std::snprintf(remote.addresses, sizeof remote.addresses, "2:999/1");
  event_table[0].requests = 1;
  fts6_build_hello();
  std::string want(128, '\0');
  put16(want, 0, 0x6F);
  put16(want, 2, 1);
  put16(want, 4, 0xE2);
  put16(want, 6, 1);
  put16(want, 8, 4);
  put_text(want, 10, "Tessaron Test B");
  put_text(want, 70, "Test Sysop Name Is ");  // 19 characters and the NUL
  put16(want, 90, 2);
  put16(want, 92, 999);
  put16(want, 94, 2);
  put16(want, 96, 0);
  put_text(want, 98, "SECRET");
  put16(want, 114, 0x800F);
  EXPECT_EQ(tx(), want);
}

TEST_F(Fts6Test, CapabilitiesFollowThePermissionWordAndTheEvent) {
  struct Case {
    std::uint16_t permissions;
    std::uint16_t requests;
    std::uint16_t capabilities;
  } cases[] = {
      {0x3F, 0, 0x000F}, {0x00, 0, 0x0002}, {0x02, 0, 0x0003}, {0x04, 0, 0x0006},
      {0x08, 0, 0x0002}, {0x0C, 0, 0x000E}, {0x0A, 2, 0x0003}, {0x00, 1, 0x8002},
  };
  std::snprintf(remote.addresses, sizeof remote.addresses, "2:999/1");
  for (const Case& c : cases) {
    passwords({{"2:999/1.0", "", c.permissions}});
    event_table[0].requests = c.requests;
    fts6_build_hello();
    EXPECT_EQ(fts6.tx.capabilities, c.capabilities) << std::hex << c.permissions;
  }
  // A node without an entry may use everything.
  passwords({});
  event_table[0].requests = 0;
  fts6_build_hello();
  EXPECT_EQ(fts6.tx.capabilities, 0x000F);
}

TEST_F(Fts6Test, PasswordAndNamesFitTheirFields) {
  std::snprintf(remote.addresses, sizeof remote.addresses, "2:999/1 2:999/3");
  // Eight characters fill the field without a NUL.
  passwords({{"2:999/1.0", "ABCDEFGH", 0x3F}});
  std::memset(cfg.system_name, 'x', sizeof cfg.system_name);  // no NUL in the field
  fts6_build_hello();
  EXPECT_EQ(tx().substr(98, 8), "ABCDEFGH");
  EXPECT_EQ(tx().substr(106, 8), std::string(8, '\0'));
  EXPECT_EQ(tx().substr(10, 60), std::string(59, 'x') + '\0');
  // Addresses whose passwords differ: no password at all.
  passwords({{"2:999/1.0", "ONE", 0x3F}, {"2:999/3.0", "TWO", 0x3F}});
  fts6_build_hello();
  EXPECT_EQ(tx().substr(98, 8), std::string(8, '\0'));
}

TEST_F(Fts6Test, TakingAHelloApart) {
  struct Case {
    const char* what;
    Hello hello;
    std::uint16_t our_permissions;
    const char* address;
    const char* mailer;
    char protocol;
    const char* handshake;
    const char* compat;
  } cases[] = {
      {"ifcico's caller", Hello{}, 0x3F, "2:999/1", "Unknown (Product Code=0xFE)", 'Z',
       "FTS-006/ZedZAP", ""},
      {"only DietIFNA on both sides", [] { Hello h; h.capabilities = 0x8001; return h; }(), 0x3F,
       "2:999/1", "Unknown (Product Code=0xFE)", 'X', "FTS-006/DietIFNA", ""},
      {"we offer only DietIFNA", Hello{}, 0x02, "2:999/1", "Unknown (Product Code=0xFE)", 'X',
       "FTS-006/DietIFNA", ""},
      {"ZedZip against ZedZap: nothing", [] { Hello h; h.capabilities = 0x8008; return h; }(), 0x04,
       "2:999/1", "Unknown (Product Code=0xFE)", 0, "FTS-006/DietIFNA", ""},
      {"ZedZap alone", [] { Hello h; h.capabilities = 0x8008; return h; }(), 0x0C, "2:999/1",
       "Unknown (Product Code=0xFE)", 'Z', "FTS-006/ZedZAP", ""},
      {"no file requests", [] { Hello h; h.product = 0x1B; h.capabilities = 0x0004; return h; }(), 0x3F,
       "2:999/1", "BinkleyTerm", 'Z', "FTS-006/ZedZAP", "NRQ"},
      {"a point of a big net",
       [] { Hello h; h.product = 0x0C; h.net = 40000; h.point = 65535; return h; }(), 0x3F,
       "2:40000/1.65535", "FrontDoor", 'Z', "FTS-006/ZedZAP", ""},
      {"ourselves", [] { Hello h; h.product = 0xE2; h.major = 1; h.minor = 4; return h; }(), 0x3F,
       "2:999/1", "Tessaron", 'Z', "FTS-006/ZedZAP", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    passwords({{"2:999/1.0", "", c.our_permissions}, {"2:40000/1.65535", "", c.our_permissions}});
    std::string b = c.hello.bytes();
    std::memcpy(&fts6.rx, b.data(), b.size());
    std::snprintf(remote.city, sizeof remote.city, "left over");
    fts6_parse_hello();
    EXPECT_STREQ(remote.addresses, c.address);
    EXPECT_STREQ(remote.mailer_name, c.mailer);
    EXPECT_EQ(remote.protocol, c.protocol);
    EXPECT_STREQ(remote.handshake, c.handshake);
    EXPECT_STREQ(remote.compat_codes, c.compat);
    EXPECT_STREQ(remote.city, "");
    EXPECT_STREQ(remote.password, "SECRET");
    EXPECT_EQ(remote.password_protected, 1);
    char version[16];
    std::snprintf(version, sizeof version, "%d.%02d", c.hello.major, c.hello.minor);
    EXPECT_STREQ(remote.mailer_version, version);
    char code[8];
    std::snprintf(code, sizeof code, "%02X", c.hello.product);
    EXPECT_STREQ(remote.mailer_code, code);
    EXPECT_EQ(remote.zedzap, (c.hello.capabilities & 0x0008) ? 1 : 0);
  }
}

TEST_F(Fts6Test, NamesFromTheWireAreBoundedAndClean) {
  Hello h;
  h.name = std::string(60, 'N');              // no NUL in the field
  h.sysop = "Sys\x1b[2Jop\x07" + std::string(10, 'S');  // fills all 20 bytes
  h.password = "12345678";                    // no NUL either
  std::string b = h.bytes();
  std::memcpy(&fts6.rx, b.data(), b.size());
  fts6_parse_hello();
  EXPECT_EQ(std::string(remote.system_name), std::string(50, 'N'));
  EXPECT_EQ(std::string(remote.sysop), "Sys[2Jop" + std::string(10, 'S'));
  EXPECT_STREQ(remote.password, "12345678");
}

TEST_F(Fts6Test, CheckingTheRemote) {
  struct Case {
    const char* what;
    const char* configured;  // nullptr: no entry
    const char* sent;
    std::uint16_t unprotected_allowed;
    int result;
    std::uint8_t protected_flag;
    std::vector<std::string> log;
  } cases[] = {
      {"same password, any case", "SECRET", "secret", 0, 1, 1, {}},
      {"wrong password", "SECRET", "WRONG", 1, 0, 0,
       {"Hello password error: the remote sent '********', expected '********'"}},
      {"no password where one is set", "SECRET", "", 1, 0, 0,
       {"Hello password error: the remote sent '********', expected '********'"}},
      {"none on either side", nullptr, "", 1, 1, 0, {}},
      {"none on either side, unprotected refused", nullptr, "", 0, 0, 0,
       {"Session without a password: refused"}},
      {"a password nobody asked for", nullptr, "PW", 1, 1, 0,
       {"The remote's hello carries password '********' though none is set for it"}},
      {"the same, unprotected refused", "", "PW", 0, 0, 0,
       {"The remote's hello carries password '********' though none is set for it",
        "Session without a password: refused"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.configured) passwords({{"2:999/1.0", c.configured, 0x3F}});
    else passwords({});
    cfg.unprotected_allowed = c.unprotected_allowed;
    Hello h;
    h.password = c.sent;
    std::string b = h.bytes();
    std::memcpy(&fts6.rx, b.data(), b.size());
    fts6_parse_hello();
    take_log();
    EXPECT_EQ(fts6_check_remote(), c.result);
    if (c.result) {
      EXPECT_EQ(remote.password_protected, c.protected_flag);
    }
    std::string log = take_log();
    for (const std::string& line : c.log) EXPECT_TRUE(logged(log, '?', line)) << log;
    EXPECT_EQ(log.find("SECRET"), std::string::npos);
    EXPECT_EQ(log.find("PW'"), std::string::npos);
  }
  // Two addresses of the remote with different passwords.
  passwords({{"2:999/1.0", "ONE", 0x3F}, {"2:999/3.0", "TWO", 0x3F}});
  std::snprintf(remote.addresses, sizeof remote.addresses, "2:999/1 2:999/3");
  take_log();
  EXPECT_EQ(fts6_check_remote(), 0);
  EXPECT_TRUE(logged(take_log(), '?', "The remote's address has differing passwords: refused"));
}

TEST_F(Fts6Test, AnsweringSideTakesACaller) {
  passwords({{"2:999/1.0", "SECRET", 0x3F}});
  Hello theirs;
  theirs.last_reserved = 0x55;  // counted in the check: accepted all the same
  Peer peer(*state, Peer::kCaller, theirs.bytes());
  const std::int64_t start = now();
  EXPECT_EQ(fts6_session(2), 1);  // what the session driver gave
  std::string log = take_log();
  // Our side: ENQ, then ACK YOOHOO for their hello, then ours on their ENQ.
  std::string sent = state->written_text();
  ASSERT_GE(sent.size(), 135u);
  EXPECT_EQ(sent.substr(0, 3), std::string("\x05\x06\xF1", 3));
  EXPECT_EQ(sent[3], '\x1F');
  ASSERT_EQ(peer.got.size(), 1u);
  EXPECT_TRUE(peer.got_ok[0]);
  EXPECT_EQ(peer.got[0], tx());
  EXPECT_EQ(peer.hellos_sent, 1);
  EXPECT_LT(now() - start, 60000);
  EXPECT_TRUE(logged(log, ' ', "FTS-006 mail session")) << log;
  EXPECT_TRUE(logged(log, ' ', "Receiving Hello packet")) << log;
  EXPECT_TRUE(logged(log, ' ', "Waiting for Hello packet")) << log;
  EXPECT_TRUE(logged(log, ' ', "Sending Hello packet")) << log;
  EXPECT_TRUE(logged(log, ':', "Test node A, 2:999/1")) << log;
  EXPECT_TRUE(logged(log, ':', "Sysop: Sysop A")) << log;
  EXPECT_TRUE(logged(log, ':', "sType: FTS-006/ZedZAP")) << log;
  EXPECT_EQ(log.find("SECRET"), std::string::npos);
  EXPECT_EQ(remote.password_protected, 1);
  EXPECT_EQ(remote.protocol, 'Z');
  // The trace holds their hello, the password masked.
  std::string trace;
  {
    std::ifstream f(dir / "FTS6.DBG", std::ios::binary);
    trace.assign(std::istreambuf_iterator<char>(f), {});
  }
  std::string want = theirs.bytes();
  want.replace(98, 8, "********");
  EXPECT_EQ(trace, want);
}

// A caller's ENQ behind the rest of its wake-up (CR, XON, YOOHOO, TSYNC), as a
// busy machine lets them arrive together: the ENQ is found among them.
TEST_F(Fts6Test, AnsweringSideFindsTheEnqBehindOtherBytes) {
  Peer peer(*state, Peer::kCaller, Hello{}.bytes());
  peer.before_enq = "\r\x11\xF1\xAE";
  peer.enq_once = true;
  fts6_session(2);
  std::string log = take_log();
  EXPECT_TRUE(logged(log, ':', "sType: FTS-006/ZedZAP")) << log;
  EXPECT_EQ(count_logged(log, "Waiting for Hello packet"), 1u) << log;
  EXPECT_EQ(count_logged(log, "Retry limit excedeed"), 0u) << log;
  ASSERT_EQ(peer.got.size(), 1u);
  EXPECT_EQ(peer.hellos_sent, 1);
  EXPECT_EQ(peer.acks_seen, 1);
}

TEST_F(Fts6Test, AnsweringSideAnswersYooHoosWhileWaiting) {
  state->push("\xF1\xF1");
  Peer peer(*state, Peer::kCaller, Hello{}.bytes());
  EXPECT_EQ(fts6_session(2), 1);
  // One ENQ of our own and one for each YOOHOO; the caller sent its hello on each.
  EXPECT_EQ(peer.enqs, 3);
  EXPECT_GE(peer.hellos_sent, 1);
}

TEST_F(Fts6Test, AnsweringSideFailures) {
  struct Case {
    const char* what;
    int bad_checks;
    bool asks_for_hello;
    std::string remote_bytes;  // instead of a caller
    bool drop_carrier;
    const char* text;
    std::int64_t min_ms, max_ms;  // when the hang-up began (it drops DTR after 100 ms)
  } cases[] = {
      {"silence", 0, true, "-", false, "Time limit excedeed", 30000, 30500},
      {"a hello cut short", 0, true, std::string("\x1F") + std::string(50, 'x'), false,
       "No character received from remote", 10000, 10500},
      {"a hello without its check", 0, true, std::string("\x1F") + std::string(128, 'x'), false,
       "No character received from remote", 30000, 30500},
      {"twelve bad checks", 12, true, "", false, "Retry limit excedeed", 0, 1000},
      {"a caller that never asks for our hello", 0, false, "", false, "Retry limit excedeed",
       25000, 26000},
      {"carrier lost", 0, true, "-", true, "Carrier lost", 0, 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (&c != &cases[0]) fresh();
    std::unique_ptr<Peer> peer;
    if (c.remote_bytes.empty()) {
      peer = std::make_unique<Peer>(*state, Peer::kCaller, Hello{}.bytes());
      peer->bad_checks = c.bad_checks;
      peer->asks_for_hello = c.asks_for_hello;
    } else if (c.remote_bytes != "-") {
      state->push(c.remote_bytes);
    }
    if (c.drop_carrier) state->carrier = 0;
    const std::int64_t start = now();
    EXPECT_EQ(fts6_session(2), 0);
    std::string log = take_log();
    EXPECT_TRUE(logged(log, '?', c.text)) << log;
    ASSERT_GE(hangup_ms(), 0);
    EXPECT_GE(hangup_ms() - start, c.min_ms);
    EXPECT_LE(hangup_ms() - start, c.max_ms);
    if (c.bad_checks) {
      EXPECT_TRUE(logged(log, '?', "Data CRC error (0)")) << log;
      EXPECT_TRUE(logged(log, '?', "Data CRC error (11)")) << log;
      EXPECT_EQ(count_logged(log, "Data CRC error (12)"), 0u);
      EXPECT_EQ(peer->naks_seen, 12);
    }
    if (!c.asks_for_hello) {
      EXPECT_EQ(count_logged(log, "Waiting for Hello packet"), 5u);
      EXPECT_EQ(peer->yoohoos, 6);  // after the ACK, then once for each wait
    }
  }
}

// A hello sent a byte at a time, each within its own wait, is still held to the
// exchange's limit counted from its first byte, on both sides.
TEST_F(Fts6Test, SlowHellosKeepTheLimit) {
  const std::string hello = Hello{}.bytes();
  const std::uint16_t crc = crc16(hello);
  const std::string whole =
      "\x1F" + hello + static_cast<char>(crc >> 8) + static_cast<char>(crc & 0xFF);
  for (const bool answering : {true, false}) {
    SCOPED_TRACE(answering ? "answering side" : "calling side");
    if (!answering) fresh();
    clock->drip(whole, 9000);
    const std::int64_t start = now();
    EXPECT_EQ(answering ? fts6_session(2) : fts6_receive_hello(), 0);
    std::string log = take_log();
    EXPECT_TRUE(logged(log, '?', "Time limit excedeed")) << log;
    // From the hello's first byte, 9 s in: its 30 s and one more byte's wait.
    const std::int64_t end = answering ? hangup_ms() : now();
    EXPECT_GE(end - start, 9000 + 30000);
    EXPECT_LE(end - start, 9000 + 30000 + 10000);
  }
}

TEST_F(Fts6Test, AnsweringSideRefusesAWrongPassword) {
  passwords({{"2:999/1.0", "OTHER", 0x3F}});
  Peer peer(*state, Peer::kCaller, Hello{}.bytes());
  EXPECT_EQ(fts6_session(2), 0);
  std::string log = take_log();
  EXPECT_TRUE(logged(log, '?', "Hello password error: the remote sent '********', expected '********'"))
      << log;
  EXPECT_GE(hangup_ms(), 0);
  EXPECT_EQ(count_sent(0x06), 0u);  // their hello was never acknowledged
  EXPECT_TRUE(peer.got.empty());
}

TEST_F(Fts6Test, CallingSideCompletes) {
  passwords({{"2:999/1.0", "SECRET", 0x3F}});
  std::snprintf(remote.addresses, sizeof remote.addresses, "2:999/1");
  Hello theirs;
  theirs.capabilities = 0x8008;
  Peer peer(*state, Peer::kAnswerer, theirs.bytes());
  EXPECT_EQ(fts6_session(1), 1);
  std::string log = take_log();
  ASSERT_EQ(peer.got.size(), 1u);
  EXPECT_TRUE(peer.got_ok[0]);
  EXPECT_EQ(peer.got[0].substr(98, 8), std::string("SECRET\0\0", 8));
  // Their hello was fetched with ENQ and acknowledged with ACK ACK YOOHOO YOOHOO.
  std::string sent = state->written_text();
  EXPECT_EQ(sent.substr(sent.size() - 5), std::string("\x05\x06\x06\xF1\xF1", 5));
  EXPECT_EQ(hangup_ms(), -1);
  EXPECT_TRUE(logged(log, '/', "Hello sent Ok!")) << log;
  EXPECT_TRUE(logged(log, '/', "Recibido START!")) << log;
  EXPECT_TRUE(logged(log, ':', "Test node A, 2:999/1")) << log;
  EXPECT_TRUE(logged(log, ':', "sType: FTS-006/ZedZAP")) << log;
  EXPECT_EQ(remote.password_protected, 1);
  EXPECT_EQ(remote.protocol, 'Z');
}

TEST_F(Fts6Test, CallingSideProtectsOnlyWithTheConfiguredPassword) {
  struct Case {
    const char* configured;
    const char* theirs;
    std::uint8_t protected_flag;
  } cases[] = {{"SECRET", "SECRET", 1}, {"SECRET", "secret", 1}, {"", "SECRET", 0},
               {"SECRET", "OTHER", 0}, {"SECRET", "", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.configured) + "/" + c.theirs);
    if (&c != &cases[0]) fresh();
    passwords({{"2:999/1.0", c.configured, 0x3F}});
    std::snprintf(remote.addresses, sizeof remote.addresses, "2:999/1");
    Hello theirs;
    theirs.password = c.theirs;
    Peer peer(*state, Peer::kAnswerer, theirs.bytes());
    EXPECT_EQ(fts6_session(1), 1);
    EXPECT_EQ(remote.password_protected, c.protected_flag);
  }
}

TEST_F(Fts6Test, CallingSideRecovers) {
  // Debris instead of YOOHOO: our hello goes again. A bad check of theirs: '?'
  // and a new pass fetches it again.
  Peer peer(*state, Peer::kAnswerer, Hello{}.bytes());
  peer.after_ack = "Z";
  peer.bad_checks = 1;
  std::snprintf(remote.addresses, sizeof remote.addresses, "2:999/1");
  state->on_byte = [&, inner = state->on_byte](unsigned char b) {
    inner(b);
    if (peer.got.size() == 2) peer.after_ack = "\xF1";
  };
  EXPECT_EQ(fts6_session(1), 1);
  std::string log = take_log();
  EXPECT_TRUE(logged(log, ' ', "Unexpected data from the remote; sending the hello again")) << log;
  EXPECT_TRUE(logged(log, '?', "Data CRC error (0)")) << log;
  EXPECT_GE(peer.got.size(), 3u);
  EXPECT_EQ(peer.naks_seen, 1);
}

TEST_F(Fts6Test, CallingSideLimits) {
  struct Case {
    const char* what;
    std::string after_ack;
    bool ack;
    const char* text;
    std::int64_t min_ms, max_ms;
  } cases[] = {
      // Every sending waits 30 s for an answer, within the exchange's 30 s.
      {"no answer to our hello", "", false, "Time limit excedeed", 30000, 30500},
      // ACK and then nothing: the hello goes again every 5 s until the limit.
      {"no YOOHOO", "", true, "Time limit excedeed", 30000, 36000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (&c != &cases[0]) fresh();
    Peer peer(*state, Peer::kAnswerer, Hello{}.bytes());
    peer.after_ack = c.after_ack;
    peer.acks = c.ack;
    const std::int64_t start = now();
    EXPECT_EQ(fts6_session(1), 0);
    std::string log = take_log();
    EXPECT_TRUE(logged(log, '?', c.text)) << log;
    const std::int64_t end = c.ack ? now() : hangup_ms();
    EXPECT_GE(end - start, c.min_ms);
    EXPECT_LE(end - start, c.max_ms);
    if (c.ack) {
      EXPECT_GE(peer.got.size(), 6u);
    }
  }
}

TEST_F(Fts6Test, SendingGivesUpAfterElevenBadReports) {
  Peer peer(*state, Peer::kAnswerer, Hello{}.bytes());
  state->on_byte = [&, inner = state->on_byte](unsigned char b) {
    inner(b);
    // Report every hello bad, whatever its check.
    if (!peer.got.empty() && peer.got_ok.back()) {
      peer.got_ok.back() = false;
      state->push("?");
    }
  };
  peer.acks = false;
  EXPECT_EQ(fts6_send_hello(), 0);
  std::string log = take_log();
  EXPECT_EQ(count_logged(log, "Remote reports CRC error"), 11u);
  EXPECT_TRUE(logged(log, '?', "Retry limit excedeed")) << log;
  EXPECT_EQ(peer.got.size(), 11u);
}

TEST_F(Fts6Test, ReceivingOnTheCallingSide) {
  // A silent remote: eleven passes of 10 s, each asking with ENQ.
  const std::int64_t start = now();
  EXPECT_EQ(fts6_receive_hello(), 0);
  std::string log = take_log();
  EXPECT_EQ(count_logged(log, "Time limit excedeed"), 11u);
  EXPECT_TRUE(logged(log, '?', "Retry limit excedeed")) << log;
  EXPECT_EQ(count_sent(0x05), 11u);
  EXPECT_GE(now() - start, 110000);
  EXPECT_LE(now() - start, 113000);

  // A hello without its check: "Short Hello packet" after 30 s, '?', and the
  // next pass asks again.
  fresh();
  int enqs = 0;
  const std::string good = Hello{}.bytes();
  const std::uint16_t crc = crc16(good);
  state->on_byte = [&](unsigned char b) {
    if (b != 0x05) return;
    if (++enqs == 1) state->push("\x1F" + good);
    else state->push("\x1F" + good + static_cast<char>(crc >> 8) + static_cast<char>(crc & 0xFF));
  };
  const std::int64_t second = now();
  EXPECT_EQ(fts6_receive_hello(), 1);
  log = take_log();
  EXPECT_TRUE(logged(log, '?', "Short Hello packet")) << log;
  EXPECT_EQ(enqs, 2);
  EXPECT_EQ(count_sent('?'), 1u);
  EXPECT_GE(now() - second, 30000);
  EXPECT_LE(now() - second, 31000);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&fts6.rx), 128), good);
  state->on_byte = nullptr;
}

}  // namespace
