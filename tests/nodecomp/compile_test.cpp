/*
 * Compiles small lists written into a temporary directory and compares the index keys, record
 * positions, file map and console text with literal values. A test writes its lists, runs
 * compile() for one list or pass() for a whole control file, then walks an index with keys(). Both
 * runners work on the fixture's run_, so exclusions, list numbers and index contents build up
 * within a test. The key builders are tested without files, and the confirmation prompt on a fake
 * clock with keys taken from a shared queue.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "nodecomp/compiler.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "tests/quiet_clock.h"

namespace {

using Keys = std::vector<std::string>;

// The console shows the code page's bytes in the locale's character set.
std::string shown(const std::string& text) { return plat::console_text(text); }

// Lets the list literals use plain line feeds. Record positions count the added carriage returns,
// so offsets must be looked up in the converted text, not in the literal.
std::string crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

class Compile : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the X's in place, so the template has to be a writable array.
    char tmpl[] = "/tmp/qzncXXXXXX";
    dir_ = mkdtemp(tmpl);
    // Paths are made by plain concatenation, so the directory carries its own slash.
    dir_ += "/";
    run_.settings.nodelist_dir = dir_;
    run_.settings.main_path = dir_;
    // Lists without a Zone line fall back on this zone: a bare node 1 becomes N00002:00000/00001.
    run_.settings.main_zone = 2;
    run_.quiet = true;
    ASSERT_EQ(idx_create_tree((dir_ + "TSRON.NDX").c_str(), &run_.node_index, 1), 1);
    ASSERT_EQ(idx_create_tree((dir_ + "QZNAMES.NDX").c_str(), &run_.name_index, 1), 1);
    run_.file_map.reset(std::fopen((dir_ + "FILEIDX.QZX").c_str(), "w"));
  }
  void TearDown() override {
    idx_close_tree(&run_.node_index);
    idx_close_tree(&run_.name_index);
    run_.file_map.reset();
    std::filesystem::remove_all(dir_);
  }

  void write(const std::string& name, const std::string& text) {
    std::FILE* f = std::fopen((dir_ + name).c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }

  // Compiles one list as the control file would and returns the console text.
  std::string compile(const std::string& name, bool point, std::uint16_t zone = 0,
                      std::uint16_t net = 0, std::uint16_t node = 0) {
    testing::internal::CaptureStdout();
    nc::compile_list(run_, dir_ + name, name, point, zone, net, node);
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
  }

  // A whole pass over a control file.
  std::string pass(const std::string& control) {
    write("QZNC.CTL", control);
    std::FILE* f = std::fopen((dir_ + "QZNC.CTL").c_str(), "r");
    testing::internal::CaptureStdout();
    EXPECT_TRUE(nc::run_pass(run_, f));
    std::fflush(stdout);
    std::fclose(f);
    return testing::internal::GetCapturedStdout();
  }

  // Walks the index in key order. A negative result of the seek gives an empty list; otherwise the
  // entry it filled is the first record. After that only a 1 from idx_next goes on, and anything
  // else is turned into -2 to end the loop.
  static Keys keys(nc::_IndexFile& index, bool with_positions = false) {
    Keys out;
    nc::_IndexEntry e;
    int r = idx_seek(&e, &index);
    while (r >= 0) {
      out.push_back(with_positions ? std::string(e.key) + " @" + std::to_string(e.position) : e.key);
      r = idx_next(&e, &index) == 1 ? 1 : -2;
    }
    return out;
  }

  std::string dir_;
  nc::CompileRun run_;
};

// The offset of the line that starts with prefix.
std::string at(const std::string& text, const std::string& prefix) {
  // Searches for the line feed before the prefix, so a match in mid-line does not count, and takes
  // the last such line. The first line has no line feed before it and gives 0, but so does a
  // prefix that is absent. With ";A list\r\n" in front, "Zone" gives " @9".
  size_t pos = text.rfind("\n" + prefix);
  return " @" + std::to_string(pos == std::string::npos ? 0 : pos + 1);
}

// A Zone line sets the net to its own number, so node 5 becomes 2:2/5. Host and Region set the net
// and clear the hub; Hub 100 is then carried by the nodes up to the next Host. Keywords match by
// case: "region,103" is an ordinary node of net 250. Lines with too few fields, and the Point
// line, add no key.
TEST_F(Compile, ZoneHostHubAndNodeLinesMakeTheirKeys) {
  std::string list = crlf(";A list\n"
                          "Zone,2,Z,L,Zone_Sysop,-Unpublished-,300,CM\n"
                          ",5,N5,L,S,1-1,300,CM\n"
                          "Host,250,H,L,S,1-1,300,CM\n"
                          "Hub,100,H100,L,S,1-1,300,CM\n"
                          ",101,N,L,S,1-1,300,CM\n"
                          "Pvt,102,N,L,S,-Unpublished-,300,CM\n"
                          "region,103,N,L,S,1-1,300,CM\n"
                          "Host,251,H,L,S,1-1,300,CM\n"
                          "Down,1,N,L,S,1-1,300,CM\n"
                          "Hold,2,N,L,S,1-1,300,CM\n"
                          ",3,Missing,Fields\n"
                          "Point,4,P,L,S,1-1,300,CM\n"
                          "Region,9\n"
                          "Region,10,R,L,S,1-1,300,CM\n") +
                     "\x1a";
  write("NODELIST.001", list);
  std::string out = compile("NODELIST.001", false);
  // Eleven systems make fifteen keys: each has an N key, the three Host and Region lines have an O
  // key as well, and the Zone line a Z key.
  EXPECT_EQ(keys(run_.node_index, true),
            (Keys{"N00002:00002/00000 0 0 Z" + at(list, "Zone"),
                  "N00002:00002/00005 0 0 @" + at(list, ",5"),
                  "N00002:00010/00000 0 0 O" + at(list, "Region,10"),
                  "N00002:00250/00000 0 0 O" + at(list, "Host,250"),
                  "N00002:00250/00100 0 100 H" + at(list, "Hub,100"),
                  "N00002:00250/00101 0 100 @" + at(list, ",101"),
                  "N00002:00250/00102 0 100 P" + at(list, "Pvt,102"),
                  "N00002:00250/00103 0 100 @" + at(list, "region,103"),
                  "N00002:00251/00000 0 0 O" + at(list, "Host,251"),
                  "N00002:00251/00001 0 0 D" + at(list, "Down,1"),
                  "N00002:00251/00002 0 0 L" + at(list, "Hold,2"),
                  "O00002:00010/00000 0 0 O" + at(list, "Region,10"),
                  "O00002:00250/00000 0 0 O" + at(list, "Host,250"),
                  "O00002:00251/00000 0 0 O" + at(list, "Host,251"),
                  "Z00002:00002/00000 0 0 Z" + at(list, "Zone")}));
  EXPECT_NE(out.find("! POINT keyword in NODELIST is not supported\n"), std::string::npos);
  EXPECT_NE(out.find(shown("\xfe Added " + dir_ + "NODELIST.001 ( 11 systems )                  \r\n")),
            std::string::npos);
}

// The exclusion covers the nets and nodes below the zone too, so only the Zone 4 line and its node
// 7 are counted and indexed.
TEST_F(Compile, ExcludedZoneAddsNothingUntilTheNextZone) {
  run_.excluded[3] = true;
  write("NODELIST.002", crlf("Zone,3,Z,L,S,P,300,CM\n"
                             ",1,N,L,S,P,300,CM\n"
                             "Host,300,H,L,S,P,300,CM\n"
                             ",2,N,L,S,P,300,CM\n"
                             "Zone,4,Z,L,S,P,300,CM\n"
                             ",7,N,L,S,P,300,CM\n"));
  std::string out = compile("NODELIST.002", false);
  EXPECT_EQ(keys(run_.node_index),
            (Keys{"N00004:00004/00000 0 0 Z", "N00004:00004/00007 0 0 @", "Z00004:00004/00000 0 0 Z"}));
  EXPECT_NE(out.find("( 2 systems )"), std::string::npos);
}

// Point 1 comes before any Boss line and takes the boss given by the caller, with zone 0 replaced
// by the main zone: 2:240/9.1. "Boss,260/7" names no zone and gets 2, which is both the main zone
// and that of the boss before it. The last point has no line feed and is left out, which makes
// five systems.
TEST_F(Compile, PointListsTakeTheirBossFromControlAndBossLines) {
  std::string list = crlf(";A points\n"
                           ",1,P,L,Before_Boss,-Unpublished-,9600,\n"
                           "Boss,2:250/101\n"
                           ",3,P,L,First_Last,-Unpublished-,9600,XA\n"
                           "Point,4,P,L,NoUnderscore,-Unpublished-,9600\n"
                           "Boss,260/7\n"
                           ",5,P,L,A_B_C,1-2,9600,XA\n"
                           ",6,Bad,Line\n"
                           "Boss,1:100/8\n"
                           ",1,P,L,S_T,1-2,9600,XA\n"
                           "; the last line has no line end\n"
                           ",2,P,L,S_T,1-2,9600,XA");
  write("POINTS.PNT", list);
  std::string out = compile("POINTS.PNT", true, 0, 240, 9);
  EXPECT_EQ(keys(run_.node_index),
            (Keys{"P00001:00100/00008.00001 0 0 #", "P00002:00240/00009.00001 0 0 #",
                  "P00002:00250/00101.00003 0 0 #", "P00002:00250/00101.00004 0 0 #",
                  "P00002:00260/00007.00005 0 0 #"}));
  // Drops the leading " @" to leave the bare offset.
  std::string bad = at(list, ",6").substr(2);
  EXPECT_NE(out.find(shown("\r\n\xfe Warning: Bad line at offset " + bad + ": ',6,Bad,Line'\r\n")),
            std::string::npos)
      << out;
  // Searching backwards from position 0 can match only there, so this asks whether the output
  // starts with the text.
  EXPECT_EQ(out.rfind(shown("\xfe Compiling " + dir_ + "POINTS.PNT...\r\n"), 0), 0u);
  EXPECT_NE(out.find("( 5 systems )                        \r\n"), std::string::npos);
}

// The part before the first underscore moves to the end, so A_B_C gives b_c_a. A name kept as
// written gets a closing underscore instead. The name is put in lower case and cut to 32
// characters, while the address stays whole; a name of exactly 32 characters therefore has no room
// for the closing underscore.
TEST(NameKey, LastNameFirstUnlessWrittenAsIs) {
  struct Case {
    const char* sysop;
    bool as_written;
    const char* key;
  };
  const char* a = "00002:00250/00101.00003";
  for (const Case& c : {
           Case{"First_Last", false, "last_first 00002:00250/00101.00003"},
           Case{"First_Last", true, "first_last_ 00002:00250/00101.00003"},
           Case{"Sysop", false, "sysop 00002:00250/00101.00003"},
           Case{"Sysop", true, "sysop_ 00002:00250/00101.00003"},
           Case{"A_B_C", false, "b_c_a 00002:00250/00101.00003"},
           Case{"Averyveryverylongfirstname_Lastname", false,
                "lastname_averyveryverylongfirstn 00002:00250/00101.00003"},
           Case{"Thirtytwo_Characters_Long_Enough", true,
                "thirtytwo_characters_long_enough 00002:00250/00101.00003"},
       }) {
    EXPECT_EQ(nc::name_key(c.sysop, a, c.as_written), c.key) << c.sysop;
  }
  // The 3 is the list's number in the file map and the 0 its hub.
  EXPECT_EQ(nc::node_key('P', a, 3, 0, '#'), "P00002:00250/00101.00003 3 0 #");
}

TEST_F(Compile, ControlLinesAndTheDailyList) {
  for (const char* n : {"NODELIST.123", "NODELIST.130", "NODELIST.ZIP"})
    write(n, crlf(std::string("Zone,2,Z,L,S,P,300,") + n + "\n"));
  write("EXACT.LST", crlf(",9,N,L,S,P,300,CM\n"));
  std::string out = pass("; control\n"
                         "Exclude 3 0 300\n"
                         "Nodelist NODELIST.*\n"
                         "Exclude -1\n"
                         "Pointlist\n"
                         "NODELIST EXACT.LST\n"
                         "Nodelist NONE.*\n"
                         "Nodelist EXACT.LST");
  EXPECT_EQ(out,
            shown("\xfe Warning: Bad argument in EXCLUDE line: 0\n"
            "\xfe Warning: Bad argument in EXCLUDE line: 300\n"
            "\xfe Excluding zone 3 \n"
            "\xfe Added " + dir_ + "NODELIST.130 ( 1 systems )                  \r\n"
            "\xfe Warning: Bad argument in EXCLUDE line: -1\n"
            "\xfe Excluding zones 3 \n"
            "\xfe Error at line 5 ( short )\n"
            "\xfe Added " + dir_ + "EXACT.LST ( 1 systems )                  \r\n"
            "? Unable to find '" + dir_ + "NONE.*'\n"));
  EXPECT_TRUE(run_.excluded[3]);
  // Shows that 0 and the other rejected arguments marked no further zone.
  EXPECT_EQ(std::count(run_.excluded, run_.excluded + 256, true), 1);
  // Closing the map writes out its buffered lines before the file is read back.
  run_.file_map.reset();
  std::FILE* f = std::fopen((dir_ + "FILEIDX.QZX").c_str(), "r");
  char buf[200] = {};
  buf[std::fread(buf, 1, sizeof buf - 1, f)] = 0;
  std::fclose(f);
  EXPECT_STREQ(buf, "NODELIST.130 0\nEXACT.LST 1\n");
  // EXACT.LST has no Zone line, yet node 9 lands in net 2: the net set by the list before it is
  // still in force.
  EXPECT_EQ(keys(run_.node_index),
            (Keys{"N00002:00002/00000 0 0 Z", "N00002:00002/00009 1 0 @", "Z00002:00002/00000 0 0 Z"}));
}

// Escape during the second list stops that list only.
int key_polls = 0;
// Counts polls over the whole pass. The three lines of A.LST use up the first three, so the fourth
// falls on the first line of B.LST.
bool escape_at_fourth_poll() { return ++key_polls == 4; }
int read_escape() { return 27; }

// The one system of B.LST read before the stop stays in the index, and C.LST still gets number 2.
TEST_F(Compile, EscapeStopsOnlyTheCurrentList) {
  key_polls = 0;
  run_.keys = {escape_at_fourth_poll, read_escape};
  write("A.LST", crlf(",1,N,L,S,P,300,CM\n,2,N,L,S,P,300,CM\n,3,N,L,S,P,300,CM\n"));
  write("B.LST", crlf(",4,N,L,S,P,300,CM\n,5,N,L,S,P,300,CM\n,6,N,L,S,P,300,CM\n"));
  write("C.LST", crlf(",7,N,L,S,P,300,CM\n,8,N,L,S,P,300,CM\n"));
  std::string out = pass("Nodelist A.LST\nNodelist B.LST\nNodelist C.LST\n");
  EXPECT_NE(out.find(shown("\r\n\xfe Aborted!\r\n\xfe Added " + dir_ + "B.LST ( 1 systems )")), std::string::npos)
      << out;
  EXPECT_EQ(keys(run_.node_index),
            (Keys{"N00002:00000/00001 0 0 @", "N00002:00000/00002 0 0 @", "N00002:00000/00003 0 0 @",
                  "N00002:00000/00004 1 0 @", "N00002:00000/00007 2 0 @", "N00002:00000/00008 2 0 @"}));
}

// The confirmation on the fake clock: 20 seconds pass at once.
std::vector<int> typed;
bool key_typed() { return !typed.empty(); }
// Call it only after key_typed() has returned true, as front() needs a non-empty queue.
int next_typed() {
  int k = typed.front();
  typed.erase(typed.begin());
  return k;
}

// Unknown keys are passed over until a yes or a no arrives, and the first of these decides: after
// 'N' the 'y' stays unread. A newline follows a yes or a time-out, but not a no.
TEST(Confirm, AnswersAndTimeOut) {
  plat::FakeClock clock;
  clock.set_local(2026, 3, 2, 10, 0, 0);
  plat::ScopedClock use(clock);
  struct Case {
    std::vector<int> keys;
    bool go_on;
    const char* tail;
  };
  for (const Case& c : {Case{{}, false, "(y/n) \n\xfe Timeout\n"},
                        Case{{'x', 0x4800, 'Y'}, true, "(y/n) \n"},
                        Case{{'n'}, false, "(y/n) "},
                        Case{{'N', 'y'}, false, "(y/n) "}}) {
    // A copy, because reading keys empties the queue and c.keys is looked at again below.
    typed = c.keys;
    std::int64_t start = clock.now_ms();
    testing::internal::CaptureStdout();
    bool r = nc::confirm_compile({key_typed, next_typed});
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(r, c.go_on);
    EXPECT_EQ(out, shown(std::string("\xfe  Compile nodelist? ") + c.tail));
    if (c.keys.empty()) {
      EXPECT_GE(clock.now_ms() - start, 20000);
      EXPECT_LE(clock.now_ms() - start, 20200);
    }
  }
}

TEST(Confirm, SleepsUntilAKeyOrTheTimeOutInsteadOfEveryMillisecond) {
  QuietClock clock;
  clock.set_local(2026, 3, 2, 10, 0, 0);
  plat::ScopedClock use(clock);
  // The queue is shared between tests, and a 'y' left over from the case above would answer the
  // prompt.
  typed.clear();
  const std::int64_t start = clock.now_ms();
  testing::internal::CaptureStdout();
  EXPECT_FALSE(nc::confirm_compile({key_typed, next_typed}));
  testing::internal::GetCapturedStdout();
  EXPECT_GE(clock.now_ms() - start, 20000);
  // A look at a pipe each tenth of a second at most.
  EXPECT_LE(clock.waits, 205);
}

}  // namespace
