// A scratch directory as the home of SETUP.QZ and the main path, the setup
// program's language texts, a headless 80 x 25 screen and a clock that lets a
// test look at the screen whenever the program waits for a key.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/keymap.h"
#include "platform/screen.h"
#include "setup/colours.h"
#include "setup/menu_place.h"
#include "setup/setup_line_files.h"
#include "setup/setup_state.h"
#include "support/lang.h"
#include "ventanas/ventana.h"

// While the program waits for a key (the windows poll with 1 ms sleeps under
// a time-out), the next step of the script runs: it may look at the screen and
// push keys. Without steps left a wait runs into the time-out (Escape).
class ScriptClock : public plat::FakeClock {
 public:
  void sleep_ms(std::uint32_t ms) override {
    FakeClock::sleep_ms(ms);
    if (busy_ || steps_.empty() || plat::key_waiting()) return;
    if (steps_.front().ready && !steps_.front().ready()) return;
    busy_ = true;
    std::function<void()> step = std::move(steps_.front().action);
    steps_.pop_front();
    step();
    busy_ = false;
  }
  void then(std::function<void()> step) { steps_.push_back({nullptr, std::move(step)}); }
  // A step that waits until the screen is ready for it.
  void when(std::function<bool()> ready, std::function<void()> step) {
    steps_.push_back({std::move(ready), std::move(step)});
  }
  bool done() const { return steps_.empty(); }

 private:
  struct Step {
    std::function<bool()> ready;
    std::function<void()> action;
  };
  std::deque<Step> steps_;
  bool busy_ = false;
};

class SetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qzsetupXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    plat::use_headless_screen(80, 25);
    plat::key_flush();
    // A key read waits this long for the script before it counts as Escape.
    ventana::w_settimeout(30);
    ASSERT_EQ(LoadResource(QZ_SOURCE_DIR "/lang/LANGUAGE.LNG"), 0);
    setup_colours = SetupColours{0x0F, 0x1F, 0x71, 0x0F, 0x70, 0x04, 0x1E,
                                 0x07, 0x70, 0x4F, 0x1F, 0x17, 0x2F};
    setup_cfg = _SetupConfig{};
    set_default_config(setup_cfg);
    set_text(setup_cfg.main_path, dir + "/");
    for (auto& e : setup_events) e = _EventRecord{};
    work_modem = setup_cfg.modem;
    line_number = 0;
    std::snprintf(config_path, sizeof config_path, "%s/SETUP.QZ", dir.c_str());
    load_checksum = 0;
    load_event_commands(0);  // none: the scratch directory is empty
    background = nullptr;
    // The menus open where an earlier test left them otherwise.
    forget_menu_places();
  }
  void TearDown() override {
    plat::key_flush();
    ventana::w_settimeout(0);
    std::filesystem::remove_all(dir);
  }

  template <std::size_t N>
  static void set_text(char (&field)[N], const std::string& text) {
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(text.size(), N - 1));
  }

  static void type(const std::string& text) {
    for (unsigned char c : text) plat::key_push(c);
  }
  static void keys(std::initializer_list<std::uint16_t> ks) {
    for (auto k : ks) plat::key_push(k);
  }

  // The whole screen as text, one line per row.
  static std::string screen_text() {
    std::string s;
    for (int r = 0; r < plat::screen().rows(); ++r) s += plat::screen().text(r) + "\n";
    return s;
  }
  static std::string row_text(int row) { return plat::screen().text(row); }
  static bool on_screen(const std::string& text) {
    return screen_text().find(text) != std::string::npos;
  }

  std::string path(const std::string& name) const { return dir + "/" + name; }
  bool exists(const std::string& name) const { return std::filesystem::exists(path(name)); }
  std::uintmax_t size_of(const std::string& name) const {
    return std::filesystem::file_size(path(name));
  }
  int mode_of(const std::string& name) const {
    struct stat st {};
    ::stat(path(name).c_str(), &st);
    return static_cast<int>(st.st_mode & 0777);
  }
  std::string read_file(const std::string& name) const {
    std::ifstream f(path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  void write_file(const std::string& name, const void* data, std::size_t size) const {
    std::ofstream f(path(name), std::ios::binary | std::ios::trunc);
    f.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  }

  std::string dir;
  ScriptClock clock;
  plat::ScopedClock scoped{clock};
};

// Death tests: the screen, written to the standard error stream when the
// program ends, so that the test can match what it showed last.
inline void dump_screen_at_exit() {
  std::atexit([] {
    for (int r = 0; r < plat::screen().rows(); ++r)
      std::fprintf(stderr, "%s\n", plat::screen().text(r).c_str());
  });
}
