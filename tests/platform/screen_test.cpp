/*
 * Checks the character grid and the key input of the screen without a real terminal. The first two
 * tests use the shared headless screen, and each sets the size it needs before touching it. The
 * last builds a Screen of its own over a backend that counts its calls, with a fake clock moved by
 * hand, so the pause between looks at the keyboard is measured exactly.
 */
#include <gtest/gtest.h>

#include <deque>
#include <memory>

#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/screen.h"

namespace {

TEST(Screen, WritesOutsideTheGridAreDroppedAndReadsGiveBlanks) {
  plat::use_headless_screen(80, 25);
  plat::Screen& s = plat::screen();
  plat::Cell row[5] = {{'a', 1}, {'b', 2}, {'c', 3}, {'d', 4}, {'e', 5}};
  // Columns 77 to 81 are asked for but the last is 79, so a, b and c stay.
  s.write(77, 3, row, 5);
  EXPECT_EQ(s.text(3).substr(77), "abc");
  // Starting at -2 loses a and b, so c lands in column 0.
  s.write(-2, 4, row, 5);
  EXPECT_EQ(s.text(4).substr(0, 4), "cde ");
  s.write(0, 25, row, 5);
  s.write(0, -1, row, 5);
  EXPECT_EQ(s.cell(80, 3), plat::Cell{});
  plat::Cell out[3];
  s.read(79, 3, out, 3);
  EXPECT_EQ(out[0].ch, 'c');
  EXPECT_EQ(out[1], plat::Cell{});
}

TEST(Screen, HeadlessSizeAndKeys) {
  plat::use_headless_screen(132, 50);
  EXPECT_EQ(plat::screen().cols(), 132);
  EXPECT_EQ(plat::screen().rows(), 50);
  EXPECT_FALSE(plat::screen().is_terminal());
  plat::key_push(0x3B00);
  plat::key_push('a');
  EXPECT_TRUE(plat::key_waiting());
  EXPECT_EQ(plat::key_read(), 0x3B00);
  plat::key_flush();
  EXPECT_FALSE(plat::key_waiting());
  // With the queue emptied, a headless read returns 27 instead of waiting for a key.
  EXPECT_EQ(plat::key_read(), 27);
}

// A terminal that counts how often it is asked for a key.
class CountingBackend : public plat::ScreenBackend {
 public:
  // The Screen owns this backend, so the count and the queue stay with the test, which must keep
  // them alive as long as the Screen.
  explicit CountingBackend(int* asked, std::deque<std::uint16_t>* keys) : asked_(asked), keys_(keys) {}
  bool colour() const override { return true; }
  void draw(const std::vector<plat::Cell>&, int, int, int, int, plat::CursorShape) override {}
  void suspend() override {}
  // Counts before looking at the queue, so empty looks count too. The wait flag is ignored and the
  // call never blocks.
  bool read_key(std::uint16_t& key, bool) override {
    ++*asked_;
    if (keys_->empty()) return false;
    key = keys_->front();
    keys_->pop_front();
    return true;
  }

 private:
  int* asked_;
  std::deque<std::uint16_t>* keys_;
};

TEST(Screen, AnEmptyLookStandsForTwoMilliseconds) {
  plat::FakeClock clock(1000);
  plat::ScopedClock use(clock);
  int asked = 0;
  std::deque<std::uint16_t> keys;
  plat::Screen s(80, 25, std::make_unique<CountingBackend>(&asked, &keys));
  std::uint16_t key = 0;
  // A transfer's looks every few bytes ask the terminal once.
  for (int i = 0; i < 100; ++i) EXPECT_FALSE(s.read_key(key, false));
  EXPECT_EQ(asked, 1);
  keys.push_back('x');
  // At 1001 ms the empty look of 1000 ms still stands, so the waiting x goes unseen until 1002 ms.
  clock.advance_ms(1);
  EXPECT_FALSE(s.read_key(key, false));
  EXPECT_EQ(asked, 1);
  clock.advance_ms(1);
  ASSERT_TRUE(s.read_key(key, false));
  EXPECT_EQ(key, 'x');
  // After a key the next look asks at once, and so does a read that waits.
  keys.push_back('y');
  ASSERT_TRUE(s.read_key(key, false));
  EXPECT_EQ(key, 'y');
  EXPECT_FALSE(s.read_key(key, false));
  keys.push_back('z');
  ASSERT_TRUE(s.read_key(key, true));
  EXPECT_EQ(key, 'z');
  // One ask for the hundred looks, then one each for x, y, the empty look and z.
  EXPECT_EQ(asked, 5);
}

}  // namespace
