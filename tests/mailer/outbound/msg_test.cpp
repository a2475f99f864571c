/*
 * Checks stored netmail messages against the bytes in their files. A case writes a message through
 * msg_write_header, or lays down a header and text by hand, and then looks at the raw bytes or at
 * what msg_read_header makes of them. The reader leaves the attributes, those of the FLAGS lines
 * included, in the global msg_attr, so a check belongs right after its read. Other cases cover the
 * date text in both directions, the next message number and the attribute names.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "mailer/core/config.h"
#include "mailer/outbound/msg.h"
#include "outbound_fixture.h"
#include "platform/paths.h"

namespace {

using namespace qztest;

class MsgTest : public OutboundTest {
 protected:
  void SetUp() override {
    OutboundTest::SetUp();
    msg_reset_msgid_counter();  // the serials count from this test's first message
  }
  // Writes a message through the writer and appends text; its path.
  std::string write(const char* orig, const char* dest, _MsgAttr attr, const std::string& text,
                    long number = 0) {
    if (!number) number = msg_next_number(cfg.netmail_dir);
    std::string path = std::string(cfg.netmail_dir) + std::to_string(number) + ".MSG";
    // The call can change path: asked for 3.MSG while 3 and 4 are taken, it makes 5.MSG. Callers
    // must use the path returned here, not one built from the number.
    plat::FilePtr f = msg_write_header(path, orig, dest, "Alice A", "Bob B", "Hello", attr);
    EXPECT_TRUE(f);
    if (f) std::fwrite(text.data(), 1, text.size(), f.get());
    return path;
  }
  // The stored header takes 190 bytes; a shorter file makes substr throw.
  std::string body(const std::string& path) { return read_file(path).substr(190); }
};

TEST_F(MsgTest, HeaderFieldsLandAtTheirOffsets) {
  std::string path = write("2:999/1.3", "3:50/7", MSG_PRIVATE | MSG_LOCAL | MSG_DIR, "");
  std::string b = read_file(path);
  ASSERT_GE(b.size(), 190u);
  // Words are stored low byte first. The casts keep a byte above 0x7F from turning negative: 999
  // is 0x03E7, stored as E7 03.
  auto word = [&b](int off) {
    return static_cast<unsigned>(static_cast<unsigned char>(b[off]) |
                                 static_cast<unsigned char>(b[off + 1]) << 8);
  };
  EXPECT_STREQ(b.c_str(), "Alice A");
  EXPECT_STREQ(b.c_str() + 36, "Bob B");
  EXPECT_STREQ(b.c_str() + 72, "Hello");
  EXPECT_STREQ(b.c_str() + 144, "17 Dec 26  04:13:36");
  EXPECT_EQ(word(166), 7u);    // destination node
  EXPECT_EQ(word(168), 1u);    // origin node
  EXPECT_EQ(word(172), 999u);  // origin net
  EXPECT_EQ(word(174), 50u);   // destination net
  EXPECT_EQ(word(176), 2u);    // origin zone before destination zone
  EXPECT_EQ(word(178), 3u);
  EXPECT_EQ(word(180), 0u);  // points live in the kludges
  EXPECT_EQ(word(182), 0u);
  EXPECT_EQ(word(186), 0x0101u);  // the FLAGS bit is not a stored bit
}

TEST_F(MsgTest, KludgesOfAPointWritingToANode) {
  // 0x1000000 seconds times 16 is 0x10000000, so the serial has eight hex digits and begins with
  // 1000.
  clock.set_ms(0x1000000LL * 1000);
  std::string path = write("2:999/1.3", "2:999/2", MSG_DIR, "Hi\r\n");
  std::string b = body(path);
  // The serial is the time times 16 plus the run's message counter.
  std::size_t at = b.find("1000");
  ASSERT_NE(at, std::string::npos);
  unsigned long serial = std::stoul(b.substr(at, 8), nullptr, 16);
  EXPECT_GT(serial, 0x10000000ul);
  EXPECT_LT(serial, 0x10000000ul + 0x10000);
  b.replace(at, 8, "SERIAL");
  EXPECT_EQ(b,
            "\1FMPT 3\r"
            "\1MSGID: 2:999/1.3 SERIAL\r"
            "\1INTL 2:999/2 2:999/1.3\r"
            "\1FLAGS DIR\r"
            "\r"
            "Hi\r\n");
}

TEST_F(MsgTest, KludgesOfANodeWritingToAPoint) {
  clock.set_ms(0x1000000LL * 1000);
  std::string path = write("2:999/1", "2:999/2.7", 0, "");
  std::string b = body(path);
  EXPECT_EQ(b.find("FMPT"), std::string::npos);
  EXPECT_NE(b.find("\1TOPT 7\r"), std::string::npos);
  EXPECT_NE(b.find("\1MSGID: 2:999/1 1000000"), std::string::npos);
  EXPECT_NE(b.find("\1INTL 2:999/2.7 2:999/1\r"), std::string::npos);
  EXPECT_EQ(b.find("FLAGS"), std::string::npos);
}

TEST_F(MsgTest, TwoMessagesInOneSecondGetDifferentSerials) {
  std::string a = body(write("2:999/1", "2:999/2", 0, ""));
  std::string b = body(write("2:999/1", "2:999/2", 0, ""));
  // Skips the seven characters of "MSGID: " and the address after them, then takes what stands
  // between the blank and the CR: "MSGID: 2:999/1 10000001" gives "10000001".
  auto serial = [](const std::string& s) {
    std::size_t at = s.find("MSGID: ");
    return s.substr(s.find(' ', at + 7) + 1, s.find('\r', at) - s.find(' ', at + 7) - 1);
  };
  EXPECT_NE(serial(a), serial(b));
}

TEST_F(MsgTest, ReadBackTakesPointsAndZonesFromTheKludges) {
  std::string path = write("4:999/1.3", "3:50/7.9", MSG_CRASH, "text\r\n");
  plat::FilePtr f(plat::fopen_ci(path, "rb"));
  _MsgHeader h;
  ASSERT_EQ(msg_read_header(f.get(), &h), 1);
  // The kludges were read from the text, yet the stream must stand at the first byte after the
  // header, where a caller starts on the text.
  EXPECT_EQ(std::ftell(f.get()), 190);
  EXPECT_EQ(h.orig_zone, 4);
  EXPECT_EQ(h.dest_zone, 3);
  EXPECT_EQ(h.orig_point, 3);
  EXPECT_EQ(h.dest_point, 9);
  EXPECT_EQ(msg_attr, static_cast<_MsgAttr>(MSG_CRASH));
}

TEST_F(MsgTest, ReadWithoutKludgesUsesTheMainZone) {
  _MsgHeader h{};
  // Stored values that must not survive the read: with no INTL or FMPT line, zone 77 gives way to
  // zone 2 and point 5 to 0.
  h.orig_zone = h.dest_zone = 77;
  h.orig_point = 5;
  write_file(netmail() / "1.MSG", std::string(reinterpret_cast<char*>(&h), sizeof h) + "plain");
  plat::FilePtr f(plat::fopen_ci((netmail() / "1.MSG").string(), "rb"));
  ASSERT_EQ(msg_read_header(f.get(), &h), 1);
  EXPECT_EQ(h.orig_zone, 2);
  EXPECT_EQ(h.dest_zone, 2);
  EXPECT_EQ(h.orig_point, 0);
}

TEST_F(MsgTest, FlagsAreWholeWords) {
  // A FLAGS line counts only when its \1 starts a line and a separator follows the word. Names are
  // split at blanks and commas and must match whole, so DIRIMM sets nothing; unknown names such as
  // CFM are passed over, and words after the CR are plain text.
  struct Case {
    const char* line;
    _MsgAttr bits;
  } cases[] = {
      {"\1FLAGS TFS KFS\r", MSG_TFS | MSG_KFS},
      {"\1FLAGS DIR,IMM\r", MSG_DIR | MSG_IMM},
      {"\1FLAGS DIRIMM\r", 0},
      {"\1FLAGS XIMM\r", 0},
      {"\1FLAGS CFM\r\1FLAGS IMM\r", MSG_IMM},  // every FLAGS line
      {"\1FLAGS\r", 0},
      {"FLAGS DIR\r", 0},  // not a kludge
      {"x\1FLAGS DIR\r", 0},  // not at the start of a line
      {"\1FLAGSDIR\r", 0},
      {"\1FLAGS  CFM\rDIR IMM\r", 0},
  };
  for (const Case& c : cases) {
    _MsgHeader h{};
    // A bit stored in the header shows that the FLAGS bits are added to it and do not replace it.
    h.attr = MSG_PRIVATE;
    write_file(netmail() / "1.MSG", std::string(reinterpret_cast<char*>(&h), sizeof h) + c.line);
    plat::FilePtr f(plat::fopen_ci((netmail() / "1.MSG").string(), "rb"));
    ASSERT_EQ(msg_read_header(f.get(), &h), 1);
    EXPECT_EQ(msg_attr, c.bits | MSG_PRIVATE) << c.line + 1;
  }
}

TEST_F(MsgTest, ShortOrMissingFilesAreNoMessages) {
  _MsgHeader h;
  // The result tells the cases apart: -1 for a missing stream or header, 0 for a file too short to
  // hold a header, 1 for a message.
  EXPECT_EQ(msg_read_header(nullptr, &h), -1);
  write_file(netmail() / "1.MSG", "");
  plat::FilePtr f(plat::fopen_ci((netmail() / "1.MSG").string(), "rb"));
  EXPECT_EQ(msg_read_header(f.get(), nullptr), -1);
  EXPECT_EQ(msg_read_header(f.get(), &h), 0);
}

TEST_F(MsgTest, DateTextIsTheTwoDigitYearOfOtherSystems) {
  setenv("TZ", "UTC0", 1);
  tzset();
  EXPECT_STREQ(msg_date_text(1104580800 + 7), "01 Jan 05  12:00:07");  // 2005-01-01 12:00:07
  EXPECT_STREQ(msg_date_text(915148800 + 86400 * 40), "10 Feb 99  00:00:00");
}

TEST_F(MsgTest, DateTextsAsReceivedAndAsStored) {
  // Years of two digits turn at 80: 79 is 2079, 80 is 1980. Three digits count from 1900, so 126
  // is 2026, and four are taken as they stand. Seconds may be missing and then read as 0, but a
  // date without a time is refused.
  struct Case {
    const char* text;
    bool read;
    int year, month0, day, hour, minute, second;
  } cases[] = {
      {"17 Dec 26  04:13:36", true, 2026, 11, 17, 4, 13, 36},  // as others write it
      {"17 Dec 126  19:52", true, 2026, 11, 17, 19, 52, 0},    // as stored here before
      {" 5 Jan 105  10:20", true, 2005, 0, 5, 10, 20, 0},
      {"01 Jan 79  00:00:00", true, 2079, 0, 1, 0, 0, 0},
      {"01 Jan 80  00:00:00", true, 1980, 0, 1, 0, 0, 0},
      {"31 Mar 99  23:59:59", true, 1999, 2, 31, 23, 59, 59},
      {"3 feb 2026 1:02", true, 2026, 1, 3, 1, 2, 0},
      {"Thu 17 Dec 26 04:13", true, 2026, 11, 17, 4, 13, 0},  // day of the week first
      {"", false, 0, 0, 0, 0, 0, 0},
      {"17 Dec", false, 0, 0, 0, 0, 0, 0},
      {"17 Dec 26", false, 0, 0, 0, 0, 0, 0},
      {"99 Dec 26  04:13:36", false, 0, 0, 0, 0, 0, 0},
      {"17 Dec 26  25:13:36", false, 0, 0, 0, 0, 0, 0},
      {"4294967313 Dec 26  04:13", false, 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    char field[20] = {};
    // A text of 20 or more characters fills the field and leaves no NUL, so the parser has to stop
    // at the size it is given.
    std::memcpy(field, c.text, std::min(std::strlen(c.text), sizeof field));
    std::tm tm{};
    ASSERT_EQ(msg_parse_date(field, sizeof field, tm), c.read) << c.text;
    if (!c.read) continue;
    EXPECT_EQ(tm.tm_year + 1900, c.year) << c.text;
    EXPECT_EQ(tm.tm_mon, c.month0) << c.text;
    EXPECT_EQ(tm.tm_mday, c.day) << c.text;
    EXPECT_EQ(tm.tm_hour, c.hour) << c.text;
    EXPECT_EQ(tm.tm_min, c.minute) << c.text;
    EXPECT_EQ(tm.tm_sec, c.second) << c.text;
  }
}

TEST_F(MsgTest, NextNumberFollowsTheLargest) {
  EXPECT_EQ(msg_next_number(cfg.netmail_dir), 1);
  write_file(netmail() / "7.MSG", "");
  write_file(netmail() / "12.msg", "");
  write_file(netmail() / "NOTES.MSG", "");
  write_file(netmail() / "99.TXT", "");
  // 12.msg counts in spite of its small letters, NOTES.MSG has no number and 99.TXT is no message,
  // so the largest is 12.
  EXPECT_EQ(msg_next_number(cfg.netmail_dir), 13);
}

TEST_F(MsgTest, ANewMessageNeverOverwritesOne) {
  write_file(netmail() / "3.msg", "another line's message");
  write_file(netmail() / "4.MSG", "and one more");
  // Number 3 is taken by a name in small letters. Where file names differ by case, opening 3.MSG
  // would succeed beside it, so the search for a free number must ignore case.
  std::string path = write("2:999/1", "2:999/2", 0, "mine", 3);
  EXPECT_EQ(path, std::string(cfg.netmail_dir) + "5.MSG");
  EXPECT_EQ(read_file(netmail() / "3.msg"), "another line's message");
  EXPECT_EQ(read_file(netmail() / "4.MSG"), "and one more");
}

TEST_F(MsgTest, AttributeNamesInDisplayOrder) {
  std::string all;
  for (const MsgAttrName& n : msg_attr_names) all += n.name;
  EXPECT_EQ(all, "PvtCrsRcvSntFilFwdOrpKilLocHldFrcRrqRrcArqUrqDirInmLokTfsDfs");
}

}  // namespace
