// The program from its start: options, environment and the early exits.
#include "layouts/scramble.h"
#include "platform/console.h"
#include "setup/setup_program.h"
#include "setup_fixture.h"

namespace {

using ::testing::ExitedWithCode;

// Each test starts the whole program through setup_main() in a death test's child process, with QZ
// naming the scratch directory. Keys and clock steps are queued in the test, before or inside the
// death test statement, and take effect in the child. The parent learns the outcome from the exit
// code, the text on the standard error stream and the files left in the directory.
class StartTest : public SetupTest {
 protected:
  void SetUp() override {
    // The base class comes first because it creates the directory that QZ is set to. TASK is
    // cleared so that a value from the caller's environment cannot choose a line.
    SetupTest::SetUp();
    setenv("QZ", dir.c_str(), 1);
    unsetenv("TASK");
  }
  void TearDown() override {
    unsetenv("QZ");
    unsetenv("TASK");
    SetupTest::TearDown();
  }
  [[noreturn]] static void start(const char* option) {
    char program[] = "qzsetup";
    char arg[16] = {};
    std::snprintf(arg, sizeof arg, "%s", option ? option : "");
    char* argv[] = {program, arg, nullptr};
    // Without an option argc is 1, so the empty second argument is not counted.
    setup_main(option ? 2 : 1, argv);
  }
  void write_config(const _SetupConfig& c) { write_file("SETUP.QZ", &c, sizeof c); }
  _SetupConfig config_with_users() {
    _SetupConfig c{};
    set_default_config(c);
    std::snprintf(c.main_path, sizeof c.main_path, "%s/", dir.c_str());
    std::snprintf(c.user_name[0], sizeof c.user_name[0], "Sysop");
    std::snprintf(c.user_name[1], sizeof c.user_name[1], "Guest");
    // Guest has rights, but not the one for setup, and no password. That lets a test log in as
    // Guest with Enter alone and be turned away for the right.
    c.user_rights[1] = 0x0002;
    return c;
  }
};

TEST_F(StartTest, OptionsOtherThanMonochromeAndDebugEndWithTwo) {
  struct Case {
    const char* option;
    bool accepted;
  };
  const Case cases[] = {{"/x", false}, {"/M", false}, {"m", false}, {"/D", true}, {"/d", true},
                        {"/m", true}};
  for (const Case& c : cases) {
    if (c.accepted) {
      // Accepted: the start goes on to the missing SETUP.QZ; Esc there ends with 1.
      EXPECT_EXIT(
          {
            keys({27});
            start(c.option);
          },
          ExitedWithCode(1), "")
          << c.option;
    } else {
      // The code page's 0xA0 as the locale's character set has it ('?' when it has not).
      std::string a = plat::console_text("\xa0");
      // The text becomes part of a regular expression, where a bare '?' would make the 'r' before
      // it optional instead of matching a question mark.
      if (a == "?") a = "\\?";
      EXPECT_EXIT(start(c.option), ExitedWithCode(2),
                  "Sintaxis: QZSETUP \\[ \\[/m\\]\\|\\|\\[/d\\] \\](.|\n)*par" + a + "metro /m")
          << c.option;
    }
  }
}

TEST_F(StartTest, ScreenAndStatusLine) {
  setenv("TASK", "3", 1);
  _SetupConfig c{};
  set_default_config(c);
  std::snprintf(c.main_path, sizeof c.main_path, "%s/", dir.c_str());
  // The stamp comes after the last change to the record, since it has to fit the bytes that are
  // written.
  stamp_config_checksum(c);
  write_config(c);
  // This step runs in the child, where a failed expectation would not reach the parent. What it
  // finds is therefore written as markers, which the pattern below wants in the same order.
  clock.then([&] {
    std::string banner = row_text(12);
    if (banner.find(" Tessaron /2 1.03g;SETUP ") != std::string::npos)
      std::fputs("[banner]\n", stderr);
    std::string status = row_text(15);
    const std::string path = dir + "/SETUP.QZ";  // as spelled
    if (status.find(" TASK 3; Using " + path + " ") != std::string::npos)
      std::fputs("[status]\n", stderr);
    if (row_text(1) == std::string(80, '\xCD')) std::fputs("[lines]\n", stderr);
    keys({27});
  });
  EXPECT_EXIT(start(nullptr), ExitedWithCode(0), "banner(.|\n)*status(.|\n)*lines");
  EXPECT_FALSE(exists("EVENTS03.QZ"));  // nothing changed: nothing written
}

TEST_F(StartTest, UserWithoutTheSetupRightEndsWithNineteen) {
  write_config([&] {
    _SetupConfig c = config_with_users();
    stamp_config_checksum(c);
    return c;
  }());
  EXPECT_EXIT(
      {
        keys({plat::kKeyDown, 13});
        start(nullptr);
      },
      ExitedWithCode(19), "");
}

TEST_F(StartTest, LoggedInUserReachesTheMenuBarAndLeavesWithoutQuestion) {
  _SetupConfig c = config_with_users();
  std::snprintf(c.user_password[0], sizeof c.user_password[0], "Pw");
  // The file holds the password scrambled, while the test types it plain. Scrambling comes before
  // the stamp, so the checksum is made over the stored form.
  scramble_string(c.user_password[0]);
  stamp_config_checksum(c);
  write_config(c);
  keys({13});
  type("Pw");
  keys({13});
  clock.then([] {
    std::string top = plat::screen().text(0);
    if (top.find("Paths") != std::string::npos && top.find("Exit") != std::string::npos)
      std::fputs("[bar]\n", stderr);
    plat::key_push(27);
  });
  EXPECT_EXIT(start(nullptr), ExitedWithCode(0), "bar");
  EXPECT_FALSE(exists("EVENTS.QZ"));
  // A byte for byte comparison with the record as written: logging in and leaving must not rewrite
  // the file.
  EXPECT_EQ(read_file("SETUP.QZ"), std::string(reinterpret_cast<const char*>(&c), sizeof c));
}

}  // namespace
