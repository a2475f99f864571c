// The file picker on a headless screen driven by pushed keys: choosing files,
// the totals and time estimates, directories, and leaving with Escape.
#include "mailer/outbound/file_picker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mailer/outbound/node_record.h"
#include "tests/mailer/outbound/screen_fixture.h"

namespace qztest {
namespace {

// Runs select_files on a small directory tree and keeps its result for the checks. script() takes
// groups of keys, and screens[i] is the screen as it stood before group i was used, so screens[0]
// shows the untouched picker and the effect of group 0 appears in screens[1].
class PickerTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    dir = root / "files";
    fs::create_directories(dir / "SUB");
    write_file(dir / "A.TXT", std::string(9000, 'a'));
    write_file(dir / "B.TXT", std::string(9900, 'b'));
    write_file(dir / "C.ZIP", std::string(100, 'c'));
    write_file(dir / "SUB" / "D.TXT", std::string(50, 'd'));
    // The receiving system and the rate are globals, so they are set again for each test and
    // nothing carries over from the one before.
    node_record = _NodeRecord{};
    connect_rate = 1200;
  }
  void TearDown() override {
    // The fixture owns the list that the picker returns. It is released here and before each new
    // pick, and it may still be null, as it is before the first one.
    DestruyeDList(result);
    ScreenTest::TearDown();
  }

  void pick(const std::string& mask, unsigned long speed) {
    DestruyeDList(result);
    result = select_files(mask.c_str(), speed);
  }
  // A null result and an empty list both give an empty vector, so tests that must tell an abort
  // from an empty choice look at result itself.
  std::vector<std::string> chosen() const {
    std::vector<std::string> v;
    for (int i = 0; result && i < result->Total(); ++i)
      v.push_back(static_cast<const char*>((*result)[i]));
    return v;
  }
  // Screen row of list item i (from 1), the list's 29 columns.
  static std::string item(const std::string& screen, int i) {
    std::size_t at = 0;
    for (int r = 0; r < 3 + i; ++r) at = screen.find('\n', at) + 1;
    return screen.substr(at + 1, 29);
  }
  static std::string row(const std::string& screen, int r) {
    std::size_t at = 0;
    for (int k = 0; k < r; ++k) at = screen.find('\n', at) + 1;
    return screen.substr(at, screen.find('\n', at) - at);
  }

  fs::path dir;
  DList* result = nullptr;
};

TEST_F(PickerTest, ChoosingFilesKeepsTheTotals) {
  std::snprintf(node_record.system_name, sizeof node_record.system_name, "Under Hub");
  std::snprintf(node_record.address, sizeof node_record.address, "2:250/5");
  std::snprintf(node_record.sysop, sizeof node_record.sysop, "Carl Five");
  std::snprintf(node_record.location, sizeof node_record.location, "Girona");
  std::snprintf(node_record.phone, sizeof node_record.phone, "49-30-1234");
  // The highlight starts on the way up. Down and Enter choose A.TXT and move on to B.TXT, Enter
  // chooses that and moves to C.ZIP, then Up and Enter go back and drop B.TXT. F10 ends the picker
  // with the choice.
  script({{kDown, kEnter}, {kEnter}, {kUp, kEnter}, {kF10}});
  pick((dir / "*.*").string(), 1200);
  ASSERT_EQ(screens.size(), 4u);

  const std::string& s = screens[0];
  // The frame: a box with its divider at column 30, from row 3 to row 17.
  EXPECT_EQ(row(s, 3).substr(0, 79),
            "\xDA" + std::string(29, '\xC4') + "\xC2" + std::string(47, '\xC4') + "\xBF");
  EXPECT_EQ(row(s, 17).substr(0, 79),
            "\xC0" + std::string(29, '\xC4') + "\xC1" + std::string(47, '\xC4') + "\xD9");
  for (int r = 4; r <= 16; ++r)
    for (int col : {0, 30, 78}) EXPECT_EQ(row(s, r)[static_cast<std::size_t>(col)], '\xB3') << r;
  // The list, sorted by name, the way up first.
  EXPECT_EQ(item(s, 1), " ..              <DIR>       ");
  EXPECT_EQ(item(s, 2), " A.TXT            9000       ");
  EXPECT_EQ(item(s, 3), " B.TXT            9900       ");
  EXPECT_EQ(item(s, 4), " C.ZIP             100       ");
  EXPECT_EQ(item(s, 5), " SUB             <DIR>       ");
  // The panel: totals, the receiving system, the help on its last row.
  EXPECT_TRUE(shows(row(s, 6), "0 bytes chosen")) << row(s, 6);
  EXPECT_TRUE(shows(row(s, 7), "0 KB, 0 minutes at 1200 bps")) << row(s, 7);
  EXPECT_TRUE(shows(row(s, 9), "Under Hub  2:250/5"));
  EXPECT_TRUE(shows(row(s, 10), "Carl Five"));
  EXPECT_TRUE(shows(row(s, 11), "Girona, 49-30-1234"));
  EXPECT_TRUE(shows(row(s, 16), GetResource("SELECTINFO")));

  // A chosen, the highlight one further down.
  EXPECT_EQ(item(screens[1], 2), "*A.TXT            9000       ");
  EXPECT_TRUE(shows(row(screens[1], 6), "9000 bytes chosen"));
  EXPECT_TRUE(shows(row(screens[1], 7), "8 KB, 1 minute at 1200 bps")) << row(screens[1], 7);
  // B too.
  EXPECT_EQ(item(screens[2], 3), "*B.TXT            9900       ");
  EXPECT_TRUE(shows(row(screens[2], 6), "18900 bytes chosen"));
  // 9000 + 9900 = 18900 bytes, which is 18.4 KB, and at 8 bits a byte 126 seconds, so both figures
  // are cut and not rounded.
  EXPECT_TRUE(shows(row(screens[2], 7), "18 KB, 2 minutes at 1200 bps"));
  // B chosen again: dropped.
  EXPECT_EQ(item(screens[3], 3), " B.TXT            9900       ");
  EXPECT_TRUE(shows(row(screens[3], 6), "9000 bytes chosen"));

  EXPECT_EQ(chosen(), std::vector<std::string>{(dir / "A.TXT").string()});
}

// The time comes from the bytes at 8 bits each and not from the KB already cut. 9000 bytes at 1200
// bps take exactly 60 seconds, so 1 minute, while 8 KB would stay below it. 1000000 bytes at 33600
// bps take 238 seconds, which is cut to 3 minutes.
TEST_F(PickerTest, EstimatesCutToWholeMinutes) {
  struct Case {
    int bytes;
    unsigned long rate;
    const char* shown;
  } cases[] = {
      {9000, 1200, "8 KB, 1 minute at 1200 bps"},
      {9900, 1200, "9 KB, 1 minute at 1200 bps"},
      {18000, 1200, "17 KB, 2 minutes at 1200 bps"},
      {1000000, 33600, "976 KB, 3 minutes at 33600 bps"},
      {100, 2400, "0 KB, 0 minutes at 2400 bps"},
  };
  for (const Case& c : cases) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    write_file(dir / "ONE.BIN", std::string(static_cast<std::size_t>(c.bytes), 'x'));
    connect_rate = c.rate;
    screens.clear();
    // The mask *.BIN leaves out the way up, so the file is the first item and Enter chooses it
    // without moving down.
    script({{kEnter}, {kF10}});
    pick((dir / "*.BIN").string(), c.rate);
    ASSERT_EQ(screens.size(), 2u);
    EXPECT_TRUE(shows(row(screens[1], 7), c.shown)) << c.bytes << ": " << row(screens[1], 7);
    EXPECT_EQ(chosen().size(), 1u);
  }
}

TEST_F(PickerTest, AnotherDirectoryDropsTheChoice) {
  // After choosing A.TXT the highlight is on B.TXT, so two steps down reach SUB and Enter opens
  // it. There it starts on the way up, and the next Enter returns to the first directory.
  script({{kDown, kEnter}, {kDown, kDown, kEnter}, {kEnter}, {kF10}});
  pick((dir / "*.*").string(), 1200);
  ASSERT_EQ(screens.size(), 4u);
  // The leading blank matters: without it the text would also be found in "9000 bytes chosen", the
  // total before the change.
  EXPECT_TRUE(shows(row(screens[2], 6), " 0 bytes chosen"));
  EXPECT_EQ(item(screens[2], 1), " ..              <DIR>       ");
  EXPECT_EQ(item(screens[2], 2), " D.TXT              50       ");
  // The row below the last file must be blank, so that nothing of the longer list before shows
  // through.
  EXPECT_EQ(item(screens[2], 3), std::string(29, ' '));
  // Back up through "..": nothing is chosen there either.
  EXPECT_EQ(item(screens[3], 2), " A.TXT            9000       ");
  EXPECT_TRUE(chosen().empty());
  // Leaving with F10 and no choice gives an empty list, whereas a confirmed abort gives null.
  EXPECT_NE(result, nullptr);
}

// A directory alone lists everything in it, and names match in either case, so FILES finds files
// and *.zip finds C.ZIP. The way up and SUB are listed only when the whole directory is, not with
// a narrower mask.
TEST_F(PickerTest, MasksAndDirectories) {
  struct Case {
    std::string mask;
    std::vector<std::string> items;
  } cases[] = {
      {dir.string(), {" ..", " A.TXT", " B.TXT", " C.ZIP", " SUB"}},
      {(root / "FILES").string(), {" ..", " A.TXT", " B.TXT", " C.ZIP", " SUB"}},
      {(dir / "*.zip").string(), {" C.ZIP"}},
      {(dir / "?.TXT").string(), {" A.TXT", " B.TXT"}},
      {(dir / "*.none").string(), {}},
  };
  for (const Case& c : cases) {
    screens.clear();
    script({{kF10}});
    pick(c.mask, 0);
    ASSERT_EQ(screens.size(), 1u);
    // Six rows are checked although the longest list has five, so that an extra item would be
    // noticed.
    for (std::size_t i = 0; i < 6; ++i) {
      const std::string shown = item(screens[0], static_cast<int>(i) + 1);
      // The search starts at 1 because column 0 holds the blank or star of the choice. A blank row
      // thus gives a single blank, which is what is expected past the end of the list.
      const std::string name = shown.substr(0, shown.find_first_of(" ", 1));
      EXPECT_EQ(name, i < c.items.size() ? c.items[i] : " ") << c.mask << " item " << i + 1;
    }
    // Without a speed there is no estimate and no system.
    EXPECT_FALSE(shows(screens[0], "minute"));
    EXPECT_TRUE(chosen().empty());
  }
}

// Only y in either case drops the choice and gives null. Enter counts as a no, so confirming by
// habit loses nothing.
TEST_F(PickerTest, EscapeAsksBeforeDroppingTheChoice) {
  struct Case {
    std::uint16_t answer;
    bool kept;
  } cases[] = {{'y', false}, {'Y', false}, {'n', true}, {kEnter, true}};
  for (const Case& c : cases) {
    screens.clear();
    script({{kDown, kEnter}, {kEsc}, {c.answer}});
    pick((dir / "*.*").string(), 0);
    // The third screen shows the question, since its answer is the third group of keys.
    ASSERT_EQ(screens.size(), 3u);
    EXPECT_TRUE(shows(row(screens[2], 11), GetResource("WANNAABORT"))) << row(screens[2], 11);
    if (c.kept)
      EXPECT_EQ(chosen(), std::vector<std::string>{(dir / "A.TXT").string()}) << c.answer;
    else
      EXPECT_EQ(result, nullptr) << c.answer;
  }
}

// No keys follow the first group, so the list times out into the same question as Escape, and the
// question times out as a no. The time is read from operator_clock, with up to two seconds allowed
// beyond the two waits.
TEST_F(PickerTest, UnattendedPickerTimesOutAndKeepsTheChoice) {
  script({{kDown, kEnter}});
  const std::int64_t start = operator_clock.now_ms();
  // Taken before the picker draws, to check that it puts back what it covered even when it ends by
  // itself.
  const std::string before = screen_text();
  pick((dir / "*.*").string(), 0);
  // Thirty seconds in the list, thirty more in the question.
  EXPECT_GE(operator_clock.now_ms() - start, 60000);
  EXPECT_LT(operator_clock.now_ms() - start, 62000);
  EXPECT_EQ(chosen(), std::vector<std::string>{(dir / "A.TXT").string()});
  EXPECT_EQ(screen_text(), before);
}

}  // namespace
}  // namespace qztest
