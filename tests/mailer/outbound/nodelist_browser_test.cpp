// The nodelist browser and the sysop search on a headless screen driven by
// pushed keys, against indexes that the nodelist compiler (qznc) builds from a
// small list and a generated net.
#include "mailer/outbound/nodelist_browser.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "mailer/core/globals.h"
#include "mailer/outbound/getphone.h"
#include "support/index_file.h"
#include "tests/mailer/outbound/screen_fixture.h"

namespace qztest {
namespace {

// Puts a CR before each LF, so "a\nb" becomes "a\r\nb". Text that already had CRLF would end up
// with two CRs.
std::string with_crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Lines that start with a comma take zone, net and hub from the lines above them: node 5 is
// 2:250/5 under hub 100. Region 26 stands last although it has the lowest net number of zone 2,
// which lets the tests tell index order from file order. A line added at the end becomes a node of
// 2:26.
const char* const kBrowserNodelist =
    ";A test nodelist\n"
    "Zone,1,Zone_One,America,Zed_Zone,1-555-1,9600,CM\n"
    "Host,100,Net_100,Boston,Hal_Host,1-617-100,9600,CM\n"
    ",1,Boston_One,Boston,Quinn_Smithers,1-617-101,9600,CM\n"
    "Zone,2,Zone_Two,Europe,Zoe_Coord,-Unpublished-,300,CM\n"
    "Host,250,Net_250,Barcelona,Host_Sysop,34-93-1000,9600,CM,XA\n"
    ",1,First_Node,Barcelona,Ann_Smith,34-93-1111,33600,CM,XA,V34\n"
    "Hub,100,Hub_Hundred,Girona,Bob_Hub,34-972-100,14400,XA\n"
    ",5,Under_Hub,Girona,Carl_Five,49-30-1234,33600,CM\n"
    ",7,Seven,Girona,Vic_Tsmith,34-972-7,2400,\n"
    ",101,Boss_Node,Barcelona,Ines_Boss,34-93-101,33600,CM\n"
    "Host,251,Net_251,Madrid,Mia_Host,34-91-1000,9600,CM\n"
    "Region,26,Region_26,Valencia,Rosa_Region,34-96-1,9600,CM\n"
    ",3,Region_Three,Valencia,Tom_Smit,34-96-3,9600,\n";

const char* const kBrowserPointlist =
    "Boss,2:250/101\n"
    ",3,Point_Three,Barcelona,Karla_Smith,34-93-1013,9600,\n"
    ",1,Point_One,Barcelona,Luis_Point,34-93-1011,9600,\n";

// A net of 30 nodes listed from the highest number down.
std::string generated_net() {
  std::string list = "Host,300,Net_300,Lyon,Net_Host,33-4-300,9600,CM\n";
  for (int n = 30; n >= 1; --n)
    list += "," + std::to_string(n) + ",Node_" + std::to_string(n) + ",Lyon,Sysop_" +
            std::to_string(n) + ",33-4-" + std::to_string(n) + ",9600,CM\n";
  return list;
}

class BrowserTest : public ScreenTest {
 protected:
  // The configuration and the list files must be complete before compile(), which saves cfg for
  // qznc and runs it. Tables kept from an earlier test are then dropped, so that the look-up reads
  // those of this folder. With node_record cleared, a test finds in it only what its own look-up
  // put there.
  void SetUp() override {
    ScreenTest::SetUp();
    fs::create_directories(root / "nl");
    std::snprintf(cfg.main_path, sizeof cfg.main_path, "%s/", root.c_str());
    set_dir(cfg.nodelist_dir, "nl");
    set_main("2:250/1");
    cfg.country_code = 34;
    cfg.sysop_index = 1;
    cfg.names_as_written = 0;
    modem_block.max_rate = 19200;
    write_file(root / "nl" / "NODELIST.130", with_crlf(kBrowserNodelist));
    write_file(root / "nl" / "NET300.LST", with_crlf(generated_net()));
    write_file(root / "nl" / "POINTS.PNT", with_crlf(kBrowserPointlist));
    write_file(root / "QZNC.CTL",
               "Nodelist NODELIST.*\nNodelist NET300.LST 2\nPointlist POINTS.PNT\n");
    compile();
    free_phone_tables();
    node_record = _NodeRecord{};
  }
  void TearDown() override {
    free_phone_tables();
    close_index();
    ScreenTest::TearDown();
  }

  // May be called again after a test has changed a list: the node index of the earlier run is
  // closed and the new one opened in its place. The output of qznc goes to qznc.out, which is
  // shown when the exit code is not 0.
  void compile() {
    FILE* f = std::fopen((root / "SETUP.QZ").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(&cfg, 1, sizeof cfg, f), sizeof cfg);
    std::fclose(f);
    const std::string cmd = "env -u TASK QZ='" + root.string() + "/' '" QZ_BIN_DIR "/qznc' /Q > '" +
                            (root / "qznc.out").string() + "' 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << read_file(root / "qznc.out");
    close_index();
    node_index = new _IndexFile;
    ASSERT_EQ(idx_open_tree((root / "nl" / "Tsron.Ndx").c_str(), node_index, 1), 1);
  }
  void close_index() {
    if (!node_index) return;
    idx_close_tree(node_index);
    delete node_index;
    node_index = nullptr;
  }

  // Skips r line ends to reach row r, counted from 0. On a blank row find_last_not_of gives npos,
  // and adding 1 wraps it to 0, so the result is an empty string.
  static std::string row(const std::string& screen, int r) {
    std::size_t at = 0;
    for (int k = 0; k < r; ++k) at = screen.find('\n', at) + 1;
    std::string s = screen.substr(at, screen.find('\n', at) - at);
    return s.substr(0, s.find_last_not_of(' ') + 1);
  }
  // The browser's title, on its top frame line.
  static std::string title(const std::string& screen) {
    // Dropping the bytes from 0x80 up removes the frame's line characters and leaves the title. A
    // frame without a title gives an empty string, as the sysop search expects.
    std::string text;
    for (char c : row(screen, 0))
      if (static_cast<unsigned char>(c) < 0x80) text += c;
    const std::size_t from = text.find_first_not_of(' ');
    return from == std::string::npos ? ""
                                     : text.substr(from, text.find_last_not_of(' ') - from + 1);
  }
  // A row of the list without the frame and trailing blanks.
  static std::string list_row(const std::string& screen, int r) {
    std::string s = row(screen, r).substr(1, 78);
    return s.substr(0, s.find_last_not_of(' ') + 1);
  }
  // The first column of the list's rows (the sysop, or the address of the search).
  static std::vector<std::string> items(const std::string& screen, std::size_t column,
                                        std::size_t width) {
    // Reads the 22 rows inside the frame up to the first blank one, so the result has one item for
    // each entry shown. A line that ends before the column gives an empty string, where substr
    // would throw.
    std::vector<std::string> v;
    for (int r = 1; r <= 22; ++r) {
      const std::string line = list_row(screen, r);
      if (line.empty()) break;
      std::string field = line.size() > column ? line.substr(column, width) : "";
      v.push_back(field.substr(0, field.find_last_not_of(' ') + 1));
    }
    return v;
  }
  static std::vector<std::string> addresses(const std::string& screen) {
    return items(screen, 22, 14);
  }
  static std::vector<std::string> sysops(const std::string& screen) { return items(screen, 0, 21); }
};

using Strings = std::vector<std::string>;

TEST_F(BrowserTest, StartsAtTheOwnNetAndChoosesANode) {
  const std::string before = screen_text();
  // Each inner list holds the keys given at one wait, and screens[i] is the screen as it was
  // before the keys of list i took effect. The bar starts on 2:250/0, so two Downs reach 2:250/5.
  script({{kDown, kDown, kEnter}});
  EXPECT_EQ(browse_by_address(""), 1);
  ASSERT_EQ(screens.size(), 1u);
  const std::string& s = screens[0];
  EXPECT_EQ(title(s), "Nodes of net 2:250");
  EXPECT_EQ(addresses(s),
            (Strings{"2:250/0", "2:250/1", "2:250/5", "2:250/7", "2:250/100", "2:250/101"}));
  // Sysop, address, system and location, underscores shown as blanks.
  EXPECT_EQ(list_row(s, 2), "Ann Smith             2:250/1        First Node            Barcelona");
  EXPECT_TRUE(shows(row(s, 24), GetResource("ESCABORTSELLEVEL")));
  // Enter looked the chosen node up.
  EXPECT_STREQ(node_record.address, "2:250/5");
  EXPECT_STREQ(node_record.system_name, "Under Hub");
  EXPECT_STREQ(node_record.phone, "49-30-1234");
  // The line of node 5 names no hub; 100 comes from the Hub line above it.
  EXPECT_EQ(node_record.hub, 100);
  EXPECT_STREQ(browse_path, "0");
  EXPECT_EQ(screen_text(), before);
}

TEST_F(BrowserTest, LeftAndRightWalkTheLevels) {
  // One Down goes from 2:26/0 to 2:250/0, whose net Right opens. Five Downs then reach 2:250/101,
  // the sixth entry and the boss of both points. Three Lefts climb to nodes, nets and zones, and
  // Escape ends the browse with -1.
  script({{kDown, kRight},
          {kDown, kDown, kDown, kDown, kDown, kRight},
          {kRight},
          {kLeft},
          {kLeft},
          {kLeft},
          {kLeft},
          {kEsc}});
  EXPECT_EQ(browse_by_address("2:?"), -1);
  ASSERT_EQ(screens.size(), 8u);
  struct Step {
    const char* title;
    Strings addresses;
  } steps[] = {
      {"Nets of zone 2", {"2:26/0", "2:250/0", "2:251/0", "2:300/0"}},
      {"Nodes of net 2:250",
       {"2:250/0", "2:250/1", "2:250/5", "2:250/7", "2:250/100", "2:250/101"}},
      {"Points of node 2:250/101", {"2:250/101.1", "2:250/101.3"}},
      // Right on a point does nothing.
      {"Points of node 2:250/101", {"2:250/101.1", "2:250/101.3"}},
      {"Nodes of net 2:250",
       {"2:250/0", "2:250/1", "2:250/5", "2:250/7", "2:250/100", "2:250/101"}},
      {"Nets of zone 2", {"2:26/0", "2:250/0", "2:251/0", "2:300/0"}},
      {"Zones", {"1:1/0", "2:2/0"}},
      // Left on the zones does nothing.
      {"Zones", {"1:1/0", "2:2/0"}},
  };
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    EXPECT_EQ(title(screens[i]), steps[i].title) << i;
    EXPECT_EQ(addresses(screens[i]), steps[i].addresses) << i;
  }
  EXPECT_EQ(sysops(screens[2]), (Strings{"Luis Point", "Karla Smith"}));
  EXPECT_STREQ(browse_path, "0");
}

// A ? stands in the place of the part to be listed: "2:?" gives the nets of zone 2, "2:250/101.?"
// the points of that node. An empty text and a bare ? both give the own net, known from the main
// address 2:250/1.
TEST_F(BrowserTest, StartLevels) {
  struct Case {
    const char* text;
    const char* title;
  } cases[] = {
      {"", "Nodes of net 2:250"},        {"2:?", "Nets of zone 2"},
      {"1:100/?", "Nodes of net 1:100"}, {"2:250/101.?", "Points of node 2:250/101"},
      {"?", "Nodes of net 2:250"},       {"2:250/1", "Nodes of net 2:250"},
  };
  for (const Case& c : cases) {
    screens.clear();
    script({{kEsc}});
    EXPECT_EQ(browse_by_address(c.text), -1);
    ASSERT_EQ(screens.size(), 1u);
    EXPECT_EQ(title(screens[0]), c.title) << c.text;
  }
}

TEST_F(BrowserTest, NodesComeInIndexOrder) {
  script({{kEsc}});
  EXPECT_EQ(browse_by_address("2:300/?"), -1);
  ASSERT_EQ(screens.size(), 1u);
  Strings want;
  // The file lists node 30 first, and a sort by text would put 2:300/10 before 2:300/2, so only
  // numeric order passes. Of the 31 entries, the host and 30 nodes, the 22 rows show 0 to 21.
  for (int n = 0; n < 22; ++n) want.push_back("2:300/" + std::to_string(n));
  EXPECT_EQ(addresses(screens[0]), want);
  EXPECT_EQ(sysops(screens[0])[10], "Sysop 10");
}

TEST_F(BrowserTest, EmptyLevelStillGoesUp) {
  // Node 2:250/5 has no points, so a notice stands where the list would be. Right and an ordinary
  // key leave it there, hence three screens alike, and Left then opens the nodes of the net.
  script({{kRight}, {'x'}, {kLeft}, {kEsc}});
  EXPECT_EQ(browse_by_address("2:250/5.?"), -1);
  ASSERT_EQ(screens.size(), 4u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(shows(row(screens[i], 12), GetResource("NOSYSTEMS"))) << i;
    EXPECT_TRUE(shows(row(screens[i], 10), " Points of node 2:250/5 ")) << row(screens[i], 10);
  }
  EXPECT_EQ(title(screens[3]), "Nodes of net 2:250");
}

TEST_F(BrowserTest, ListFilesThatCannotBeRead) {
  // Each case builds its map from this copy, so the line left out in the first case is back in the
  // second. A deleted list file is not restored, so the case that deletes one has to come last.
  const std::string map = read_file(root / "nl" / "FILEIDX.QZX");
  struct Case {
    const char* what;
    const char* unmapped;  // its line left out of the map
    const char* deleted;
    // Nets 26, 250 and 251 come from NODELIST.130 and net 300 from NET300.LST. In the second case
    // the three nets stay because they sort before 300 and are read before the missing file is
    // needed.
    Strings shown;
  } cases[] = {
      {"a key of an unmapped file adds nothing; the next ones are read",
       "NODELIST.130",
       nullptr,
       {"2:300/0"}},
      {"a file that cannot be opened ends the level",
       nullptr,
       "NET300.LST",
       {"2:26/0", "2:250/0", "2:251/0"}},
  };
  for (const Case& c : cases) {
    std::string lines;
    std::istringstream in(map);
    for (std::string line; std::getline(in, line);)
      if (!c.unmapped || line.find(c.unmapped) == std::string::npos) lines += line + "\n";
    write_file(root / "nl" / "FILEIDX.QZX", lines);
    if (c.deleted) fs::remove(root / "nl" / c.deleted);
    screens.clear();
    script({{kEsc}});
    EXPECT_EQ(browse_by_address("2:?"), -1);
    ASSERT_EQ(screens.size(), 1u);
    EXPECT_EQ(addresses(screens[0]), c.shown) << c.what;
  }
}

TEST_F(BrowserTest, TabShowsTheDetails) {
  script({{kDown, kTab}, {'x'}, {kEsc}});
  EXPECT_EQ(browse_by_address(""), -1);
  ASSERT_EQ(screens.size(), 3u);
  const std::string& d = screens[1];
  EXPECT_TRUE(shows(row(d, 7), GetResource("DETAILS1")));
  EXPECT_TRUE(shows(row(d, 8), " First Node ")) << row(d, 8);
  EXPECT_TRUE(shows(row(d, 8), " 2:250/1, 33600 bps")) << row(d, 8);
  EXPECT_TRUE(shows(row(d, 9), " Barcelona ")) << row(d, 9);
  EXPECT_TRUE(shows(row(d, 9), " Ann Smith")) << row(d, 9);
  EXPECT_TRUE(shows(row(d, 10), " 34-93-1111 ")) << row(d, 10);
  EXPECT_TRUE(shows(row(d, 10), " CM,XA,V34")) << row(d, 10);
  EXPECT_TRUE(shows(row(d, 13), GetResource("PRESSKEYCONT")));
  // The list comes back as it was.
  EXPECT_EQ(addresses(screens[2]), addresses(screens[0]));
}

TEST_F(BrowserTest, LongFlagsStayInsideTheDetailsBox) {
  // These are 75 characters, more than the 68 that two rows of 34 can hold, so all three flag rows
  // are needed.
  const std::string flags =
      "CM,XA,V34,V42B,V32T,ZYX,H16,VFC,X2C,X2S,IBN,ITN,IFC,IMI,IEM,ISE,ITX,IUC,IVM";
  // The added line follows the Region entry and so becomes 2:26/9, which node_details can find
  // only after the index is rebuilt.
  write_file(root / "nl" / "NODELIST.130",
             with_crlf(std::string(kBrowserNodelist) + ",9,Many_Flags,Valencia,Flo_Flags,34-96-9,33600," +
                  flags + "\n"));
  compile();
  script({{'x'}});
  node_details("2:26/9");
  ASSERT_EQ(screens.size(), 1u);
  const std::string& d = screens[0];
  // The box's interior spans screen columns 7 to 71; the flags take the 34
  // columns that end at 70, on its rows 2 to 4 (screen rows 10 to 12).
  std::string shown;
  for (int r = 10; r <= 12; ++r) {
    const std::string line = row(d, r) + std::string(80, ' ');
    // Row 9 holds no flags, so its column 72 shows the intact frame; flags running too far right
    // would overwrite that column.
    EXPECT_EQ(line[72], row(d, 9)[72]) << "the right frame, row " << r << ": " << line;
    if (r > 10) {
      EXPECT_EQ(line.substr(7, 30), std::string(30, ' ')) << line;
    }
    std::string part = line.substr(37, 34);
    shown += part.substr(0, part.find_last_not_of(' ') + 1);
  }
  EXPECT_TRUE(shows(row(d, 10), " 34-96-9 ")) << row(d, 10);
  EXPECT_EQ(shown, flags);
}

TEST_F(BrowserTest, UnattendedBrowserTimesOut) {
  const std::string before = screen_text();
  // No keys are scripted, so only the clock can end the wait. A time-out gives the same -1 as
  // Escape and also restores the screen.
  const std::int64_t start = operator_clock.now_ms();
  EXPECT_EQ(browse_by_address(""), -1);
  EXPECT_GE(operator_clock.now_ms() - start, 30000);
  EXPECT_LT(operator_clock.now_ms() - start, 31000);
  EXPECT_EQ(screen_text(), before);
}

TEST_F(BrowserTest, MissingListFileMapEndsTheBrowse) {
  fs::remove(root / "nl" / "FILEIDX.QZX");
  const std::string before = screen_text();
  script({{kEsc}});
  EXPECT_EQ(browse_by_address(""), -1);
  // Escape would give -1 as well, so it is the lack of any snapshot that proves the browser ended
  // before waiting for a key.
  EXPECT_TRUE(screens.empty());
  EXPECT_EQ(screen_text(), before);
}

// The run for "smi" is smit tom, smith ann, smith karla, smithers quinn, since the _ between the
// names sorts before h. The next key, sysop host, does not hold "smi" and ends the run before
// tsmith vic is reached.
TEST_F(BrowserTest, SysopSearch) {
  struct Case {
    const char* typed;
    // When false, the list shows the lower-case key and no system name. When true, each entry is
    // looked up in the nodelist, which gives "Tom Smit" and "Region Three".
    bool complete_lookup;
    // The search rewrites the caller's buffer in lower case with _ for blanks, so it needs
    // writable memory.
    const char* name_after;
    int result;
    Strings sysops;     // shown
    Strings addresses;  // shown
    Strings systems;    // shown
  } cases[] = {
      // Consecutive name keys from the first not below "smi" holding it; the
      // later tsmith_vic is not among them.
      {"Smi",
       false,
       "smi",
       1,
       {"smit tom", "smith ann", "smith karla", "smithers quinn"},
       {"2:26/3", "2:250/1", "2:250/101.3", "1:100/1"},
       {"", "", "", ""}},
      {"smi",
       true,
       "smi",
       1,
       {"Tom Smit", "Ann Smith", "Karla Smith", "Quinn Smithers"},
       {"2:26/3", "2:250/1", "2:250/101.3", "1:100/1"},
       {"Region Three", "First Node", "Point Three", "Boston One"}},
      {"Smith Ann", false, "smith_ann", 1, {"smith ann"}, {"2:250/1"}, {""}},
      // Names are stored last name first.
      {"Ann Smith", false, "ann_smith", 0, {}, {}, {}},
      {"zzz", false, "zzz", 0, {}, {}, {}},
  };
  for (const Case& c : cases) {
    screens.clear();
    options.complete_lookup = c.complete_lookup;
    script({{kDown, kEnter}});
    char name[40];
    std::snprintf(name, sizeof name, "%s", c.typed);
    EXPECT_EQ(search_by_sysop(name), c.result) << c.typed;
    EXPECT_STREQ(name, c.name_after);
    if (!c.result) {
      EXPECT_TRUE(screens.empty()) << c.typed;
      continue;
    }
    ASSERT_EQ(screens.size(), 1u);
    EXPECT_EQ(title(screens[0]), "") << c.typed;
    EXPECT_EQ(items(screens[0], 0, 30), c.sysops) << c.typed;
    EXPECT_EQ(items(screens[0], 31, 25), c.addresses) << c.typed;
    EXPECT_EQ(items(screens[0], 57, 20), c.systems) << c.typed;
    EXPECT_TRUE(shows(row(screens[0], 24), GetResource("ESCABORTSELECT")));
    // Down and Enter chose the second entry (the only one: the first).
    const std::string& chosen = c.addresses[c.addresses.size() > 1 ? 1 : 0];
    EXPECT_EQ(node_record.address, chosen) << c.typed;
    // Choosing an entry looks the node up in full, so the system name is filled in even where the
    // list left it blank.
    EXPECT_NE(node_record.system_name[0], 0) << c.typed;
  }
}

// Search results have no levels to walk. The path "0" fits this, as neither path_descend nor
// path_ascend moves from it.
TEST_F(BrowserTest, SysopSearchLeftAndRightChangeNothing) {
  script({{kLeft}, {kRight}, {kEsc}});
  char name[] = "smith";
  EXPECT_EQ(search_by_sysop(name), -1);
  ASSERT_EQ(screens.size(), 3u);
  EXPECT_EQ(screens[1], screens[0]);
  EXPECT_EQ(items(screens[2], 0, 30), items(screens[0], 0, 30));
  EXPECT_STREQ(browse_path, "0");
}

TEST_F(BrowserTest, SysopSearchWithoutNameIndex) {
  fs::remove(root / "nl" / "Qznames.Ndx");
  fs::remove(root / "nl" / "QZNAMES.NDX");
  char name[] = "smith";
  EXPECT_EQ(search_by_sysop(name), 0);
  EXPECT_TRUE(screens.empty());
}

// A search while the name index is away spoils neither the node index, open all
// along, nor a later search once the index is back.
TEST_F(BrowserTest, AMissingNameIndexSpoilsNoLaterLookUp) {
  const fs::path names = root / "nl" / "QZNAMES.NDX";
  const fs::path away = root / "nl" / "NAMES.OLD";
  fs::rename(names, away);
  char name[] = "smith";
  EXPECT_EQ(search_by_sysop(name), 0);
  char dial[kDialSize];
  // get_phone uses the node index that compile() opened, which must still work after the search
  // failed to open the name index.
  EXPECT_EQ(get_phone("2:250/1", dial, 0), 1);
  EXPECT_STREQ(node_record.system_name, "First Node");
  fs::rename(away, names);
  script({{kEnter}});
  char again[] = "smith";
  EXPECT_EQ(search_by_sysop(again), 1);
  EXPECT_STREQ(node_record.address, "2:250/1");
}

// The path steps, without a nodelist.
TEST(BrowsePath, StepsBetweenLevels) {
  // The separator at the end of the path marks the level: none for zones, then : for nets, / for
  // nodes and . for points. Going down takes the address up to its next separator, so "2:" with
  // "2:250/1" becomes "2:250/"; going up cuts back by one. Where no step is possible the result is
  // 0 and the path stays.
  struct Case {
    const char* path;
    const char* address;  // null: ascend
    int result;
    const char* after;
  } cases[] = {
      {"", "2:250/1", 1, "2:"},
      {"2:", "2:250/1", 1, "2:250/"},
      {"2:250/", "2:250/101", 1, "2:250/101."},
      {"2:250/101.", "2:250/101.3", 0, "2:250/101."},
      {"0", "2:250/1", 0, "0"},
      {"2:250/101.", nullptr, 1, "2:250/"},
      {"2:250/", nullptr, 1, "2:"},
      {"2:", nullptr, 1, ""},
      {"", nullptr, 0, ""},
      {"0", nullptr, 0, "0"},
  };
  for (const Case& c : cases) {
    std::snprintf(browse_path, sizeof browse_path, "%s", c.path);
    const int r = c.address ? path_descend(c.address) : path_ascend();
    EXPECT_EQ(r, c.result) << c.path << " " << (c.address ? c.address : "up");
    EXPECT_STREQ(browse_path, c.after) << c.path << " " << (c.address ? c.address : "up");
  }
  // browse_path is global, so it is set back to the value that a finished browse leaves.
  std::snprintf(browse_path, sizeof browse_path, "0");
}

}  // namespace
}  // namespace qztest
