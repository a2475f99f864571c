// A scratch main path and flag directory (short enough for the configured
// fields), the language texts, a fake clock, a log file read back by the test,
// and an event table with only the base event A.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "mailer/core/config.h"
#include "mailer/core/day_clock.h"
#include "mailer/core/globals.h"
#include "mailer/core/log.h"
#include "platform/clock.h"
#include "support/lang.h"

class EventDir : public ::testing::Test {
 public:
  void SetUp() override {
    char tmpl[] = "/tmp/qzevXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    ASSERT_EQ(LoadResource(QZ_SOURCE_DIR "/lang/TSRON.LNG"), 0);
    cfg = _SetupConfig{};
    set_default_config(cfg);
    std::snprintf(cfg.main_address, sizeof cfg.main_address, "2:999/1");
    parse_main_address(cfg);
    std::snprintf(cfg.main_path, sizeof cfg.main_path, "%s/", dir.c_str());
    std::snprintf(cfg.flag_dir, sizeof cfg.flag_dir, "%s/", dir.c_str());
    std::snprintf(cfg.log_file, sizeof cfg.log_file, "%s/QZ.LOG", dir.c_str());
    cfg.log_mask = 0x8000;
    modem_block = _ModemBlock{};
    options = _Options{};
    for (auto& e : event_table) e = _EventRecord{};
    set_base_event(event_table[0]);
    event_table[0].letter = 'A';
    set_line_number(nullptr);
    at(3, 2, 10, 0);  // Monday 2 March 2026
  }
  void TearDown() override {
    log_close();
    set_line_number(nullptr);
    std::filesystem::remove_all(dir);
  }

  // A day of March 2026 (2 is a Monday) at hour:minute; the clock globals with it.
  void at(int month, int day, int hour, int minute) {
    clock.set_local(2026, month, day, hour, minute, 0);
    update_clock();
  }

  // Event letter with its span (minutes of the day) and days; active.
  _EventRecord& event(char letter, int start, int end, int days = DAY_ALL) {
    _EventRecord& e = event_table[letter - 'A'];
    e.letter = static_cast<std::uint16_t>(letter);
    e.start = static_cast<std::uint16_t>(start);
    e.end = static_cast<std::uint16_t>(end);
    e.days = static_cast<std::uint16_t>(days);
    e.humans = 1;
    e.requests = 1;
    return e;
  }

  std::string path(const std::string& name) const { return dir + "/" + name; }
  void write(const std::string& name, const std::string& bytes) const {
    std::ofstream(path(name), std::ios::binary | std::ios::trunc) << bytes;
  }
  std::string read(const std::string& name) const {
    std::ifstream f(path(name), std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  bool exists(const std::string& name) const { return std::filesystem::exists(path(name)); }
  std::string log_text() {
    log_close();
    return read("QZ.LOG");
  }
  void clear_log() {
    log_close();
    std::filesystem::remove(path("QZ.LOG"));
  }

  std::string dir;
  plat::FakeClock clock{0};
  plat::ScopedClock scoped{clock};
};
