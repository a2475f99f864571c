// The idle step of the wait loops: what it sleeps on, and for how long.
#include <gtest/gtest.h>

#include <vector>

#include "mailer/core/idle.h"
#include "platform/clock.h"

namespace {

// Records each sleep: a wait on news as its milliseconds, a plain sleep negated.
class RecordingClock : public plat::FakeClock {
 public:
  void sleep_ms(std::uint32_t ms) override {
    steps.push_back(-static_cast<long>(ms));
    FakeClock::sleep_ms(ms);
  }
  void wait_news(std::uint32_t ms) override {
    steps.push_back(static_cast<long>(ms));
    FakeClock::sleep_ms(1);
  }
  std::vector<long> steps;
};

int chat_polls = 0;

// A transfer's chat hook for the life of the object.
struct InTransfer {
  InTransfer() {
    chat_polls = 0;
    chat_hook = [] { ++chat_polls; };
  }
  ~InTransfer() { chat_hook = nullptr; }
  InTransfer(const InTransfer&) = delete;
  InTransfer& operator=(const InTransfer&) = delete;
};

TEST(Idle, ATransferSleepsOnNewsNotInMillisecondSteps) {
  RecordingClock c;
  plat::ScopedClock use(c);
  InTransfer transfer;
  idle_hook();
  EXPECT_EQ(c.steps, std::vector<long>{100});
  EXPECT_EQ(chat_polls, 1);
}

TEST(Idle, AWaitSleepsUntilItsDeadline) {
  RecordingClock c;
  plat::ScopedClock use(c);
  InTransfer transfer;
  struct Case {
    std::uint32_t ms;
    long step;
  } cases[] = {{30, 30}, {1, 1}, {0, 1}, {100, 100}, {5000, 5000}};
  for (const Case& k : cases) {
    c.steps.clear();
    idle_wait(k.ms);
    EXPECT_EQ(c.steps, std::vector<long>{k.step}) << k.ms;
  }
  EXPECT_EQ(chat_polls, 5);
}

// The end of a turn sleeps until the nearest deadline noted during the turn; the
// notes end with it, and a turn that noted none sleeps the tenth as before.
TEST(Idle, TheEndOfATurnSleepsUntilTheNearestNote) {
  RecordingClock c;
  plat::ScopedClock use(c);
  struct Case {
    std::vector<std::uint32_t> notes;
    long step;
  } cases[] = {{{60000, 750, 45000}, 750}, {{30000}, 30000}, {{}, 100}, {{0, 500}, 1}};
  for (const Case& k : cases) {
    c.steps.clear();
    for (std::uint32_t ms : k.notes) idle_due_in(ms);
    idle_turn_end();
    EXPECT_EQ(c.steps, std::vector<long>{k.step}) << k.notes.size();
  }
}

TEST(Idle, AFastTurnKeepsItsMillisecond) {
  RecordingClock c;
  plat::ScopedClock use(c);
  FastTurn fast;
  idle_hook();
  idle_wait(50);
  EXPECT_EQ(c.steps, (std::vector<long>{-1, -1}));
}

}  // namespace
