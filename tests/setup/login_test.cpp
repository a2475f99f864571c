// Who may log in, and what the login gives or how it ends.
#include "setup/setup_program.h"
#include "setup_fixture.h"

namespace {

using ::testing::ExitedWithCode;

// The slot is the index into the user tables of setup_cfg, so a test can leave gaps between users.
struct User {
  int slot;
  const char* name;
  const char* password;
  std::uint16_t rights;
};

class LoginCases : public SetupTest {
 protected:
  void users(std::initializer_list<User> list) {
    // Clearing the names is enough to empty the list, since slots without a name are not shown.
    // Passwords and rights of unused slots keep their old values.
    for (auto& n : setup_cfg.user_name) std::memset(n, 0, sizeof n);
    for (const User& u : list) {
      set_text(setup_cfg.user_name[u.slot], u.name);
      set_text(setup_cfg.user_password[u.slot], u.password);
      setup_cfg.user_rights[u.slot] = u.rights;
    }
  }
};

// With no user, or a single one without a password, there is nothing to choose or ask. The login
// returns full rights at once, even though the stored word of "Only" is 0x0000.
TEST_F(LoginCases, NoLoginWithoutPasswordsAndAtMostOneUser) {
  users({});
  EXPECT_EQ(setup_login(), 0xFFFF);
  users({{3, "Only", "", 0x0000}});
  EXPECT_EQ(setup_login(), 0xFFFF);
  EXPECT_FALSE(on_screen("Users"));
}

// "Boss" has 0x0000 stored but gets 0xFFFF as the first row. The rows below return their stored
// words, 0x0002 and 0x0004.
TEST_F(LoginCases, ChoiceGivesTheSlotsRightsExceptTheFirstRow) {
  struct Case {
    const char* name;
    std::vector<std::uint16_t> keys;
    std::uint16_t rights;
  };
  const Case cases[] = {
      {"first row gets everything", {13}, 0xFFFF},
      {"second row gets its word", {plat::kKeyDown, 13}, 0x0002},
      {"third row gets its word", {plat::kKeyDown, plat::kKeyDown, 13}, 0x0004},
      {"other keys run the list again", {'z', plat::kKeyF1, plat::kKeyDown, 13}, 0x0002},
  };
  for (const Case& c : cases) {
    plat::use_headless_screen(80, 25);
    users({{1, "Boss", "", 0x0000}, {4, "Guest", "", 0x0002}, {8, "Admin", "", 0x0004}});
    for (auto k : c.keys) plat::key_push(k);
    EXPECT_EQ(setup_login(), c.rights) << c.name;
  }
}

TEST_F(LoginCases, ListShowsTheNamedUsersInSlotOrder) {
  // Slot 5 is given before slot 2 on purpose: the rows must follow the slot numbers, not the order
  // of filling.
  users({{5, "Second", "", 0}, {2, "First", "", 0}});
  clock.then([&] {
    EXPECT_NE(row_text(10).find("First"), std::string::npos) << screen_text();
    EXPECT_NE(row_text(11).find("Second"), std::string::npos) << screen_text();
    EXPECT_TRUE(on_screen(" Users "));
    keys({13});
  });
  setup_login();
  EXPECT_TRUE(clock.done());
}

TEST_F(LoginCases, RightPasswordIsAcceptedAndNeverShown) {
  users({{0, "Sysop", "Secret", 0x0000}});
  // Three steps are needed: choose the user, type the password, then look at the mask before Enter
  // closes the field.
  clock.then([] { keys({13}); });
  clock.then([&] {
    EXPECT_TRUE(on_screen("Password: "));
    type("Secret");
  });
  clock.then([&] {
    EXPECT_FALSE(on_screen("Secret"));
    EXPECT_TRUE(on_screen("******"));
    keys({13});
  });
  EXPECT_EQ(setup_login(), 0xFFFF);
  EXPECT_TRUE(clock.done());
}

TEST_F(LoginCases, EndsOfTheLogin) {
  struct Case {
    const char* name;
    std::vector<std::uint16_t> keys;
    int code;
  };
  const Case cases[] = {
      {"wrong password", {13, 's', 'e', 'c', 'r', 'e', 't', 13}, SETUP_EXIT_PASSWORD},
      {"Escape in the password", {13, 'S', 27}, SETUP_EXIT_PASSWORD},
      {"Escape in the list", {27}, SETUP_EXIT_LOGIN_ESC},
  };
  for (const Case& c : cases) {
    users({{0, "Sysop", "Secret", 0x0000}, {1, "Guest", "", 0x0004}});
    // Each case runs in a child process, because setup_login ends the program here. Keys pushed in
    // the child do not reach the next case. The wrong password differs from "Secret" only in the
    // case of its first letter.
    EXPECT_EXIT(
        {
          for (auto k : c.keys) plat::key_push(k);
          setup_login();
        },
        ExitedWithCode(c.code), "")
        << c.name;
  }
}

}  // namespace
