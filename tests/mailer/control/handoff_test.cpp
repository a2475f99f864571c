// The bulletin-board and fax hand-offs: the batch files' names and line, and the
// call handed over on a pseudo-terminal, the port reader paused while the
// operator's script has the line and resumed with the line's settings after it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "mailer/core/config.h"
#include "mailer/control/eventos.h"
#include "mailer/control/execcmd.h"
#include "mailer/core/globals.h"
#include "mailer/core/log.h"
#include "mailer/control/main_screen.h"
#include "mailer/control/startup.h"
#include "mailer/line/com.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "platform/pty.h"
#include "platform/screen.h"
#include "platform/thread.h"
#include "support/lang.h"

namespace {

namespace fs = std::filesystem;

using Clock = std::chrono::steady_clock;

TEST(HandoffBatch, NamesAndLine) {
  char tmpl[] = "/tmp/qzbatchXXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string disk = std::string(tmpl) + "/";
  std::ofstream(disk + "EXEBBS.CMD") << "";  // the operator spelled it so
  struct Case {
    Handoff kind;
    std::string dir;
    int line;
    long rate;
    unsigned port;
    long minutes;
    unsigned long handle;
    std::string path, text;
  } const cases[] = {
      {Handoff::bbs, "/f/", -1, 9600, 1, 30, 5, "/f/DOBBS.CMD", "/f/Exebbs.CMD 9600 1 30 5"},
      {Handoff::bbs, "/f/", 0, 9600, 1, 30, 5, "/f/DOBBS.CMD", "/f/Exebbs.CMD 9600 1 30 5"},
      {Handoff::bbs, "/f/", 2, 9600, 1, 30, 5, "/f/DOBBS2.CMD", "/f/Exebbs2.CMD 9600 1 30 5"},
      {Handoff::fax, "/f/", 0, 14400, 2, 0, 7, "/f/DOFAX.CMD", "/f/ExeFax.CMD 14400 2 0 7"},
      {Handoff::fax, "/f/", 12, 300, 4, 1439, 0, "/f/DOFAX12.CMD",
       "/f/ExeFax12.CMD 300 4 1439 0"},
      // The processor reads '/' between the parts, and a blank inside a word only quoted.
      {Handoff::bbs, "\\f\\", 0, 2400, 1, 5, 3, "\\f\\DOBBS.CMD", "/f/Exebbs.CMD 2400 1 5 3"},
      {Handoff::bbs, "/my files/", 0, 2400, 1, 5, 3, "/my files/DOBBS.CMD",
       "'/my files/Exebbs.CMD' 2400 1 5 3"},
      {Handoff::bbs, "/it's/", 0, 2400, 1, 5, 3, "/it's/DOBBS.CMD",
       "'/it'\\''s/Exebbs.CMD' 2400 1 5 3"},
      // The called file as it lies on disk.
      {Handoff::bbs, disk, 0, 9600, 1, 30, 5, disk + "DOBBS.CMD", disk + "EXEBBS.CMD 9600 1 30 5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    HandoffBatch b = handoff_batch(c.kind, c.dir, c.line, c.rate, c.port, c.minutes, c.handle);
    EXPECT_EQ(b.path, c.path);
    EXPECT_EQ(b.text, c.text);
  }
  fs::remove_all(tmpl);
}

// The line on a pseudo-terminal as COM1 without a modem, the flag directory a
// scratch folder, 10:00 on a Monday with humans let through until event B at 10:30.
class HandoffTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(LoadResource(QZ_SOURCE_DIR "/lang/TSRON.LNG"), 0);
    char tmpl[] = "/tmp/qzhandXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = std::string(tmpl) + "/";
    std::string err;
    modem = plat::PtyModem::create(dir + "modem", err);
    ASSERT_TRUE(modem) << err;
    setenv("QZ_COM1", (dir + "modem").c_str(), 1);
    unsetenv("COMSPEC");
    set_line_number(nullptr);
    cfg = _SetupConfig{};
    set_default_config(cfg);
    cfg.modem_present = 0;
    std::snprintf(cfg.flag_dir, sizeof cfg.flag_dir, "%s", dir.c_str());
    std::snprintf(cfg.main_path, sizeof cfg.main_path, "%s", dir.c_str());
    std::snprintf(cfg.log_file, sizeof cfg.log_file, "%sQZ.LOG", dir.c_str());
    cfg.log_mask = 0x8000;
    modem_block = _ModemBlock{};
    set_default_modem_block(modem_block);
    modem_block.port = 0;
    for (auto& e : event_table) e = _EventRecord{};
    set_base_event(event_table[0]);
    event_table[0].letter = 'A';
    _EventRecord& b = event_table[1];
    b.letter = 'B';
    b.start = 10 * 60 + 30;
    b.end = 11 * 60;
    b.days = event_table[0].days;
    b.humans = 0;
    clock.set_local(2026, 3, 2, 10, 0, 0);
    if (!modem_line) modem_line = new char[kModemLineSize]();
    plat::use_headless_screen(80, 25);
    screen_ready = false;
    log_close();
    connect_rate = 38400;
    ASSERT_EQ(init_com(38400, 0), 1);
  }
  void TearDown() override {
    deinit_drv();
    log_close();
    modem.reset();
    unsetenv("QZ_COM1");
    fs::remove_all(dir);
  }

  void script(const std::string& name, const std::string& text) {
    std::ofstream(dir + name) << text;
    fs::permissions(dir + name, fs::perms::owner_all);
  }
  std::string read(const std::string& name) {
    std::ifstream f(dir + name, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  std::string log_text() {
    log_close();
    return read("QZ.LOG");
  }
  // The log line whose text is the given one, marker and time included; "" when none.
  std::string log_line_of(const std::string& text) {
    std::istringstream in(log_text());
    std::string line;
    while (std::getline(in, line))
      if (line.size() > 12 && line.compare(12, std::string::npos, text) == 0) return line;
    return "";
  }

  // What the modem end receives until the text has come (10 seconds at most).
  std::string modem_until(const std::string& text) {
    std::string got;
    auto limit = Clock::now() + std::chrono::seconds(10);
    char buf[256];
    while (got.find(text) == std::string::npos && Clock::now() < limit) {
      std::vector<plat::PollItem> items(1);
      items[0].fd = modem->fd();
      items[0].want_read = true;
      plat::poll_items(items, 100);
      long n = modem->read(buf, sizeof buf);
      if (n > 0) got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
  }
  // What the mailer's reader brings until the text has come (10 seconds at most).
  std::string mailer_until(const std::string& text) {
    std::string got;
    auto limit = Clock::now() + std::chrono::seconds(10);
    while (got.find(text) == std::string::npos && Clock::now() < limit) {
      int c = m_getchar();
      if (c >= 0) got += static_cast<char>(c);
      else plat::thread_sleep_ms(5);
    }
    return got;
  }

  std::string dir;
  std::unique_ptr<plat::PtyModem> modem;
  plat::FakeClock clock{0};
  plat::ScopedClock scoped{clock};
};

TEST_F(HandoffTest, BatchFilesWritten) {
  const std::string handle = std::to_string(comm_port_handle());
  ASSERT_NE(handle, "-1");
  write_dobbs();
  EXPECT_EQ(read("DOBBS.CMD"), dir + "Exebbs.CMD 38400 1 30 " + handle);
  auto perms = fs::status(dir + "DOBBS.CMD").permissions();
  EXPECT_EQ(perms & fs::perms::owner_exec, fs::perms::owner_exec);
  set_line_number("2");
  modem_block.port = 2;
  connect_rate = 9600;
  write_dofax();
  EXPECT_EQ(read("DOFAX2.CMD"), dir + "ExeFax2.CMD 9600 3 30 " + handle);
  set_line_number(nullptr);
  // A flag directory that is not there: nothing is written, nothing breaks.
  std::snprintf(cfg.flag_dir, sizeof cfg.flag_dir, "%snone/", dir.c_str());
  write_dobbs();
  EXPECT_FALSE(fs::exists(dir + "none"));
}

TEST_F(HandoffTest, CallHandedToTheBoardAndTakenBack) {
  // The operator's script: talks on the handed port, then leaves the line in
  // cooked mode, as a careless program may.
  script("Exebbs.CMD",
         "#!/bin/bash\n"
         "echo \"$@\" > \"${0%/*}/args\"\n"
         "printf 'READY\\r\\n' >&$4\n"
         "IFS= read -r -t 10 line <&$4 || exit 9\n"
         "printf 'BBS got %s\\r\\n' \"$line\" >&$4\n"
         "stty sane <&$4\n"
         "exit 3\n");
  const int handle = comm_port_handle();
  write_dobbs();
  std::string seen;
  std::thread caller([&] {
    seen = modem_until("READY\r\n");
    modem->write("hello\n", 6);
    seen += modem_until("BBS got hello\r\n");
  });
  EXPECT_EQ(run_bbs(), 1);
  caller.join();
  // The board had the line to itself: the caller's words reached it, not our reader.
  EXPECT_NE(seen.find("BBS got hello\r\n"), std::string::npos) << seen;
  EXPECT_EQ(read("args"), "38400 1 30 " + std::to_string(handle) + "\n");
  EXPECT_EQ(log_line_of("Spawn: /bin/sh " + dir + "DOBBS.CMD").substr(0, 1), "+") << log_text();
  EXPECT_EQ(log_line_of("Return code=3").substr(0, 1), "-") << log_text();
  // Ours again, in raw mode: a byte without a line end arrives at once.
  modem->write("x", 1);
  EXPECT_EQ(mailer_until("x"), "x");
}

TEST_F(HandoffTest, FaxProgramWithItsOwnLine) {
  set_line_number("3");
  script("ExeFax3.CMD", "#!/bin/sh\necho \"$@\" > \"${0%/*}/args\"\n");
  write_dofax();
  EXPECT_EQ(run_fax(), 1);
  EXPECT_EQ(read("args"), "38400 1 30 " + std::to_string(comm_port_handle()) + "\n");
  EXPECT_EQ(log_line_of("Spawn: /bin/sh " + dir + "DOFAX3.CMD").substr(0, 1), "+") << log_text();
  EXPECT_EQ(log_line_of("Return code=0").substr(0, 1), "-") << log_text();
  set_line_number(nullptr);
  modem->write("y", 1);
  EXPECT_EQ(mailer_until("y"), "y");
}

TEST_F(HandoffTest, WhatTheProgramIsGiven) {
  struct Seen {
    plat::ProgramStart start;
    std::string rows;
  };
  std::vector<Seen> seen;
  plat::ScopedProgramStarter starter([&](const plat::ProgramStart& s, plat::ProgramEnd& e) {
    seen.push_back({s, plat::screen().text(0) + "|" + plat::screen().text(1)});
    e.exit_code = 0;
    return 0;
  });
  set_line_number("2");
  EXPECT_EQ(run_bbs(), 1);
  EXPECT_EQ(run_fax(), 1);
  set_line_number(nullptr);
  ASSERT_EQ(seen.size(), 2u);
  const std::string bbs = dir + "DOBBS2.CMD", fax = dir + "DOFAX2.CMD";
  EXPECT_EQ(seen[0].start.program, "/bin/sh");
  EXPECT_EQ(seen[0].start.args, std::vector<std::string>{bbs});
  EXPECT_EQ(seen[1].start.args, std::vector<std::string>{fax});
  for (const Seen& s : seen) {
    EXPECT_EQ(s.start.inherit_fd, comm_port_handle());
    EXPECT_TRUE(s.start.wait);
    EXPECT_FALSE(s.start.background);
  }
  EXPECT_NE(seen[0].rows.find("|Loading BBS software......(/bin/sh " + bbs + ")"),
            std::string::npos)
      << seen[0].rows;
  EXPECT_EQ(seen[1].rows.rfind("Loading FAX software......(/bin/sh " + fax + ")", 0), 0u)
      << seen[1].rows;
}

TEST_F(HandoffTest, MissingBatchFileEndsAsAnyOtherEnd) {
  EXPECT_EQ(run_bbs(), 1);
  std::string log = log_text();
  EXPECT_NE(log.find("  Spawn: /bin/sh " + dir + "DOBBS.CMD\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("  Return code=0\n"), std::string::npos) << log;
  EXPECT_NE(log.find("  Return code="), std::string::npos) << log;
}

}  // namespace
