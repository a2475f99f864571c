// Who sits at the keyboard before terminal mode: the user from QZUSERINDEX or the
// menu, the password asked for, and the rights that come of it.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "mailer/control/user_login.h"
#include "platform/keymap.h"
#include "tests/mailer/control/screen_log_fixture.h"

namespace {

struct User {
  const char* name;
  const char* password;
  std::uint16_t rights;
};

struct LoginCase {
  const char* what;
  std::vector<User> users;  // users 0, 1, ... in order; "" names nobody
  const char* index;        // QZUSERINDEX; null: unset
  std::string keys;         // typed; '\x01' stands for the Down key
  int rights;
  bool logged;              // the invalid-index line
};

class UserLogin : public ScreenLog {
 public:
  void TearDown() override {
    unsetenv("QZUSERINDEX");
    ScreenLog::TearDown();
  }
  void run(const LoginCase& c) {
    for (int i = 0; i < kUserCount; ++i) {
      const User u = i < static_cast<int>(c.users.size()) ? c.users[i] : User{"", "", 0};
      std::snprintf(cfg.user_name[i], kUserNameSize, "%s", u.name);
      std::snprintf(cfg.user_password[i], kUserPasswordSize, "%s", u.password);
      cfg.user_rights[i] = u.rights;
    }
    if (c.index) setenv("QZUSERINDEX", c.index, 1);
    else unsetenv("QZUSERINDEX");
    plat::key_flush();
    for (char k : c.keys)
      plat::key_push(k == '\x01' ? plat::kKeyDown : static_cast<std::uint16_t>(k));
    ventana::w_settimeout(7);
    EXPECT_EQ(user_login(), c.rights);
    EXPECT_EQ(ventana::w_settimeout(0), 7);  // the caller's time-out is back
    const std::string log = log_text();
    EXPECT_EQ(log.find("? 09:05:30  Error in QZUSERINDEX env. variable: Not a valid user\n") !=
                  std::string::npos,
              c.logged)
        << log;
    std::remove(log_path.c_str());
  }
};

const User sysop{"Ann Sysop", "", 0x0006};
const User guest{"Bob Guest", "", 0x0002};
const User locked{"Cid Locked", "Secret", 0x0002};
const User none{"", "", 0x7777};

TEST_F(UserLogin, RightsOfTheChosenUser) {
  const LoginCase cases[] = {
      {"one user without password: no question", {sysop}, nullptr, "", 0x0006, false},
      {"only user 1 named", {none, guest}, nullptr, "", 0x0002, false},
      {"nobody named: all rights", {}, nullptr, "", 255, false},
      {"QZUSERINDEX picks user 1", {sysop, guest}, "1", "", 0x0002, false},
      {"user 0 has all rights", {sysop, guest}, "0", "", 255, false},
      {"QZUSERINDEX beyond the ten users", {sysop, guest}, "12", "", 0, true},
      {"QZUSERINDEX of a user not named", {sysop, guest}, "5", "", 0, true},
      {"QZUSERINDEX not a number", {sysop, guest}, "x", "", 0, true},
      {"QZUSERINDEX below 0", {sysop, guest}, "-1", "", 0, true},
      {"picked from the menu", {sysop, guest}, nullptr, "\x01\r", 0x0002, false},
      {"the menu's first row", {sysop, guest}, nullptr, "\r", 255, false},
      {"Esc at the menu", {sysop, guest}, nullptr, "\x1b", 0, false},
      {"nothing typed: the time-out is Esc", {sysop, guest}, nullptr, "", 0, false},
      {"the right password", {sysop, locked}, "1", "Secret\r", 0x0002, false},
      {"a password in another case", {sysop, locked}, "1", "secret\r", 0, false},
      {"a longer entry", {sysop, locked}, "1", "Secret1\r", 0, false},
      {"Esc at the password", {sysop, locked}, "1", "\x1b", 0, false},
      {"one user, with a password: asked", {locked}, nullptr, "\rSecret\r", 255, false},
  };
  for (const LoginCase& c : cases) {
    SCOPED_TRACE(c.what);
    run(c);
  }
}

}  // namespace
