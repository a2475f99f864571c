// The Modem pull-down, the modem strings, the user-defined modem messages, the
// strings to match and the errorlevels.
#include "setup/screens.h"
#include "setup_fixture.h"

namespace {

using plat::kKeyDown;
using plat::kKeyEnter;
using plat::kKeyEscape;
using plat::kKeyHome;

class ModemTest : public SetupTest {
 protected:
  // Home comes first, so n counts from the top row wherever the bar stood: row(2) sends Home,
  // Down, Down.
  static void row(int n) {
    keys({kKeyHome});
    for (int i = 0; i < n; ++i) keys({kKeyDown});
  }
  // n must be at least the length of the text in the field. More does no harm: erase(3) also
  // empties "40".
  static void erase(int n) {
    for (int i = 0; i < n; ++i) keys({plat::kKeyBackspace});
  }
};

TEST_F(ModemTest, SpeedStepsThroughTheTableAndIsStoredOnLeaving) {
  struct Case {
    std::uint32_t stored;
    int enters;
    std::uint32_t result;
  };
  // One step from 115200 wraps to 300. A speed missing from the table, 14400, becomes 300 even
  // without a key. From 2400 two steps reach 9600, and nine steps from 300 go once round the
  // table.
  const Case cases[] = {{115200, 1, 300}, {14400, 0, 300}, {2400, 2, 9600}, {300, 9, 300}};
  for (const Case& c : cases) {
    work_modem.max_rate = c.stored;
    row(1);
    for (int i = 0; i < c.enters; ++i) keys({kKeyEnter});
    keys({kKeyEscape});
    // The result tells how the menu was left: 4 for Escape, 1 for Right and 0 for Left.
    EXPECT_EQ(modem_menu(), 4);
    EXPECT_EQ(+work_modem.max_rate, c.result) << c.stored;
  }
  // Right leaves for the next pull-down and keeps the change.
  row(1);
  keys({kKeyEnter, plat::kKeyRight});
  EXPECT_EQ(modem_menu(), 1);
  // The loop ended with 300 stored, so the single Enter moves on to 1200.
  EXPECT_EQ(+work_modem.max_rate, 1200u);
}

TEST_F(ModemTest, PortZeroBecomesOneAndTheSwitchToggles) {
  row(0);
  keys({kKeyEnter});
  erase(2);
  // A port of 0 is stored as 1, while the 7 typed further down is kept as it is.
  keys({'0', kKeyEnter});
  row(2);
  // Enter on this row switches the modem off at once, and leaving with Left keeps both changes.
  keys({kKeyEnter, plat::kKeyLeft});
  EXPECT_EQ(modem_menu(), 0);
  EXPECT_EQ(+work_modem.port, 1);
  EXPECT_EQ(+setup_cfg.modem_present, 0);
  row(0);
  keys({kKeyEnter});
  erase(2);
  keys({'7', kKeyEnter, kKeyEscape});
  modem_menu();
  EXPECT_EQ(+work_modem.port, 7);
}

TEST_F(ModemTest, StringsAndNumbers) {
  row(0);
  keys({kKeyEnter});
  type("ATZ|~~ATM0|");  // '~' kept: a pause, not a hot key
  keys({kKeyEnter});
  row(9);
  keys({kKeyEnter});
  erase(3);
  keys({kKeyEnter});  // rings emptied: 0
  row(8);
  keys({kKeyEnter});
  erase(3);
  type("120");
  keys({kKeyEnter});
  // Row 21 is the third answer string, answer[2], and the screen has no row for the fourth.
  row(21);
  keys({kKeyEnter});
  type("ATA|");
  // The closing Enter waits in this step, so the screen is read while the last field is still
  // open.
  clock.then([&] {
    EXPECT_TRUE(on_screen("ATZ|~~ATM0|")) << screen_text();
    keys({kKeyEnter, kKeyEscape});
  });
  modem_strings_screen();
  EXPECT_STREQ(work_modem.init[0], "ATZ|~~ATM0|");
  EXPECT_EQ(+setup_cfg.rings, 0);
  EXPECT_EQ(+work_modem.command_pause, 120);
  EXPECT_STREQ(work_modem.answer[2], "ATA|");
  EXPECT_STREQ(work_modem.answer[3], "");  // no row: kept
}

// Exit codes hold 8 bits: 0 and 33 to 255 are taken.
TEST_F(ModemTest, ErrorlevelsRefuseOneToThirtyTwoAndAbove255) {
  struct Case {
    const char* typed;
    std::uint16_t stored;
    const char* refusal;  // null: taken
  };
  const char* low = "Value must be 0 (don't exit) or greater than 32";
  const char* high = "Errorlevels go up to 255";
  const Case cases[] = {{"20", 200, low},      {"32", 200, low},      {"0", 0, nullptr},
                        {"33", 33, nullptr},   {"255", 255, nullptr}, {"256", 200, high},
                        {"999", 200, high}};
  for (const Case& c : cases) {
    // The start value is set anew for each case. It differs from every typed value, so finding 200
    // afterwards proves a refusal, and its three digits match erase(3).
    setup_cfg.netmail_errorlevel = 200;
    row(1);
    keys({kKeyEnter});
    erase(3);
    type(c.typed);
    keys({kKeyEnter});
    // A refusal needs one key more: 13 closes the message before Escape can leave the screen. An
    // accepted value needs Escape alone.
    if (c.refusal)
      clock.then([&] {
        EXPECT_TRUE(on_screen(c.refusal)) << c.typed;
        keys({13, kKeyEscape});
      });
    else
      keys({kKeyEscape});
    errorlevels_screen();
    EXPECT_EQ(+setup_cfg.netmail_errorlevel, c.stored) << c.typed;
    EXPECT_TRUE(clock.done());
  }
}

TEST_F(ModemTest, StringsToMatch) {
  set_text(work_modem.match_string[1], "old");
  work_modem.match_errorlevel[1] = 99;
  // Entry 1: a text and errorlevel 40. Entry 2: text erased, errorlevel back to 0.
  keys({kKeyHome, kKeyEnter});
  type("CONNECT FAX");
  keys({kKeyEnter});
  erase(3);
  type("40");
  keys({kKeyEnter});
  keys({kKeyDown, kKeyEnter});
  // The three letters of "old". Emptying the text also resets its errorlevel from 99 to 0.
  erase(3);
  keys({kKeyEnter, kKeyEnter});
  clock.then([&] {
    // The asterisk marks an entry that has a text, so row 2 below shows none once its text is
    // gone.
    EXPECT_NE(row_text(8).find("* 1 CONNECT FAX                40"), std::string::npos)
        << row_text(8);
    EXPECT_NE(row_text(9).find("  2                             0"), std::string::npos)
        << row_text(9);
    keys({kKeyEscape});
  });
  match_strings_screen();
  EXPECT_STREQ(work_modem.match_string[0], "CONNECT FAX");
  EXPECT_EQ(+work_modem.match_errorlevel[0], 40);
  EXPECT_STREQ(work_modem.match_string[1], "");
  EXPECT_EQ(+work_modem.match_errorlevel[1], 0);

  // 300 is refused: the old errorlevel stays.
  keys({kKeyHome, kKeyEnter, kKeyEnter});
  erase(3);
  type("300");
  keys({kKeyEnter});
  clock.then([&] {
    EXPECT_TRUE(on_screen("Errorlevels go up to 255"));
    keys({13, kKeyEscape});
  });
  match_strings_screen();
  EXPECT_TRUE(clock.done());
  EXPECT_EQ(+work_modem.match_errorlevel[0], 40);
}

TEST_F(ModemTest, UserDefinedMessages) {
  // A value that hanging up has no use for; finding 77 again later shows that the number was
  // neither asked for nor cleared.
  work_modem.message_value[0] = 77;
  // Entry 1: "FAX" hangs up (action 3): value kept, no number edited. Esc in the
  // action menu does nothing.
  keys({kKeyHome, kKeyEnter});
  type("FAX");
  // Enter ends the text and opens the action menu, where Escape is ignored. Two Downs from the
  // first row then reach action 3.
  keys({kKeyEnter, kKeyEscape, kKeyDown, kKeyDown, kKeyEnter});
  // Entry 2: exit (action 2) with 50.
  keys({kKeyDown, kKeyEnter});
  type("VOICE");
  // Home makes the choice independent of the row the menu opens on: one Down from the top is
  // action 2, which goes on to ask for a number.
  keys({kKeyEnter, plat::kKeyHome, kKeyDown, kKeyEnter});
  erase(3);
  type("50");
  keys({kKeyEnter});
  clock.then([&] {
    EXPECT_NE(row_text(7).find("* 1 FAX"), std::string::npos) << row_text(7);
    EXPECT_NE(row_text(7).find("Hang up"), std::string::npos) << row_text(7);
    EXPECT_NE(row_text(9).find("--------"), std::string::npos) << row_text(9);
    keys({kKeyEscape});
  });
  user_messages_screen();
  EXPECT_EQ(+work_modem.message_action[0], MSGACT_HANGUP);
  EXPECT_EQ(+work_modem.message_value[0], 77);
  EXPECT_STREQ(work_modem.user_message[1], "VOICE");
  EXPECT_EQ(+work_modem.message_action[1], MSGACT_EXIT);
  EXPECT_EQ(+work_modem.message_value[1], 50);

  // Emptying a text clears its value and action.
  keys({kKeyHome, kKeyDown, kKeyEnter});
  erase(5);
  keys({kKeyEnter, kKeyEscape});
  user_messages_screen();
  EXPECT_EQ(+work_modem.message_action[1], 0);
  EXPECT_EQ(+work_modem.message_value[1], 0);
}

}  // namespace
