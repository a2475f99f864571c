/*
 * Runs both sides of the EMSI handshake against scripted peers and checks the packet code on its
 * own. emsi_session(2) answers an EmsiCaller and emsi_session(1) calls an EmsiAnswerer; the peer
 * reacts to what we send and records our packets, while the FakeLine supplies the clock by which
 * deadlines are measured. configure() comes first, as it sets up the passwords, and the calling
 * tests must also put the called address into remote before the session. Results are left in the
 * globals remote and emsi, so a test that fills or changes them by hand has to restore them.
 */
#include "mailer/line/emsi_exchange.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "mailer/core/config.h"
#include "mailer/core/globals.h"
#include "mailer/line/emsi_packet.h"
#include "mailer/line/remote_info.h"
#include "platform/paths.h"
#include "tests/mailer/line/emsi/emsi_peers.h"

namespace {

// The bare packet, to which emsi_frame() adds the header and the check. It is 213 characters long,
// hex 00D5, and the trace file test looks for that number, so a change in length here must be made
// there too.
const char kIfcicoCaller[] =
    "{EMSI}{2:999/1@fidonet}{SECRET}{RH1,PUA}{ZAP,ZMO,XMA,EII}{FE}{ifcico}{2.14-tx8.10}"
    "{Thu Mar 23 09:30:41 2023}{TRX#}{[6B235528]}{TZUTC}{[+0000]}{IDENT}{[Test node A]"
    "[Loopback][Sysop A][1-555-0001][33600][XA,CM,V34]}";
// Presents itself as 2:999/2, the address our own side has in the answering tests. The calling
// test therefore gives us another address before it meets this peer.
const char kIfcicoAnswerer[] =
    "{EMSI}{2:999/2@fidonet}{SECRET}{RH1}{ZAP,XMA,EII}{FE}{ifcico}{2.14-tx8.10}"
    "{Thu Mar 23 09:30:41 2023}{TRX#}{[6B235528]}{TZUTC}{[+0000]}{IDENT}{[Test node B]"
    "[Loopback][Sysop B][1-555-0002][33600][XA,CM,V34]}";

// Reads in binary mode, so line ends arrive unchanged. A file that cannot be opened gives an empty
// string, and the caller's checks on the contents then fail.
std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The answering side against callers that pass or fail its checks.
struct AnswerCase {
  const char* name;
  // Pairs of address and password, with the point written out: "2:999/1.0" is the entry that
  // serves a caller giving its address as 2:999/1.
  std::vector<std::pair<std::string, std::string>> passwords;
  std::string packet;
  std::uint16_t unprotected_allowed;
  int result;
  // Separate from the result: a session may go on (1) without being protected (0), as when the
  // remote sends a password and none is set for it.
  int protected_session;
  const char* log_part;   // must be in the log
  bool our_packet_sent;
};

TEST(EmsiAnswering, SessionChecks) {
  // Addresses are compared by value, not by spelling, so 2:999/2.00 and 02:0999/02 are both ours.
  // Numbers too large for 16 bits must not wrap: 66535 - 65536 = 999 and 65536 - 65536 = 0 would
  // turn both addresses of that row into 2:999/2, yet they are to be refused as unacceptable
  // rather than taken for our own.
  const AnswerCase cases[] = {
      {"ifcico with its password", {{"2:999/1.0", "SECRET"}}, kIfcicoCaller, 1, 1, 1,
       "Password-protected session", true},
      {"password differs only in case", {{"2:999/1.0", "secret"}}, kIfcicoCaller, 1, 1, 1,
       "Test node A, 2:999/1@fidonet", true},
      {"wrong password", {{"2:999/1.0", "OTHER"}}, kIfcicoCaller, 1, 0, 0,
       "Password error: the remote sent '********', expected '********'", false},
      {"a password where none is set", {}, kIfcicoCaller, 1, 1, 0,
       "The remote sent password '********' though none is set for it", true},
      {"AKAs with different passwords",
       {{"2:999/1.0", "SECRET"}, {"2:999/3.0", "OTHER"}},
       emsi_packet("2:999/1 2:999/3", "SECRET"), 1, 0, 0,
       "The remote's addresses have different passwords: refused", false},
      {"AKAs whose passwords differ only in case",
       {{"2:999/1.0", "SECRET"}, {"2:999/3.0", "Secret"}},
       emsi_packet("2:999/1 2:999/3", "SECRET"), 1, 1, 1, "AKA: 2:999/3", true},
      {"remote lists our address", {}, emsi_packet("2:999/5 2:999/2@fidonet", ""), 1, 0, 0,
       "Emsi-Rcv: AKA of this system", false},
      {"our address with a zero point", {}, emsi_packet("2:999/2.00", ""), 1, 0, 0,
       "Emsi-Rcv: AKA of this system", false},
      {"our address with leading zeros", {{"2:999/2.5", "PTPASS"}},
       emsi_packet("2:999/5 02:0999/02", ""), 1, 0, 0, "Emsi-Rcv: AKA of this system", false},
      {"addresses that wrap to ours", {{"2:999/2.5", "PTPASS"}},
       emsi_packet("2:66535/2 2:999/2.65536", ""), 1, 0, 0,
       "Session refused: no address of the remote accepted", false},
      {"a protected address in another spelling", {{"2:999/5.0", "SECRET"}},
       emsi_packet("2:0999/005.0", ""), 1, 0, 0,
       "Password error: the remote sent '********', expected '********'", false},
      {"no password and none allowed", {}, emsi_packet("2:999/5", ""), 0, 0, 0,
       "Session without a password: refused", false},
      {"no common protocol", {}, emsi_packet("2:999/5", "", "HYD,XMA"), 1, 0, 0,
       "No compatible protocols", true},
  };
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.name);
    configure(c.passwords);
    cfg.unprotected_allowed = c.unprotected_allowed;
    FakeLine line;
    EmsiCaller caller({emsi_frame(c.packet)});
    line.remote = &caller;
    EXPECT_EQ(emsi_session(2), c.result) << log_text();
    EXPECT_EQ(remote.password_protected, c.protected_session);
    EXPECT_TRUE(log_has(c.log_part)) << log_text();
    // Its packet was acknowledged in every case.
    EXPECT_EQ(count_of(line.sent, "**EMSI_ACKA490\r"), 2);
    // Most refusals happen before our packet goes out, so such a caller learns nothing from us. A
    // missing common protocol is the exception: there our packet is sent and the session still
    // ends with 0.
    EXPECT_EQ(!caller.our_packets.empty(), c.our_packet_sent);
    if (c.result == 0) {
      EXPECT_GE(line.hangups, 1);
    }
    // The log shows a password as asterisks, both the one received and the one expected, even when
    // they are the reason for the refusal.
    EXPECT_EQ(log_text().find("SECRET"), std::string::npos) << log_text();
    EXPECT_EQ(log_text().find("OTHER"), std::string::npos);
    // Nothing stays allocated once the handshake is over.
    EXPECT_FALSE(emsi.rx);
    EXPECT_FALSE(emsi.tx);
  }
}

// With unlisted systems refused, the nodelist decides: any of the remote's
// addresses that the look-up finds, by listing or by a manual number.
TEST(EmsiAnswering, NodelistDecidesWhoIsListed) {
  // The listed column is also the expected result, because nothing else in these packets gives a
  // reason to refuse.
  const struct {
    const char* addresses;
    int listed;
  } cases[] = {
      {"2:999/5", 1},
      {"2:999/7 2:999/5@fidonet", 1},  // an AKA after an unlisted one
      {"2:999/8", 1},                  // unpublished, but listed
      {"2:999/6", 1},                  // a manual number only
      {"2:999/4", 0},
      {"2:999/5.1", 0},                // a point without a point-list entry
      {"3:999/5", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.addresses);
    configure();
    cfg.unlisted_allowed = 0;
    // Set to a known value so that the check at the end of the loop can notice a look-up that
    // changes it.
    connect_rate = 33600;
    FakeLine line;
    EmsiCaller caller({emsi_frame(emsi_packet(c.addresses, ""))});
    line.remote = &caller;
    EXPECT_EQ(emsi_session(2), c.listed) << log_text();
    EXPECT_EQ(remote.listed, c.listed);
    EXPECT_EQ(log_has("The remote is not in the nodelist: refused"), !c.listed) << log_text();
    // An unlisted caller is turned away before it gets our packet.
    EXPECT_EQ(!caller.our_packets.empty(), c.listed != 0);
    // The look-ups leave the rate of the call as it was.
    EXPECT_EQ(connect_rate, 33600u);
  }
}

TEST(EmsiAnswering, OurPacketAnswersTheCaller) {
  configure({{"2:999/1.0", "SECRET"}});
  FakeLine line;
  EmsiCaller caller({emsi_frame(kIfcicoCaller)});
  line.remote = &caller;
  ASSERT_EQ(emsi_session(2), 1) << log_text();
  ASSERT_EQ(caller.our_packets.size(), 1u);
  const std::string& ours = caller.our_packets[0];
  // rfind() with position 0 matches only at the very start, so the order of these first fields is
  // fixed by this check. The caller gets the shared password back.
  EXPECT_EQ(ours.rfind("{EMSI}{2:999/2}{SECRET}{8N1,PUA}{ZAP,ZMO,ARC,XMA}{E2}", 0), 0u) << ours;
  // The system name is "Our ]System}". Its closing brackets would end the field early, so they
  // travel as a backslash and their hex codes, 5d and 7d.
  EXPECT_NE(ours.find("{IDENT}{[Our \\5dSystem\\7d][Anywhere][Our Sysop]"), std::string::npos)
      << ours;
  EXPECT_NE(ours.find("{TSRON}{[][CHAT][]}"), std::string::npos) << ours;
  EXPECT_STREQ(remote.system_name, "Test node A");
  EXPECT_STREQ(remote.main_address, "2:999/1");
  // The in-session markers were removed with the end of the call.
  EXPECT_TRUE(plat::find_files(scratch_dir() + "*").empty());
}

// The receiving side's passes and deadlines.
struct ReceiveCase {
  const char* name;
  std::vector<std::string> frames;
  // Interval at which the caller sends heartbeats; 0 in the rows that do without them.
  std::int64_t heartbeat_ms;
  int result;
  const char* log_part;
  // Tells the kinds of waiting apart: silence draws two NAKs, while heartbeats or a packet that
  // has begun draw none, though the same minute applies.
  int naks;                    // NAKs we sent
  std::int64_t min_ms, max_ms;  // when it ended
};

// About as large as a packet can get: the length is given in four hex digits, so 65535 is the
// limit, and the 59000 filler characters leave room for the other fields.
std::string sixty_kb_packet() {
  std::string p = emsi_packet("2:999/5", "", "ZAP,ZMO", "[" + std::string(59000, 'x') + "][T]");
  return p;
}

TEST(EmsiReceiving, PassesAndDeadlines) {
  const std::string good = emsi_frame(emsi_packet("2:999/5", ""));
  // The false argument gives the frame a check that does not match its packet.
  const std::string bad = emsi_frame(emsi_packet("2:999/5", ""), false);
  // The upper limit of 68000 ms is the 60 second deadline plus room for a read that is still under
  // way. In the row with length 0100 the header promises 256 characters and only 15 follow, so the
  // receiver goes on waiting for the other 241 until the minute is over.
  const ReceiveCase cases[] = {
      {"a bad check, then a good one", {bad, good}, 0, 1, "EMSI packet check error", 1, 0,
       5000},
      {"bad checks for ever", {bad}, 0, 0, "EMSI packet check error", 20, 0, 68000},
      {"a length of ZZZZ, then a good packet",
       {"**EMSI_DATZZZZ{EMSI}{2:999/5}{}{8N1}{ZAP}{E2}{m}{v}{}0000\r", good}, 0, 1,
       "EMSI packet length is not four hexadecimal digits", 1, 0, 5000},
      {"silence", {}, 0, 0, "No EMSI packet within 60 seconds", 2, 60000, 68000},
      {"heartbeats keep it waiting to the limit, not longer", {}, 15000, 0,
       "No EMSI packet within 60 seconds", 0, 60000, 68000},
      {"silence after EMSI_DAT", {"**EMSI_DAT"}, 0, 0, "No EMSI packet within 60 seconds", 2,
       60000, 68000},
      {"a 60 KB packet", {emsi_frame(sixty_kb_packet())}, 0, 1, "sType: EMSI", 0, 0, 5000},
      {"a packet shorter than its length", {"**EMSI_DAT0100{EMSI}{2:999/5}"}, 0, 0,
       "No EMSI packet within 60 seconds", 0, 60000, 68000},
      {"garbage", {std::string("\x01\xfe garbage ** EMSI_D\x1b[2J") + std::string(2000, 'g')},
       0, 0, "No EMSI packet within 60 seconds", 2, 60000, 68000},
  };
  for (const ReceiveCase& c : cases) {
    SCOPED_TRACE(c.name);
    configure();
    FakeLine line;
    EmsiCaller caller(c.frames);
    caller.heartbeat_ms = c.heartbeat_ms;
    line.remote = &caller;
    EXPECT_EQ(emsi_session(2), c.result) << log_text();
    EXPECT_TRUE(log_has(c.log_part)) << log_text();
    EXPECT_EQ(count_of(line.sent, "**EMSI_NAKEEC3\r"), c.naks) << log_text();
    EXPECT_GE(line.now_ms(), c.min_ms);
    EXPECT_LE(line.now_ms(), c.max_ms);
  }
}

// ifcico calling: it answers our EMSI_INQ with a NAK, and its acknowledgement of
// our packet comes in with that NAK when the machine is busy. The NAK makes us send
// again; the acknowledgement that came with it still counts, as ifcico has gone on
// to its transfer and acknowledges nothing more.
TEST(EmsiAnswering, AcknowledgementBehindANak) {
  configure();
  FakeLine line;
  EmsiCaller caller({emsi_frame(kIfcicoCaller)});
  // Makes the peer behave as described above, with its only acknowledgement arriving together with
  // the NAK.
  caller.ifcico = true;
  line.remote = &caller;
  EXPECT_EQ(emsi_session(2), 1) << log_text();
  EXPECT_EQ(caller.acks_sent, 1);
  // Such an entry would mean that the acknowledgement had been thrown away with the NAK and that
  // we had waited for another one.
  EXPECT_EQ(count_of(log_text(), "No answer to our EMSI packet"), 0) << log_text();
  EXPECT_LT(line.now_ms(), 5000);
}

// A caller that sends a byte every few seconds is held to the same minute as one
// that falls silent, wherever in the frame it slows down.
TEST(EmsiReceiving, SlowCallersKeepTheMinute) {
  const std::string frame = emsi_frame(emsi_packet("2:999/5", ""));
  // Offsets count from the first byte the caller sends, and the EMSI_INQ with its CR and XON comes
  // before the frame. That is 16 bytes, plus 10 for "**EMSI_DAT", so head is 26 and head + 4 lies
  // just behind the length digits.
  const std::size_t inq = std::string("**EMSI_INQC816\r\x11").size();
  const std::size_t head = inq + std::string("**EMSI_DAT").size();
  // The gaps of 5 and 7 seconds are short enough that a time limit restarted by every byte might
  // not run out. Only a deadline for the whole packet ends these calls in time.
  const struct {
    const char* name;
    std::size_t drip_from;
    std::int64_t every_ms;
  } cases[] = {
      {"the whole frame, a byte every 5 s", 0, 5000},
      {"the length and the packet, a byte every 5 s", head, 5000},
      {"the packet, a byte every 7 s", head + 4, 7000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    configure();
    FakeLine line;
    EmsiCaller caller({frame});
    caller.drip_ms = c.every_ms;
    caller.drip_from = c.drip_from;
    line.remote = &caller;
    EXPECT_EQ(emsi_session(2), 0) << log_text();
    EXPECT_TRUE(log_has("No EMSI packet within 60 seconds")) << log_text();
    // The minute plus the longest overrun accepted, since the deadline may fall into a read that
    // has already started.
    EXPECT_LE(line.now_ms(), 60000 + 8100);
  }
}

TEST(EmsiReceiving, CarrierLostInThePacket) {
  configure();
  FakeLine line;
  // The header promises 256 characters and far fewer are sent, so the receiver is still inside the
  // packet when the carrier goes.
  EmsiCaller caller({"**EMSI_DAT0100{EMSI}{2:999/5}{}"});
  line.remote = &caller;
  // The drop is set as a time on the line's clock, hence the current time plus 3 seconds, whereas
  // the limit below is counted from the start of the call.
  line.carrier_drop_at = line.clock.now_ms() + 3000;
  EXPECT_EQ(emsi_session(2), 0);
  EXPECT_TRUE(log_has("Carrier lost while receiving the EMSI packet")) << log_text();
  // Noticed after the read under way, at the latest.
  EXPECT_LT(line.now_ms(), 3000 + 8100);
}

// Our packet and the remote's, with the password masked, under "Emsidebug".
TEST(EmsiReceiving, TraceFilesMaskThePassword) {
  configure({{"2:999/1.0", "SECRET"}});
  std::string dir = scratch_dir() + "trace/";
  plat::mkdir_ci(dir);
  char here[512];
  ASSERT_TRUE(getcwd(here, sizeof here));
  // The trace files are looked for in this folder after the session, so it becomes the current one
  // for the call. Up to the change back there are only EXPECT checks: a failed ASSERT would return
  // from the test and leave the following tests in the wrong folder with tracing on.
  ASSERT_EQ(chdir(dir.c_str()), 0);
  options.emsi_debug = true;
  {
    FakeLine line;
    EmsiCaller caller({emsi_frame(kIfcicoCaller)});
    line.remote = &caller;
    EXPECT_EQ(emsi_session(2), 1);
  }
  options.emsi_debug = false;
  std::string received = read_file(dir + "EMSIR.DAT");
  std::string sent = read_file(dir + "EMSIS.DAT");
  EXPECT_EQ(chdir(here), 0);
  EXPECT_NE(received.find("---- Emsi packet received"), std::string::npos);
  // The length stays at 00D5, the 213 characters really received, although the mask is two
  // characters longer than the password it replaces.
  EXPECT_NE(received.find("EMSI_DAT00D5{EMSI}{2:999/1@fidonet}{********}{RH1,PUA}"),
            std::string::npos)
      << received;
  EXPECT_NE(sent.find("---- EMSI packet sent"), std::string::npos);
  EXPECT_NE(sent.find("{EMSI}{2:999/2}{********}{8N1,PUA}"), std::string::npos) << sent;
  EXPECT_NE(sent.find(" CRC of above: "), std::string::npos);
  EXPECT_EQ(received.find("SECRET"), std::string::npos);
  EXPECT_EQ(sent.find("SECRET"), std::string::npos);
  plat::unlink_ci(dir + "EMSIR.DAT");
  plat::unlink_ci(dir + "EMSIS.DAT");
}

// The calling side.
struct CallCase {
  const char* name;
  // The address we dial. It is put into remote.addresses before the session, where the calling
  // side finds whom it is calling.
  const char* called;
  std::vector<std::pair<std::string, std::string>> passwords;
  std::string frame;
  bool nak_first;
  bool silent;
  int result;
  // A remote with a wrong or unasked-for password does not stop our call, but the session then
  // counts as unprotected.
  int protected_session;
  const char* log_part;
  std::int64_t max_ms;
};

TEST(EmsiCalling, AgainstAnswerers) {
  const CallCase cases[] = {
      {"ifcico, which NAKs the first packet", "2:999/2", {{"2:999/2.0", "SECRET"}},
       emsi_frame(kIfcicoAnswerer), true, false, 1, 1, "Test node B, 2:999/2@fidonet", 5000},
      {"a remote with another password", "2:999/5", {{"2:999/5.0", "SECRET"}},
       emsi_frame(emsi_packet("2:999/5", "OTHER")), false, false, 1, 0, "sType: EMSI", 5000},
      {"a remote that sends any password gains nothing", "2:999/5", {},
       emsi_frame(emsi_packet("2:999/5", "GUESS")), false, false, 1, 0, "sType: EMSI", 5000},
      {"a remote that lists our address", "2:999/5", {},
       emsi_frame(emsi_packet("2:999/1", "")), false, false, 0, 0,
       "Emsi-Snd: AKA of this system", 5000},
      {"no common protocol", "2:999/5", {}, emsi_frame(emsi_packet("2:999/5", "", "HYD")),
       false, false, 0, 0, "No compatible protocols", 5000},
      {"a remote that never answers", "2:999/5", {}, emsi_frame(emsi_packet("2:999/5", "")),
       false, true, 0, 0, "Our EMSI packet was not acknowledged within 60 seconds", 68000},
  };
  for (const CallCase& c : cases) {
    SCOPED_TRACE(c.name);
    configure(c.passwords);
    // Our address is moved to 2:999/1 because the ifcico answerer is 2:999/2, and a remote that
    // lists our own address is refused. parse_main_address() must follow, so that the parsed form
    // agrees with the new text.
    std::snprintf(cfg.main_address, sizeof cfg.main_address, "%s", "2:999/1");
    parse_main_address(cfg);
    // Removes what the handshake of the previous row left behind before the called address is
    // filled in.
    std::memset(&remote, 0, sizeof remote);
    std::snprintf(remote.addresses, sizeof remote.addresses, "%s", c.called);
    FakeLine line;
    EmsiAnswerer answerer(c.frame);
    answerer.nak_first = c.nak_first;
    answerer.silent = c.silent;
    line.remote = &answerer;
    EXPECT_EQ(emsi_session(1), c.result) << log_text();
    EXPECT_EQ(remote.password_protected, c.protected_session);
    EXPECT_TRUE(log_has(c.log_part)) << log_text();
    EXPECT_LE(line.now_ms(), c.max_ms);
    if (c.result == 1) {
      EXPECT_EQ(count_of(line.sent, "**EMSI_ACKA490\r"), 2);
    }
    // Our packet carries the password configured for the called system.
    ASSERT_FALSE(answerer.our_packets.empty());
    // Without a configured password the field is still there, as an empty pair of braces, so the
    // expected start of the packet stays the same in form.
    std::string want = "{" + (c.passwords.empty() ? std::string() : c.passwords[0].second) + "}";
    EXPECT_NE(answerer.our_packets[0].find("{EMSI}{2:999/1}" + want), std::string::npos);
    if (c.nak_first) {
      // The rejected packet and its repetition.
      EXPECT_EQ(answerer.our_frames, 2);
    }
  }
}

TEST(EmsiCalling, ResendsUntilTheLimit) {
  configure();
  std::memset(&remote, 0, sizeof remote);
  std::snprintf(remote.addresses, sizeof remote.addresses, "%s", "2:999/5");
  FakeLine line;
  EmsiAnswerer answerer(emsi_frame(emsi_packet("2:999/5", "")));
  answerer.silent = true;
  line.remote = &answerer;
  EXPECT_EQ(emsi_session(1), 0);
  // Every 20 seconds, within the minute: the first, then two more.
  EXPECT_EQ(answerer.our_frames, 3);
  // Sent at about 0, 20 and 40 seconds. Only the first two waits end in a repetition with this
  // entry; the third one ends at the 60 second limit.
  EXPECT_EQ(count_of(log_text(), "No answer to our EMSI packet for 20 seconds"), 2);
}

TEST(PasswordLookups, ListsAndPermissions) {
  configure({{"2:999/1.0", "SECRET"}, {"2:999/3.0", "secret"}, {"2:999/4.0", "OTHER"}});
  // password_list points to the entry for 2:999/1, as the check on its permissions below shows.
  password_list->permissions = 0x11;
  EXPECT_STREQ(session_password("2:999/1"), "SECRET");
  EXPECT_STREQ(session_password("2:999/7 2:999/3"), "secret");
  EXPECT_STREQ(session_password("2:999/1 2:999/3"), "SECRET");
  // A null pointer here means that the addresses have conflicting passwords, while an empty string
  // means that none is set. A caller of session_password() has to tell the two apart, since only
  // the first is a reason to refuse.
  EXPECT_EQ(session_password("2:999/1 2:999/4"), nullptr);
  EXPECT_STREQ(session_password("2:999/7"), "");
  EXPECT_STREQ(session_password(""), "");
  EXPECT_EQ(session_permissions("2:999/7 2:999/1"), 0x11);
  EXPECT_EQ(session_permissions("2:999/7"), 0x3F);
  // The look-ups for a single node report a missing entry in their own way: 0x8000 instead of the
  // default 0x3F, and a null password instead of an empty one.
  EXPECT_EQ(node_permissions("2:999/7.0"), 0x8000);
  EXPECT_EQ(node_password("2:999/7.0"), nullptr);
}

}  // namespace

namespace {

TEST(EmsiPacket, OursRoundTrips) {
  configure();
  // Slots 0 and 3 are filled to show that the gap between them leaves no trace in the address
  // list. The domain at index 1 belongs to the AKA at index 0, as index 0 of the domains goes with
  // the main address.
  std::snprintf(cfg.aka[0], sizeof cfg.aka[0], "%s", "2:999/20.0");
  std::snprintf(cfg.aka[3], sizeof cfg.aka[3], "%s", "1:2/3.4");
  std::snprintf(cfg.domain[1], sizeof cfg.domain[1], "%s", "fidonet");
  std::snprintf(cfg.location, sizeof cfg.location, "%s", "Caf\xe9 [Town]");
  std::snprintf(cfg.nodelist_flags, sizeof cfg.nodelist_flags, "%s", "CM,XA");
  // The second pass leaves out our own extension block, and the standard fields must come through
  // the same.
  for (bool normal : {false, true}) {
    SCOPED_TRACE(normal ? "normalemsi" : "with our block");
    options.normal_emsi = normal;
    // Comes back as the eight hex digits in remote_trx.
    emsi.start = 0x6B235528;
    emsi.no_compat = false;
    // Contains a bracket on purpose: it has to be escaped as \5d in the packet and be a plain
    // bracket again after parsing.
    std::snprintf(emsi.password, sizeof emsi.password, "%s", "pw]x");
    emsi_build_compat();
    emsi_build_packet();
    ASSERT_TRUE(emsi.tx);
    std::string ours = emsi.tx.get();
    EXPECT_EQ(ours.find("{TSRON}") == std::string::npos, normal) << ours;
    EXPECT_EQ(ours.rfind("{EMSI}{2:999/2 2:999/20@fidonet 1:2/3.4}{pw\\5dx}", 0), 0u) << ours;
    // Our own packet is handed to the parser as if it had been received. The extra byte is for the
    // terminating NUL, which the copy takes along.
    emsi.rx = std::make_unique<char[]>(ours.size() + 1);
    std::memcpy(emsi.rx.get(), ours.c_str(), ours.size() + 1);
    emsi_parse();
    EXPECT_STREQ(remote.addresses, "2:999/2 2:999/20@fidonet 1:2/3.4");
    EXPECT_STREQ(remote.password, "pw]x");
    EXPECT_STREQ(remote.link_codes, "8N1,PUA");
    EXPECT_STREQ(remote.compat_codes, "ZAP,ZMO,ARC,XMA");
    EXPECT_STREQ(remote.mailer_code, "E2");
    EXPECT_STREQ(remote.mailer_version, "1.04");
    EXPECT_STREQ(remote.system_name, "Our ]System}");
    EXPECT_STREQ(remote.city, "Caf\xe9 [Town]");
    EXPECT_STREQ(remote.sysop, "Our Sysop");
    EXPECT_STREQ(remote.phone, "-Unpublished-");
    EXPECT_STREQ(remote.baud, "33600");
    EXPECT_STREQ(remote.flags, "CM,XA");
    EXPECT_STREQ(remote.remote_trx, "[6B235528]");
    EXPECT_STREQ(remote.extension, normal ? "" : "CHAT");
    EXPECT_EQ(remote.zedzap, 1);
  }
  // The option and both buffers are globals that outlive this test, so they are put back for
  // whatever runs next.
  options.normal_emsi = false;
  emsi.rx.reset();
  emsi.tx.reset();
}

}  // namespace
