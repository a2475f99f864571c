// The operator's actions that work on their own: the forced poll (typed
// addresses, short forms, aliases, sysop names, browsing, systems the nodelist
// does not know, a held crash task turned into a poll) and the session password
// of a node.
#include <fstream>
#include <string>
#include <vector>

#include "mailer/control/operator_actions.h"
#include "mailer/line/line_standins.h"
#include "operator_fixture.h"
#include "platform/keymap.h"

namespace {

using namespace plat;

class ActionsTest : public OperatorTest {
 protected:
  void SetUp() override {
    OperatorTest::SetUp();
    std::snprintf(standin::listed_addresses, sizeof standin::listed_addresses,
                  "2:341/7.0 2:341/8.0");
    std::ofstream(dir + "/ALIASES.QZ") << "; aliases\nboss   2:341/8 ; the boss\nnothing\n";
  }
  void TearDown() override {
    standin::listed_addresses[0] = 0;
    OperatorTest::TearDown();
  }
  static std::vector<std::uint16_t> keys_of(const std::string& text) {
    std::vector<std::uint16_t> keys;
    for (unsigned char c : text) keys.push_back(c);
    return keys;
  }
  void add_password(const char* address, const char* password) {
    auto* item = new _PasswordItem{};
    std::snprintf(item->address, sizeof item->address, "%s", address);
    std::snprintf(item->password, sizeof item->password, "%s", password);
    item->next = password_list;
    password_list = item;
  }
};

TEST_F(ActionsTest, ForcedPoll) {
  struct Case {
    const char* typed;  // Enter follows; null: Esc
    const char* queued;  // the task made a poll, or null
    const char* stand_in;  // what else was reached, or null
  } cases[] = {
      {"2:341/7", "2:341/7.0", nullptr},
      {"8", "2:341/8.0", nullptr},
      {"boss", "2:341/8.0", nullptr},
      {"BOSS", "2:341/8.0", nullptr},
      {"2:999/9", nullptr, "show_not_found 2:999/9"},
      {"john", nullptr, "search_by_sysop john"},
      // An alias without a value leaves nothing to look up.
      {"nothing", nullptr, "show_not_found "},
      {"2:341/?", nullptr, "browse_by_address 2:341/?"},
      {"", nullptr, "browse_by_address "},
      {nullptr, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed ? c.typed : "Esc");
    tasks->DeleteAll();
    standin::called.clear();
    standin::last_call_time = 0;
    std::vector<std::uint16_t> keys = c.typed ? keys_of(c.typed) : std::vector<std::uint16_t>{};
    keys.push_back(c.typed ? kKeyEnter : kKeyEscape);
    auto& seen = when_shown(GetResource("ADDRESSQUESTION"), keys);
    forced_poll();
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(in_shown(GetResource("FPOLL")));
    EXPECT_FALSE(on_screen(GetResource("FPOLL")));
    EXPECT_EQ(ventana::w_querytimeout(), 0);
    if (c.stand_in) {
      ASSERT_FALSE(standin::called.empty());
      EXPECT_EQ(standin::called[0], c.stand_in);
    } else {
      EXPECT_TRUE(standin::called.empty());
    }
    if (!c.queued) {
      EXPECT_EQ(tasks->First(), nullptr);
      EXPECT_EQ(standin::last_call_time, 0);
      continue;
    }
    _Task* t = tasks->Find(c.queued, 0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->flags, TASK_POLL);
    EXPECT_EQ(t->last_attempt, 1);
    // The call scheduler may call 5 seconds later.
    EXPECT_EQ(standin::last_call_time + modem_block.call_delay, clock.epoch() + 5);
  }
  // An unknown system's name goes to the not-found box after the search.
  standin::called.clear();
  when_shown(GetResource("ADDRESSQUESTION"), {'j', 'o', kKeyEnter});
  forced_poll();
  EXPECT_EQ(standin::called,
            (std::vector<std::string>{"search_by_sysop jo", "show_not_found jo"}));
}

TEST_F(ActionsTest, ForcedPollTurnsAHeldCrashTaskIntoAPoll) {
  tasks->NewTask("2:341/7.0");
  tasks->SetFlags(TASK_HOLD | TASK_CRASH | TASK_TIMED);
  tasks->SetBusyCount(3);
  tasks->SetFailCount(2);
  tasks->TouchAttempt();
  tasks->NewTask("2:341/8.0");
  when_shown(GetResource("ADDRESSQUESTION"), {'7', kKeyEnter});
  forced_poll();
  _Task* t = tasks->Find("2:341/7.0", 0);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->flags, TASK_POLL | TASK_TIMED);
  EXPECT_EQ(t->busy_count, 0);
  EXPECT_EQ(t->fail_count, 2);
  EXPECT_EQ(t->last_attempt, 1);
  // It is the task the call scheduler takes first.
  EXPECT_EQ(tasks->Current(), t);
}

TEST_F(ActionsTest, SessionPasswordOfANode) {
  add_password("2:341/7.0", "SECRET");
  add_password("2:341/9.0", "OTHER");
  add_password("2:341/10.0", "secret");
  struct Case {
    const char* typed;
    const char* shown;  // null: no box
  } cases[] = {
      {"2:341/7", "SECRET"},
      {"2:341/7 2:341/10", "SECRET"},  // the same password in another case
      {"2:341/8", GetResource("CHECKPASSWD3")},
      {"2:341/7 2:341/9", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    std::vector<std::uint16_t> keys = keys_of(c.typed);
    keys.push_back(kKeyEnter);
    bool box = false;
    std::string want = c.shown ? c.shown : "";
    std::vector<std::uint16_t> typed = keys;
    bool asked = false;
    clock.probe = [&] {
      if (box) return;
      if (!asked && on_screen(GetResource("CHECKPASSWD1"))) {
        asked = true;
        for (std::uint16_t k : typed) key_push(k);
      }
      if (asked && !want.empty() && !on_screen(GetResource("CHECKPASSWD1")) && on_screen(want))
        box = true;
    };
    std::int64_t t0 = clock.now_ms();
    show_node_password();
    EXPECT_TRUE(asked);
    EXPECT_EQ(box, c.shown != nullptr);
    // The box stays 5 seconds.
    if (c.shown) {
      EXPECT_GE(clock.now_ms() - t0, 5000);
    } else {
      EXPECT_LT(clock.now_ms() - t0, 5000);
    }
  }
}

}  // namespace
