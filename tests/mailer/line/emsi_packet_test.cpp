/*
 * These tests feed literal packets to the EMSI parser and compare the fields it fills in; the
 * frame check, the escaping and the small text helpers behind it are tested directly. Parsing
 * works through shared globals: load_packet puts the packet into emsi, emsi_parse takes it apart,
 * and the results are read from remote and from emsi's no_compat and failure. A packet must
 * therefore be loaded before each parse, and results must be read before the next one. No line or
 * clock is involved.
 */
#include "mailer/line/emsi_packet.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "mailer/line/emsi_exchange.h"
#include "mailer/line/remote_info.h"

namespace {

// Copies by length and adds a NUL that rx_length does not count, so raw control bytes reach the
// parser as given. Resetting no_compat and failure matters because emsi outlives each case: a
// refusal left by one packet would otherwise show up in the next.
void load_packet(const std::string& packet) {
  emsi.rx = std::make_unique<char[]>(packet.size() + 1);
  std::memcpy(emsi.rx.get(), packet.data(), packet.size());
  emsi.rx[packet.size()] = '\0';
  emsi.rx_length = packet.size();
  emsi.no_compat = false;
  emsi.failure[0] = '\0';
}

// The packets of two ifcico instances, byte for byte as they crossed the line.
const char kIfcicoCaller[] =
    "{EMSI}{2:999/1@fidonet}{SECRET}{RH1,PUA}{ZAP,ZMO,XMA,EII}{FE}{ifcico}{2.14-tx8.10}"
    "{Thu Mar 23 09:30:41 2023}{TRX#}{[6B235528]}{TZUTC}{[+0000]}{IDENT}{[Test node A]"
    "[Loopback][Sysop A][1-555-0001][33600][XA,CM,V34]}";
// Offers ZAP but not ZMO, so it shows that ZedZap alone is enough for a compatible session.
const char kIfcicoAnswerer[] =
    "{EMSI}{2:999/2@fidonet}{SECRET}{RH1}{ZAP,XMA,EII}{FE}{ifcico}{2.14-tx8.10}"
    "{Thu Mar 23 09:30:41 2023}{TRX#}{[6B235528]}{TZUTC}{[+0000]}{IDENT}{[Test node B]"
    "[Loopback][Sysop B][1-555-0002][33600][XA,CM,V34]}";
// Used only for the frame check; the parse table does not include it.
const char kIfcicoHydra[] =
    "{EMSI}{2:999/1@fidonet}{SECRET}{RH1,PUA}{HYD,ZAP,ZMO,XMA,EII}{FE}{ifcico}{2.14-tx8.10}"
    "{Thu Mar 23 09:30:41 2023}{TRX#}{[6B235577]}{TZUTC}{[+0000]}{IDENT}{[Test node A]"
    "[Loopback][Sysop A][1-555-0001][33600][XA,CM,V34]}";

TEST(EmsiFrame, ChecksOfCapturedPackets) {
  struct {
    const char* packet;
    std::size_t length;
    std::uint16_t crc;
  } const cases[] = {
      {kIfcicoCaller, 0xD5, 0x08DF},
      {kIfcicoAnswerer, 0xCD, 0xA71C},
      {kIfcicoHydra, 0xD9, 0x6E66},
  };
  for (const auto& c : cases) {
    // The length is asserted first, so a mistyped capture stops here instead of showing up as a
    // puzzling CRC mismatch. It counts the whole text from {EMSI} to the last brace: 0xD5 is 213
    // characters.
    ASSERT_EQ(std::strlen(c.packet), c.length);
    EXPECT_EQ(emsi_frame_crc(c.packet, c.length), c.crc);
  }
}

// What the globals should hold after a parse. A null password, system, trx or extension means the
// row does not compare that field; the oversized row uses this, as its cut lengths are checked in
// a test of their own.
struct Expect {
  const char* addresses;
  const char* password;
  const char* compat;
  const char* system;
  const char* city;
  const char* sysop;
  const char* phone;
  const char* flags;
  const char* trx;
  const char* extension;
  int zedzap;
  bool no_compat;
};

struct Case {
  const char* name;
  std::string packet;
  Expect want;
};

std::string long_text(std::size_t n, char c) { return std::string(n, c); }

TEST(EmsiParse, PacketTable) {
  // Two rows worth tracing: 02:0999/05.00@fidonet becomes 2:999/5@fidonet, because leading zeros
  // and a zero point are dropped, while 2:999/1.65536 is refused as too large for 16 bits. In the
  // sysop name, \1b decodes to ESC and is removed, and \00 ends the text, so "tail" is lost and
  // Ev[2Jil remains.
  const Case cases[] = {
      {"ifcico caller", kIfcicoCaller,
       {"2:999/1@fidonet", "SECRET", "ZAP,ZMO,XMA,EII", "Test node A", "Loopback", "Sysop A",
        "1-555-0001", "XA,CM,V34", "[6B235528]", "", 1, false}},
      {"ifcico answerer, ZedZap only", kIfcicoAnswerer,
       {"2:999/2@fidonet", "SECRET", "ZAP,XMA,EII", "Test node B", "Loopback", "Sysop B",
        "1-555-0002", "XA,CM,V34", "[6B235528]", "", 1, false}},
      {"blocks in another order",
       "{EMSI}{1:2/3 1:2/3.4}{}{8N1}{ZMO}{E2}{Other}{1.0}{}{IDENT}{[Sys][Town][Op][555][9600]"
       "[CM]}{TSRON}{[][CHAT][]}{XYZ}{[ignored]}{trx#}{[00000010]}",
       {"1:2/3 1:2/3.4", "", "ZMO", "Sys", "Town", "Op", "555", "CM", "[00000010]", "CHAT", 0,
        false}},
      {"escapes in either case",
       "{EMSI}{2:1/1}{p\\5Dw}{8N1}{ZAP}{E2}{m}{v}{}{IDENT}{[a\\5db\\7Dc\\5cd\\e9][x\\41y][][][]"
       "[]}",
       {"2:1/1", "p]w", "ZAP", "a]b}c\\d\xe9", "xAy", "", "", "", "", "", 1, false}},
      {"no IDENT, TSRON or TRX# blocks", "{EMSI}{2:1/1}{}{8N1}{ZAP,ZMO}{E2}{m}{v}{s}",
       {"2:1/1", "", "ZAP,ZMO", "", "", "", "", "", "", "", 1, false}},
      {"no common protocol", "{EMSI}{2:1/1}{}{8N1}{HYD,XMA}{E2}{m}{v}{s}",
       {"2:1/1", "", "HYD,XMA", "", "", "", "", "", "", "", 0, true}},
      {"the remote says NCP", "{EMSI}{2:1/1}{}{8N1}{ZMO,NCP}{E2}{m}{v}{s}",
       {"2:1/1", "", "ZMO,NCP", "", "", "", "", "", "", "", 0, true}},
      {"missing blocks: the packet ends early", "{EMSI}{2:1/1}{pw}{8N1",
       {"2:1/1", "pw", "", "", "", "", "", "", "", "", 0, true}},
      {"garbage", "no braces at all \x01\x02\xff", {"", "", "", "", "", "", "", "", "", "", 0, true}},
      {"NUL and ESC in the sysop name",
       "{EMSI}{2:1/1}{}{8N1}{ZAP}{E2}{m}{v}{}{IDENT}{[S][T][Ev\\1b[2Jil\\00tail][1][2][3]}",
       {"2:1/1", "", "ZAP", "S", "T", "Ev[2Jil", "1", "3", "", "", 1, false}},
      {"raw control bytes", "{EMSI}{2:1/1}{}{8N1}{ZAP}{E2}{m}{v}{}{IDENT}{[A\x1b\x07" "B][\r\nT][][][][]}",
       {"2:1/1", "", "ZAP", "AB", "T", "", "", "", "", "", 1, false}},
      {"addresses that are not addresses are refused",
       "{EMSI}{2:1/1 ../../etc 3:4/5@fido-net 1:2/3@x/y ABC 1:2/3\\0a}{}{8N1}{ZAP}{E2}{m}{v}{}",
       {"2:1/1 3:4/5@fido-net", "", "ZAP", "", "", "", "", "", "", "", 1, false}},
      {"each address in the one spelling of its numbers; overflow and empty parts refused",
       "{EMSI}{02:0999/05.00@fidonet 2:999/5.07 2:66535/1 2:999/1.65536 2:999/ 2:999/1. "
       "2::1/1 2:999/1.5@}{}{8N1}{ZAP}{E2}{m}{v}{}",
       {"2:999/5@fidonet 2:999/5.7", "", "ZAP", "", "", "", "", "", "", "", 1, false}},
      {"a backslash without two digits stays", "{EMSI}{2:1/1}{a\\4}{8N1}{ZAP}{E2}{m}{v}{}{IDENT}{[x\\][y\\zz]}",
       {"2:1/1", "a\\4", "ZAP", "x\\", "y\\zz", "", "", "", "", "", 1, false}},
      {"oversized fields are cut to their fields",
       "{EMSI}{2:1/1}{" + long_text(300, 'p') + "}{8N1}{ZAP}{E2}{m}{v}{}{TRX#}{" +
           long_text(200, '7') + "}{IDENT}{[" + long_text(2000, 'n') + "]}{TSRON}{[][" +
           long_text(100, 'c') + "]}",
       {"2:1/1", nullptr, "ZAP", nullptr, "", "", "", "", nullptr, nullptr, 1, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    load_packet(c.packet);
    emsi_parse();
    const Expect& w = c.want;
    EXPECT_STREQ(remote.addresses, w.addresses);
    // EXPECT_STREQ treats a null pointer as different from any text, so fields the row leaves open
    // must be skipped.
    if (w.password) {
      EXPECT_STREQ(remote.password, w.password);
    }
    EXPECT_STREQ(remote.compat_codes, w.compat);
    if (w.system) {
      EXPECT_STREQ(remote.system_name, w.system);
    }
    EXPECT_STREQ(remote.city, w.city);
    EXPECT_STREQ(remote.sysop, w.sysop);
    EXPECT_STREQ(remote.phone, w.phone);
    EXPECT_STREQ(remote.flags, w.flags);
    if (w.trx) {
      EXPECT_STREQ(remote.remote_trx, w.trx);
    }
    if (w.extension) {
      EXPECT_STREQ(remote.extension, w.extension);
    }
    // Separate from no_compat: a remote offering just ZMO gives zedzap 0 and is still compatible,
    // while HYD,XMA gives 0 and is refused.
    EXPECT_EQ(remote.zedzap, w.zedzap);
    EXPECT_EQ(emsi.no_compat, w.no_compat);
    if (w.no_compat) {
      EXPECT_STREQ(emsi.failure, "No compatible protocols");
    }
    // Expected for refused packets and garbage too, so protocol alone does not tell whether the
    // handshake can go on; no_compat does.
    EXPECT_EQ(remote.protocol, 'Z');
    EXPECT_STREQ(remote.handshake, "EMSI");
  }
}

TEST(EmsiParse, OversizedFieldsStayInsideTheirFields) {
  load_packet("{EMSI}{2:1/1}{" + long_text(300, 'p') + "}{8N1}{ZAP}{E2}{" + long_text(90, 'm') +
              "}{v}{}{TRX#}{" + long_text(200, '7') + "}{IDENT}{[" + long_text(900, 'n') +
              "]}{TSRON}{[][" + long_text(100, 'c') + "]}");
  // Fills the record with non-zero bytes, so the zero and empty fields checked below can only come
  // from the parse itself.
  std::memset(&remote, 0x55, sizeof remote);
  emsi_parse();
  // Password and mailer name stop one character earlier than the other fields, which fill
  // everything but the NUL.
  EXPECT_EQ(std::strlen(remote.password), sizeof remote.password - 2);
  EXPECT_EQ(std::strlen(remote.mailer_name), sizeof remote.mailer_name - 2);
  EXPECT_EQ(std::strlen(remote.system_name), sizeof remote.system_name - 1);
  EXPECT_EQ(std::strlen(remote.remote_trx), sizeof remote.remote_trx - 1);
  EXPECT_EQ(std::strlen(remote.extension), sizeof remote.extension - 1);
  // The record was cleared first: the bytes behind each text are zero.
  EXPECT_EQ(remote.bytes_sent, 0u);
  EXPECT_STREQ(remote.city, "");
}

TEST(EmsiParse, SixtyKilobytePacket) {
  // TSRON stands behind the huge block, so finding CHAT proves that the parser skips the whole
  // IDENT block and not just the part it keeps.
  std::string big = "{EMSI}{2:1/1}{}{8N1}{ZAP}{E2}{m}{v}{}{IDENT}{[" + long_text(60000, 'x') +
                    "][city]}{TSRON}{[][CHAT][]}";
  load_packet(big);
  emsi_parse();
  // The IDENT block is cut to 1023 characters: its first item loses its closing
  // bracket, so nothing of it is kept; the rest of the packet still counts.
  EXPECT_STREQ(remote.system_name, "");
  EXPECT_STREQ(remote.city, "");
  EXPECT_STREQ(remote.addresses, "2:1/1");
  EXPECT_STREQ(remote.extension, "CHAT");
}

// Escapes are written with lower-case hex digits. Opening braces and brackets pass unchanged; the
// closing ones, the backslash and the high byte are escaped, and each text must survive the round
// trip.
TEST(EmsiEscape, SpecialBytes) {
  struct {
    const char* text;
    const char* escaped;
  } const cases[] = {
      {"a]b", "a\\5db"},
      {"a}b", "a\\7db"},
      {"a\\b", "a\\5cb"},
      {"caf\xe9", "caf\\e9"},
      {"{[plain]", "{[plain\\5d"},
      {"", ""},
  };
  char out[kEmsiEscapedSize];
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_STREQ(emsi_escape(c.text, out), c.escaped);
    char back[kEmsiEscapedSize];
    // emsi_unescape decodes in place, so it works on a copy.
    std::strcpy(back, out);
    emsi_unescape(back);
    EXPECT_STREQ(back, c.text);
  }
  EXPECT_EQ(emsi_escape(nullptr, out), nullptr);
  EXPECT_EQ(emsi_escape("x", nullptr), nullptr);
}

// With 1023 characters written there is still room to start one more escape, which is finished
// whole: 1023 + 3 = 1026. The 2000 high bytes end at the same length, after 342 escapes of three
// characters. An output buffer must hold 1026 characters and the NUL.
TEST(EmsiEscape, StopsAtTheLimitButCompletesAnEscape) {
  char out[kEmsiEscapedSize];
  std::string text = long_text(1023, 'a') + "]]]";
  emsi_escape(text.c_str(), out);
  EXPECT_EQ(std::strlen(out), 1026u);
  EXPECT_STREQ(out + 1023, "\\5d");
  std::string high(2000, '\xff');
  emsi_escape(high.c_str(), out);
  EXPECT_EQ(std::strlen(out), 1026u);
}

// As with strtok, a null text continues from the previous call. The x between tokens is skipped,
// and the unclosed {c yields 0 however often it is asked for.
TEST(EmsiTokens, BraceTokenAndAppend) {
  char text[] = "{a}x{b}{c";
  char* t = nullptr;
  ASSERT_EQ(brace_token(text, '{', '}', &t), 1);
  EXPECT_STREQ(t, "a");
  ASSERT_EQ(brace_token(nullptr, '{', '}', &t), 1);
  EXPECT_STREQ(t, "b");
  EXPECT_EQ(brace_token(nullptr, '{', '}', &t), 0);
  EXPECT_EQ(brace_token(nullptr, '{', '}', &t), 0);
  char buf[8] = "ab";
  // The result is 2, the index where the character went, not the new length of 3.
  EXPECT_EQ(append_char(buf, 'c'), 2u);
  EXPECT_STREQ(buf, "abc");
}

TEST(RemoteRecord, BlankTokenAndCleaning) {
  char text[] = "  1:2/3 \t 4:5/6  ";
  EXPECT_STREQ(blank_token(text, " \t"), "1:2/3");
  EXPECT_STREQ(blank_token(nullptr, " \t"), "4:5/6");
  EXPECT_EQ(blank_token(nullptr, " \t"), nullptr);
  char small[4];
  // The ESC is dropped without using up room: three letters and the NUL fill the four bytes. Were
  // it counted, only "ab" would fit.
  copy_clean(small, sizeof small, "a\x1b" "bcdef");
  EXPECT_STREQ(small, "abc");
}

}  // namespace
