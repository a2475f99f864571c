// The nodelist look-up against indexes that the nodelist compiler (qznc) builds
// from a small list, the manual numbers and the dial translation of QZNC.CTL.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "mailer/core/address.h"
#include "mailer/outbound/getphone.h"
#include "support/index_file.h"
#include "tests/mailer/outbound/nodelist_fixture.h"
#include "tests/mailer/outbound/outbound_fixture.h"

namespace qztest {
namespace {

const char* const kNodelist =
    ";A test nodelist\n"
    "Zone,2,Zone_Two,Europe,Zone_Coord,-Unpublished-,300,CM\n"
    "Host,250,Net_250,Barcelona,Host_Sysop,34-93-1000,9600,CM,XA\n"
    ",1,First_Node,Barcelona,Ann_Smith,34-93-1111,33600,CM,XA,V34\n"
    "Hub,100,Hub_Hundred,Girona,Bob_Hub,34-972-100,14400,XA\n"
    ",5,Under_Hub,Girona,Carl_Five,49-30-1234,33600,CM\n"
    "Pvt,6,Private_Six,Lleida,Dora_Six,-Unpublished-,9600,\n"
    "Hold,7,Held_Seven,Tarragona,Eve_Seven,1-212-555,2400,XA\n"
    "Down,8,Down_Eight,Tarragona,Fritz_Eight,34-977-8,2400,\n"
    ",9,Empty_Location,,Gina_Nine,34-93-9999,9600,CM\n"
    ",10,Fast_Node,Barcelona,Hugo_Ten,34-93-1010,115200,CM,V34\n"
    ",101,Boss_Node,Barcelona,Ines_Boss,34-93-101,33600,CM\n"
    "Host,40000,Big_Net,Far,Big_Host,34-1-40000,9600,\n"
    ",1,Big_One,Far,Jan_Big,34-1-40001,9600,CM\n";

const char* const kPointlist =
    "Boss,2:250/101\n"
    ",3,Point_Three,Barcelona,Karla_Three,34-93-1013,9600,\n"
    "Boss,2:40000/1\n"
    ",40001,Big_Point,Far,Luis_Big,34-1-41,9600,\n";

const char* const kControl =
    "; the compiler's lines\n"
    "Nodelist NODELIST.*\n"
    "Pointlist POINTS.PNT\n"
    "\n"
    "; manual numbers\n"
    "Phone 2:250/1 34-93-2222\n"
    "phone\t2:250/77\t1-800-77   ; not in the list\n"
    "PHONE 250/78 49-30-78\n"
    "Phone\n"
    "\n"
    "DIAL 0/L 00\n"
    "34-93- \n"
    "1-212- 1212/X\n"
    "END\n";

constexpr std::uint32_t kModemMax = 19200;
constexpr std::uint32_t kUntouched = 777;

class GetPhoneTest : public OutboundTest {
 protected:
  void SetUp() override {
    OutboundTest::SetUp();
    fs::create_directories(root / "nl");
    std::snprintf(cfg.main_path, sizeof cfg.main_path, "%s/", root.c_str());
    set_dir(cfg.nodelist_dir, "nl");
    set_main("2:250/1");
    cfg.country_code = 34;
    cfg.sysop_index = 0;
    modem_block.max_rate = kModemMax;
    write_file(root / "nl" / "NODELIST.123", crlf(";A older\n,1,Old,Old,Old,1,300,\n"));
    write_file(root / "nl" / "NODELIST.130", crlf(kNodelist));
    write_file(root / "nl" / "POINTS.PNT", crlf(kPointlist));
    write_file(root / "QZNC.CTL", kControl);
    ASSERT_TRUE(index.compile(root));
  }
  void TearDown() override {
    index.close();
    OutboundTest::TearDown();
  }
  void close_index() { index.close(); }

  // The look-up with a dial string; the connect rate as it was left.
  int look_up(const char* address, std::string* dial = nullptr) {
    char buf[kDialSize];
    std::snprintf(buf, sizeof buf, "untouched");
    connect_rate = kUntouched;
    int r = get_phone(addr_normalize(address), buf, 1);
    if (dial) *dial = buf;
    return r;
  }

  TestNodelist index;
};

TEST_F(GetPhoneTest, ListedSystemsFillTheRecord) {
  struct Case {
    const char* address;
    const char* keyword;
    const char* name;
    const char* location;
    const char* sysop;
    const char* phone;
    std::uint32_t speed;
    std::uint16_t hub;
    const char* flags;
    const char* dial;
    std::uint32_t rate;
  } cases[] = {
      // The manual number replaces the listed one; name and flags stay.
      {"2:250/1", "", "First Node", "Barcelona", "Ann Smith", "34-93-2222", 33600, 0,
       "CM,XA,V34", "02222L", kModemMax},
      {"2:250/100", "Hub", "Hub Hundred", "Girona", "Bob Hub", "34-972-100", 14400, 100, "XA",
       "034-972-100L", 14400},
      {"2:250/5", "", "Under Hub", "Girona", "Carl Five", "49-30-1234", 33600, 100, "CM",
       "0049-30-1234", kModemMax},
      // Found, though no call will be made to it.
      {"2:250/6", "Pvt", "Private Six", "Lleida", "Dora Six", "-Unpublished-", 9600, 100, "",
       "-Unpublished-", 9600},
      {"2:250/7", "Hold", "Held Seven", "Tarragona", "Eve Seven", "1-212-555", 2400, 100, "XA",
       "001212555X", 2400},
      {"2:250/8", "Down", "Down Eight", "Tarragona", "Fritz Eight", "34-977-8", 2400, 100, "",
       "034-977-8L", 2400},
      // An empty field stays empty: the sysop is not taken for the location.
      {"2:250/9", "", "Empty Location", "", "Gina Nine", "34-93-9999", 9600, 100, "CM", "09999L",
       9600},
      {"2:250/10", "", "Fast Node", "Barcelona", "Hugo Ten", "34-93-1010", 115200, 100, "CM,V34",
       "01010L", kModemMax},
      // Zones and hosts are found as nodes.
      {"2:2/0", "Zone", "Zone Two", "Europe", "Zone Coord", "-Unpublished-", 300, 0, "CM",
       "-Unpublished-", 300},
      {"2:250/0", "Host", "Net 250", "Barcelona", "Host Sysop", "34-93-1000", 9600, 0, "CM,XA",
       "01000L", 9600},
      {"2:250/101.3", "", "Point Three", "Barcelona", "Karla Three", "34-93-1013", 9600, 0, "",
       "01013L", 9600},
      // Nets and points above 32767, keyed as the compiler keys them.
      {"2:40000/1", "", "Big One", "Far", "Jan Big", "34-1-40001", 9600, 0, "CM", "034-1-40001L",
       9600},
      {"2:40000/1.40001", "", "Big Point", "Far", "Luis Big", "34-1-41", 9600, 0, "", "034-1-41L",
       9600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    std::string dial;
    ASSERT_EQ(look_up(c.address, &dial), 1);
    EXPECT_STREQ(node_record.address, addr_normalize(c.address));
    EXPECT_STREQ(node_record.keyword, c.keyword);
    EXPECT_STREQ(node_record.system_name, c.name);
    EXPECT_STREQ(node_record.location, c.location);
    EXPECT_STREQ(node_record.sysop, c.sysop);
    EXPECT_STREQ(node_record.phone, c.phone);
    EXPECT_EQ(node_record.speed, c.speed);
    EXPECT_EQ(node_record.hub, c.hub);
    EXPECT_STREQ(node_record.flags, c.flags);
    EXPECT_EQ(dial, c.dial);
    EXPECT_EQ(connect_rate, c.rate);
  }
}

TEST_F(GetPhoneTest, UnlistedSystems) {
  struct Case {
    const char* address;
    int result;
    const char* phone;
    const char* dial;
  } cases[] = {
      // A manual number makes an unlisted system callable.
      {"2:250/77", 1, "1-800-77", "001-800-77"},
      {"2:250/78", 1, "49-30-78", "0049-30-78"},
      {"2:250/2", 0, "", ""},
      {"2:251/1", 0, "", ""},
      {"3:250/1", 0, "", ""},
      // A point of a listed node without a point-list entry, and a point number
      // that only matches the node's key text.
      {"2:250/101.4", 0, "", ""},
      {"2:250/5.1", 0, "", ""},
      // The next key in the index is not this one.
      {"2:250/1000", 0, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    std::string dial;
    ASSERT_EQ(look_up(c.address, &dial), c.result);
    EXPECT_STREQ(node_record.phone, c.phone);
    EXPECT_EQ(dial, c.dial);
    EXPECT_EQ(connect_rate, kUntouched);
    if (c.result) {
      EXPECT_STREQ(node_record.system_name, "Manual phone number");
      EXPECT_STREQ(node_record.address, addr_normalize(c.address));
      EXPECT_EQ(node_record.speed, kModemMax);
      EXPECT_STREQ(node_record.flags, "");
      EXPECT_STREQ(node_record.keyword, "");
    } else {
      EXPECT_STREQ(node_record.system_name, "");
      EXPECT_STREQ(node_record.address, "");
    }
  }
}

TEST_F(GetPhoneTest, WithoutTranslationOrBufferNoDialString) {
  char dial[kDialSize] = "x";
  EXPECT_EQ(get_phone("2:250/5.0", dial, 0), 1);
  EXPECT_STREQ(dial, "");
  EXPECT_EQ(get_phone("2:250/5.0", nullptr, 1), 1);
  EXPECT_STREQ(node_record.phone, "49-30-1234");
}

// Every key the compiler wrote gives a display address that the look-up finds.
TEST_F(GetPhoneTest, EveryIndexKeyIsFoundByItsDisplayAddress) {
  _IndexEntry e;
  e.key[0] = 0;
  int n = 0;
  for (int r = idx_seek(&e, node_index); r >= 0; r = idx_next(&e, node_index)) {
    std::string key = e.key;
    std::string shown = node_display_address(e.key);
    SCOPED_TRACE(key + " -> " + shown);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.find(".0"), std::string::npos);
    ASSERT_EQ(get_phone(addr_normalize(shown.c_str()), nullptr, 0), 1);
    EXPECT_STREQ(node_record.address, addr_normalize(shown.c_str()));
    ++n;
    // The look-up moved the index: back to where the walk was.
    std::snprintf(e.key, sizeof e.key, "%s", key.c_str());
    ASSERT_GE(idx_seek(&e, node_index), 0);
    while (key != e.key) ASSERT_EQ(idx_next(&e, node_index), 1);
  }
  // 13 nodelist lines and two points, with a second key for the zone and the two hosts.
  EXPECT_EQ(n, 18);
}

TEST_F(GetPhoneTest, DisplayAddressOfIndexKeys) {
  struct Case {
    const char* key;
    const char* shown;
  } cases[] = {
      {"N00002:00250/00005 0 100 @", "2:250/5"},
      {"Z00002:00002/00000 0 0 Z", "2:2/0"},
      {"P00002:00250/00101.00003 1 0 #", "2:250/101.3"},
      {"N00002:-25536/00001 0 0 @", "2:40000/1"},
      {"P00002:40000/00001.40001 1 0 #", "2:40000/1.40001"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_STREQ(node_display_address(c.key), c.shown) << c.key;
}

TEST_F(GetPhoneTest, MissingIndexLeavesOnlyManualNumbers) {
  close_index();
  EXPECT_EQ(look_up("2:250/5"), 0);
  EXPECT_EQ(look_up("2:250/77"), 1);
  // The listed system's own manual number still serves.
  EXPECT_EQ(look_up("2:250/1"), 1);
  EXPECT_STREQ(node_record.system_name, "Manual phone number");
  EXPECT_EQ(connect_rate, kUntouched);
}

// An index that cannot be used (as a compile that was stopped used to leave
// it) is logged once, not at every look-up; the manual numbers still serve.
TEST_F(GetPhoneTest, AnIndexThatCannotBeUsedIsLoggedOnce) {
  const std::string index_path = (root / "nl" / "TSRON.NDX").string();
  const std::string whole = read_file(index_path);
  for (std::size_t size : {std::size_t{0}, std::size_t{100}}) {
    SCOPED_TRACE(size);
    write_file(index_path, whole.substr(0, size));
    free_phone_tables();
    EXPECT_NE(idx_open_tree(index_path.c_str(), node_index, 1), 1);
    capture_log();
    EXPECT_EQ(look_up("2:250/5"), 0);
    EXPECT_EQ(look_up("2:250/10"), 0);
    EXPECT_EQ(look_up("2:250/77"), 1);
    const std::string log = captured_log();
    const std::string line = GetResource("NONODELISTIDX");
    ASSERT_NE(log.find(line), std::string::npos) << log;
    EXPECT_EQ(log.find(line, log.find(line) + 1), std::string::npos) << log;
  }
  // A whole index again: its look-ups work and say nothing.
  write_file(index_path, whole);
  ASSERT_EQ(idx_open_tree(index_path.c_str(), node_index, 1), 1);
  capture_log();
  EXPECT_EQ(look_up("2:250/5"), 1);
  EXPECT_EQ(captured_log().find(GetResource("NONODELISTIDX")), std::string::npos);
}

TEST_F(GetPhoneTest, ListFileThatCannotBeReadIsNotListed) {
  fs::remove(root / "nl" / "NODELIST.130");
  EXPECT_EQ(look_up("2:250/5"), 0);
  EXPECT_EQ(look_up("2:250/1"), 1);
  EXPECT_STREQ(node_record.system_name, "Manual phone number");
  EXPECT_STREQ(node_record.flags, "");
  EXPECT_EQ(node_record.hub, 0);
  // The point list is still there.
  EXPECT_EQ(look_up("2:250/101.3"), 1);
}

TEST_F(GetPhoneTest, MissingListFileMapFindsNothing) {
  fs::remove(root / "nl" / "FILEIDX.QZX");
  EXPECT_EQ(look_up("2:250/5"), 0);
  EXPECT_EQ(look_up("2:250/101.3"), 0);
  EXPECT_EQ(look_up("2:250/77"), 1);
}

TEST_F(GetPhoneTest, MissingControlFile) {
  fs::remove(root / "QZNC.CTL");
  capture_log();
  std::string dial;
  EXPECT_EQ(look_up("2:250/5", &dial), 1);
  EXPECT_EQ(dial, "49-30-1234");
  EXPECT_EQ(look_up("2:250/77"), 0);
  const std::string path = root.string() + "/QZNC.CTL";
  std::string log = captured_log();
  EXPECT_NE(log.find("? "), std::string::npos);
  EXPECT_NE(log.find("Error 2 opening " + path + ":No such file or directory"), std::string::npos)
      << log;
  EXPECT_NE(log.find("Cannot open " + path + ": No such file or directory"), std::string::npos)
      << log;
}

TEST_F(GetPhoneTest, TablesStayLoadedUntilFreedButDialingIsReadAfresh) {
  std::string dial;
  EXPECT_EQ(look_up("2:250/77", &dial), 1);
  write_file(root / "QZNC.CTL", "Phone 2:250/79 1-800-79\nDIAL 9 99\nEND\n");
  EXPECT_EQ(look_up("2:250/77", &dial), 1);
  EXPECT_EQ(dial, "991-800-77");
  EXPECT_EQ(look_up("2:250/79"), 0);
  free_phone_tables();
  EXPECT_EQ(look_up("2:250/77"), 0);
  EXPECT_EQ(look_up("2:250/79"), 1);
  load_phone_tables();
  EXPECT_EQ(look_up("2:250/79"), 1);
}

TEST_F(GetPhoneTest, ParseNodeLine) {
  struct Case {
    const char* line;
    const char* keyword;
    const char* name;
    const char* sysop;
    const char* phone;
    std::uint32_t speed;
    const char* flags;
  } cases[] = {
      {",1,A_B,L,S_T,1-2-3,9600,CM,XA\r\n", "", "A_B", "S_T", "1-2-3", 9600, "CM,XA"},
      {"Hub,5,N,L,S,1-2,2400\n", "Hub", "N", "S", "1-2", 2400, ""},
      {"Pvt,6,N,L,S,-Unpublished-,300,,U\n", "Pvt", "N", "S", "-Unpublished-", 300, ",U"},
      {",7,N", "", "N", "", "", 0, ""},
      {"", "", "", "", "", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    node_record = _NodeRecord{};
    parse_node_line(c.line);
    EXPECT_STREQ(node_record.keyword, c.keyword);
    EXPECT_STREQ(node_record.system_name, c.name);
    EXPECT_STREQ(node_record.sysop, c.sysop);
    EXPECT_STREQ(node_record.phone, c.phone);
    EXPECT_EQ(node_record.speed, c.speed);
    EXPECT_STREQ(node_record.flags, c.flags);
  }
  // Fields longer than the record holds are cut at 80 characters.
  node_record = _NodeRecord{};
  std::string long_name(200, 'x');
  parse_node_line((",1," + long_name + ",L,S,1,300,CM").c_str());
  EXPECT_EQ(std::string(node_record.system_name), long_name.substr(0, 80));
  EXPECT_STREQ(node_record.flags, "CM");
}

TEST_F(GetPhoneTest, DialTranslation) {
  struct Case {
    const char* control;
    const char* phone;
    const char* dial;
  } cases[] = {
      // Own country: the local prefix; any other: the long-distance one.
      {"DIAL 0 00\nEND\n", "34-30-1234", "034-30-1234"},
      {"DIAL 0 00\nEND\n", "1-212-555", "001-212-555"},
      {"DIAL 0 00\n", "34-30-1234", "034-30-1234"},
      // Suffixes after '/', and the long-distance part is the rest of the line.
      {"DIAL 0/,L 00/,D\nEND\n", "34-1", "034-1,L"},
      {"DIAL 0/,L   00/,D   ; comment\nEND\n", "7-1", "007-1,D"},
      // A translation with an empty replacement: the local number alone.
      {"DIAL 0 00\n34-93- \nEND\n", "34-93-1234", "01234"},
      {"DIAL 0 00\n34-93-\nEND\n", "34-93-1234", "01234"},
      // The replacement ends at a blank or tab and may carry an extra suffix.
      {"DIAL 0 00\n1-212- 1212/X junk\nEND\n", "1-212-555", "001212555X"},
      {"DIAL 0 00\n1-212- 1212\tjunk\nEND\n", "1-212-555", "001212555"},
      // The first matching line wins; the match may lie anywhere in the number.
      {"DIAL 0 00\n-555 -556\n-5 -6\nEND\n", "1-212-555", "001-212-556"},
      {"DIAL 0 00\n-5 -6\n-555 -556\nEND\n", "1-212-555", "001-212-655"},
      // Lower case is read as upper case; leading blanks are skipped.
      {"  dial 9 99\n  1-212- 555\nend\n", "1-212-1", "995551"},
      // An empty line or a line of only a comment ends the search; so does END.
      {"DIAL 0 00\n\n1-212- 9\nEND\n", "1-212-1", "001-212-1"},
      {"DIAL 0 00\n; note\n1-212- 9\nEND\n", "1-212-1", "001-212-1"},
      {"DIAL 0 00\nEND\n1-212- 9\n", "1-212-1", "001-212-1"},
      // A last line without a line end is not read.
      {"DIAL 0 00\n1-212- 9", "1-212-1", "001-212-1"},
      {"DIAL 0 00", "1-212-1", "1-212-1"},
      // Without a DIAL line, or for an unpublished number, nothing changes.
      {"Phone 2:250/1 1\n", "1-212-1", "1-212-1"},
      {"DIAL 0 00\nEND\n", "-UNPUBLISHED-", "-UNPUBLISHED-"},
      {"DIAL 0 00\nEND\n", "-Unpublished-", "-Unpublished-"},
      // The first line that holds DIAL starts the section.
      {"Nodelist NODELIST.*\nMYDIAL 5 55\nEND\n", "34-1", "534-1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.control) + " / " + c.phone);
    write_file(root / "QZNC.CTL", c.control);
    EXPECT_STREQ(translate_phone(c.phone), c.dial);
  }
  // The result fits the static buffer.
  write_file(root / "QZNC.CTL", "DIAL " + std::string(40, '1') + " 0\n");
  std::string phone = "34-" + std::string(120, '2');
  EXPECT_EQ(std::string(translate_phone(phone.c_str())).size(), kDialSize - 1);
}

TEST_F(GetPhoneTest, CountryCodeExamples) {
  cfg.country_code = 49;
  write_file(root / "QZNC.CTL", "DIAL 0 00\nEND\n");
  EXPECT_STREQ(translate_phone("49-30-1234"), "049-30-1234");
  EXPECT_STREQ(translate_phone("1-212-555"), "001-212-555");
  write_file(root / "QZNC.CTL", "DIAL 0 00\n49-30- \nEND\n");
  EXPECT_STREQ(translate_phone("49-30-1234"), "01234");
}

}  // namespace
}  // namespace qztest

namespace {

TEST(DialStringTest, OnlyWhatAModemDialsFitsTheCommandLine) {
  struct Case {
    const char* dial;
    std::size_t room;
    DialCheck want;
  } cases[] = {
      {"049-30-1234", 38, DialCheck::ok},
      {"9W,,1-555-1234*70#", 38, DialCheck::ok},
      {"t123 p456 w789 @!", 38, DialCheck::ok},
      {"", 38, DialCheck::ok},
      {"555;ATZ", 38, DialCheck::bad_character},
      {"5551234&F1", 38, DialCheck::bad_character},
      {"555-UNPUBLISHED", 38, DialCheck::bad_character},
      {"555\r1234", 38, DialCheck::bad_character},
      {"555.1234", 38, DialCheck::bad_character},
      {"12345678901234567890123456789012345678", 38, DialCheck::ok},
      {"123456789012345678901234567890123456789", 38, DialCheck::too_long},
      {"5551234;", 3, DialCheck::bad_character},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dial);
    EXPECT_EQ(check_dial_string(c.dial, c.room), c.want);
  }
}

}  // namespace
