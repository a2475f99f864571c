// The waiting-screen keyboard with pushed keys: the hot-key table, keys typed
// ahead, function-key programs and their slots, the keyboard lock, the beep, the
// Esc test of the handshakes, and the screen saver giving the screen back first.
#include <cstring>
#include <string>
#include <vector>

#include "mailer/control/call_step.h"
#include "mailer/control/screen_saver.h"
#include "mailer/control/waiting_keyboard.h"
#include "operator_fixture.h"
#include "platform/keymap.h"

namespace {

constexpr std::uint16_t kSpace = 0x20;
constexpr std::uint16_t kAltQ = 0x1000, kAltE = 0x1200, kAltR = 0x1300, kAltT = 0x1400,
                        kAltY = 0x1500, kAltI = 0x1700, kAltO = 0x1800, kAltA = 0x1E00,
                        kAltG = 0x2200, kAltJ = 0x2400, kAltZ = 0x2C00, kAltX = 0x2D00,
                        kAltC = 0x2E00, kAltV = 0x2F00, kAltB = 0x3000, kAltN = 0x3100,
                        kAltF1 = 0x6800;

class KeyboardTest : public OperatorTest {
 protected:
  void set_fkey(int slot, const char* title, const char* program) {
    std::snprintf(cfg.fkey[slot].title, sizeof cfg.fkey[slot].title, "%s", title);
    std::snprintf(cfg.fkey[slot].program, sizeof cfg.fkey[slot].program, "%s", program);
  }
  // Milliseconds one call of the handler took on the fake clock.
  std::int64_t handle() {
    std::int64_t t0 = clock.now_ms();
    idle_keyboard();
    return clock.now_ms() - t0;
  }
};

TEST_F(KeyboardTest, HotKeysReachTheirActions) {
  struct Case {
    std::uint16_t key;
    const char* reached;  // the stand-in called, or null
    bool restart;
    bool minute_forced;
  } cases[] = {
      {kAltE, "run_program qzed", true, true},
      {kAltC, "run_program qzsetup", true, true},
      {kAltN, "run_program qznc /C", true, false},
      {kAltZ, "run_program /bin/sh", false, false},
      {kAltR, nullptr, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    programs_started.clear();
    restart_request = false;
    minute_tick(false);
    minute_tick(false);
    push({c.key});
    idle_keyboard();
    if (c.reached) {
      EXPECT_EQ(programs_started, std::vector<std::string>{c.reached});
    } else {
      EXPECT_TRUE(programs_started.empty());
    }
    EXPECT_EQ(restart_request, c.restart);
    // A forced minute is still owed to the next tick.
    minute_tick(false);
    EXPECT_EQ(minute_flag, c.minute_forced);
    EXPECT_FALSE(plat::key_waiting());
  }
  EXPECT_TRUE(logged('-', GetResource("RESCAN")));
  EXPECT_TRUE(logged(' ', GetResource("WAITING")));
}

TEST_F(KeyboardTest, HotKeysOpenTheRequestAndSendDialogsAndTheJobEditor) {
  for (auto [key, title] : {std::pair{kAltG, "REQWINTIT2"}, std::pair{kAltT, "TRXWINTIT2"},
                            std::pair{kAltB, "NOTASKS"}}) {
    SCOPED_TRACE(title);
    std::vector<std::string>& shot = when_shown(GetResource(title), {plat::kKeyEscape});
    push({key});
    idle_keyboard();
    EXPECT_FALSE(shot.empty());
    EXPECT_FALSE(restart_request);
    EXPECT_FALSE(plat::key_waiting());
  }
}

TEST_F(KeyboardTest, TerminalModeAsksForTheTerminalRight) {
  cfg.user_rights[0] = 0;
  push({kAltJ});
  idle_keyboard();
  EXPECT_TRUE(logged('?', GetResource("ERROR_AUTHTERM")));
  EXPECT_EQ(ventana::w_querytimeout(), 0);
}

TEST_F(KeyboardTest, CommandShellFromComspec) {
  setenv("COMSPEC", "/bin/bash", 1);
  push({kAltZ});
  idle_keyboard();
  EXPECT_EQ(programs_started, std::vector<std::string>{"run_program /bin/bash"});
  unsetenv("COMSPEC");
}

TEST_F(KeyboardTest, CallNowAnswerNowAndModemInit) {
  last_call_time = 12345;
  push({kSpace});
  idle_keyboard();
  EXPECT_EQ(last_call_time, 0);
  push({kAltA});
  idle_keyboard();
  EXPECT_TRUE(manual_answer);
  push({kAltY});
  idle_keyboard();
  std::string log = log_text();
  EXPECT_NE(log.find(std::string("  ") + GetResource("INITMODEM") + "\n"), std::string::npos) << log;
  EXPECT_TRUE(logged(' ', GetResource("WAITING")));
  push({kAltQ});  // no port open: nothing to log, and no beep
  EXPECT_LT(handle(), 10);
}

TEST_F(KeyboardTest, ScreensRunUnderThirtySecondKeyTimeOut) {
  for (std::uint16_t key : {kAltI, kAltO}) {
    push({key});
    std::int64_t ms = handle();
    EXPECT_GE(ms, 30000) << key;
    EXPECT_LT(ms, 31000) << key;
    EXPECT_EQ(ventana::w_querytimeout(), 0);
  }
}

TEST_F(KeyboardTest, OtherKeysBeep) {
  struct Case {
    std::uint16_t key;
    bool beeps;
  } cases[] = {
      {'x', true}, {kAltF1, true}, {0x3F00, true},  // F5 with an empty slot
      {plat::kKeyUp, true}, {kAltA, false}, {kSpace, false},
  };
  for (const Case& c : cases) {
    push({c.key});
    std::int64_t ms = handle();
    // The beep is a 10 ms tone and a 40 ms pause, whatever the sound settings.
    if (c.beeps) {
      EXPECT_GE(ms, 50) << c.key;
    } else {
      EXPECT_LT(ms, 50) << c.key;
    }
  }
}

TEST_F(KeyboardTest, KeysTypedAheadAreHandledInOneCallUnlessOneRestarts) {
  struct Case {
    std::vector<std::uint16_t> keys;
    bool answer;        // Alt-A at the end was handled
    bool left_waiting;  // keys wait for the next call
  } cases[] = {
      {{kSpace, 'x', kAltA}, true, false},
      {{kAltN, kAltA}, false, true},   // the compiler asks for a restart
      {{kAltR, kAltA, kSpace}, false, false},  // the rescan drops what was typed
  };
  for (const Case& c : cases) {
    plat::key_flush();
    restart_request = manual_answer = false;
    for (std::uint16_t k : c.keys) plat::key_push(k);
    idle_keyboard();
    EXPECT_EQ(manual_answer, c.answer) << c.keys[0];
    EXPECT_EQ(plat::key_waiting(), c.left_waiting) << c.keys[0];
  }
  // The undialable list (empty here: a notice until a key) ends the call at once;
  // a key typed meanwhile waits.
  plat::key_flush();
  restart_request = manual_answer = false;
  push({kAltV});
  auto& seen = when_shown(GetResource("UNDIAL1"), {27, kAltA});
  idle_keyboard();
  EXPECT_FALSE(seen.empty());
  EXPECT_FALSE(manual_answer);
  EXPECT_TRUE(plat::key_waiting());
  // Keys that wait while a restart is pending stay for after the restart.
  plat::key_flush();
  restart_request = true;
  push({kAltA});
  idle_keyboard();
  EXPECT_FALSE(manual_answer);
  EXPECT_TRUE(plat::key_waiting());
}

TEST_F(KeyboardTest, FunctionKeySlots) {
  struct Case {
    std::uint16_t key;
    int slot;  // -1: none
  } cases[] = {
      {0x3B00, 0},  {0x4400, 9},  {0x8500, 10}, {0x8600, 11}, {0x5400, 12},
      {0x5D00, 21}, {0x8700, 22}, {0x8800, 23}, {kAltF1, -1}, {0x5E00, -1},
  };
  for (int i = 0; i < kFKeyCount; ++i)
    set_fkey(i, ("Slot " + std::to_string(i)).c_str(), ("P" + std::to_string(i) + ".CMD").c_str());
  for (const Case& c : cases) {
    programs_started.clear();
    EXPECT_EQ(fkey_macro(c.key), c.slot >= 0 ? 1 : 0) << c.key;
    if (c.slot >= 0) {
      EXPECT_EQ(programs_started,
                std::vector<std::string>{"run_program P" + std::to_string(c.slot) + ".CMD"});
    } else {
      EXPECT_TRUE(programs_started.empty());
    }
  }
  cfg.fkey[4].program[0] = 0;
  EXPECT_EQ(fkey_macro(0x3F00), 0);
}

TEST_F(KeyboardTest, FunctionKeyProgramRunsItsPiecesInOrder) {
  set_fkey(4, "Backup", "A.CMD;;B.CMD; ?3;C.EXE x");
  cfg.fkey[4].run_flags = 0x08;
  push({0x3F00});
  idle_keyboard();
  // A blank before the question mark makes it a program.
  EXPECT_EQ(programs_started, (std::vector<std::string>{"run_program A.CMD", "run_program B.CMD",
                                                       "run_program  ?3", "run_program c x"}));
  char text[128];
  std::snprintf(text, sizeof text, GetResource("USERKEY"), "Backup");
  EXPECT_TRUE(logged('+', text));
  EXPECT_TRUE(logged(' ', GetResource("WAITING")));
}

TEST_F(KeyboardTest, EscPressed) {
  struct Case {
    std::vector<std::uint16_t> keys;
    int result;
  } cases[] = {
      {{}, 0},
      {{27}, 1},
      {{'a', 27}, 0},
      {{plat::kKeyUp, 27}, 0},  // the extended key goes whole
  };
  for (const Case& c : cases) {
    plat::key_flush();
    for (std::uint16_t k : c.keys) plat::key_push(k);
    EXPECT_EQ(esc_pressed(), c.result);
    // One key at most is taken.
    EXPECT_EQ(plat::key_waiting(), c.keys.size() > 1);
  }
}

TEST_F(KeyboardTest, KeyboardLock) {
  struct Case {
    const char* typed;
    bool enter;
    bool unlocked;
  } cases[] = {
      {"secret", true, true},
      {"Secret", true, false},
      {"secre", true, false},
      {"", true, false},
      // Typed in full and left to the time-out.
      {"secret", false, true},
      {"secretx", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    plat::key_flush();
    std::snprintf(keylock_password_copy, sizeof keylock_password_copy, "secret");
    manual_answer = false;
    // The key that wakes the handler is the field's first character; the rest is
    // typed once the prompt shows, Alt-A after the password.
    std::string typed = c.typed;
    std::vector<std::uint16_t> rest;
    for (std::size_t i = 1; i < typed.size(); ++i) rest.push_back(static_cast<unsigned char>(typed[i]));
    if (c.enter) rest.push_back(13);
    rest.push_back(kAltA);
    if (typed.empty()) {
      push({13, kAltA});
      rest.clear();
    } else {
      push({static_cast<std::uint16_t>(static_cast<unsigned char>(typed[0]))});
    }
    auto& seen = when_shown(GetResource("KEYBOARDPWD"), rest);
    std::int64_t t0 = clock.now_ms();
    idle_keyboard();
    if (!typed.empty()) {
      ASSERT_FALSE(seen.empty());
      EXPECT_TRUE(in_shown(GetResource("KEYBORADLOCK")));
      // The first character typed shows as a star in the field after the prompt.
      const int field = 20 + static_cast<int>(std::strlen(GetResource("KEYBOARDPWD"))) + 2;
      EXPECT_EQ(seen[12][static_cast<std::size_t>(field)], '*') << seen[12];
      EXPECT_EQ(static_cast<unsigned char>(seen[12][static_cast<std::size_t>(field) + 1]), 0xB0);
    }
    EXPECT_EQ(keylock_password_copy[0] == 0, c.unlocked);
    // Without Enter the field ends with the time-out: the Alt-A typed after the
    // password is read by the field, which ignores it.
    if (!c.enter) {
      EXPECT_GE(clock.now_ms() - t0, 30000);
    }
    EXPECT_EQ(ventana::w_querytimeout(), 0);
    // Unlocked, the keys after the password are handled at once; still locked,
    // the handler returns and they wait.
    EXPECT_EQ(manual_answer, c.unlocked && c.enter);
    EXPECT_EQ(plat::key_waiting(), !c.unlocked && c.enter);
    EXPECT_FALSE(on_screen(GetResource("KEYBOARDPWD")));
  }
}

TEST_F(KeyboardTest, KeyOnTheBlankScreenFindsTheMainScreenBack) {
  cfg.saver = 1;
  cfg.saver_delay = 10;
  cfg.saver_kind = 1;
  saver_activity();
  clock.advance_ms(11000);
  saver_step();
  ASSERT_EQ(plat::screen().cell(0, 1).attr, 0);
  push({0x2500});  // Alt-K: the function-key list
  auto& seen = when_shown(GetResource("MENUKEYS1"), {27});
  idle_keyboard();
  ASSERT_FALSE(seen.empty());
  // The background is shaded again around the list.
  EXPECT_EQ(static_cast<unsigned char>(seen[1][0]), 0xB1);
  EXPECT_EQ(static_cast<unsigned char>(seen[24][79]), ' ');
  EXPECT_NE(seen[24].find(GetResource("OS2VERSION")), std::string::npos);
}

using KeyboardDeathTest = KeyboardTest;

TEST_F(KeyboardDeathTest, ExitsFromTheKeyboard) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  share_directory();
  EXPECT_EXIT(
      {
        push({kAltX});
        idle_keyboard();
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_TRUE(logged('-', GetResource("USERBREAK")));
  EXPECT_EXIT(
      {
        set_fkey(4, "Backup", "BACKUP.CMD;?40;NEVER.CMD");
        push({0x3F00});
        idle_keyboard();
      },
      ::testing::ExitedWithCode(40), "");
  char text[128];
  std::snprintf(text, sizeof text, GetResource("USERKEY"), "Backup");
  EXPECT_TRUE(logged('+', text));
}

}  // namespace
