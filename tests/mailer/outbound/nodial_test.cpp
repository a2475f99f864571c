/*
 * Checks the list of systems that could not be dialled, kept as fixed-size records in NODIAL.QZ in
 * the flag directory, and the screen that shows it. The plain tests add, count and delete entries
 * and compare the records or the bytes of the file. The screen tests push their keys beforehand,
 * call undialable_screen and examine the copy that SnapClock took, because the window is gone on
 * return. The list can be left open between calls, so the fixture closes it before and after each
 * test.
 */
#include "mailer/outbound/nodial.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "outbound_fixture.h"
#include "platform/keyboard.h"
#include "platform/keymap.h"
#include "platform/screen.h"
#include "ventanas/ventana.h"

namespace {

using qztest::OutboundTest;
namespace fs = std::filesystem;

// A fake clock that copies the screen when a wait for a key begins: the
// window is gone once the call returns.
class SnapClock : public plat::FakeClock {
 public:
  // A wait is a chain of sleeps, each starting at the moment the last one ended, so only the first
  // of them finds a different time and copies the screen. The -1 in last_end_ makes the very first
  // sleep count as a new wait.
  void sleep_ms(std::uint32_t ms) override {
    if (now_ms() != last_end_) {
      std::vector<std::string> rows;
      for (int r = 0; r < plat::screen().rows(); ++r) rows.push_back(plat::screen().text(r));
      shots.push_back(rows);
    }
    FakeClock::sleep_ms(ms);
    last_end_ = now_ms();
  }
  std::vector<std::vector<std::string>> shots;

 private:
  std::int64_t last_end_ = -1;
};

class NodialTest : public OutboundTest {
 protected:
  void SetUp() override {
    OutboundTest::SetUp();
    set_dir(cfg.flag_dir, "flags");
    fs::create_directories(root / "flags");
    nodial_close();
  }
  void TearDown() override {
    nodial_close();
    OutboundTest::TearDown();
  }
  fs::path list_file() const { return root / "flags" / "NODIAL.QZ"; }
  // Copies the records in file order until nodial_next returns null, then closes the list so that
  // a later reading does not go on from the end.
  std::vector<_NodialRecord> records() {
    std::vector<_NodialRecord> v;
    while (const _NodialRecord* r = nodial_next()) v.push_back(*r);
    nodial_close();
    return v;
  }
};

TEST_F(NodialTest, PhoneHashIsOneTableStepPerByte) {
  // The hash is stored in the records, so a changed result would stop existing entries from
  // matching their phone.
  EXPECT_EQ(nodial_phone_hash("abc"), 0xD6D6A3E8u);
  EXPECT_EQ(nodial_phone_hash(""), 0u);
}

TEST_F(NodialTest, CountStopsAtThree) {
  for (int i = 1; i <= 4; ++i) {
    nodial_add("2:999/5", "49-30-1234");
    // The address is added without a point and counted with .0, so both forms must mean the same
    // entry. The counts run 1, 2, 3, 3.
    EXPECT_EQ(nodial_count("2:999/5.0", "49-30-1234"), i < 3 ? i : 3) << i;
  }
  // One record: zone, net, node, point, hash, count, little-endian.
  std::string expect;
  for (std::uint16_t v : {2, 999, 5, 0}) qztest::put16(expect, v);
  std::uint32_t h = nodial_phone_hash("49-30-1234");
  // The low half goes first, which makes the 32-bit hash little-endian. The whole record is 14
  // bytes, and comparing the whole file also proves that four calls made just one record.
  qztest::put16(expect, static_cast<std::uint16_t>(h & 0xFFFF));
  qztest::put16(expect, static_cast<std::uint16_t>(h >> 16));
  qztest::put16(expect, 3);
  EXPECT_EQ(qztest::read_file(list_file()), expect);
}

TEST_F(NodialTest, ANewPhoneStartsANewCount) {
  nodial_add("2:999/5", "49-30-1234");
  nodial_add("2:999/5", "49-30-1234");
  nodial_add("2:999/5", "49-30-9999");
  EXPECT_EQ(nodial_count("2:999/5", "49-30-1234"), 2);
  EXPECT_EQ(nodial_count("2:999/5", "49-30-9999"), 1);
  // A point is an address of its own and does not share the count of its node.
  EXPECT_EQ(nodial_count("2:999/5.1", "49-30-9999"), 0);
  EXPECT_EQ(records().size(), 2u);
}

TEST_F(NodialTest, NothingIsCountedWithoutAddressOrPhone) {
  EXPECT_EQ(nodial_count("2:999/5", "1"), 0);  // no file yet
  nodial_add("", "1");
  nodial_add("2:999/5", "");
  nodial_add(nullptr, nullptr);
  EXPECT_FALSE(fs::exists(list_file()));
  EXPECT_EQ(nodial_count("", "1"), 0);
}

TEST_F(NodialTest, DeletingRemovesEveryPhoneOfTheAddressOnly) {
  nodial_add("2:999/5", "1");
  nodial_add("2:999/5", "2");
  nodial_add("2:999/5.1", "1");
  nodial_add("2:999/6", "1");
  nodial_delete("2:999/5");
  std::vector<_NodialRecord> left = records();
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0].point, 1);
  EXPECT_EQ(left[1].node, 6);
  EXPECT_FALSE(fs::exists(root / "flags" / "NODIAL.TMP"));
  // A missing list is left missing.
  fs::remove(list_file());
  nodial_delete("2:999/6");
  EXPECT_FALSE(fs::exists(list_file()));
}

TEST_F(NodialTest, DeletingLeavesAnotherLinesTemporaryFileAlone) {
  nodial_add("2:999/5", "1");
  nodial_add("2:999/6", "1");
  // Another line in the middle of its own deletion.
  qztest::write_file(root / "flags" / "NODIAL.TMP", "another line's copy");
  nodial_delete("2:999/5");
  std::vector<_NodialRecord> left = records();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].node, 6);
  EXPECT_EQ(qztest::read_file(root / "flags" / "NODIAL.TMP"), "another line's copy");
  // Nothing of this line's is left beside the list.
  std::size_t files = 0;
  // The two files are the list itself and the other line's NODIAL.TMP.
  for (const auto& e : fs::directory_iterator(root / "flags")) files += e.is_regular_file();
  EXPECT_EQ(files, 2u);
}

TEST_F(NodialTest, AFlagDirectoryThatCannotBeWrittenIsLogged) {
  capture_log();
  set_dir(cfg.flag_dir, "missing");
  nodial_add("2:999/5", "1");
  EXPECT_NE(captured_log().find("? "), std::string::npos);
  EXPECT_NE(captured_log().find("Unable to create " + (root / "missing").string()),
            std::string::npos);
}

// Two lines change the list at once: one deletes an address over and over
// while the other counts failed calls to new addresses. No count is lost.
TEST_F(NodialTest, ChangesOfTwoLinesAtOnceLoseNothing) {
  constexpr int kDeletions = 40;
  constexpr int kMostAdded = 5000;
  const pid_t deleter = fork();
  ASSERT_GE(deleter, 0);
  // The child leaves through _exit, so it runs neither the rest of the test nor the fixture's
  // clean-up, which would pull the folder from under the parent.
  if (deleter == 0) {
    for (int i = 0; i < kDeletions; ++i) {
      nodial_add("2:998/1", "1");
      nodial_delete("2:998/1");
    }
    _exit(0);
  }
  int added = 0;
  int status = 0;
  pid_t done = 0;
  // The parent adds for as long as the child is deleting, because waitpid with WNOHANG returns 0
  // until the child ends. If the limit of 5000 comes first, the blocking waitpid below collects
  // the child.
  while (done == 0 && added < kMostAdded) {
    ++added;
    nodial_add(("2:999/" + std::to_string(added)).c_str(), "1");
    done = waitpid(deleter, &status, WNOHANG);
  }
  if (done == 0) done = waitpid(deleter, &status, 0);
  ASSERT_EQ(done, deleter);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  int lost = 0;
  for (int node = 1; node <= added; ++node)
    lost += nodial_count(("2:999/" + std::to_string(node)).c_str(), "1") != 1;
  EXPECT_EQ(lost, 0) << "of " << added;
}

class UndialableScreenTest : public NodialTest {
 protected:
  void SetUp() override {
    NodialTest::SetUp();
    // Starting at the time of the fixture's clock, which then stands still, lets a test read the
    // time spent as the difference between the two.
    snap.set_ms(clock.now_ms());
    plat::set_clock(&snap);
    plat::use_headless_screen(80, 25);
    plat::key_flush();
  }
  void TearDown() override {
    plat::key_flush();
    // snap is a member of the test and dies with it, so the platform must be given the other clock
    // first.
    plat::set_clock(&clock);
    NodialTest::TearDown();
  }
  // Screen text of a row from a column.
  static std::string at(const std::vector<std::string>& shot, int col, int row, int n) {
    return shot[static_cast<std::size_t>(row)].substr(static_cast<std::size_t>(col),
                                                      static_cast<std::size_t>(n));
  }

  SnapClock snap;
};

TEST_F(UndialableScreenTest, AnEmptyListShowsOnlyTheNotice) {
  undialable_screen();
  ASSERT_EQ(snap.shots.size(), 1u);
  const auto& shot = snap.shots[0];
  EXPECT_NE(shot[10].find(GetResource("UNDIAL1")), std::string::npos);
  EXPECT_NE(shot[12].find(GetResource("PRESSKEYCONT")), std::string::npos);
  EXPECT_EQ(shot[2].find("Undialable"), std::string::npos);
  // The time-out closed it after 30 seconds and was put back.
  EXPECT_GE(snap.now_ms() - clock.now_ms(), 30000);
  EXPECT_EQ(ventana::w_querytimeout(), 0);
}

TEST_F(UndialableScreenTest, TheListShowsTheFirst63AddressesWithTheirCounts) {
  for (int node = 1; node <= 70; ++node)
    nodial_add(("2:999/" + std::to_string(node)).c_str(), "1");
  // These two calls only raise the count of node 1, so the file still has 70 records.
  nodial_add("2:999/1", "1");
  nodial_add("2:999/1", "1");
  // Down past the end: the list stops at the 63rd.
  for (int i = 0; i < 70; ++i) plat::key_push(plat::kKeyDown);
  undialable_screen();
  ASSERT_EQ(snap.shots.size(), 1u);
  const auto& shot = snap.shots[0];
  EXPECT_NE(shot[2].find("Undialable systems - ENTER to delete"), std::string::npos);
  // Fifteen rows from row 5, the 63rd record on the last.
  EXPECT_EQ(at(shot, 36, 19, 10), "2:999/63 \xAF");
  // With the 63rd entry on the last of 15 rows, the top row holds number 63 - 14 = 49.
  EXPECT_EQ(at(shot, 36, 5, 10), "2:999/49 \xAF");
  EXPECT_EQ(shot[20].find("2:999/64"), std::string::npos);
  EXPECT_EQ(records().size(), 70u);
}

TEST_F(UndialableScreenTest, EnterDeletesTheChosenAddressAndShowsTheListAgain) {
  nodial_add("2:999/1", "1");
  nodial_add("2:999/2.3", "1");
  nodial_add("2:999/2.3", "1");
  nodial_add("2:999/2.3", "2");
  nodial_add("2:999/4", "1");
  plat::key_push(plat::kKeyDown);
  plat::key_push(plat::kKeyEnter);
  // Both keys are already waiting, so the first sleep, and with it the only copy, comes after the
  // deletion. Enter on 2:999/2.3 removes its two records, one for each phone, and 2:999/4 moves up
  // to the second row.
  undialable_screen();
  ASSERT_EQ(snap.shots.size(), 1u);
  const auto& shot = snap.shots[0];
  EXPECT_EQ(at(shot, 36, 5, 9), "2:999/1 \xAF");
  EXPECT_EQ(at(shot, 36, 6, 9), "2:999/4 \xAF");
  std::vector<_NodialRecord> left = records();
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[1].node, 4);
}

}  // namespace
