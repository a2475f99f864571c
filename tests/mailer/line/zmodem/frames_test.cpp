// Headers, escaping and subpackets: golden bytes from lrzsz, and the readers' limits.
#include <cstring>
#include <random>
#include <sstream>

#include "fixture.h"
#include "support/crc.h"

namespace {

// Turns a dump of hex pairs separated by blanks into bytes: "2a 18" gives 0x2a and 0x18.
// std::stoul throws on a token that does not start as hex, and the cast keeps the low eight bits,
// so a dump must hold one byte per token.
Bytes hex_bytes(const std::string& dump) {
  Bytes out;
  std::istringstream in(dump);
  std::string b;
  while (in >> b) out.push_back(static_cast<std::uint8_t>(std::stoul(b, nullptr, 16)));
  return out;
}

using Frames = ZmodemTest;

// rz's and sz's bytes as captured on a pty (socat -x), lrzsz 0.12.
const char* kRzZrinit = "2a 2a 18 42 30 31 30 30 30 30 30 30 32 33 62 65 35 30 0d 8a 11";
const char* kRzZfin = "2a 2a 18 42 30 38 30 30 30 30 30 30 30 30 30 32 32 64 0d 8a";
const char* kSzZrqinit = "2a 2a 18 42 30 30 30 30 30 30 30 30 30 30 30 30 30 30 0d 8a 11";
const char* kSzZfile = "2a 18 43 04 00 00 00 00 dd 51 a2 33";
const char* kSzFileInfo =
    "68 65 6c 6c 6f 2e 74 78 74 00 33 33 20 31 35 33 31 30 36 34 37 37 37 30 20 31 30 30 36 34 "
    "34 20 30 20 31 20 33 33 00 18 6b 84 29 34 30 11";
const char* kSzZdata = "2a 18 43 0a 00 00 00 00 bc ef 92 8c";
const char* kSzData =
    "48 65 6c 6c 6f 20 5a 6d 6f 64 65 6d 20 69 6e 74 65 72 6f 70 20 74 65 73 74 20 66 69 6c 65 "
    "2e 0d 0a 18 68 f3 41 1d 48";
const char* kSzZeof = "2a 18 43 0b 21 00 00 00 57 0e 7c a9";

// Our line end is a plain LF where lrzsz sets the high bit.
Bytes with_plain_lf(Bytes b) {
  for (auto& c : b)
    if (c == 0x8a) c = 0x0a;
  return b;
}

TEST_F(Frames, HexHeadersEqualLrzszButForTheLineEnd) {
  classZmodem z(1);
  std::uint8_t rinit[4] = {0, 0, 0, 0x23};
  std::uint8_t zero[4] = {0, 0, 0, 0};
  struct {
    short type;
    const std::uint8_t* hdr;
    Bytes want;
  } cases[] = {
      {ZRINIT, rinit, with_plain_lf(hex_bytes(kRzZrinit))},
      {ZFIN, zero, with_plain_lf(hex_bytes(kRzZfin))},
      // sz sends XON after ZRQINIT; we do not.
      {ZRQINIT, zero, [] { Bytes b = with_plain_lf(hex_bytes(kSzZrqinit)); b.pop_back(); return b; }()},
  };
  for (const auto& c : cases) {
    line.output.clear();
    z.SendHexHeader(4, c.type, c.hdr);
    EXPECT_EQ(line.output, c.want) << wire::frame_name(c.type);
  }
}

TEST_F(Frames, BinaryHeadersAndSubpacketsEqualSz) {
  classZmodem z(0);
  // The captures begin 2a 18 43, and 43 marks a header with a 32-bit check, so the sender must be
  // told to use CRC-32.
  z.set_send_crc32(true);
  std::uint8_t zero[4] = {0, 0, 0, 0};
  // The position goes low byte first: 33 in the first byte matches 21 00 00 00 in the ZEOF
  // capture.
  std::uint8_t eof33[4] = {33, 0, 0, 0};

  z.SendBinaryHeader(4, ZFILE, zero);
  EXPECT_EQ(line.output, hex_bytes(kSzZfile));

  line.output.clear();
  Bytes info = wire::text("hello.txt");
  info.push_back(0);
  Bytes tail = wire::text("33 15310647770 100644 0 1 33");
  info.insert(info.end(), tail.begin(), tail.end());
  info.push_back(0);
  // Both NULs in info are data and lie under the check. The 11 that ends the capture is the XON
  // sent after a ZCRCW subpacket, outside the check.
  z.SendDataFrame(info.data(), static_cast<short>(info.size()), ZCRCW);
  EXPECT_EQ(line.output, hex_bytes(kSzFileInfo));

  line.output.clear();
  z.SendBinaryHeader(4, ZDATA, zero);
  Bytes data = wire::text("Hello Zmodem interop test file.\r\n");
  z.SendDataFrame(data.data(), static_cast<short>(data.size()), ZCRCE);
  z.SendBinaryHeader(4, ZEOF, eof33);
  EXPECT_EQ(line.output, wire::cat({hex_bytes(kSzZdata), hex_bytes(kSzData), hex_bytes(kSzZeof)}));
}

TEST_F(Frames, EscapingTable) {
  // Byte, the byte sent before it, escaped?
  struct {
    std::uint8_t byte, before;
    bool escaped;
  } cases[] = {
      {0x10, 'x', true},  {0x11, 'x', true},  {0x13, 'x', true},  {0x18, 'x', true},
      {0x90, 'x', true},  {0x91, 'x', true},  {0x93, 'x', true},  {0x0D, 'x', false},
      {0x8D, 'x', false}, {0x0D, '@', true},  {0x8D, '@', true},  {0x0D, 0xC0, true},
      {0x7F, 'x', false}, {0xFF, 'x', false}, {0x00, 'x', false}, {0x12, 'x', false},
      {0x1B, 'x', false}, {0x92, 'x', false}, {0x40, 'x', false}, {'*', 'x', false},
  };
  classZmodem z(0);
  for (const auto& c : cases) {
    line.output.clear();
    // Sets the sender's memory of the last byte sent, since a CR is escaped only after '@' with or
    // without the high bit. The clear that follows drops this byte from the comparison.
    z.SendEncodedChar(c.before);
    line.output.clear();
    z.SendEncodedChar(c.byte);
    // An escaped byte goes out as 0x18 and then itself with bit 6 flipped: 0x11 is sent as 18 51,
    // 0x8D as 18 CD.
    Bytes want = c.escaped ? Bytes{0x18, static_cast<std::uint8_t>(c.byte ^ 0x40)} : Bytes{c.byte};
    EXPECT_EQ(line.output, want) << std::hex << int(c.byte) << " after " << int(c.before);
  }
}

TEST_F(Frames, EveryByteSurvivesBothChecks) {
  Bytes all(256 * 3);
  // Since 7 is odd, i * 7 runs through all 256 values in each run of 256; adding i / 256 starts
  // each run one value further on.
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::uint8_t>(i * 7 + (i / 256));
  // '@' followed by CR is the pair whose escape depends on the byte before. The two values
  // overwritten here still occur in the later runs.
  all[100] = '@';
  all[101] = 0x0D;
  for (bool crc32 : {true, false}) {
    for (short end : {ZCRCE, ZCRCG, ZCRCQ, ZCRCW}) {
      classZmodem tx(0);
      tx.set_send_crc32(crc32);
      line.output.clear();
      tx.SendDataFrame(all.data(), static_cast<short>(all.size()), end);
      classZmodem rx(1);
      rx.set_read_crc32(crc32);
      // No header has been read here, so the type is set by hand; the reader goes by it, taking
      // chat text whatever its check.
      rx.set_last_header_type(ZDATA);
      line.input.assign(line.output.begin(), line.output.end());
      std::uint8_t buf[kZmodemDataBuffer];
      EXPECT_EQ(rx.ReadDataFrame(buf, kZmodemMaxBlock), end);
      ASSERT_EQ(rx.received_length(), static_cast<short>(all.size()));
      EXPECT_EQ(0, std::memcmp(buf, all.data(), all.size()));
    }
  }
}

// A subpacket as the escaping rules and the check polynomials give it, one byte and
// one bit at a time; last is the byte sent before it, and then its last byte.
Bytes reference_subpacket(const Bytes& data, short frame_end, bool crc32, std::uint8_t& last) {
  Bytes out;
  auto put = [&](std::uint8_t c) {
    const bool always = c == 0x10 || c == 0x11 || c == 0x13 || c == 0x18 || c == 0x90 ||
                        c == 0x91 || c == 0x93;
    // The mask drops the high bit, so a CR is escaped after 0xC0 just as after 0x40.
    const bool cr_after_at = (c == 0x0D || c == 0x8D) && (last & 0x7F) == '@';
    if (always || cr_after_at) {
      out.push_back(0x18);
      c ^= 0x40;
    }
    out.push_back(c);
    last = c;
  };
  std::uint32_t c32 = 0xFFFFFFFFu;
  std::uint16_t c16 = 0;
  auto check = [&](std::uint8_t b) {
    // Both checks run side by side. c32 shifts right and looks at the low bit, c16 shifts left and
    // looks at the high bit, which is why the byte enters c32 at the bottom and c16 in its top
    // half.
    c32 ^= b;
    c16 = static_cast<std::uint16_t>(c16 ^ (b << 8));
    for (int i = 0; i < 8; ++i) {
      c32 = (c32 & 1) ? (c32 >> 1) ^ 0xEDB88320u : (c32 >> 1);
      c16 = static_cast<std::uint16_t>((c16 & 0x8000) ? (c16 << 1) ^ 0x1021 : (c16 << 1));
    }
  };
  for (std::uint8_t b : data) {
    put(b);
    check(b);
  }
  const auto letter = static_cast<std::uint8_t>(frame_end & 0xFF);
  // The end letter goes out without passing through put, but it still counts into the check and
  // becomes the byte that the first check byte is judged against.
  out.push_back(0x18);
  out.push_back(letter);
  last = letter;
  check(letter);
  if (crc32) {
    c32 = ~c32;
    // CRC-32 is inverted and sent low byte first, CRC-16 goes high byte first as it stands. Both
    // pass through put because a check byte can need an escape too.
    for (int i = 0; i < 4; ++i) put(static_cast<std::uint8_t>(c32 >> (8 * i)));
  } else {
    put(static_cast<std::uint8_t>(c16 >> 8));
    put(static_cast<std::uint8_t>(c16));
  }
  // This XON is not recorded in last, so the byte after the subpacket is judged by the last check
  // byte instead.
  if (frame_end == ZCRCW) out.push_back(0x11);
  return out;
}

TEST_F(Frames, SubpacketBytesEqualTheByteByByteEncoding) {
  std::mt19937 random(2026);
  // Every byte value after '@', after '@' with the high bit and after a plain byte.
  Bytes every;
  for (int v = 0; v < 256; ++v)
    for (std::uint8_t before : {0x40, 0xC0, 0x41}) {
      every.push_back(before);
      every.push_back(static_cast<std::uint8_t>(v));
    }
  // Dense in the bytes that take an escape or change the next one's.
  const std::uint8_t touchy[] = {0x0D, 0x8D, 0x40, 0xC0, 0x10, 0x11, 0x13, 0x18, 0x90, 0x91, 0x93};
  auto block = [&](std::size_t n, bool dense) {
    Bytes b(n);
    for (auto& c : b)
      c = static_cast<std::uint8_t>(dense && random() % 2 ? touchy[random() % sizeof touchy] : random());
    return b;
  };
  std::vector<Bytes> blocks = {every, Bytes{}, Bytes{0x0D}};
  for (std::size_t n : {1, 29, 30, 31, 59, 60, 61, 1024, 8192})
    for (bool dense : {false, true}) blocks.push_back(block(n, dense));

  for (const Bytes& data : blocks) {
    for (bool crc32 : {true, false}) {
      for (short end : {ZCRCE, ZCRCG, ZCRCQ, ZCRCW}) {
        for (std::uint8_t before : {0x40, 0xC0, 0x58}) {
          SCOPED_TRACE(testing::Message() << data.size() << " bytes, CRC-" << (crc32 ? 32 : 16)
                                          << ", end " << end << ", after " << int(before));
          classZmodem z(0);
          z.set_send_crc32(crc32);
          z.SendEncodedChar(before);
          line.output.clear();
          z.SendDataFrame(data.data(), static_cast<short>(data.size()), end);
          // What follows goes on from the subpacket's last byte.
          z.SendEncodedChar(0x0D);
          std::uint8_t last = before;
          Bytes want = reference_subpacket(data, end, crc32, last);
          // 0x0D with bit 6 flipped is 0x4D, so after a final '@' the CR must appear as 18 4D, and
          // otherwise as it is.
          if ((last & 0x7F) == '@')
            want.insert(want.end(), {0x18, 0x4D});
          else
            want.push_back(0x0D);
          ASSERT_EQ(line.output, want);
        }
      }
    }
  }
}

TEST_F(Frames, ReadHeaderResults) {
  // The two noise cases straddle the reader's limit at 300 bps: 1699 bytes are read past and the
  // header is found, 1700 end in ZM_GARBAGE.
  Bytes noise(1700, 'x');
  Bytes bad_hex = wire::hex_header(ZRPOS, 1234);
  // Four lead-in bytes and two type digits come before the position. 1234 is 0x4D2, sent as d2 04
  // 00 00, so index 8 turns 04 into 74 while the check stays.
  bad_hex[8] = '7';  // one digit of the position changed
  Bytes bad_bin = wire::bin_header(ZDATA, 99);
  // Index 4 is the low position byte, after 2a 18 43 and the type: 99 becomes 98 and the check no
  // longer fits.
  bad_bin[4] ^= 0x01;
  struct {
    const char* name;
    long rate;
    std::vector<Bytes> chunks;
    short want;
    bool aborts;
  } cases[] = {
      {"hex", 33600, {wire::hex_header(ZRPOS, 1234)}, ZRPOS, false},
      {"binary 16", 33600, {wire::bin_header(ZDATA, 5, false)}, ZDATA, false},
      {"binary 32", 33600, {wire::bin_header(ZEOF, 7)}, ZEOF, false},
      {"after noise", 300, {Bytes(1699, 'x'), wire::hex_header(ZFIN, 0)}, ZFIN, false},
      {"five CANs", 33600, {Bytes(5, 0x18)}, ZCAN, true},
      {"noise at 300 bps", 300, {noise}, ZM_GARBAGE, false},
      {"bad hex check", 33600, {bad_hex}, ZM_ERROR, false},
      {"bad binary check", 33600, {bad_bin}, ZM_ERROR, false},
      {"silence", 33600, {}, ZM_TIMEOUT, false},
  };
  for (auto& c : cases) {
    // The case with five CANs sets this global, and the next case expects to find it clear.
    transfer_abort = 0;
    connect_rate = static_cast<std::uint32_t>(c.rate);
    line.input.clear();
    classZmodem z(1);
    script(c.chunks);
    std::uint8_t hdr[4];
    EXPECT_EQ(z.ReadHeader(hdr), c.want) << c.name;
    EXPECT_EQ(transfer_abort != 0, c.aborts) << c.name;
  }
}

TEST_F(Frames, HeaderPositionFromTheHeaderBytes) {
  classZmodem z(1);
  script({wire::hex_header(ZRPOS, 0x12345678)});
  std::uint8_t hdr[4];
  EXPECT_EQ(z.ReadHeader(hdr), ZRPOS);
  EXPECT_EQ(z.header_position(), 0x12345678);
  EXPECT_EQ(classZmodem::UnpackHeaderIntoLong(hdr), 0x12345678);
}

TEST_F(Frames, NoiseSpreadOverTheDeadlineTimesOut) {
  connect_rate = 300;
  classZmodem z(1);
  // 100 bytes of noise every 1.5 seconds: never a 2-second silence until it stops.
  int bursts = 0;
  // Twelve bursts of 100 make 1200 bytes, under the noise limit at 300 bps, and 12 times 1.5
  // seconds is 18, past the 10-second mark; so time and not garbage must end the read.
  line.on_starve = [&] {
    if (bursts < 12) {
      ++bursts;
      clock_.advance_ms(1500);
      line.push(Bytes(100, 'x'));
    }
  };
  std::uint8_t hdr[4];
  std::int64_t start = clock_.now_ms();
  EXPECT_EQ(z.ReadHeader(hdr), ZM_TIMEOUT);
  // Ends at the first silence after the 10-second deadline, well before the noise allowance.
  EXPECT_GE(clock_.now_ms() - start, 10000);
  // All twelve were taken, so the deadline alone does not end the read while bytes keep coming.
  EXPECT_EQ(bursts, 12);
}

TEST_F(Frames, ChatSubpacketIsTakenWhateverItsCheck) {
  classZmodem z(1);
  Bytes chat = wire::subpacket(wire::text("hi there"), 'h');
  chat[chat.size() - 1] ^= 0x55;  // spoil the check
  script({wire::hex_header(ZCHDATA, 0), chat});
  std::uint8_t hdr[4];
  ASSERT_EQ(z.ReadHeader(hdr), ZCHDATA);
  z.set_last_header_type(ZCHDATA);
  std::uint8_t buf[300] = {};
  EXPECT_EQ(z.ReadDataFrame(buf, 256), ZCRCE);
  EXPECT_STREQ(reinterpret_cast<char*>(buf), "hi there");
}

TEST_F(Frames, SubpacketReaderLimitsAndCodes) {
  struct {
    const char* name;
    Bytes (*stream)(bool crc32);
    short max;
    short want;
  } cases[] = {
      {"70 KB", [](bool c) { return wire::subpacket(Bytes(70000, 'a'), 'h', c); }, 8192, ZM_ERROR},
      {"exactly the maximum", [](bool c) { return wire::subpacket(Bytes(32, 'a'), 'k', c); }, 32,
       ZCRCW},
      {"one above", [](bool c) { return wire::subpacket(Bytes(33, 'a'), 'k', c); }, 32, ZM_ERROR},
      {"bad check",
       [](bool c) {
         Bytes b = wire::subpacket(wire::text("data"), 'i', c);
         b[2] ^= 1;
         return b;
       },
       8192, ZM_ERROR},
      {"cancelled", [](bool) { return wire::cat({wire::text("abc"), Bytes(5, 0x18)}); }, 8192,
       ZCAN},
      {"cut off", [](bool) { return wire::text("abc"); }, 8192, ZM_TIMEOUT},
      {"bad escape", [](bool) { return Bytes{'a', 0x18, 0x05}; }, 8192, ZM_ERROR},
  };
  for (bool crc32 : {true, false}) {
    for (auto& c : cases) {
      classZmodem z(1);
      z.set_read_crc32(crc32);
      z.set_last_header_type(ZDATA);
      Bytes s = c.stream(crc32);
      // The whole stream is in the line at once and on_starve is empty, so the cut-off case finds
      // silence after its three bytes and times out on the fake clock.
      line.input.assign(s.begin(), s.end());
      std::uint8_t buf[kZmodemDataBuffer];
      EXPECT_EQ(z.ReadDataFrame(buf, c.max), c.want) << c.name << (crc32 ? " 32" : " 16");
    }
  }
}

TEST_F(Frames, AttentionStringPausesAndSkipsBreak) {
  classZmodem z(1);
  // 0xDE stands for a one-second pause and 0xDD for a break, so two pauses give 2000 ms and only
  // abc goes out. The literals are split because b and c are hex digits and would otherwise be
  // read as part of the escape before them.
  z.set_attention("a\xDE" "b\xDD" "c\xDE");
  std::int64_t start = clock_.now_ms();
  z.SendAttentionString();
  EXPECT_EQ(line.output, wire::text("abc"));
  EXPECT_GE(clock_.now_ms() - start, 2000);
  EXPECT_LT(clock_.now_ms() - start, 3000);
}

}  // namespace
