// Operator screens of the outbound code on a headless 80 x 25 screen, driven by a
// script: whenever a window waits for a key, the screen is kept and the next
// step's keys are pressed. With no step left the key time-out of 30 seconds runs
// out on the fake clock, as it does for an unattended screen.
#pragma once
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "mailer/core/config.h"
#include "platform/keyboard.h"
#include "platform/keymap.h"
#include "platform/screen.h"
#include "tests/mailer/outbound/outbound_fixture.h"
#include "ventanas/ventana.h"

namespace qztest {

constexpr std::uint16_t kEnter = 13;
constexpr std::uint16_t kEsc = 27;
constexpr std::uint16_t kTab = 9;
constexpr std::uint16_t kUp = plat::kKeyUp;
constexpr std::uint16_t kDown = plat::kKeyDown;
constexpr std::uint16_t kLeft = plat::kKeyLeft;
constexpr std::uint16_t kRight = plat::kKeyRight;
constexpr std::uint16_t kF2 = 0x3C00;
constexpr std::uint16_t kF10 = 0x4400;
constexpr std::uint16_t kAltX = 0x2D00;

// A fake clock whose sleeps (a window waiting for a key) run the operator.
class OperatorClock : public plat::FakeClock {
 public:
  void sleep_ms(std::uint32_t ms) override {
    FakeClock::sleep_ms(ms);
    if (on_wait && !plat::key_waiting()) on_wait();
  }
  std::function<void()> on_wait;
};

inline std::string screen_text() {
  std::string s;
  for (int r = 0; r < plat::screen().rows(); ++r) s += plat::screen().text(r) + "\n";
  return s;
}

// A screen row without its trailing blanks.
inline std::string screen_row(int row) {
  std::string s = plat::screen().text(row);
  return s.substr(0, s.find_last_not_of(' ') + 1);
}

inline std::vector<std::uint16_t> typed(const std::string& text) {
  std::vector<std::uint16_t> keys;
  for (char c : text) keys.push_back(static_cast<unsigned char>(c));
  return keys;
}

class ScreenTest : public OutboundTest {
 protected:
  void SetUp() override {
    OutboundTest::SetUp();
    operator_clock.set_local(2026, 12, 17, 4, 13, 36);
    plat::set_clock(&operator_clock);
    plat::use_headless_screen(80, 25);
    plat::key_flush();
    colour_table = std::to_array(kDefaultColours);
    ventana::w_settimeout(30);
  }
  void TearDown() override {
    operator_clock.on_wait = nullptr;
    // Drop a key left pushed back in the window library.
    ventana::w_settimeout(0);
    plat::key_flush();
    ventana probe(1, 1, nullptr, nullptr, 7, 0);
    probe.w_readkey(0);
    plat::set_clock(&clock);
    OutboundTest::TearDown();
  }

  // Each step: the screen is kept, then the keys are pressed.
  void script(std::vector<std::vector<std::uint16_t>> steps) {
    for (auto& keys : steps) steps_.push_back(std::move(keys));
    operator_clock.on_wait = [this] {
      if (steps_.empty()) return;
      screens.push_back(screen_text());
      for (std::uint16_t k : steps_.front()) plat::key_push(k);
      steps_.pop_front();
    };
  }
  bool script_done() const { return steps_.empty(); }

  static bool shows(const std::string& screen, const std::string& text) {
    return screen.find(text) != std::string::npos;
  }

  OperatorClock operator_clock;
  std::vector<std::string> screens;

 private:
  std::deque<std::vector<std::uint16_t>> steps_;
};

}  // namespace qztest
