// The operator's actions that work on their own: the forced poll (typed
// addresses, short forms, aliases, sysop names, browsing, systems the nodelist
// does not know, a held crash task turned into a poll) and the session password
// of a node.
#include <fstream>
#include <string>
#include <vector>

#include "mailer/control/operator_actions.h"
#include "mailer/outbound/getphone.h"
#include "operator_fixture.h"
#include "platform/keymap.h"

namespace {

using namespace plat;

class ActionsTest : public OperatorTest {
 protected:
  void SetUp() override {
    OperatorTest::SetUp();
    std::snprintf(cfg.nodelist_dir, sizeof cfg.nodelist_dir, "%s/", dir.c_str());
    // No nodelist: the systems with a manual number are the known ones.
    std::ofstream(dir + "/QZNC.CTL") << "Phone 2:341/7 555-0107\nPhone 2:341/8 555-0108\n";
    std::ofstream(dir + "/ALIASES.QZ") << "; aliases\nboss   2:341/8 ; the boss\nnothing\n";
    free_phone_tables();
    not_found_stem = not_found_text("");
  }
  void TearDown() override {
    free_phone_tables();
    OperatorTest::TearDown();
  }
  static std::vector<std::uint16_t> keys_of(const std::string& text) {
    std::vector<std::uint16_t> keys;
    for (unsigned char c : text) keys.push_back(c);
    return keys;
  }
  static std::string not_found_text(const char* text) {
    char message[128];
    std::snprintf(message, sizeof message, GetResource("REQDIRNOTFOUND"), text);
    return message;
  }
  void add_password(const char* address, const char* password) {
    auto* item = new _PasswordItem{};
    std::snprintf(item->address, sizeof item->address, "%s", address);
    std::snprintf(item->password, sizeof item->password, "%s", password);
    item->next = password_list;
    password_list = item;
  }
  // Types the keys once the address is asked for; notes the boxes that follow.
  void answer_forced_poll(std::vector<std::uint16_t> keys) {
    asked = false;
    boxes.clear();
    clock.probe = [this, keys] {
      if (!asked) {
        if (!on_screen(GetResource("ADDRESSQUESTION"))) return;
        asked = true;
        for (std::uint16_t k : keys) key_push(k);
        return;
      }
      if (!boxes.empty()) return;
      for (const std::string& row : screen_rows())
        if (row.find(not_found_stem) != std::string::npos) boxes.push_back(row);
    };
  }

  bool asked = false;
  std::vector<std::string> boxes;
  // The not-found message without the text (the language is loaded in SetUp).
  std::string not_found_stem;
};

TEST_F(ActionsTest, ForcedPoll) {
  struct Case {
    const char* typed;  // Enter follows; null: Esc
    const char* queued;  // the task made a poll, or null
    const char* not_found;  // the text of the not-found box, or null
  } cases[] = {
      {"2:341/7", "2:341/7.0", nullptr},
      {"8", "2:341/8.0", nullptr},
      {"boss", "2:341/8.0", nullptr},
      {"BOSS", "2:341/8.0", nullptr},
      {"2:999/9", nullptr, "2:999/9"},
      // Not an address: a sysop name, which the absent sysop index cannot find.
      {"john", nullptr, "john"},
      // An alias without a value leaves nothing to look up.
      {"nothing", nullptr, ""},
      // The browser cannot run without the list-file map: left as with Esc.
      {"2:341/?", nullptr, nullptr},
      {"", nullptr, nullptr},
      {nullptr, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed ? c.typed : "Esc");
    tasks->DeleteAll();
    standin::last_call_time = 0;
    std::vector<std::uint16_t> keys = c.typed ? keys_of(c.typed) : std::vector<std::uint16_t>{};
    keys.push_back(c.typed ? kKeyEnter : kKeyEscape);
    answer_forced_poll(keys);
    forced_poll();
    EXPECT_TRUE(asked);
    EXPECT_FALSE(on_screen(GetResource("FPOLL")));
    EXPECT_EQ(ventana::w_querytimeout(), 0);
    if (c.not_found) {
      // The message between the box's margins of five blanks.
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_NE(boxes[0].find("     " + not_found_text(c.not_found) + "     "), std::string::npos)
          << boxes[0];
    } else {
      EXPECT_TRUE(boxes.empty());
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
}

TEST_F(ActionsTest, ForcedPollTurnsAHeldCrashTaskIntoAPoll) {
  tasks->NewTask("2:341/7.0");
  tasks->SetFlags(TASK_HOLD | TASK_CRASH | TASK_TIMED);
  tasks->SetBusyCount(3);
  tasks->SetFailCount(2);
  tasks->TouchAttempt();
  tasks->NewTask("2:341/8.0");
  answer_forced_poll({'7', kKeyEnter});
  forced_poll();
  _Task* t = tasks->Find("2:341/7.0", 0);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->flags, TASK_POLL | TASK_TIMED);
  EXPECT_EQ(t->busy_count, 0);
  EXPECT_EQ(t->fail_count, 2);
  EXPECT_EQ(t->last_attempt, 1);
  // It is the task the call scheduler takes first.
  EXPECT_EQ(tasks->PickNextCall(0), t);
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
    std::vector<std::uint16_t> typed = keys_of(c.typed);
    typed.push_back(kKeyEnter);
    bool box = false;
    bool asked_for = false;
    std::string want = c.shown ? c.shown : "";
    clock.probe = [&] {
      if (box) return;
      if (!asked_for && on_screen(GetResource("CHECKPASSWD1"))) {
        asked_for = true;
        for (std::uint16_t k : typed) key_push(k);
      }
      if (asked_for && !want.empty() && !on_screen(GetResource("CHECKPASSWD1")) && on_screen(want))
        box = true;
    };
    std::int64_t t0 = clock.now_ms();
    show_node_password();
    EXPECT_TRUE(asked_for);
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
