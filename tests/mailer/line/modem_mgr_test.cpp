// The Modem Manager table: which entry decides for which node.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mailer/core/config.h"
#include "mailer/core/globals.h"
#include "mailer/core/short_address.h"
#include "mailer/control/startup.h"
#include "mailer/line/modem_mgr.h"
#include "mailer/outbound/node_record.h"

namespace {

namespace fs = std::filesystem;

// Writes real table files into a scratch directory and checks which entry decides for a node
// description, and what string and flags come back. The fixture points cfg.main_path at that
// directory, so the path that modem_manager_file() builds from the line number leads to the table
// just written. The configuration, the line number and the node record are globals, so a test sets
// up what it needs before the lookup.
struct Entry {
  const char* match;
  const char* send;
  std::uint8_t flags;
};

class ModemMgrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("qzmgr" + std::to_string(::getpid()));
    fs::create_directories(dir);
    cfg = _SetupConfig{};
    std::snprintf(cfg.main_path, sizeof cfg.main_path, "%s/", dir.c_str());
    set_line_number(nullptr);
  }
  void TearDown() override {
    set_line_number(nullptr);
    fs::remove_all(dir);
  }
  // Writes the table as the setup program does, bytes 84..87 left arbitrary.
  void write(const std::string& name, const std::vector<Entry>& entries, std::size_t cut = 0) {
    std::string bytes;
    for (const Entry& e : entries) {
      // Records lie back to back with no header, so the struct's own size and layout are the file
      // format.
      _ModemMgrEntry r;
      std::memset(&r, 0, sizeof r);
      std::snprintf(r.match, sizeof r.match, "%s", e.match);
      std::snprintf(r.send, sizeof r.send, "%s", e.send);
      r.flags = e.flags;
      std::memset(r.unused, 0xA5, sizeof r.unused);
      bytes.append(reinterpret_cast<const char*>(&r), sizeof r);
    }
    // The cut comes off the end of the last record and must not exceed the table's size, since the
    // unsigned subtraction would wrap. A cut of 1 leaves two entries as one whole record and one a
    // byte short.
    bytes.resize(bytes.size() - cut);
    // The temporary stream closes at the end of this statement, so the table is on disk before a
    // lookup opens it.
    std::ofstream(dir / name, std::ios::binary) << bytes;
  }
  fs::path dir;
};

TEST_F(ModemMgrTest, EntriesAgainstNodes) {
  const char* node = "9600 2:345/6 CM,XA,V32B";
  // All pieces of a match must occur in the description, in whatever order: "V32B CM" fits, "V32B
  // 2400" fails for want of 2400. String and flags are taken over separately: an empty string in a
  // later match keeps the earlier "FIRST|", while its flags still replace the earlier ones, even
  // with 0.
  struct Case {
    std::vector<Entry> entries;
    const char* description;
    const char* send;
    std::uint32_t flags;
  } cases[] = {
      {{{"V32B CM", "ATB0|", 0}}, node, "ATB0|", 0},
      {{{"V32B 2400", "ATB0|", 0}}, node, "", 0},
      {{{"v32b", "ATB0|", 0}}, node, "", 0},                 // with case
      {{{"V32", "ATB0|", 0}}, node, "", 0},                  // whole pieces only
      {{{"2:345/6", "ATX1|", 0}}, node, "ATX1|", 0},
      {{{"9600", "ATS37=9|", 0}}, node, "ATS37=9|", 0},
      {{{"V32B", "ATB0|", MODEMMGR_INACTIVE}}, node, "", 0},
      {{{"", "ATB0|", 0}}, node, "", 0},                     // an empty match matches nothing
      {{{"XA", "", MODEMMGR_NO_CALL}}, node, "", MODEMMGR_NO_CALL},
      // The last matching entry decides; ones that do not match change nothing.
      {{{"CM", "FIRST|", 0}, {"XA", "SECOND|", 0}, {"ZZ", "THIRD|", 0}}, node, "SECOND|", 0},
      {{{"CM", "FIRST|", 0}, {"XA", "", MODEMMGR_NO_CALL}}, node, "FIRST|", MODEMMGR_NO_CALL},
      {{{"CM", "FIRST|", MODEMMGR_NO_CALL}, {"XA", "SECOND|", 0}}, node, "SECOND|", 0},
      // The description ends at its first line end.
      {{{"V34", "ATB0|", 0}}, "9600 2:345/6 CM\r\nV34", "", 0},
  };
  for (const Case& c : cases) {
    write("MODEM.CNF", c.entries);
    // No case expects 99, so a lookup that leaves the flags unwritten fails.
    std::uint32_t flags = 99;
    std::string got = modem_manager_lookup(modem_manager_file(), c.description, &flags);
    std::string what = c.entries[0].match;
    EXPECT_EQ(got, c.send) << what;
    EXPECT_EQ(flags, c.flags) << what;
  }
}

TEST_F(ModemMgrTest, MissingOrShortFiles) {
  std::uint32_t flags = 99;
  EXPECT_EQ(modem_manager_lookup(modem_manager_file(), "9600 1:2/3 CM", &flags), "");
  EXPECT_EQ(flags, 0u);
  // A short last record is ignored.
  write("MODEM.CNF", {{"CM", "ONE|", 0}, {"CM", "TWO|", 0}}, 1);
  // Both entries match CM and the later one would win, so "ONE|" shows that the short record was
  // left out.
  EXPECT_EQ(modem_manager_lookup(modem_manager_file(), "9600 1:2/3 CM", &flags), "ONE|");
}

TEST_F(ModemMgrTest, FileOfTheLine) {
  EXPECT_EQ(modem_manager_file(), dir.string() + "/MODEM.CNF");
  set_line_number("0");
  EXPECT_EQ(modem_manager_file(), dir.string() + "/MODEM.CNF");
  set_line_number("3");
  EXPECT_EQ(modem_manager_file(), dir.string() + "/MODEM03.CNF");
  // Found without regard to case.
  write("modem03.cnf", {{"CM", "LINE3|", 0}});
  EXPECT_EQ(modem_manager_lookup(modem_manager_file(), "300 1:1/1 CM", nullptr), "LINE3|");
}

TEST_F(ModemMgrTest, CurrentNodeRecordMakesTheDescription) {
  write("MODEM.CNF", {{"33600 1:234/56 V34", "AT&N0|", 0}, {"1:234/56.7", "POINT|", 0}});
  node_record = _NodeRecord{};
  node_record.speed = 33600;
  std::snprintf(node_record.address, sizeof node_record.address, "1:234/56.0");
  std::snprintf(node_record.flags, sizeof node_record.flags, "CM,V34,XA");
  std::uint32_t flags = 99;
  EXPECT_STREQ(modem_manager_string(0, &flags), "AT&N0|");
  EXPECT_EQ(flags, 0u);
  // With point 0 the address reads 1:234/56, which fits the first entry only. Point 7 stays in the
  // piece as 1:234/56.7, so the first entry drops out and the second fits.
  std::snprintf(node_record.address, sizeof node_record.address, "1:234/56.7");
  EXPECT_STREQ(modem_manager_string(0, nullptr), "POINT|");
}

TEST(ShortAddress, DisplayForm) {
  struct Case {
    const char* list;
    const char* shown;
  } cases[] = {
      {"1:234/56.0", "1:234/56"},
      {"1:234/56.7", "1:234/56.7"},
      {"2:345/6.0@fidonet 2:345/7.0", "2:345/6"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_STREQ(short_address(c.list), c.shown) << c.list;
  // Overlong text is cut rather than overrun: 300 digits come back as 250.
  EXPECT_STREQ(short_address(std::string(300, '9').c_str()), std::string(250, '9').c_str());
}

}  // namespace
