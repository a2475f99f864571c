// The program runner: how a command becomes a program and its arguments; a
// waited program with the line kept quiet, the window over the screen, the
// configuration and the node index taken anew after it; programs that cannot
// start; and the event commands of CMDEVT.QZ.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mailer/core/config.h"
#include "mailer/control/eventos.h"
#include "mailer/control/execcmd.h"
#include "mailer/core/globals.h"
#include "mailer/control/main_screen.h"
#include "mailer/control/read_config.h"
#include "mailer/control/startup.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/screen.h"
#include "platform/thread.h"
#include "support/index_file.h"
#include "tests/mailer/line/scripted_port.h"

namespace {

namespace fs = std::filesystem;

template <std::size_t N>
void put(char (&field)[N], const std::string& text) {
  std::memset(field, 0, N);
  std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

// A node index holding one key.
void make_index(const std::string& path, const char* key) {
  _IndexFile f;
  ASSERT_EQ(idx_create_tree(path.c_str(), &f, 1), 1);
  _IndexEntry e;
  std::snprintf(e.key, sizeof e.key, "%s", key);
  e.position = 1;
  ASSERT_EQ(idx_insert(&e, &f), 1);
  idx_close_tree(&f);
}

bool index_has(const char* key) {
  _IndexEntry e;
  std::snprintf(e.key, sizeof e.key, "%s", key);
  return idx_seek(&e, node_index) == 1;
}

// What a recorded start saw.
struct Started {
  plat::ProgramStart start;
  std::string written;  // bytes sent to the modem before it
  bool dtr = true;      // DTR at the time
  std::string row0;     // the screen's first row
  std::uint8_t attr = 0;
};

// The line on a scripted modem that answers OK, with a configuration directory
// in $QZ whose SETUP.QZ has been read, a node index, and an 80 x 25 screen.
class RunnerTest : public LineTest {
 protected:
  void SetUp() override {
    LineTest::SetUp();
    char tmpl[] = "/tmp/qzexecXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    setenv("QZ", dir.c_str(), 1);
    unsetenv("COMSPEC");
    set_line_number(nullptr);
    plat::use_headless_screen(80, 25);
    screen_ready = false;
    log_window = nullptr;
    idx_reset_library_for_tests();
    if (!node_index) node_index = new _IndexFile;
    _SetupConfig c = disk_config("First");
    write_config(c);
    ASSERT_EQ(read_config(), 0);
    make_index(dir + "/Tsron.Ndx", "FIRST");
    ASSERT_EQ(idx_open_tree((dir + "/Tsron.Ndx").c_str(), node_index, 1), 1);
    answer_all("OK");
    open();
  }
  void TearDown() override {
    idx_close_tree(node_index);
    idx_reset_library_for_tests();
    unsetenv("QZ");
    LineTest::TearDown();
    fs::remove_all(dir);
  }

  _SetupConfig disk_config(const std::string& system_name) {
    _SetupConfig c{};
    set_default_config(c);
    put(c.system_name, system_name);
    put(c.main_path, dir + "/");
    put(c.nodelist_dir, dir + "/");
    put(c.log_file, log_path);
    c.log_mask = 0x8000;
    c.modem_present = 1;
    put(c.modem.offline, offline);
    c.modem.call_delay = 99;
    stamp_config_checksum(c);
    return c;
  }
  void write_config(const _SetupConfig& c, const std::string& name = "SETUP.QZ") {
    std::ofstream f(dir + "/" + name, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(&c), sizeof c);
  }

  // Starts are recorded, not made.
  void record(int result = 0) {
    recorder.reset();  // its end would clear the new one's place
    recorder = std::make_unique<plat::ScopedProgramStarter>(
        [this, result](const plat::ProgramStart& s, plat::ProgramEnd& e) {
          Started r;
          r.start = s;
          r.written = state->written_text();
          r.dtr = state->dtr.empty() || state->dtr.back().second;
          r.row0 = plat::screen().text(0);
          r.attr = plat::screen().cell(0, 0).attr;
          started.push_back(r);
          if (result) e.error = ENOENT;
          return result;
        });
  }

  std::string dir;
  std::string offline;
  std::vector<Started> started;
  std::unique_ptr<plat::ScopedProgramStarter> recorder;
};

TEST(SplitCommand, ProgramsAndTheCommandProcessor) {
  char tmpl[] = "/tmp/qzsplitXXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string dir = tmpl;
  // A name that no program beside the tests has (qzed is one), so that it is
  // found along PATH only.
  std::string editor = dir + "/qzpath";
  std::ofstream(editor) << "#!/bin/sh\n";
  fs::permissions(editor, fs::perms::owner_all);
  const char* old_path = std::getenv("PATH");
  std::string saved = old_path ? old_path : "";
  setenv("PATH", dir.c_str(), 1);
  unsetenv("COMSPEC");
  const std::string nc = plat::program_dir() + "qznc";
  struct Case {
    const char* command;
    bool found;
    std::string program;
    std::vector<std::string> args;
  } const cases[] = {
      {"QZNC.EXE /C", true, nc, {"/C"}},  // from the mailer's own directory
      {"QZPATH.EXE", true, editor, {}},   // along PATH
      {"qzpath.exe   a  \"b  c\" d", true, editor, {"a", "b  c", "d"}},
      {" QZNC.EXE /C", true, nc, {"/C"}},  // the blank after a ';' of a key's program
      {"QzPath.CoM", true, editor, {}},
      {"dir", true, "/bin/sh", {"-c", "dir"}},
      {"ls > list; echo done", true, "/bin/sh", {"-c", "ls > list; echo done"}},
      {"", true, "/bin/sh", {"-c", ""}},
      {"COPY A.EXE B", false, "COPY", {"A.EXE", "B"}},  // ".exe" anywhere names a program
      {"NOSUCH.EXE /x", false, "NOSUCH.EXE", {"/x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    std::string program;
    std::vector<std::string> args;
    EXPECT_EQ(split_command(c.command, program, args), c.found);
    EXPECT_EQ(program, c.program);
    EXPECT_EQ(args, c.args);
  }
  // ".exe" beyond the first 256 characters is not looked at.
  std::string long_command = std::string(256, 'x') + " QZED.EXE";
  std::string program;
  std::vector<std::string> args;
  EXPECT_TRUE(split_command(long_command.c_str(), program, args));
  EXPECT_EQ(program, "/bin/sh");
  setenv("COMSPEC", "/bin/bash", 1);
  EXPECT_TRUE(split_command("dir", program, args));
  EXPECT_EQ(program, "/bin/bash");
  unsetenv("COMSPEC");
  setenv("PATH", saved.c_str(), 1);
  fs::remove_all(dir);
}

TEST_F(RunnerTest, WaitedProgramAndWhatIsTakenAnewAfterIt) {
  // The program changes the configuration and replaces the node index, as the
  // setup program and the nodelist compiler do.
  write_config(disk_config("Second"), "NEW.QZ");
  make_index(dir + "/NEW.NDX", "SECOND");
  std::string command = "cd " + dir + " && mv NEW.QZ SETUP.QZ && mv NEW.NDX Tsron.Ndx";
  EXPECT_STREQ(cfg.system_name, "First");
  run_program(command.c_str(), 0, 0, 0);
  EXPECT_STREQ(cfg.system_name, "Second");
  EXPECT_TRUE(index_has("SECOND"));
  // The modem block's delay gives way to the current event's.
  EXPECT_EQ(modem_block.call_delay, event_table[current_event()].call_delay);
  EXPECT_NE(modem_block.call_delay, 99);
  std::string log = take_log();
  EXPECT_TRUE(logged(log, '-', "Running " + command)) << log;
  EXPECT_TRUE(logged(log, '-', "Back from the outside program")) << log;
  EXPECT_LT(log.find("Running"), log.find("Back from")) << log;
}

TEST_F(RunnerTest, LineIsKeptQuietWhileAProgramRuns) {
  struct Case {
    const char* name;
    const char* offline;
    bool carrier;
    int flags;
    const char* before;  // sent before the start
    bool dtr_during;
    const char* after;   // sent after it
  } const cases[] = {
      {"off-line string", "ATH1|", false, 0, "ATH1\r", true, "ATH0\r"},
      {"no off-line string: DTR down", "", false, 0, "", false, "ATH0\r"},
      {"a call on the line is left alone", "ATH1|", true, 0, "", true, ""},
      {"no waiting: the line untouched", "ATH1|", false, RUN_NO_WAIT, "", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    offline = c.offline;
    write_config(disk_config("First"));
    ASSERT_EQ(read_config(), 0);
    state->carrier = c.carrier ? 1 : 0;
    state->clear_written();
    state->dtr.clear();
    started.clear();
    record();
    run_program("QZNC.EXE /C", 0, 0, c.flags);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].written, c.before);
    EXPECT_EQ(started[0].dtr, c.dtr_during);
    EXPECT_EQ(started[0].start.wait, c.flags == 0);
    EXPECT_EQ(state->written_text(), std::string(c.before) + c.after);
    EXPECT_TRUE(state->dtr.empty() || state->dtr.back().second);
  }
}

TEST_F(RunnerTest, WindowOverTheScreenWhileItRuns) {
  plat::Screen& s = plat::screen();
  for (int r = 0; r < s.rows(); ++r)
    for (int col = 0; col < s.cols(); ++col) s.write_cell(col, r, plat::Cell{'#', 0x12});
  record();
  run_program("QZNC.EXE /C", 0, 0, 0);
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].row0.rfind("Running QZNC.EXE /C", 0), 0u) << started[0].row0;
  EXPECT_EQ(started[0].attr, colour_table[CLR_EXTERNAL]);
  EXPECT_EQ(started[0].start.program, plat::program_dir() + "qznc");
  EXPECT_EQ(started[0].start.args, std::vector<std::string>{"/C"});
  EXPECT_FALSE(started[0].start.background);
  // What lay beneath comes back.
  EXPECT_EQ(s.text(0), std::string(80, '#'));
  EXPECT_EQ(s.cell(0, 0).attr, 0x12);
  // A background program has no window to show, yet is waited for.
  started.clear();
  run_program("QZNC.EXE /C", 0, 1, 0);
  ASSERT_EQ(started.size(), 1u);
  EXPECT_TRUE(started[0].start.background);
  EXPECT_TRUE(started[0].start.wait);
}

TEST_F(RunnerTest, ProgramThatCannotStart) {
  offline = "ATH1|";
  write_config(disk_config("First"));
  ASSERT_EQ(read_config(), 0);
  state->clear_written();
  // Changed on disk: only a program that ran makes the runner read it again.
  write_config(disk_config("Changed"));
  run_program("NOSUCH.EXE /x", 0, 0, 0);
  EXPECT_STREQ(cfg.system_name, "First");
  EXPECT_TRUE(index_has("FIRST"));  // reopened
  EXPECT_EQ(state->written_text(), "ATH1\rATH0\r");
  std::string log = take_log();
  EXPECT_TRUE(logged(log, '?', "Cannot start NOSUCH.EXE /x: No such file or directory")) << log;
  EXPECT_FALSE(logged(log, '-', "Back from the outside program")) << log;
  // A start that fails without waiting leaves the line and the index alone.
  state->clear_written();
  record(-1);
  run_program("dir", 0, 1, RUN_NO_WAIT | RUN_FULL_SCREEN);
  EXPECT_EQ(state->written_text(), "");
  log = take_log();
  EXPECT_TRUE(logged(log, '?', "Cannot start /bin/sh -c dir: No such file or directory")) << log;
  EXPECT_FALSE(logged(log, '-', "Running dir")) << log;
}

// Event commands from CMDEVT.QZ or the line's CMDEVTnn.QZ.
class EventCommandTest : public RunnerTest {
 protected:
  void write_slots(const std::string& name, const std::vector<std::string>& commands) {
    std::string bytes(128 * commands.size(), '\0');
    for (std::size_t i = 0; i < commands.size(); ++i) bytes.replace(128 * i, commands[i].size(), commands[i]);
    std::ofstream(dir + "/" + name, std::ios::binary | std::ios::trunc) << bytes;
  }
};

TEST_F(EventCommandTest, SlotOfTheEventRunsInTheBackground) {
  write_slots("CMDEVT.QZ", {"tosser toss", "", "poll 2:240/5"});
  write_slots("CMDEVT03.QZ", {"line three"});
  write_slots("CMDEVT12.QZ", {"line twelve"});
  struct Case {
    int line;
    int index;
    bool runs;
    const char* command;
  } const cases[] = {
      {-1, 0, true, "tosser toss"}, {-1, 2, true, "poll 2:240/5"},
      {-1, 1, true, ""},  // an empty slot: the command processor with nothing
      {-1, 9, true, ""},  // beyond the file's end
      {0, 2, true, "poll 2:240/5"}, {3, 0, true, "line three"},
      {12, 0, true, "line twelve"}, {4, 0, false, ""},  // no file for line 4
  };
  record();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.line) + "/" + std::to_string(c.index));
    set_line_number(c.line < 0 ? nullptr : std::to_string(c.line).c_str());
    started.clear();
    state->clear_written();
    run_event_command(c.index);
    ASSERT_EQ(started.size(), c.runs ? 1u : 0u);
    if (!c.runs) continue;
    const plat::ProgramStart& s = started[0].start;
    EXPECT_EQ(s.program, "/bin/sh");
    EXPECT_EQ(s.args, (std::vector<std::string>{"-c", c.command}));
    EXPECT_FALSE(s.wait);
    EXPECT_TRUE(s.background);
    EXPECT_EQ(state->written_text(), "");
  }
  set_line_number(nullptr);
  // Nothing of it reaches the log.
  std::string log = take_log();
  EXPECT_EQ(log.find("Running"), std::string::npos) << log;
}

TEST_F(EventCommandTest, CommandRunsWhileTheMailerGoesOn) {
  write_slots("CMDEVT.QZ", {"echo ran > " + dir + "/out"});
  run_event_command(0);
  auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!fs::exists(dir + "/out") && std::chrono::steady_clock::now() < limit)
    plat::thread_sleep_ms(5);
  std::ifstream in(dir + "/out");
  std::string text;
  std::getline(in, text);
  EXPECT_EQ(text, "ran");
}

TEST(EventCommand, NegativeIndexIsAnInternalError) {
  EXPECT_DEATH(run_event_command(-1), "Offset >= 0");
}

}  // namespace
