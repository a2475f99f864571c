// A headless screen with pushed keys on the fake clock, the outbound test
// folders, and the operator screens of other work as the tests script them.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "platform/keyboard.h"
#include "platform/keymap.h"
#include "platform/screen.h"
#include "tests/mailer/outbound/outbound_fixture.h"
#include "ventanas/ventana.h"

#include "mailer/outbound/node_record.h"

// What the nodelist pickers do in a test: their result; null leaves.
extern std::function<int(const char*)> test_browse;
extern std::function<int(char*)> test_sysop_search;
// The nodelist of the tests, by canonical address; the look-up fills the node
// record from it, and its phone is the dial string.
extern std::vector<_NodeRecord> test_nodelist;

namespace qztest {

// Takes a picture of the screen whenever the program begins to wait on the
// clock (a key read with nothing pushed, a time-out), and then types the next
// batch of keys of the script.
class SnapClock : public plat::FakeClock {
 public:
  void sleep_ms(std::uint32_t ms) override {
    // A new wait: time went on since the last sleep, or the keys typed at the
    // last one were all taken.
    if (now_ms() != last_end_ || (typed_ && !plat::key_waiting())) {
      std::vector<std::string> rows;
      for (int r = 0; r < plat::screen().rows(); ++r) rows.push_back(plat::screen().text(r));
      shots.push_back(rows);
      typed_ = !batches.empty();
      if (typed_) {
        for (std::uint16_t k : batches.front()) plat::key_push(k);
        batches.erase(batches.begin());
      }
    }
    FakeClock::sleep_ms(ms);
    last_end_ = now_ms();
  }
  std::vector<std::vector<std::string>> shots;
  std::vector<std::vector<std::uint16_t>> batches;  // typed at the next waits

 private:
  std::int64_t last_end_ = -1;
  bool typed_ = false;
};

class DialogTest : public OutboundTest {
 protected:
  void SetUp() override {
    OutboundTest::SetUp();
    snap.set_ms(clock.now_ms());
    plat::set_clock(&snap);
    plat::use_headless_screen(80, 25);
    plat::key_flush();
    std::snprintf(cfg.main_path, sizeof cfg.main_path, "%s/", root.string().c_str());
    std::snprintf(cfg.user_name[0], sizeof cfg.user_name[0], "Our Sysop");
    test_browse = nullptr;
    test_sysop_search = nullptr;
    test_nodelist.clear();
  }
  void TearDown() override {
    snap.batches.clear();
    plat::key_flush();
    plat::set_clock(&clock);
    test_browse = nullptr;
    test_sysop_search = nullptr;
    OutboundTest::TearDown();
  }
  // Keys as typed: every character, then Enter. Until then() they are typed at
  // once; after it, at the next wait for a key.
  void type(const std::string& text) {
    for (unsigned char c : text) key(c);
    key(plat::kKeyEnter);
  }
  void key(std::uint16_t k) {
    if (snap.batches.empty()) plat::key_push(k);
    else snap.batches.back().push_back(k);
  }
  // What follows is typed once the program waits, after a picture of the screen.
  void then() { snap.batches.emplace_back(); }
  // Whether any picture showed the text.
  bool shown(const std::string& text) const {
    for (const auto& shot : snap.shots)
      for (const std::string& row : shot)
        if (row.find(text) != std::string::npos) return true;
    return false;
  }

  SnapClock snap;
};

}  // namespace qztest
