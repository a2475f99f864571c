// SETUP.QZ and the line files as the setup program saves them are what the
// mailer's configuration reader accepts, with the passwords as typed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "mailer/control/config.h"
#include "mailer/control/read_config.h"
#include "mailer/control/scramble.h"
#include "mailer/control/startup.h"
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

class MailerReadsSetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qzsetupreadXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    setenv("QZ", dir.c_str(), 1);
    plat::use_headless_screen(80, 25);
    plat::key_flush();
    ASSERT_EQ(LoadResource(QZ_SOURCE_DIR "/lang/LANGUAGE.LNG"), 0);
    std::snprintf(config_path, sizeof config_path, "%s/SETUP.QZ", dir.c_str());
    line_number = 0;
  }
  void TearDown() override {
    unsetenv("QZ");
    set_line_number(nullptr);
    std::filesystem::remove_all(dir);
  }
  // Creates a configuration, lets the test change it and saves it with 'y'.
  template <typename Change>
  void save(Change change) {
    plat::key_push(' ');
    load_configuration();
    toggle_password_scramble();
    std::snprintf(setup_cfg.main_path, sizeof setup_cfg.main_path, "%s/", dir.c_str());
    switch_line_files(-1, line_number);
    change();
    EXPECT_EXIT(
        {
          plat::key_push('y');
          save_and_exit();
        },
        ExitedWithCode(0), "");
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
  ASSERT_EQ(LoadResource(QZ_SOURCE_DIR "/lang/TSRON.LNG"), 0);
  ASSERT_EQ(read_config(), 0);
  EXPECT_STREQ(cfg.system_name, "Reader Test");
  EXPECT_STREQ(cfg.user_password[0], "Secret");
  // The mailer's start unscrambles the lock password from the record.
  char lock[sizeof cfg.keylock_password];
  std::memcpy(lock, cfg.keylock_password, sizeof lock);
  EXPECT_STRNE(lock, "Lock");
  EXPECT_STREQ(scramble_string(lock), "Lock");
  EXPECT_EQ(modem_block.max_rate, 38400u);
  EXPECT_EQ(event_table[0].call_delay, 45);
}

TEST_F(MailerReadsSetupTest, LineFilesOfANumberedLine) {
  line_number = 4;
  save([] { work_modem.max_rate = 14400; });
  ASSERT_EQ(LoadResource(QZ_SOURCE_DIR "/lang/TSRON.LNG"), 0);
  set_line_number("4");
  ASSERT_EQ(read_config(), 0);
  EXPECT_EQ(modem_block.max_rate, 14400u);
  EXPECT_EQ(cfg.modem.max_rate, 1200u);
}

}  // namespace
