/*
 * Drives call_offer and call_handshake against a scripted answerer on a fake line whose clock
 * counts simulated milliseconds, so limits of 50 seconds can be checked closely. set_up has to run
 * first, as it fills the global settings, the password entry and the remote record on which the
 * offer depends. The peer is then attached to the line before the call. The outcome is read from
 * the return value, the remote record, the log, and what the line and the peer counted.
 */
#include "mailer/line/call_handshake.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mailer/core/config.h"
#include "mailer/control/startup.h"
#include "mailer/line/remote_info.h"
#include "platform/keyboard.h"
#include "platform/keymap.h"
#include "support/lang.h"
#include "tests/mailer/line/calling/answering_peer.h"
#include "tests/mailer/line/emsi/emsi_peers.h"
#include "tests/mailer/line/emsi/fake_line.h"

namespace {

const char kInq[] = "**EMSI_INQC816\r**EMSI_INQC816\r";

// We are 2:999/2 and call 2:999/1, whose password entry has the permissions.
void set_up(std::uint16_t emsi, std::uint16_t fts6, std::uint16_t fts1,
            std::uint16_t permissions) {
  configure({{"2:999/1.0", "SECRET"}});
  password_list->permissions = permissions;
  cfg.emsi = emsi;
  cfg.fts0006 = fts6;
  cfg.fts0001 = fts1;
  cfg.unprotected_allowed = 1;
  // The handshake writes into this record, so what an earlier case left is wiped first. The called
  // address then decides which password entry's permissions apply.
  std::memset(&remote, 0, sizeof remote);
  std::snprintf(remote.addresses, sizeof remote.addresses, "%s", "2:999/1");
  // A leftover Esc would end the next handshake.
  plat::key_flush();
}

// The password is the one set_up enters for 2:999/1, so the session counts as protected.
std::string ifcico_frame(const std::string& address = "2:999/1") {
  return emsi_frame(emsi_packet(address, "SECRET", "ZAP,ZMO",
                                "[Answer node][Loopback][Answer Sysop][1-555-0001][33600][CM]"));
}

std::string hello() { return answer_hello(2, 999, 1, "SECRET", 0x8008); }

// The settings and the node's permission bits both shape the offer. In these rows bit 0x10 keeps
// the inquiry, 0x02 or 0x04 alone keeps 0xF1, and FTS-0001 with neither of them gives two 0xAE.
// When nothing else is left, as with all settings at 0 or permissions 0x00, a single 0xAE still
// goes out, so none of these offers is empty.
TEST(CallOffer, FollowsTheConfigurationAndTheNodesPermissions) {
  struct Case {
    std::uint16_t emsi, fts6, fts1, permissions;
    std::string offer;
  } cases[] = {
      {1, 1, 1, 0x3F, std::string(kInq) + "\xF1\xAE"},
      {1, 1, 0, 0x3F, std::string(kInq) + "\xF1"},
      {1, 1, 1, 0x10, std::string(kInq) + "\xAE"},
      {1, 1, 1, 0x04, "\xF1"},
      {1, 1, 1, 0x02, "\xF1"},
      {0, 1, 0, 0x3F, "\xF1"},
      {0, 0, 0, 0x3F, "\xAE"},
      {0, 0, 1, 0x3F, "\xAE\xAE"},
      {1, 0, 1, 0x01, "\xAE\xAE"},
      {1, 1, 1, 0x00, "\xAE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.emsi << c.fts6 << c.fts1 << " perm " << c.permissions);
    set_up(c.emsi, c.fts6, c.fts1, c.permissions);
    EXPECT_EQ(call_offer(), c.offer);
  }
  // A node without an entry may be offered everything.
  set_up(1, 1, 1, 0x00);
  // The permissions 0x00 belong to the entry of 2:999/1 and do not touch this node.
  std::snprintf(remote.addresses, sizeof remote.addresses, "%s", "2:999/7");
  EXPECT_EQ(call_offer(), std::string(kInq) + "\xF1\xAE");
}

// With a request and an ENQ in one reply, the order decides: the request first gives EMSI, the ENQ
// first gives the hello. Permissions 0x10 take the hello out of the offer, so there the leading
// ENQ is passed over and the request behind it counts.
TEST(CallHandshake, RunsTheHandshakeTheAnswererChooses) {
  struct Case {
    const char* name;
    bool peer_emsi, peer_hello;
    std::uint16_t permissions;
    std::string reply;     // the answerer's reply to our first offer; "" its own
    const char* handshake;  // the remote record's handshake name begins so
  } cases[] = {
      {"an EMSI answerer", true, false, 0x3F, "", "EMSI"},
      {"a hello answerer; EMSI not for this node", false, true, 0x0F, "", "FTS-006"},
      {"a hello answerer among both offers", false, true, 0x3F, "", "FTS-006"},
      {"EMSI request before ENQ: EMSI", true, true, 0x3F, "**EMSI_REQA77E\r\x05", "EMSI"},
      {"ENQ before the EMSI request: hello", true, true, 0x3F, "\x05**EMSI_REQA77E\r", "FTS-006"},
      {"ENQ while the hello is not for this node", true, true, 0x10, "\x05**EMSI_REQA77E\r",
       "EMSI"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set_up(1, 1, 0, c.permissions);
    FakeLine line;
    AnsweringPeer peer(c.peer_emsi ? ifcico_frame() : "", c.peer_hello ? hello() : "");
    peer.reply_to_offer = c.reply;
    line.remote = &peer;
    // Taken before the handshake, which replaces the remote's addresses that the offer depends on.
    const std::string offer = call_offer();
    EXPECT_EQ(call_handshake(), 1) << log_text();
    // rfind from position 0 can match only at the very start, which makes it a prefix test.
    EXPECT_EQ(std::string(remote.handshake).rfind(c.handshake, 0), 0u) << remote.handshake;
    EXPECT_EQ(line.hangups, 0);
    EXPECT_TRUE(log_has(GetResource("INITREMOTE"))) << log_text();
    EXPECT_TRUE(log_has("Answer node, 2:999/1")) << log_text();
    EXPECT_EQ(remote.password_protected, 1);
    // Woken with one blank, answered at the first offer.
    EXPECT_EQ(line.sent.rfind(" \r", 0), 0u);
    EXPECT_EQ(peer.wake_ups, 1);
    EXPECT_EQ(peer.offers, 1);
    EXPECT_LT(line.now_ms(), 10000);
    if (std::string(c.handshake) == "EMSI") {
      // Our inquiry twice on the request, then the packet.
      std::size_t at = line.sent.find(offer);
      // The offer itself begins with two inquiries, so the repeated pair is looked for behind it.
      // Without a match, the sum below would point at a wrong place.
      ASSERT_NE(at, std::string::npos);
      EXPECT_EQ(line.sent.compare(at + offer.size(), std::strlen(kInq), kInq), 0);
    } else {
      EXPECT_EQ(peer.hellos_got, 1);
      EXPECT_TRUE(peer.hello_ok);
      EXPECT_TRUE(peer.acked_ours);
    }
  }
}

// Each way out has its own log text, hang-up count and time window. The long banner is 48000 bytes
// at 4 a millisecond, or 12 seconds, and so outlasts the 10 seconds after which the call is given
// up; it is the one case here with a hang-up.
TEST(CallHandshake, EndsWithoutAHandshake) {
  enum Trigger { kNone, kEscAtOffer, kCarrierAtOffer, kEscAtOnce, kCarrierAt5s };
  struct Case {
    const char* name;
    bool wakes;
    std::size_t banner_bytes;  // 0: the usual short banner
    Trigger trigger;
    const char* text;           // logged with '?'
    int hangups;
    std::int64_t min_ms, max_ms;
  } cases[] = {
      {"a remote that never answers", false, 0, kNone, "NORESREMOTE", 0, 50000, 50200},
      {"Esc while waking it", false, 0, kEscAtOnce, "NORESREMOTE", 0, 0, 1000},
      {"carrier lost while waking it", false, 0, kCarrierAt5s, "Carrier lost", 0, 5000, 5200},
      {"a banner of 12 seconds", true, 48000, kNone, "DEBRIS_HANDSHAKE", 1, 10000, 10500},
      {"Esc at the offer", true, 0, kEscAtOffer, "ABORT_KEYBOARD", 0, 0, 1000},
      {"carrier lost at the offer", true, 0, kCarrierAtOffer, "Carrier lost", 0, 0, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set_up(1, 1, 0, 0x3F);
    FakeLine line;
    AnsweringPeer peer("", "");
    peer.wakes = c.wakes;
    if (c.banner_bytes) {
      // Four bytes a millisecond, faster than we drop them.
      peer.banner = std::string(c.banner_bytes, 'x');
      peer.banner_chunk = 4;
    }
    // Runs inside call_handshake as the offer is seen, so the trigger falls before any reply to
    // it.
    peer.on_offer = [&] {
      if (c.trigger == kEscAtOffer) plat::key_push(plat::kKeyEscape);
      if (c.trigger == kCarrierAtOffer) line.carrier = false;
    };
    // Has to follow set_up, which empties the key queue.
    if (c.trigger == kEscAtOnce) plat::key_push(plat::kKeyEscape);
    // The empty delivery brings no bytes; it gives the carrier drop its time, 5000 ms.
    if (c.trigger == kCarrierAt5s) line.deliver("", 5000), line.drop_carrier_after_pending();
    line.remote = &peer;
    EXPECT_EQ(call_handshake(), 0);
    // A text without a blank is a resource name and is looked up; one with a blank is compared as
    // it stands.
    std::string want = std::string(c.text).find(' ') == std::string::npos
                           ? GetResource(c.text) : c.text;
    ASSERT_FALSE(logged.empty());
    bool found = false;
    for (const LogEntry& e : logged) found |= e.marker == '?' && e.text == want;
    EXPECT_TRUE(found) << log_text();
    EXPECT_EQ(line.hangups, c.hangups);
    EXPECT_GE(line.now_ms(), c.min_ms);
    EXPECT_LE(line.now_ms(), c.max_ms);
    // Nothing after the end: no own-address check on these ways out.
    EXPECT_FALSE(log_has(GetResource("THIS_AKA")));
  }
}

TEST(CallHandshake, WakesEverySecond) {
  set_up(1, 1, 0, 0x3F);
  FakeLine line;
  AnsweringPeer peer("", "");
  peer.wakes = false;
  line.remote = &peer;
  EXPECT_EQ(call_handshake(), 0);
  // 0.2 s of settling, then a blank at once and one every second up to 50 s.
  EXPECT_EQ(count_of(line.sent, " \r"), 50);
}

TEST(CallHandshake, OffersEveryThreeSecondsUntilTheLimit) {
  // Neither EMSI nor the hello: the offer is two TSYNCs, and the FTS-0001
  // answers are only counted.
  set_up(0, 0, 1, 0x3F);
  FakeLine line;
  AnsweringPeer peer("", "");
  peer.answers_tsync = true;
  line.remote = &peer;
  EXPECT_EQ(call_handshake(), 0);
  EXPECT_EQ(line.hangups, 1);
  EXPECT_GE(line.now_ms(), 50000);
  EXPECT_LE(line.now_ms(), 50200);
  // The first offer well within the first second, then one every 3 seconds.
  EXPECT_EQ(peer.offers, 17);
  // Offers at about 0, 3 and so on to 48 seconds make 17; the next would fall at 51, past the
  // limit. Two bytes each make 34, and comparing to the end of the text shows that nothing else
  // was sent after the first offer. The wait is logged 16 times, one fewer than the offers.
  EXPECT_EQ(line.sent.substr(line.sent.find('\xAE')), std::string(34, '\xAE'));
  EXPECT_EQ(count_of(log_text(), GetResource("WAITHAND")), 16);
  EXPECT_FALSE(log_has(GetResource("THIS_AKA")));
}

TEST(CallHandshake, ARemoteWithOurAddressIsDropped) {
  set_up(1, 1, 0, 0x3F);
  FakeLine line;
  // We are 2:999/2, so the second address is our own. The password is right, which leaves that
  // address as the reason the call ends.
  AnsweringPeer peer(ifcico_frame("2:999/1 2:999/2"), "");
  line.remote = &peer;
  EXPECT_EQ(call_handshake(), 0);
  EXPECT_TRUE(log_has("Emsi-Snd: AKA of this system")) << log_text();
  bool found = false;
  for (const LogEntry& e : logged) found |= e.marker == '?' && e.text == GetResource("THIS_AKA");
  EXPECT_TRUE(found) << log_text();
  EXPECT_GE(line.hangups, 1);
}

// The answerer of our call keeps only the addresses whose passwords it gave, in
// EMSI and in the hello; none kept ends the call. The log says what was refused.
TEST(CallHandshake, TheAnswererKeepsOnlyTheAddressesItProved) {
  // 2:999/5 has no password entry and is kept because unprotected_allowed is 1, while 2:999/9
  // needs P9. So SECRET given for nodes 1, 9 and 5 keeps 1 and 5. Read as numbers, 2:0999/09.0 is
  // 2:999/9 again, and the log names it in that plain spelling.
  struct Case {
    const char* name;
    std::string frame, hello;
    int result;
    const char* kept;  // the remote's addresses after the handshake
    std::vector<const char*> log_parts;
  } cases[] = {
      {"EMSI, no password", emsi_frame(emsi_packet("2:999/9 2:999/3", "")), "", 0, "",
       {"Address refused: 2:999/9, no password given", "Address refused: 2:999/3, no password given",
        "Session refused: no address of the remote accepted"}},
      {"EMSI, a wrong password", emsi_frame(emsi_packet("2:999/9 2:999/3@fidonet", "GUESS")), "", 0,
       "", {"Address refused: 2:999/9, wrong password", "Address refused: 2:999/3@fidonet, wrong password"}},
      {"EMSI, the called node's password", emsi_frame(emsi_packet("2:999/1 2:999/9 2:999/5", "SECRET")),
       "", 1, "2:999/1 2:999/5", {"Address refused: 2:999/9, wrong password"}},
      {"EMSI, another spelling of a protected address",
       emsi_frame(emsi_packet("2:999/1 2:0999/09.0", "SECRET")), "", 1, "2:999/1",
       {"Address refused: 2:999/9, wrong password"}},
      {"EMSI, an address without a password", emsi_frame(emsi_packet("2:999/9 2:999/5", "")), "", 1,
       "2:999/5", {"Address refused: 2:999/9, no password given"}},
      {"hello, no password", "", answer_hello(2, 999, 9, "", 0x8008), 0, "",
       {"Address refused: 2:999/9, no password given",
        "Session refused: no address of the remote accepted"}},
      {"hello, its own password", "", answer_hello(2, 999, 9, "P9", 0x8008), 1, "2:999/9", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set_up(1, 1, 0, 0x3F);
    // Replaces the one-entry list from set_up; two settings this test depends on are set again
    // after it.
    configure({{"2:999/1.0", "SECRET"}, {"2:999/9.0", "P9"}, {"2:999/3.0", "P3"}});
    cfg.fts0006 = 1;
    cfg.unprotected_allowed = 1;
    FakeLine line;
    AnsweringPeer peer(c.frame, c.hello);
    line.remote = &peer;
    EXPECT_EQ(call_handshake(), c.result) << log_text();
    EXPECT_STREQ(remote.addresses, c.kept);
    for (const char* part : c.log_parts) EXPECT_TRUE(log_has(part)) << part << "\n" << log_text();
    if (c.result == 0) {
      EXPECT_GE(line.hangups, 1);
    }
    // P3 is a configured password that no remote sends here, and it must not turn up in the log.
    EXPECT_EQ(log_text().find("P3"), std::string::npos);
  }
}

TEST(CallHandshake, DropsTheBannerByteByByte) {
  set_up(1, 1, 0, 0x3F);
  FakeLine line;
  AnsweringPeer peer(ifcico_frame(), "");
  // At 4 bytes a chunk the last of 200 chunks arrives at 200 ms, far below the 10-second limit, so
  // the handshake goes on.
  peer.banner = std::string(800, '-');
  peer.banner_chunk = 4;
  line.remote = &peer;
  EXPECT_EQ(call_handshake(), 1);
  // Four bytes a millisecond, dropped one by one: the wait is one event, one line.
  EXPECT_EQ(count_of(log_text(), GetResource("WAIT_SILENCE")), 1);
}

}  // namespace
