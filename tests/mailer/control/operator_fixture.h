// The waiting screen without a line: a scratch directory with the log, the
// language texts, a headless 80 x 25 main screen, a base event, an empty task
// list, and a fake clock that can look at the screen whenever the program
// sleeps, so that a test sees a dialog while it waits for keys.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "mailer/control/call_step.h"
#include "mailer/core/config.h"
#include "mailer/core/globals.h"
#include "mailer/core/log.h"
#include "mailer/control/main_cycle.h"
#include "mailer/control/main_screen.h"
#include "mailer/control/read_config.h"
#include "mailer/control/startup.h"
#include "mailer/outbound/task_list.h"
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/process.h"
#include "platform/screen.h"
#include "support/lang.h"
#include "ventanas/ventana.h"

// A fake clock that calls a probe before each sleep.
// The programs the runner would have started, as the recorder notes them.
inline std::vector<std::string> programs_started;

class ProbeClock : public plat::FakeClock {
 public:
  void sleep_ms(std::uint32_t ms) override {
    if (probe && !probing_) {
      probing_ = true;
      probe();
      probing_ = false;
    }
    FakeClock::sleep_ms(ms);
  }
  std::function<void()> probe;

 private:
  bool probing_ = false;
};

class OperatorTest : public ::testing::Test {
 public:
  static constexpr const char* kDirVariable = "QZ_OPERATOR_TEST_DIR";

  void SetUp() override {
    if (const char* d = std::getenv(kDirVariable)) {
      dir = d;
    } else {
      char tmpl[] = "/tmp/qzoperXXXXXX";
      ASSERT_NE(mkdtemp(tmpl), nullptr);
      dir = tmpl;
    }
    ASSERT_EQ(LoadResource(QZ_SOURCE_DIR "/lang/TSRON.LNG"), 0);
    cfg = _SetupConfig{};
    set_default_config(cfg);
    std::snprintf(cfg.main_path, sizeof cfg.main_path, "%s/", dir.c_str());
    std::snprintf(cfg.flag_dir, sizeof cfg.flag_dir, "%s/", dir.c_str());
    log_path = dir + "/QZ.LOG";
    std::snprintf(cfg.log_file, sizeof cfg.log_file, "%s", log_path.c_str());
    cfg.log_mask = 0xFFFF;
    cfg.modem_present = 0;
    cfg.human_callers = 1;
    std::snprintf(cfg.main_address, sizeof cfg.main_address, "2:341/7");
    parse_main_address(cfg);
    colour_table = std::to_array(kDefaultColours);
    for (auto& e : event_table) e = _EventRecord{};
    set_base_event(event_table[0]);
    event_table[0].letter = 'A';
    modem_block = _ModemBlock{};
    set_default_modem_block(modem_block);
    modem_block.call_delay = event_table[0].call_delay;
    set_line_number(nullptr);
    std::snprintf(product_title, sizeof product_title, "Tessaron/2+");
    clock.set_local(2026, 1, 5, 9, 5, 30);
    plat::set_clock(&clock);
    plat::use_headless_screen(80, 25);
    plat::key_flush();
    ventana::w_settimeout(0);
    build_main_screen();
    screen_ready = true;
    tasks = new TaskList;
    programs_started.clear();
    last_call_time = 0;
    keylock_password_copy[0] = 0;
    restart_request = panel_refresh = answer_now = manual_answer = false;
    unsetenv("COMSPEC");
    // Outside programs the actions name, found along PATH.
    std::filesystem::create_directory(dir + "/bin");
    for (const char* name : {"qzed", "qzsetup", "c"}) {
      std::ofstream(dir + "/bin/" + name) << "#!/bin/sh\n";
      std::filesystem::permissions(dir + "/bin/" + name, std::filesystem::perms::owner_all);
    }
    const char* path = std::getenv("PATH");
    saved_path = path ? path : "";
    setenv("PATH", (dir + "/bin:" + saved_path).c_str(), 1);
  }
  void TearDown() override {
    clock.probe = nullptr;
    destroy_main_screen();
    screen_ready = false;
    delete tasks;
    tasks = nullptr;
    free_password_list();
    log_close();
    plat::set_clock(nullptr);
    plat::key_flush();
    ventana::w_settimeout(0);
    unsetenv(kDirVariable);
    setenv("PATH", saved_path.c_str(), 1);
    std::filesystem::remove_all(dir);
  }

  static void push(std::initializer_list<std::uint16_t> keys) {
    for (std::uint16_t k : keys) plat::key_push(k);
  }
  static void type(const std::string& text) {
    for (unsigned char c : text) plat::key_push(c);
  }

  std::string log_text() {
    log_close();
    std::ifstream f(log_path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  // True when the log holds a line with that marker and text.
  bool logged(char marker, const std::string& text) {
    std::istringstream in(log_text());
    std::string line;
    while (std::getline(in, line))
      if (line.size() >= 13 && line[0] == marker && line.compare(12, std::string::npos, text) == 0)
        return true;
    return false;
  }

  static std::vector<std::string> screen_rows() {
    std::vector<std::string> rows;
    for (int r = 0; r < 25; ++r) rows.push_back(plat::screen().text(r));
    return rows;
  }
  static bool on_screen(const std::string& text) {
    for (const std::string& row : screen_rows())
      if (row.find(text) != std::string::npos) return true;
    return false;
  }
  // The screen as it stands the first time the text shows while the program
  // sleeps; then the keys are typed. Empty when the text never showed.
  std::vector<std::string>& when_shown(const std::string& text,
                                       std::vector<std::uint16_t> keys = {}) {
    shown.clear();
    clock.probe = [this, text, keys] {
      if (!shown.empty() || !on_screen(text)) return;
      shown = screen_rows();
      for (std::uint16_t k : keys) plat::key_push(k);
    };
    return shown;
  }
  // Whether a text stands in the captured screen.
  bool in_shown(const std::string& text) const {
    for (const std::string& row : shown)
      if (row.find(text) != std::string::npos) return true;
    return false;
  }
  void share_directory() { setenv(kDirVariable, dir.c_str(), 1); }
  static bool called(const std::string& what) {
    for (const std::string& c : programs_started)
      if (c == what) return true;
    return false;
  }

  std::string dir;
  std::string log_path;
  std::string saved_path;
  ProbeClock clock;
  std::vector<std::string> shown;
  // Programs are noted in `called` as the runner would start them, not started:
  // a command for the command processor as it stands, a program by its file's
  // name and its arguments.
  plat::ScopedProgramStarter starter{[](const plat::ProgramStart& s, plat::ProgramEnd&) {
    std::string what = "run_program ";
    if (s.args.size() == 2 && s.args[0] == "-c") {
      what += s.args[1];
    } else {
      what += s.program.substr(s.program.rfind('/') + 1);
      for (const std::string& a : s.args) what += " " + a;
    }
    programs_started.push_back(what);
    return 0;
  }};
};
