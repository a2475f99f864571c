// SETUP.QZ and the line files as the setup program saves them are what the
// mailer's configuration reader accepts, with the passwords as typed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "setup/setup_line_files.h"
#include "setup/setup_program.h"
#include "setup/setup_state.h"
#include "support/lang.h"
#include "ventanas/ventana.h"

namespace {

using ::testing::ExitedWithCode;

// These tests take a configuration through both programs: the setup code saves it into a scratch
// directory, then setup_reader_check reads that directory in a process of its own and prints what
// it found. save() builds the configuration in memory, applies the test's change and writes it;
// read_back() turns the printed lines into a map for comparison. A test that wants a numbered line
// must set line_number before save(), which passes it to switch_line_files().
class MailerReadsSetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qzsetupreadXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    plat::use_headless_screen(80, 25);
    plat::key_flush();
    ASSERT_EQ(LoadResource(QZ_SOURCE_DIR "/lang/LANGUAGE.LNG"), 0);
    std::snprintf(config_path, sizeof config_path, "%s/SETUP.QZ", dir.c_str());
    line_number = 0;
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  // Creates a configuration, lets the test change it and saves it with 'y'.
  template <typename Change>
  void save(Change change) {
    plat::key_push(' ');
    load_configuration();
    toggle_password_scramble();
    std::snprintf(setup_cfg.main_path, sizeof setup_cfg.main_path, "%s/", dir.c_str());
    switch_line_files(-1, line_number);
    // Runs after the load and the line switch, so the values the test puts into the shared globals
    // are the last ones before the save.
    change();
    // save_and_exit() ends the process, so it runs in the death test's child. The files it writes
    // stay for read_back(), while its changes to memory are lost with the child.
    EXPECT_EXIT(
        {
          plat::key_push('y');
          save_and_exit();
        },
        ExitedWithCode(0), "");
  }

  // The mailer's reader on the directory, as "name=value" lines.
  std::map<std::string, std::string> read_back(const char* task) {
    std::string cmd = "QZ='" + dir + "' TASK='" + task + "' " QZ_BIN_DIR "/setup_reader_check";
    std::map<std::string, std::string> fields;
    std::FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return fields;
    char line[400];
    while (std::fgets(line, sizeof line, p)) {
      std::string s(line);
      if (!s.empty() && s.back() == '\n') s.pop_back();
      // Only the first '=' separates, so a value may contain more of them. A field that was not
      // printed reads as an empty string in the tests.
      std::size_t eq = s.find('=');
      if (eq != std::string::npos) fields[s.substr(0, eq)] = s.substr(eq + 1);
    }
    ::pclose(p);
    return fields;
  }

  std::string dir;
  plat::FakeClock clock{0};
  plat::ScopedClock scoped{clock};
};

TEST_F(MailerReadsSetupTest, ConfigurationAndPasswords) {
  save([] {
    std::snprintf(setup_cfg.system_name, sizeof setup_cfg.system_name, "Reader Test");
    std::snprintf(setup_cfg.user_name[0], sizeof setup_cfg.user_name[0], "Sysop");
    std::snprintf(setup_cfg.user_password[0], sizeof setup_cfg.user_password[0], "Secret");
    std::snprintf(setup_cfg.keylock_password, sizeof setup_cfg.keylock_password, "Lock");
    work_modem.max_rate = 38400;
    setup_events[0].letter = 'A';
    setup_events[0].call_delay = 45;
  });
  auto f = read_back("");
  EXPECT_EQ(f["read_config"], "0");
  EXPECT_EQ(f["system_name"], "Reader Test");
  EXPECT_EQ(f["user_password.0"], "Secret");
  EXPECT_EQ(f["keylock_password"], "Lock");
  EXPECT_EQ(f["modem.max_rate"], "38400");
  EXPECT_EQ(f["event.A.call_delay"], "45");
}

TEST_F(MailerReadsSetupTest, LineFilesOfANumberedLine) {
  line_number = 4;
  save([] { work_modem.max_rate = 14400; });
  auto f = read_back("4");
  EXPECT_EQ(f["read_config"], "0");
  EXPECT_EQ(f["modem.max_rate"], "14400");
  EXPECT_EQ(f["cfg.modem.max_rate"], "1200");
}

}  // namespace
