// Flag files as a table: exit flags of this line and of any line, rescan flags,
// the no-user flags, the fax and undialable lamps, the in-session marker, the
// configuration's change watch, the sleep handshake with its port release, and
// the rescan signals written for the other lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mailer/core/config.h"
#include "mailer/core/day_clock.h"
#include "mailer/control/eventos.h"
#include "mailer/control/flag_files.h"
#include "mailer/core/idle.h"
#include "mailer/control/main_screen.h"
#include "mailer/control/read_config.h"
#include "mailer/control/startup.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "tests/mailer/line/scripted_port.h"

namespace {

namespace fs = std::filesystem;
// Carries the scratch directory's path to the child process of a death test, whose SetUp takes it
// over and makes no new one.
constexpr const char* kDirVariable = "QZ_FLAG_TEST_DIR";

// The other side of the sleep handshake, run from the idle hook: it looks at the
// line on its first call and deletes its sleep file on a later one.
struct SleepPeer {
  int calls = 0;
  int delete_at = 0;
  std::int64_t deleted_ms = 0;
  bool slept_seen = false, port_closed = false, shown = false;
  std::string owner, slept;
  ScriptState* state = nullptr;
};
SleepPeer peer;

void sleep_peer() {
  if (++peer.calls == 1) {
    peer.slept_seen = fs::exists(peer.slept);
    std::lock_guard<std::mutex> l(peer.state->m);
    peer.port_closed = peer.state->closed;
    for (int r = 0; r < 25; ++r)
      peer.shown |= plat::screen().text(r).find(GetResource("SLEEP_TITLE")) != std::string::npos;
  }
  if (peer.calls == peer.delete_at) {
    fs::remove(peer.owner);
    peer.deleted_ms = plat::clock().monotonic_ms();
  }
}

class FlagTest : public LineTest {
 protected:
  // The order matters: the QZ variable, the line number and SETUP.QZ are in place before
  // read_config, and the screen exists before the main screen is built on it.
  void SetUp() override {
    LineTest::SetUp();
    if (const char* d = std::getenv(kDirVariable)) {
      dir = d;
    } else {
      char tmpl[] = "/tmp/qzflagXXXXXX";
      ASSERT_NE(mkdtemp(tmpl), nullptr);
      dir = tmpl;
    }
    flags = dir + "/flags/";
    log_path = dir + "/QZ.LOG";
    fs::create_directories(flags);
    setenv("QZ", dir.c_str(), 1);
    set_line_number("3");
    // The configuration on disk is the one in memory, so a re-read changes nothing.
    _SetupConfig c{};
    set_default_config(c);
    std::snprintf(c.main_path, sizeof c.main_path, "%s/", dir.c_str());
    std::snprintf(c.flag_dir, sizeof c.flag_dir, "%s", flags.c_str());
    std::snprintf(c.nodelist_dir, sizeof c.nodelist_dir, "%s/", dir.c_str());
    std::snprintf(c.log_file, sizeof c.log_file, "%s", log_path.c_str());
    c.log_mask = 0xFFFF;
    // The stamp comes after the last field is set, because a later change would leave the checksum
    // wrong.
    stamp_config_checksum(c);
    write_setup(c);
    ASSERT_EQ(read_config(), 0);
    // Takes the files just written as the starting point, so that a check without a further change
    // returns 0.
    watch_config_files();
    state->respond = [](const std::string&) { return std::string("\r\nOK\r\n"); };
    open(38400);
    plat::use_headless_screen(80, 25);
    plat::key_flush();
    build_main_screen();
    screen_ready = true;
    event_table[0].humans = 1;
  }
  // The hook goes first, so that nothing later in the teardown can run sleep_peer, and the
  // directory goes last, once the base class is done. The variables belong to the whole process
  // and would otherwise reach the next test.
  void TearDown() override {
    chat_hook = nullptr;
    destroy_main_screen();
    screen_ready = false;
    set_line_number(nullptr);
    unsetenv("QZ");
    unsetenv("TASK");
    unsetenv("TOTALTASK");
    unsetenv(kDirVariable);
    LineTest::TearDown();
    fs::remove_all(dir);
  }

  void write_setup(const _SetupConfig& c) {
    std::ofstream f(dir + "/SETUP.QZ", std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(&c), sizeof c);
  }
  // Creates the file or replaces its content; with no content it is zero bytes long, which the
  // NODIAL.QZ cases depend on.
  void touch(const std::string& name, const std::string& content = "") {
    std::ofstream(flags + name, std::ios::binary) << content;
  }
  bool exists(const std::string& name) { return fs::exists(flags + name); }
  // Sorted, because a directory is iterated in no fixed order and the tests compare with
  // written-out lists.
  std::vector<std::string> flag_files() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(flags)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  // The lamps stand in column 76, counted from row 2, so lamp(1) reads row 3 and lamp(6) reads row
  // 8.
  static plat::Cell lamp(int row) { return plat::screen().cell(76, 2 + row); }
  void share_directory() { setenv(kDirVariable, dir.c_str(), 1); }

  std::string dir;
  std::string flags;
};

TEST_F(FlagTest, FilesOfOtherLinesAndKeptFilesChangeNothing) {
  for (const char* name : {"QZEXIT.004", "QZRESCAN.004", "QZEXIT.030", "QZSLEEP.004",
                           "QZFAX.004", "QZNOUSER.004", "QZSLEPT.003"}) {
    touch(name);
    EXPECT_EQ(check_flag_files(), 0) << name;
    EXPECT_TRUE(exists(name)) << name;
    EXPECT_EQ(event_table[0].humans, 1) << name;
    fs::remove(flags + name);
  }
}

// Case is ignored and the first letter may differ from Q, but the second must be Z: xzrescan and
// AZRESCAN are taken, ABRESCAN is not. Without a line number, NOW is answered and 003 is not.
TEST_F(FlagTest, RescanFlagsOfThisLineAndOfAnyLine) {
  struct Case {
    const char* line;  // TASK, or null
    const char* name;
    int result;
  } cases[] = {
      {"3", "QZRESCAN.003", 1},
      {"3", "xzrescan.003", 1},
      {"3", "ABRESCAN.003", 0},
      {"3", "AZRESCAN.Now", 1},
      {"3", "QZRESCAN.NOW", 1},
      {"3", "QZRESCAN.030", 0},
      {nullptr, "QZRESCAN.NOW", 1},
      {nullptr, "QZRESCAN.003", 0},
  };
  for (const Case& c : cases) {
    set_line_number(c.line);
    touch(c.name);
    take_log();
    EXPECT_EQ(check_flag_files(), c.result) << c.name;
    // A flag that was acted on is used up, otherwise the next check would rescan again; an ignored
    // one stays.
    EXPECT_EQ(exists(c.name), c.result == 0) << c.name;
    EXPECT_EQ(logged(take_log(), '-', GetResource("RESCAN")), c.result == 1) << c.name;
    fs::remove(flags + c.name);
  }
}

TEST_F(FlagTest, InSessionMarkerOfThisLineGoes) {
  touch("QZINSESS.003");
  touch("QZINSESS.004");
  EXPECT_EQ(check_flag_files(), 0);
  EXPECT_EQ(flag_files(), (std::vector<std::string>{"QZINSESS.004"}));
}

TEST_F(FlagTest, FaxAndUndialableLamps) {
  const int alert = colour_table[CLR_LAMP_ALERT], on = colour_table[CLR_LAMP_ON],
            off = colour_table[CLR_LAMP_OFF];
  struct Case {
    const char* name;
    const char* content;
    int fax, nodial;
  } cases[] = {
      {nullptr, nullptr, off, off},
      {"QZFAX.003", "", alert, off},
      {"qzfax.now", "", alert, off},
      {"QZFAX.004", "", off, off},
      {"NODIAL.QZ", "", off, off},
      {"NODIAL.QZ", "x", off, on},
  };
  // Each file is removed after its case, so a row that expects off also shows the lamp lit by the
  // row before going out: QZFAX.004 follows a lit fax lamp.
  for (const Case& c : cases) {
    if (c.name) touch(c.name, c.content);
    check_flag_files();
    update_info_panel();  // the panel shows the lamps at its next refresh
    EXPECT_EQ(lamp(1).ch, 0xFE);
    EXPECT_EQ(lamp(1).attr, c.fax) << (c.name ? c.name : "none");
    EXPECT_EQ(lamp(6).attr, c.nodial) << (c.name ? c.name : "none");
    if (c.name) fs::remove(flags + c.name);
  }
}

// A word of 1 becomes 0 while the file lies there and comes back afterwards; 0 and 2 pass through
// unchanged.
TEST_F(FlagTest, NoUserFlagsRefuseHumansOnlyWhileTheyStay) {
  struct Case {
    const char* name;
    int word;       // the event's word before
    int while_there;
    int after;      // once the file is gone
  } cases[] = {
      {"QZNOUSER.003", 1, 0, 1},
      {"XZNOUSER.NOW", 1, 0, 1},
      {"QZNOUSER.003", 0, 0, 0},
      {"QZNOUSER.003", 2, 2, 2},
      {"QZNOUSER.004", 1, 1, 1},
  };
  for (const Case& c : cases) {
    event_table[0].humans = static_cast<std::uint16_t>(c.word);
    touch(c.name);
    EXPECT_EQ(check_flag_files(), 0);
    EXPECT_EQ(event_table[0].humans, c.while_there) << c.name << " " << c.word;
    // The second look finds the word already 0. If it saved that as the value to give back, a word
    // of 1 would end as 0 once the file is gone.
    EXPECT_EQ(check_flag_files(), 0);
    EXPECT_EQ(event_table[0].humans, c.while_there) << c.name << " " << c.word;
    EXPECT_TRUE(exists(c.name));
    fs::remove(flags + c.name);
    check_flag_files();
    EXPECT_EQ(event_table[0].humans, c.after) << c.name << " " << c.word;
  }
}

TEST_F(FlagTest, NoUserFlagGivesTheWordBackToTheEventItChanged) {
  // A lets humans in all day; B, at noon, is for mail only.
  _EventRecord& b = event_table[1];
  b = _EventRecord{};
  b.letter = 'B';
  b.start = 12 * 60;
  b.end = 13 * 60;
  b.days = DAY_ALL;
  b.humans = 0;
  clock->set_local(2026, 3, 2, 11, 59, 0);
  update_clock();
  touch("QZNOUSER.003");
  check_flag_files();
  EXPECT_EQ(event_table[0].humans, 0);
  clock->set_local(2026, 3, 2, 12, 30, 0);
  update_clock();
  check_flag_files();  // in B, which refuses humans anyway
  fs::remove(flags + "QZNOUSER.003");
  check_flag_files();  // gone while B is current
  // The saved 1 must return to entry 0, where it came from; written to the current event, it would
  // open B to humans.
  EXPECT_EQ(event_table[0].humans, 1);
  EXPECT_EQ(event_table[1].humans, 0);
  b = _EventRecord{};
}

TEST_F(FlagTest, ChangedConfigurationIsReadAgain) {
  EXPECT_EQ(check_flag_files(), 0);
  _SetupConfig c = cfg;
  c.saver_delay = 77;
  std::snprintf(c.log_file, sizeof c.log_file, "%s", log_path.c_str());
  stamp_config_checksum(c);
  write_setup(c);
  // A second write may fall within the resolution of the file time and look unchanged; an hour
  // ahead is certain to differ.
  fs::last_write_time(dir + "/SETUP.QZ", fs::file_time_type::clock::now() + std::chrono::hours(1));
  EXPECT_EQ(check_flag_files(), 1);
  EXPECT_EQ(cfg.saver_delay, 77);
  // One change is reported once: after the re-read, the new file is the one compared with.
  EXPECT_EQ(check_flag_files(), 0);
}

TEST_F(FlagTest, SleepHandshakeReleasesThePort) {
  struct Case {
    const char* name;
  } cases[] = {{"QZSLEEP.NOW"}, {"qzsleep.003"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    touch(c.name);
    state->clear_written();
    state->dtr.clear();
    opened_name.clear();
    peer = SleepPeer{};
    peer.delete_at = 23;
    peer.owner = flags + c.name;
    peer.slept = flags + "QZSLEPT.003";
    peer.state = state.get();
    chat_hook = sleep_peer;
    std::int64_t t0 = now();
    EXPECT_EQ(check_flag_files(), 1);
    EXPECT_TRUE(peer.slept_seen);
    EXPECT_TRUE(peer.port_closed);
    EXPECT_TRUE(peer.shown);
    // The line looks once a second and raises DTR again when the file is gone.
    ASSERT_NE(peer.deleted_ms, 0);
    // The deletion on the 23rd call comes at least 3 seconds in, so the line has looked several
    // times and found the file still there.
    EXPECT_GE(peer.deleted_ms - t0, 3000);
    // Holds the first DTR rise at or after the deletion. If there was none it stays 0, and the
    // difference below turns negative and fails.
    std::int64_t raised = 0;
    for (const auto& [ms, on] : state->dtr)
      if (on && ms >= peer.deleted_ms && !raised) raised = ms;
    EXPECT_GT(raised - peer.deleted_ms, 0);
    // One second between looks plus 100 ms of allowance.
    EXPECT_LE(raised - peer.deleted_ms, 1100);
    EXPECT_FALSE(fs::exists(peer.slept));
    EXPECT_FALSE(opened_name.empty());  // opened again
    EXPECT_FALSE(state->closed);
    // Raised DTR again after the sleep.
    ASSERT_FALSE(state->dtr.empty());
    EXPECT_TRUE(state->dtr.back().second);
    for (int r = 0; r < 25; ++r) {
      EXPECT_EQ(plat::screen().text(r).find(GetResource("SLEEP_TITLE")), std::string::npos);
    }
    chat_hook = nullptr;
  }
}

// A line's own number gets no file, but the match is on spelling: with TASK 02 the entry 2 still
// gets QZRESCAN.002. Commas and blanks both separate, an empty entry is skipped, and 12 is padded
// to 012. An unset TOTALTASK warns while an empty one is silent, and without TASK nothing is
// written.
TEST_F(FlagTest, RescanSignalsForTheOtherLines) {
  struct Case {
    const char* total;  // null: unset
    const char* task;
    std::vector<std::string> files;
    bool warning;
  } cases[] = {
      {"1,2,3", "2", {"QZRESCAN.001", "QZRESCAN.003"}, false},
      {"1 2 3", "02", {"QZRESCAN.001", "QZRESCAN.002", "QZRESCAN.003"}, false},
      {" 1, ,12 ", "1", {"QZRESCAN.012"}, false},
      {nullptr, "2", {}, true},
      {"1,2,3", nullptr, {}, false},
      {"", "2", {}, false},
  };
  for (const Case& c : cases) {
    if (c.total) setenv("TOTALTASK", c.total, 1);
    else unsetenv("TOTALTASK");
    if (c.task) setenv("TASK", c.task, 1);
    else unsetenv("TASK");
    take_log();
    signal_rescan_lines();
    EXPECT_EQ(flag_files(), c.files) << (c.total ? c.total : "unset");
    EXPECT_EQ(logged(take_log(), '?', "Warning: No TOTALTASK"), c.warning);
    for (const auto& f : c.files) fs::remove(flags + f);
  }
}

using FlagDeathTest = FlagTest;

TEST_F(FlagDeathTest, ExitFlags) {
  // This style starts the test program afresh for the child, so SetUp runs there too and nothing
  // set up in memory is shared with the parent.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Must come before the first death test: the parent checks the flag file and the log the child
  // left, and with separate directories it would look in the wrong one.
  share_directory();
  struct Case {
    const char* line;
    const char* name;
    int errorlevel;
  } cases[] = {
      {"3", "QZEXIT.003", 10},
      {"3", "bzexit.003", 10},
      {"3", "XZEXIT.Now", 11},
      {nullptr, "QZEXIT.NOW", 10},
  };
  for (const Case& c : cases) {
    // The child of each death test runs the loop again up to its own case.
    for (const auto& name : flag_files()) fs::remove(flags + name);
    set_line_number(c.line);
    touch(c.name);
    take_log();
    EXPECT_EXIT(check_flag_files(), ::testing::ExitedWithCode(c.errorlevel), "") << c.name;
    // The flag must be gone before the process ends, or the next start would exit again at once.
    EXPECT_FALSE(exists(c.name)) << c.name;
    char text[128];
    std::snprintf(text, sizeof text, GetResource("EXITFLAG"), c.errorlevel);
    EXPECT_TRUE(logged(take_log(), '-', text)) << c.name;
  }
}

}  // namespace
