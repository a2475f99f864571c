/*
 * Checks how address texts are completed, matched and compared, with the global cfg supplying this
 * system's own addresses. Each test starts from default settings and main address 5:10/20, so
 * expected values beginning with 5:10 come from that address and not from the input. Two families
 * are covered: functions that work on text, where wildcards and keywords count and leading zeros
 * are kept, and functions that work on numbers, where every spelling of the same numbers is equal.
 * Tests that need other own addresses must set them before asking, because the answers depend on
 * what cfg holds at the call.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "mailer/core/config.h"
#include "mailer/core/pattern_node.h"
#include "mailer/core/address.h"
#include "outbound_fixture.h"

namespace {

class AddressTest : public ::testing::Test {
 protected:
  // Own addresses set by one test would change the answers of the next, as cfg is global, so it is
  // emptied and refilled before each test.
  void SetUp() override {
    cfg = _SetupConfig{};
    set_default_config(cfg);
    set_main("5:10/20");
  }
  // The text has to be in place before parse_main_address runs, because the parsed parts are
  // derived from it. Writing cfg.main_address alone would leave the old parts in use.
  static void set_main(const char* a) {
    std::snprintf(cfg.main_address, sizeof cfg.main_address, "%s", a);
    parse_main_address(cfg);
  }
  // An aka is stored as text only, with no parsing step. The index is not checked here, so a
  // caller must stay within the array; a text too long for the slot is cut.
  static void set_aka(int i, const char* a) {
    std::snprintf(cfg.aka[i], sizeof cfg.aka[i], "%s", a);
  }
};

TEST_F(AddressTest, CanonicalFormCompletesFromTheMainAddress) {
  struct Case {
    const char* text;
    const char* canonical;
  } cases[] = {
      {"7:70/7.3", "7:70/7.3"}, {"7:70/7", "7:70/7.0"},  {"70/7", "5:70/7.0"},
      {"7", "5:10/7.0"},        {".3", "5:10/20.3"},     {"7.3", "5:10/7.3"},
      {"7:70", "7:70/*.*"},     {"7:*", "7:*/*.*"},      {"70/*", "5:70/*.*"},
      {"*", "*:*/*.*"},         {"", "5:10/20.*"},       {"7:70/7@othernet", "7:70/7.0"},
      {".", "5:10/20.0"},       {"mynet", "MyNet"},      {"MYZONE", "MyZone"},
      {"myPoints", "MyPoints"}, {"Smith", ""},           {"7:070/07", "7:070/07.0"},
  };
  for (const Case& c : cases) EXPECT_STREQ(addr_normalize(c.text), c.canonical) << c.text;
  EXPECT_STREQ(addr_normalize(nullptr), "");
}

// What the operator types where one system is asked for: an address only when
// every part is a number, never another system's address made of a typo.
TEST_F(AddressTest, TypedAddressIsTakenOnlyWhenEveryPartIsANumber) {
  const auto A = TypedAddress::address;
  const auto N = TypedAddress::name;
  const auto I = TypedAddress::invalid;
  // A text with digits and separators that goes wrong later is invalid, not a name: "5020/245zz"
  // and "2:5020/& Diane" are refused, while "& Diane" is a name. Wildcards and a missing node are
  // refused too, and 65535 is the largest part taken. Blanks around an address are ignored.
  struct Case {
    const char* text;
    TypedAddress kind;
    const char* canonical;  // "" unless an address
  } cases[] = {
      {"7:70/7.3", A, "7:70/7.3"},     {"70/7", A, "5:70/7.0"},
      {"7", A, "5:10/7.0"},            {".", A, "5:10/20.0"},
      {".3", A, "5:10/20.3"},          {"  70/7 ", A, "5:70/7.0"},
      {"7:70/7@othernet", A, "7:70/7.0"}, {"7:70/65535", A, "7:70/65535.0"},
      {"& Diane", N, ""},              {"Diane Smith", N, ""},
      {"mynet", N, ""},                {"5020/245zz", I, ""},
      {"2:5020/& Diane", I, ""},       {"7:70", I, ""},
      {"70/*", I, ""},                 {"7:70/7.x", I, ""},
      {"7:70/65536", I, ""},           {"7:70/7.3.4", I, ""},
      {"1:2:3/4", I, ""},              {"7:-1/7", I, ""},
      {"", I, ""},                     {"   ", I, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Filled beforehand so that the check below fails if a name or an invalid text leaves the
    // buffer untouched instead of empty.
    char out[kAddrTextSize] = "x";
    EXPECT_EQ(addr_typed(c.text, out), c.kind);
    EXPECT_STREQ(out, c.canonical);
  }
}

TEST_F(AddressTest, LongTextIsCutAndNeverOverflows) {
  // Of the 400 digits 125 are kept as the node; with "5:10/" before and ".0" after, the result is
  // 5 + 125 + 2 = 132 characters.
  std::string t(400, '9');
  const char* r = addr_normalize(t.c_str());
  EXPECT_LT(std::strlen(r), kAddrTextSize);
  EXPECT_EQ(std::string(r), "5:10/" + std::string(125, '9') + ".0");
}

TEST_F(AddressTest, MaskMatchesPartByPart) {
  // A part the mask leaves out is open, not completed from the main address: "70/7" matches
  // 1:70/7.3, and "7:70/7" matches each point of that node listed here. A lone "7" is a zone here,
  // although addr_normalize reads it as a node. "?" stands for exactly one character, so "1?"
  // takes 10 but not 1. Leading zeros are forgiven in the address but not in the mask, and an
  // address without a point counts as point 0.
  struct Case {
    const char* mask;
    const char* address;
    int match;
  } cases[] = {
      {"7:70/7", "7:70/7.0", 1},     {"7:70/7", "7:70/7.5", 1},   {"7:70/7.0", "7:70/7.0", 1},
      {"7:70/7.0", "7:70/7.5", 0},   {"7:70/1*", "7:70/1.0", 1},  {"7:70/1*", "7:70/10.0", 1},
      {"7:70/1*", "7:70/123.0", 1},  {"7:70/1?", "7:70/10.0", 1}, {"7:70/1?", "7:70/19.0", 1},
      {"7:70/1?", "7:70/1.0", 0},    {"7:70/?", "7:70/12.0", 0},  {"7:70/7.0", "7:070/7.0", 1},
      {"7:070/7.0", "7:70/7.0", 0},  {"70/7", "1:70/7.3", 1},     {"7.3", "1:2/7.3", 1},
      {".3", "1:2/7.3", 1},          {"7", "7:1/2.3", 1},         {"7", "8:1/2.3", 0},
      {"*", "8:1/2.3", 1},           {"7:70/7", "", 0},           {"*", "", 1},
      {"7:70/7.0", "7:70/7", 1},     {"2:*", "2:5/6.0", 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(addressm(c.mask, c.address), c.match) << c.mask << " vs " << c.address;
  // Null on either side is no match, even for "*", which does match an empty address.
  EXPECT_EQ(addressm(nullptr, "1:2/3.0"), 0);
  EXPECT_EQ(addressm("*", nullptr), 0);
}

TEST_F(AddressTest, KeywordsUseEveryOwnAddress) {
  // The akas go into slots 3 and 5 with empty slots around them, so a search that stopped at the
  // first empty slot would miss both.
  set_main("2:240/5");
  set_aka(3, "1:100/7.4");  // a point address gives no MyPoints mask
  set_aka(5, "3:30/3.0@othernet");
  struct Case {
    const char* address;
    int points, net, zone;
  } cases[] = {
      {"2:240/5.0", 1, 1, 1}, {"2:240/5.9", 1, 1, 1}, {"2:240/6.0", 0, 1, 1},
      {"2:241/5.0", 0, 0, 1}, {"1:100/7.9", 0, 1, 1}, {"1:100/7.0", 0, 1, 1},
      {"3:30/3.2", 1, 1, 1},  {"4:1/1.0", 0, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(addr_in_mypoints(c.address), c.points) << c.address;
    EXPECT_EQ(addr_in_mynet(c.address), c.net) << c.address;
    EXPECT_EQ(addr_in_myzone(c.address), c.zone) << c.address;
    // The keyword used as a mask, here in lower case, must give the same answer as the direct
    // call.
    EXPECT_EQ(addressm("mypoints", c.address), c.points) << c.address;
  }
}

TEST_F(AddressTest, OwnAddressWithoutSeparatorsOpensNetAndZone) {
  // A bare "17" holds no net or zone to compare, and 9:9/9.0 is then accepted for both although it
  // shares neither with 5:10/20.
  set_aka(0, "17");
  EXPECT_EQ(addr_in_mynet("9:9/9.0"), 1);
  EXPECT_EQ(addr_in_myzone("9:9/9.0"), 1);
}

TEST_F(AddressTest, ListIsTriedInOrderOnTheCanonicalForm) {
  // Built from the tail, since each node needs the address of the next; the list reads "9:*",
  // "7:70/1?", "MyNet".
  _PatternNode c{"MyNet", 0, nullptr};
  _PatternNode b{"7:70/1?", 0, &c};
  _PatternNode a{"9:*", 0, &b};
  EXPECT_EQ(addr_in_list("7:70/15", &a), 1);
  EXPECT_EQ(addr_in_list("9:1/1", &a), 1);
  EXPECT_EQ(addr_in_list("33", &a), 1);  // 5:10/33.0, in the main net
  // "1?" needs a second character, and 7:70 is not the main net, so no pattern is left to match.
  EXPECT_EQ(addr_in_list("7:70/1", &a), 0);
  EXPECT_EQ(addr_in_list("7:70/1", nullptr), 0);
}

TEST_F(AddressTest, OwnAddressIsRecognisedWithDomainAndAnyCase) {
  set_main("2:240/5@FidoNet");
  // A point address is own only with its point: 21:1/100.2 is ours, the node 21:1/100.0 is not.
  set_aka(19, "21:1/100.2");
  EXPECT_EQ(addr_is_mine("2:240/5.0"), 1);
  EXPECT_EQ(addr_is_mine("21:1/100.2"), 1);
  EXPECT_EQ(addr_is_mine("21:1/100.0"), 0);
}

// A remote's address is its numbers: every spelling of them is one address, and
// text that is not exactly zone:net/node[.point][@domain] in 16-bit parts is none.
TEST_F(AddressTest, RemoteAddressIsParsedIntoNumbers) {
  struct Case {
    const char* text;
    bool ok;
    const char* formatted;  // with the domain
  } cases[] = {
      {"2:999/1.5", true, "2:999/1.5"},
      {"2:999/1", true, "2:999/1"},
      {"2:999/1.0", true, "2:999/1"},
      {"2:999/1.00", true, "2:999/1"},
      {"2:0999/1", true, "2:999/1"},
      {"02:999/1", true, "2:999/1"},
      {"00002:00999/00001.00005", true, "2:999/1.5"},
      {"0:0/0", true, "0:0/0"},
      {"65535:65535/65535.65535", true, "65535:65535/65535.65535"},
      {"2:999/1@fidonet", true, "2:999/1@fidonet"},
      {"2:999/1.5@Fido-Net_2.org", true, "2:999/1.5@Fido-Net_2.org"},
      {"2:66535/1", false, ""},
      {"2:999/1.65536", false, ""},
      {"65536:999/1", false, ""},
      {"2:999/99999999999999999999", false, ""},
      {"2:999/1.", false, ""},
      {"2:999/", false, ""},
      {"2:/1", false, ""},
      {":999/1", false, ""},
      {"999/1", false, ""},
      {"2:999", false, ""},
      {"1", false, ""},
      {"", false, ""},
      {"2:999/1.5.6", false, ""},
      {"2:999/1x", false, ""},
      {" 2:999/1", false, ""},
      {"2:999/1 ", false, ""},
      {"2:+999/1", false, ""},
      {"2:-1/1", false, ""},
      {"2:999/1@", false, ""},
      {"2:999/1@fido net", false, ""},
      {"2:999/1@fido@net", false, ""},
      {"2:999/1@fidonet\x01", false, ""},
      {"2:999/*", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    NetAddress a;
    // A marker value, checked below to show that a refused text did not write a partly parsed
    // zone.
    a.zone = 7;
    ASSERT_EQ(addr_parse(c.text, a), c.ok);
    if (c.ok) {
      EXPECT_EQ(addr_format(a, true), c.formatted);
    } else {
      EXPECT_EQ(a.zone, 7);  // a refused text leaves the result alone
    }
  }
  // A domain longer than the room kept for it is refused, not cut.
  NetAddress a;
  // The two lengths on either side of the limit: one below kAddrDomainSize is accepted, the size
  // itself is refused.
  EXPECT_TRUE(addr_parse("2:999/1@" + std::string(kAddrDomainSize - 1, 'd'), a));
  EXPECT_FALSE(addr_parse("2:999/1@" + std::string(kAddrDomainSize, 'd'), a));
  // The refused call just above left the earlier result in place, so the numbers are still there
  // to format.
  EXPECT_EQ(addr_format(a, false), "2:999/1");
  // A text with a NUL inside is not cut at it.
  EXPECT_FALSE(addr_parse(std::string_view("2:999/1\0.5", 9), a));
}

TEST_F(AddressTest, SpellingsOfOneAddressAreTheSame) {
  EXPECT_TRUE(addr_same_text("2:999/1.00", "2:999/1"));
  EXPECT_TRUE(addr_same_text("02:0999/01@fidonet", "2:999/1.0"));
  EXPECT_FALSE(addr_same_text("2:999/1.5", "2:999/1"));
  // 66535 is 65536 + 999, and 65536 itself would wrap to 0, so a conversion that dropped the high
  // bits would take these two texts for 2:999/1.
  EXPECT_FALSE(addr_same_text("2:66535/1", "2:999/1"));
  EXPECT_FALSE(addr_same_text("2:999/1.65536", "2:999/1"));
  // Equal texts are not enough: both must parse as addresses, and a keyword does not.
  EXPECT_FALSE(addr_same_text("MyPoints", "MyPoints"));
  EXPECT_FALSE(addr_same_text(nullptr, "2:999/1"));
}

TEST_F(AddressTest, OwnAddressIsRecognisedInAnySpelling) {
  set_main("2:999/1");
  set_aka(0, "2:0999/0002.3@fidonet");
  for (const char* a : {"2:999/1", "2:999/1.00", "2:0999/1", "02:999/1", "2:999/1.0@other",
                        "2:999/2.3", "02:999/02.03"})
    EXPECT_EQ(addr_is_mine(a), 1) << a;
  for (const char* a : {"2:66535/1", "2:999/1.65536", "2:999/1.5", "2:999/2", "3:999/1"})
    EXPECT_EQ(addr_is_mine(a), 0) << a;
  NetAddress n;
  ASSERT_TRUE(addr_parse("2:999/2.3", n));
  EXPECT_TRUE(addr_is_mine(n));
  // The aka has point 3, so changing only the point makes the address foreign.
  n.point = 4;
  EXPECT_FALSE(addr_is_mine(n));
}

// Own addresses written whole are taken as they stand, so that asking for each
// received message leaves a canonical text the caller holds alone; one written
// in part is still completed from the main address.
TEST_F(AddressTest, OwnAddressesWholeOrInPart) {
  struct Case {
    const char* aka;
    const char* asked;
    bool mine;
  } cases[] = {
      {"2:999/3@fidonet", "2:999/3", true},
      {"2:999/3@fidonet", "3:1/1", false},
      {"999/3", "2:999/3", true},
      {"999/3", "2:999/3.1", false},
      {"3", "2:999/3", true},
  };
  // The partial akas take their missing parts from here: "999/3" and "3" both become 2:999/3.0.
  set_main("2:999/1");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.aka) + " " + c.asked);
    set_aka(0, c.aka);
    NetAddress n;
    ASSERT_TRUE(addr_parse(c.asked, n));
    // The numeric and the text form of the question have to agree for each case.
    EXPECT_EQ(addr_is_mine(n), c.mine);
    EXPECT_EQ(addr_is_mine(c.asked), c.mine ? 1 : 0);
  }
  set_aka(0, "2:999/3@fidonet");
  // The pointer is kept across addr_is_mine and read again afterwards, so the last check fails if
  // that call wrote over the text it points to.
  const char* canon = addr_normalize("7:70/7");
  NetAddress other;
  ASSERT_TRUE(addr_parse("3:1/1", other));
  EXPECT_FALSE(addr_is_mine(other));
  EXPECT_STREQ(canon, "7:70/7.0");
}

}  // namespace
