// Inbound request settings and display settings.
#include "setup/display_settings.h"
#include "setup/screens.h"
#include "setup_fixture.h"

namespace {

using plat::kKeyDown;
using plat::kKeyEnter;
using plat::kKeyEscape;
using plat::kKeyHome;

// Keys drive the request and display screens here, and the tests then compare the fields of
// setup_cfg. Keys queued before a screen function is called are used up first; a clock step runs
// when the queue is empty and the screen waits for a key, so it sees the effect of those keys and
// can queue more. Each script has to end with the Escape that leaves the screen, because the
// function returns only then.
class SettingsTest : public SetupTest {
 protected:
  static void row(int n) {
    keys({kKeyHome});
    for (int i = 0; i < n; ++i) keys({kKeyDown});
  }
  static void erase(int n) {
    for (int i = 0; i < n; ++i) keys({plat::kKeyBackspace});
  }
};

TEST_F(SettingsTest, PolicyStepsAndNobodyLocksTheLimits) {
  setup_cfg.request_policy = 1;
  setup_cfg.request_min_speed = 0;  // below 300: 1200 when the screen opens
  // Policy to 2 (nobody): limits and speed do not change.
  row(0);
  keys({kKeyEnter});
  row(2);
  keys({kKeyEnter});
  row(5);
  keys({kKeyEnter, kKeyEscape});
  request_policy_screen();
  EXPECT_EQ(+setup_cfg.request_policy, REQPOL_NOBODY);
  EXPECT_EQ(+setup_cfg.request_min_speed, 1200u);
  EXPECT_EQ(+setup_cfg.request_max_files, 0);
  // Back to everybody: 3, 4, 5, 1, shown with its own text; then the limits.
  row(0);
  // Policy 2 goes to 3, 4, 5 and round to 1. The clock step runs after all four keys are taken, so
  // row 14 already shows the last policy.
  keys({kKeyEnter, kKeyEnter, kKeyEnter, kKeyEnter});
  clock.then([&] {
    EXPECT_NE(row_text(14).find("Everybody"), std::string::npos) << row_text(14);
    // With the policy no longer 2 the same rows react again: one Enter on row 5 takes the speed
    // from 1200 to 2400, and the 99999 typed in row 4 is held to 65535.
    row(5);
    keys({kKeyEnter});
    row(4);
    keys({kKeyEnter});
    type("99999");
    keys({kKeyEnter});
    row(2);
    keys({kKeyEnter});
    erase(3);
    type("12");
    keys({kKeyEnter});
    row(1);  // the VIP list only with policy 3
    keys({kKeyEnter});
    keys({kKeyEscape});
  });
  request_policy_screen();
  EXPECT_EQ(+setup_cfg.request_policy, REQPOL_EVERYBODY);
  EXPECT_EQ(+setup_cfg.request_min_speed, 2400u);
  EXPECT_EQ(+setup_cfg.request_max_size, 65535);
  EXPECT_EQ(+setup_cfg.request_max_files, 12);
  EXPECT_STREQ(setup_cfg.vip_request_list, "");
}

TEST_F(SettingsTest, ProcessorAndControlFileNames) {
  row(0);
  keys({kKeyEnter});
  type("freq.exe %s");
  keys({kKeyEnter});
  row(1);
  keys({kKeyEnter});
  row(2);
  keys({kKeyEnter, kKeyEnter, kKeyEscape});
  request_processor_screen();
  EXPECT_STREQ(setup_cfg.request_processor, "freq.exe %s");
  EXPECT_EQ(+setup_cfg.external_requests, 1);
  EXPECT_EQ(+setup_cfg.processor_option, 0);

  // An editor row under an empty name opens nothing.
  row(1);
  keys({kKeyEnter});
  clock.then([&] {
    EXPECT_TRUE(on_screen("Give the file's name in the row above first"));
    // This key closes the message. The form then waits again, which starts the next step.
    keys({13});
  });
  clock.then([&] {
    // Names and their editor rows alternate, so row 4 is the third name, request_file[2].
    row(4);
    keys({kKeyEnter});
    type(path("MAGIC.CTL"));
    keys({kKeyEnter, kKeyEscape});
  });
  request_control_files_screen();
  EXPECT_EQ(std::string(setup_cfg.request_file[2]), path("MAGIC.CTL"));
}

TEST_F(SettingsTest, ControlFileIsEditedAndSaved) {
  set_text(setup_cfg.request_file[0], path("DIRS.LST"));
  write_file("DIRS.LST", "/files/\n", 8);
  row(1);
  keys({kKeyEnter});
  // A plain then() step would run at the first key wait, when the ALT-X hint may still cover the
  // screen. This one waits until the hint is gone from row 11 and a frame corner stands in row 0.
  clock.when([] { return plat::screen().text(11).find("Press ALT-X") == std::string::npos &&
                         plat::screen().text(0).find('\xC9') != std::string::npos; },
             [] {
               keys({plat::kKeyEnd, kKeyEnter});
               type("/more/");
               // Alt-X, which leaves the editor and brings up the save question that the next step
               // waits for.
               keys({0x2D00});
             });
  clock.when([] { return plat::screen().text(11).find("Save changes? (y/n)") != std::string::npos; },
             [] { keys({'y', kKeyEscape}); });
  request_control_files_screen();
  EXPECT_EQ(read_file("DIRS.LST"), "/files/\n/more/\n");
}

TEST_F(SettingsTest, ColourPickerWrapsStoresAndRestores) {
  setup_cfg.colours[5] = 0x1F;  // background 1, foreground 15
  // Right takes the foreground from 15 round to 0, and Up twice takes the background from 1 to 0
  // and round to 15: 0x1F, 0x10, 0x00, 0xF0.
  keys({plat::kKeyRight, plat::kKeyUp, plat::kKeyUp});
  clock.then([&] {
    EXPECT_EQ(+setup_cfg.colours[5], 0xF0);  // stored while picking
    EXPECT_TRUE(on_screen(" Colour F0 "));
    EXPECT_TRUE(on_screen("Llamada a Program"));
    keys({kKeyEnter});
  });
  EXPECT_EQ(colour_picker(5), 0xF0);
  std::string before = screen_text();
  // From 0xF0 these keys wrap the other way, to foreground 15 and background 0, so Esc has a
  // changed value to undo.
  keys({plat::kKeyLeft, plat::kKeyDown, kKeyEscape});
  EXPECT_EQ(colour_picker(5), 0xF0);  // Esc puts the first value back
  EXPECT_EQ(+setup_cfg.colours[5], 0xF0);
  EXPECT_EQ(screen_text(), before);
}

TEST_F(SettingsTest, PresetsAndTheColoursScreenRows) {
  // A marker value: the black preset must leave it alone, while the blue one replaces it with
  // 0x0A.
  setup_cfg.colours[26] = 0x11;
  keys({13});
  colours_preset_black();
  EXPECT_EQ(+setup_cfg.colours[26], 0x11);  // words 26..28 kept
  EXPECT_EQ(+setup_cfg.colours[0], 0x0E);
  keys({13});
  colours_preset_blue();
  EXPECT_EQ(+setup_cfg.colours[26], 0x0A);
  EXPECT_EQ(+setup_cfg.colours[27], 0x08);
  EXPECT_EQ(+setup_cfg.colours[28], 0x8A);
  // Row 26 of the colours screen is word 29.
  setup_cfg.colours[29] = 0x00;
  row(26);
  keys({kKeyEnter, plat::kKeyRight, kKeyEnter, kKeyEscape});
  colours_screen();
  EXPECT_EQ(+setup_cfg.colours[29], 0x01);
}

TEST_F(SettingsTest, FunctionKeyPrograms) {
  keys({0x8800});  // Shift-F12: slot 23
  // Runs in the form that Shift-F12 opened. Its Escape closes only that form; the second step then
  // finds the new title in the list and leaves the screen.
  clock.then([&] {
    EXPECT_TRUE(on_screen(" Sh F12 ")) << screen_text();
    row(0);
    keys({kKeyEnter});
    type("Pack mail");
    keys({kKeyEnter});
    row(1);
    keys({kKeyEnter});
    type("pack.cmd");
    keys({kKeyEnter});
    row(3);
    keys({kKeyEnter, kKeyEscape});
  });
  clock.then([&] {
    EXPECT_TRUE(on_screen("Pack mail"));
    keys({kKeyEscape});
  });
  fkey_programs_screen();
  EXPECT_STREQ(setup_cfg.fkey[23].title, "Pack mail");
  EXPECT_STREQ(setup_cfg.fkey[23].program, "pack.cmd");
  EXPECT_EQ(+setup_cfg.fkey[23].run_flags, 0x08);
}

TEST_F(SettingsTest, ScreenSaver) {
  setup_cfg.saver = 1;
  setup_cfg.saver_kind = 0;
  clock.then([&] {
    // Kind 0 shows as question marks, and a single Enter on its row takes it to 2.
    EXPECT_TRUE(on_screen("???????"));
    row(2);
    keys({kKeyEnter});
    row(1);
    keys({kKeyEnter});
    // The emptied delay field is stored as 0.
    erase(3);
    keys({kKeyEnter, kKeyEscape});
  });
  screen_options_screen();
  EXPECT_EQ(+setup_cfg.saver_kind, 2);
  EXPECT_EQ(+setup_cfg.saver_delay, 0);
  EXPECT_EQ(+setup_cfg.saver, 0);  // a delay of 0 switches it off
}

}  // namespace
