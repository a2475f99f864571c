// The bytes a new configuration puts on disk, the checksum text, the password
// scramble and the names of the per-line files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "layouts/event_record.h"
#include "layouts/line_files.h"
#include "layouts/scramble.h"
#include "layouts/setup_config.h"
#include "support/crc.h"

namespace {

const unsigned char* bytes(const void* p) { return static_cast<const unsigned char*>(p); }

// Joins two bytes with the low one first, so F8 03 gives 0x3F8. Reading bytewise also works at odd
// offsets such as 1833, where a 16-bit load could be misaligned.
unsigned word_at(const void* record, std::size_t offset) {
  return bytes(record)[offset] | (bytes(record)[offset + 1] << 8);
}

// Reads up to the first NUL, so it suits only fields that end with one.
std::string text_at(const void* record, std::size_t offset) {
  return reinterpret_cast<const char*>(bytes(record) + offset);
}

// The expected offsets are plain numbers, so a member that moves or changes its size fails here
// even if all code using the names still compiles. Offsets written as 2501 + n lie in the modem
// block inside the configuration; its texts from 6 to 465 sit in slots of 27 bytes, e.g. 6, 33,
// 60.
TEST(ConfigDefaults, TextsLieAtTheirOffsets) {
  static _SetupConfig c{};
  set_default_config(c);
  struct { std::size_t offset; const char* text; } table[] = {
      {0, "PBrenko"}, {8, "010795"}, {143, "2:0/0.0"}, {711, "Unknown"}, {771, "Anywhere"},
      {821, "-Unpublished-"}, {1885, "No name"},
      {2501 + 6, "ATDP"}, {2501 + 33, "|"}, {2501 + 60, "NO CARRIER"}, {2501 + 87, "CONNECT"},
      {2501 + 114, "ERROR"}, {2501 + 141, "ATA|"}, {2501 + 168, ""}, {2501 + 249, "ATH0|"},
      {2501 + 276, "BUSY"}, {2501 + 303, "OK"}, {2501 + 330, "RING"}, {2501 + 357, "NO DIAL"},
      {2501 + 384, "NO ANSWER"}, {2501 + 411, "+++"}, {2501 + 438, "AT|"}, {2501 + 465, ""},
      {2501 + 1822, "AT&C1&D2|"}, {2501 + 1873, ""},
  };
  for (auto& t : table) EXPECT_EQ(text_at(&c, t.offset), t.text) << "offset " << t.offset;
  // The header text and the domain are ours to choose, but they are written.
  EXPECT_NE(text_at(&c, 15), "");
  EXPECT_NE(text_at(&c, 668), "");
}

// Each entry is a 16-bit word; values of another width are checked separately below the table.
TEST(ConfigDefaults, NumbersLieAtTheirOffsets) {
  static _SetupConfig c{};
  set_default_config(c);
  struct { std::size_t offset; unsigned value; } words[] = {
      {1833, 0x3F8}, {1835, 0x2F8}, {1837, 0x3E8}, {1839, 0x2E8}, {1845, 1},
      {2435, 200}, {2437, 200}, {2439, 200}, {2441, 102}, {2461, 112},
      {2483, 34}, {2485, 2}, {2487, 0}, {2493, 1}, {2495, 1}, {2497, 15}, {2499, 15},
      {2501 + 4, 1}, {2501 + 1818, 50}, {2501 + 1820, 0},
      {4476, 1}, {4478, 1}, {4480, 1}, {4482, 1}, {4484, 0}, {4486, 1}, {4492, 1}, {4494, 1},
      {4496, 1}, {4498, 1}, {4500, 1}, {4502, 0}, {4504, 10}, {4506, 2}, {4508, 12},
      {11112, 0x1E}, {11126, 0x07}, {11152, 0x4E}, {11154, 0x71}, {11168, 0x8A}, {11170, 0x0E},
      {11184, 0}, {11186, 60}, {11188, 2}, {11702, 0x7F},
  };
  for (auto& w : words) EXPECT_EQ(word_at(&c, w.offset), w.value) << "offset " << w.offset;
  // The four interrupt numbers are single bytes at 1841 to 1844, between the port word at 1839 and
  // the word at 1845, so word_at would read two of them at once.
  const unsigned char irqs[] = {4, 3, 4, 3};
  EXPECT_EQ(std::memcmp(bytes(&c) + 1841, irqs, 4), 0);
  // A 32-bit number put together from two words, the low one first.
  EXPECT_EQ(word_at(&c, 2501) | (word_at(&c, 2503) << 16), 1200u);
  // Every byte not named by the defaults stays zero: the reserved areas among them.
  for (std::size_t off : {1847u, 1882u, 4510u, 7031u, 9072u, 11111u, 11172u, 11372u, 11754u,
                          12329u})
    EXPECT_EQ(bytes(&c)[off], 0) << "offset " << off;
}

TEST(ConfigChecksum, IsTheBlockChecksumAsFourUpperCaseDigits) {
  static _SetupConfig c{};
  set_default_config(c);
  // Made to contain hex letters, so that upper case shows.
  auto has_letter = [&] {
    char t[8];
    std::snprintf(t, sizeof t, "%04X", config_checksum(c));
    return std::strpbrk(t, "ABCDEF") != nullptr;
  };
  // Tries up to 26 values of one byte that the checksum covers, until the hex text holds a letter.
  // With digits alone, upper and lower case would look the same and the comparison below would
  // prove nothing about case.
  for (int i = 0; i < 26 && !has_letter(); ++i) c.phone[0] = static_cast<char>('a' + i);
  ASSERT_TRUE(has_letter());
  stamp_config_checksum(c);
  char want[8];
  // The expected text is worked out from the raw block, bytes 0 to 12329, and not through
  // config_checksum, so a wrong length in that function would show.
  std::snprintf(want, sizeof want, "%04X", crc16_block(&c, 12330));
  // Takes exactly four characters, whether or not a NUL follows; the terminator has its own check
  // on the next line.
  EXPECT_EQ(std::string(c.checksum, 4), want);
  EXPECT_EQ(c.checksum[4], '\0');
  std::uint16_t stored = 0;
  ASSERT_TRUE(stored_config_checksum(c, stored));
  EXPECT_EQ(stored, config_checksum(c));
  // Nothing after byte 12329 takes part.
  c.checksum[4] = 'x';
  EXPECT_EQ(config_checksum(c), stored);
}

// An empty field, letters beyond F and blanks must all be reported as no checksum, not as the
// value 0, which could be a real one.
TEST(ConfigChecksum, UnreadableTextIsNoValue) {
  static _SetupConfig c{};
  std::uint16_t v = 0;
  for (const char* text : {"", "GHIJ", "    "}) {
    // Clears all five bytes first, since the copy below brings no NUL and the previous text would
    // otherwise show through.
    std::memset(c.checksum, 0, 5);
    std::memcpy(c.checksum, text, std::strlen(text));
    EXPECT_FALSE(stored_config_checksum(c, v)) << text;
  }
  std::memset(c.checksum, ' ', 5);  // no NUL at all: still read within the field
  EXPECT_FALSE(stored_config_checksum(c, v));
}

// Covers every byte value except 0, which ends a string. A byte that scrambled to 0 would cut the
// password short, and its rest could not be brought back.
TEST(PasswordScramble, IsItsOwnInverseAndKeepsEveryByteNonNul) {
  for (int b = 1; b < 256; ++b) {
    char text[2] = {static_cast<char>(b), 0};
    scramble_string(text);
    EXPECT_NE(text[0], 0) << b;
    scramble_string(text);
    // The cast matters where char is signed: there the byte 200 would compare as -56.
    EXPECT_EQ(static_cast<unsigned char>(text[0]), b);
  }
}

// Eight characters and the NUL fill the array exactly, so a scramble that made the text longer
// would write past it. Null comes back as null and an empty text stays empty.
TEST(PasswordScramble, PasswordKeepsItsLengthAndComesBack) {
  char pw[9] = "Secret_8";
  scramble_string(pw);
  EXPECT_EQ(std::strlen(pw), 8u);
  EXPECT_NE(std::string(pw), "Secret_8");
  scramble_string(pw);
  EXPECT_STREQ(pw, "Secret_8");
  EXPECT_EQ(scramble_string(nullptr), nullptr);
  char empty[1] = "";
  EXPECT_STREQ(scramble_string(empty), "");
}

// Line numbers are padded to two digits but never cut, so 3 gives 03 and 123 stays 123. Without a
// line (0 or below) events and commands fall back to the name without a number, while the modem
// block has no file at all. The password file is the same for every line.
TEST(LineFiles, NamesByLine) {
  struct { LineFile kind; int line; const char* name; } table[] = {
      {LineFile::modem_block, 3, "M/QZMCFG03.QZ"}, {LineFile::modem_block, 0, ""},
      {LineFile::modem_block, -1, ""}, {LineFile::modem_block, 123, "M/QZMCFG123.QZ"},
      {LineFile::events, 3, "M/EVENTS03.QZ"}, {LineFile::events, 0, "M/EVENTS.QZ"},
      {LineFile::events, -1, "M/EVENTS.QZ"}, {LineFile::commands, 12, "M/CMDEVT12.QZ"},
      {LineFile::commands, 0, "M/CMDEVT.QZ"}, {LineFile::passwords, 3, "M/PASSWORD.QZ"},
      {LineFile::passwords, -1, "M/PASSWORD.QZ"},
  };
  for (auto& t : table)
    EXPECT_EQ(line_file_name(t.kind, "M/", t.line), t.name) << static_cast<int>(t.kind) << " " << t.line;
}

// The letter, errorlevel and action are set beforehand to show that set_base_event leaves them
// alone. The word at 8 is the end of the event in minutes: 1439 is 23:59, the last minute of the
// day.
TEST(BaseEvent, SetsOnlyItsFields) {
  _EventRecord e{};
  e.letter = 'A';
  e.errorlevel = 99;
  e.action = EVACT_EXIT;
  set_base_event(e);
  EXPECT_EQ(word_at(&e, 2), 0x80u);
  EXPECT_EQ(word_at(&e, 6), 0u);
  EXPECT_EQ(word_at(&e, 8), 1439u);
  EXPECT_EQ(word_at(&e, 12), 20u);
  EXPECT_EQ(word_at(&e, 26), 1u);
  EXPECT_EQ(word_at(&e, 28), 1u);
  EXPECT_EQ(word_at(&e, 18), 0u);
  EXPECT_EQ(word_at(&e, 54), 1u);
  EXPECT_EQ(word_at(&e, 56), 1u);
  EXPECT_EQ(e.letter, 'A');
  EXPECT_EQ(e.errorlevel, 99);
  EXPECT_EQ(e.action, EVACT_EXIT);
}

// 65000 is above 32767, so it comes back right only if the net is held as an unsigned 16-bit
// number.
TEST(MainAddress, PartsAreParsedAndMissingOnesAreZero) {
  struct { const char* text; unsigned zone, net, node, point; } table[] = {
      {"2:240/5.7", 2, 240, 5, 7}, {"2:240/5", 2, 240, 5, 0}, {"2:240", 2, 240, 0, 0},
      {"", 0, 0, 0, 0}, {"21:65000/1", 21, 65000, 1, 0},
  };
  for (auto& t : table) {
    // Being static, the record is set up once and keeps the numbers of the row before. So "2:240"
    // passes only if the parser itself writes 0 over the node 5 left by "2:240/5".
    static _SetupConfig c{};
    std::memset(c.main_address, 0, sizeof c.main_address);
    std::strcpy(c.main_address, t.text);
    // A leftover point that the parser has to replace, with 0 where the address names none.
    c.main_point = 99;
    parse_main_address(c);
    EXPECT_EQ(word_at(&c, 2485), t.zone) << t.text;
    EXPECT_EQ(word_at(&c, 2487), t.net) << t.text;
    EXPECT_EQ(word_at(&c, 2489), t.node) << t.text;
    EXPECT_EQ(word_at(&c, 2491), t.point) << t.text;
  }
}

}  // namespace
