// A scratch configuration directory in $QZ, the language texts loaded, a fake
// clock (the reader's error boxes wait on it) and the configuration globals reset.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "mailer/core/config.h"
#include "mailer/core/globals.h"
#include "mailer/control/read_config.h"
#include "mailer/control/startup.h"
#include "platform/clock.h"
#include "support/lang.h"

class ConfigDir : public ::testing::Test {
 public:
  void SetUp() override {
    char tmpl[] = "/tmp/qzconfigXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    setenv("QZ", dir.c_str(), 1);
    set_line_number(nullptr);
    ASSERT_EQ(LoadResource(QZ_SOURCE_DIR "/lang/TSRON.LNG"), 0);
    cfg = _SetupConfig{};
    modem_block = _ModemBlock{};
    for (auto& e : event_table) e = _EventRecord{};
    free_password_list();
    reset_config_watch();
  }
  void TearDown() override {
    free_password_list();
    set_line_number(nullptr);
    unsetenv("QZ");
    std::filesystem::remove_all(dir);
  }

  // A good configuration whose directories lie in the scratch directory.
  _SetupConfig good_config() {
    _SetupConfig c{};
    set_default_config(c);
    put(c.main_path, dir + "/");
    stamp_config_checksum(c);
    return c;
  }

  template <std::size_t N>
  static void put(char (&field)[N], const std::string& text) {
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(text.size(), N - 1));
  }

  void write(const std::string& name, const void* data, std::size_t size) {
    std::ofstream f(dir + "/" + name, std::ios::binary | std::ios::trunc);
    f.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  void write_config(const _SetupConfig& c) { write("SETUP.QZ", &c, sizeof c); }

  std::string dir;
  plat::FakeClock clock{0};
  plat::ScopedClock scoped{clock};
};
