// The login before terminal mode: the configuration's users, QZUSERINDEX, the
// user menu and the password box, with keys pushed on a headless screen.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "mailer/core/config.h"
#include "mailer/control/user_login.h"
#include "platform/keyboard.h"
#include "platform/keymap.h"
#include "platform/screen.h"
#include "support/lang.h"
#include "tests/mailer/control/screen_log_fixture.h"
#include "ventanas/ventana.h"

namespace {

struct User {
  const char* name;
  const char* password;
  std::uint16_t rights;
};

struct Case {
  const char* what;
  std::vector<User> users;  // slots 0, 1, ...
  const char* index;        // QZUSERINDEX, null when unset
  std::string keys;         // typed; '\x1b' is Esc, 'v' is Down in the menu
  int want;
};

const Case kCases[] = {
    {"nobody named: all rights", {}, nullptr, "", 255},
    {"one user without password: its rights word", {{"Sysop", "", 0x0002}}, nullptr, "", 0x0002},
    {"one user, rights without the terminal", {{"Sysop", "", 0x0004}}, nullptr, "", 0x0004},
    {"index names user 1", {{"Sysop", "", 0}, {"Guest", "", 0x0006}}, "1", "", 0x0006},
    {"index names user 0: all rights", {{"Sysop", "", 0}, {"Guest", "", 6}}, "0", "", 255},
    {"index beyond the users", {{"Sysop", "", 0}, {"Guest", "", 6}}, "12", "", 0},
    {"index of an empty slot", {{"Sysop", "", 0}, {"Guest", "", 6}}, "5", "", 0},
    {"right password", {{"Sysop", "secret", 0}}, "0", "secret\r", 255},
    {"wrong password", {{"Sysop", "secret", 0}}, "0", "secreT\r", 0},
    {"Esc in the password", {{"Sysop", "secret", 0}}, "0", "\x1b", 0},
    {"menu: the second user", {{"Sysop", "", 0}, {"Guest", "", 0x0002}}, nullptr, "v\r", 0x0002},
    {"menu: Esc", {{"Sysop", "", 0}, {"Guest", "", 0x0002}}, nullptr, "\x1b", 0},
};

TEST(UserLoginTest, Cases) {
  ASSERT_EQ(LoadResource(QZ_SOURCE_DIR "/lang/TSRON.LNG"), 0);
  plat::use_headless_screen(80, 25);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    cfg = _SetupConfig{};
    for (std::size_t i = 0; i < c.users.size(); ++i) {
      std::snprintf(cfg.user_name[i], sizeof cfg.user_name[i], "%s", c.users[i].name);
      std::snprintf(cfg.user_password[i], sizeof cfg.user_password[i], "%s", c.users[i].password);
      cfg.user_rights[i] = c.users[i].rights;
    }
    if (c.index) setenv("QZUSERINDEX", c.index, 1);
    else unsetenv("QZUSERINDEX");
    plat::key_flush();
    for (char k : c.keys) plat::key_push(k == 'v' ? plat::kKeyDown : static_cast<unsigned char>(k));
    int before = ventana::w_settimeout(7);
    EXPECT_EQ(user_login(), c.want);
    // The time-out is the login's only while it runs.
    EXPECT_EQ(ventana::w_settimeout(before), 7);
  }
  unsetenv("QZUSERINDEX");
}

using UserLoginLog = ScreenLog;

// An index that names nobody is logged and gives no rights; one user with a
// password is asked for it after the menu.
TEST_F(UserLoginLog, InvalidIndexAndTheLoneUserWithAPassword) {
  const char kLine[] = "? 09:05:30  Error in QZUSERINDEX env. variable: Not a valid user\n";
  std::snprintf(cfg.user_name[0], sizeof cfg.user_name[0], "Sysop");
  std::snprintf(cfg.user_name[1], sizeof cfg.user_name[1], "Guest");
  for (const char* index : {"12", "5", "x", "-1"}) {
    SCOPED_TRACE(index);
    setenv("QZUSERINDEX", index, 1);
    EXPECT_EQ(user_login(), 0);
    EXPECT_NE(log_text().find(kLine), std::string::npos) << log_text();
    std::remove(log_path.c_str());
  }
  unsetenv("QZUSERINDEX");
  cfg.user_name[1][0] = 0;
  std::snprintf(cfg.user_password[0], sizeof cfg.user_password[0], "Secret");
  plat::key_flush();
  for (char k : std::string("\rSecret\r")) plat::key_push(static_cast<unsigned char>(k));
  EXPECT_EQ(user_login(), 255);
  EXPECT_EQ(log_text().find(kLine), std::string::npos) << log_text();
}

}  // namespace
