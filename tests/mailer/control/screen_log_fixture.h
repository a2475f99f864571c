// A scratch directory with the log file in it, the language texts loaded, a
// headless 80 x 25 screen, a fake clock on Monday 5 January 2026 09:05:30 and
// the configuration's log settings and colours at their defaults.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "mailer/core/config.h"
#include "mailer/core/globals.h"
#include "mailer/core/log.h"
#include "mailer/control/main_screen.h"
#include "mailer/control/startup.h"
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "support/lang.h"
#include "ventanas/ventana.h"

// A derived fixture should run this SetUp before its own and this TearDown after its own, because
// the screen, clock and log it works with exist only in between.
class ScreenLog : public ::testing::Test {
 public:
  void SetUp() override {
    // mkdtemp writes the chosen name into this buffer, so it has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/qzlogXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    ASSERT_EQ(LoadResource(QZ_SOURCE_DIR "/lang/TSRON.LNG"), 0);
    // Clearing the whole configuration comes before the log settings, which it would otherwise
    // wipe out.
    cfg = _SetupConfig{};
    colour_table = std::to_array(kDefaultColours);
    log_path = dir + "/QZ.LOG";
    std::snprintf(cfg.log_file, sizeof cfg.log_file, "%s", log_path.c_str());
    cfg.log_mask = 0x7F;
    set_line_number(nullptr);
    std::snprintf(product_title, sizeof product_title, "Tessaron/2+");
    clock.set_local(2026, 1, 5, 9, 5, 30);
    plat::set_clock(&clock);
    plat::use_headless_screen(80, 25);
    plat::key_flush();
    screen_ready = false;
    log_window = nullptr;
    title_window = nullptr;
  }
  void TearDown() override {
    log_close();
    pipe_close();
    screen_ready = false;
    log_window = nullptr;
    title_window = nullptr;
    // The clock is a member of the fixture, so the platform must drop its pointer before the
    // object is destroyed.
    plat::set_clock(nullptr);
    set_line_number(nullptr);
    std::filesystem::remove_all(dir);
  }

  // Closing the log first puts pending lines into the file before it is read. A log that was never
  // written gives an empty string.
  std::string log_text() {
    log_close();
    std::ifstream f(log_path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }

  static std::string screen_text(int col, int row, int n) {
    return plat::screen().text(row).substr(static_cast<size_t>(col), static_cast<size_t>(n));
  }

  std::string dir;
  std::string log_path;
  plat::FakeClock clock;
};
