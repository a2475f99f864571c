/*
 * Finds out who is at the keyboard and returns that user's rights, with 0 as the refusal.
 * user_login collects the named users and answers at once if there is neither a choice nor a
 * password; otherwise choose_user takes the number from the environment or a menu, and
 * password_matches checks the password if that user has one. The key time-out holds for the whole
 * exchange, so an abandoned menu ends as Esc.
 */
#include "mailer/control/user_login.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "mailer/core/config.h"
#include "mailer/core/log.h"
#include "platform/keymap.h"
#include "support/lang.h"
#include "ventanas/menu.h"
#include "ventanas/ventana.h"

namespace {

constexpr int kLoginTimeout = 30;  // seconds; a key read that times out is Esc
constexpr int kAllRights = 255;    // user 0 without a password, or with the right one
constexpr int kPasswordLength = 9;

// The window library's key time-out for the life of the object.
class KeyTimeout {
 public:
  // w_settimeout hands back the former value, which the destructor sets again, so every return
  // from user_login restores it. Copying is barred, as a copy would restore it a second time.
  explicit KeyTimeout(int seconds) : previous_(ventana::w_settimeout(seconds)) {}
  ~KeyTimeout() { ventana::w_settimeout(previous_); }
  KeyTimeout(const KeyTimeout&) = delete;
  KeyTimeout& operator=(const KeyTimeout&) = delete;

 private:
  int previous_;
};

bool named(int i) { return cfg.user_name[i][0] != 0; }

int rights_of(int user) { return user == 0 ? kAllRights : cfg.user_rights[user]; }

// The number of QZUSERINDEX, or the user picked from the menu; -1 on Esc.
int choose_user(const std::vector<int>& users) {
  if (const char* env = std::getenv("QZUSERINDEX")) {
    char* end = nullptr;
    long n = std::strtol(env, &end, 10);
    // An unusable number gives kUserCount rather than -1, so user_login logs it instead of taking
    // it for Esc. "3" and "3x" both give 3, while "abc" and "-1" are refused.
    return (end == env || n < 0 || n > kUserCount - 1) ? kUserCount : static_cast<int>(n);
  }
  _menuitems items{};
  // Row i of the menu stands for users[i], since the named slots may have gaps: with names in 0, 2
  // and 5, the third row returns 5. The list is not empty here, because user_login goes on only
  // with two users or one with a password.
  for (std::size_t i = 0; i < users.size(); ++i) items.opc[i] = cfg.user_name[users[i]];
  items.first = 0;
  items.last = static_cast<std::int16_t>(users.size() - 1);
  menu m(&items, 24, 10, 30, static_cast<int>(users.size()), GetResource("USERS_TITLE"), 0,
         colour_table[CLR_MENU], colour_table[CLR_MENU_SELECTED], kMenuVertical, 0, 1, 5, 7);
  int row = 0, item = 0;
  for (;;) {
    int key = m.run(&row, &item, 0);
    if (key == plat::kKeyEnter) return users[static_cast<std::size_t>(item)];
    if (key == plat::kKeyEscape) return -1;
  }
}

bool password_matches(const char* password) {
  ventana w(62, 3, GetResource("PASSWD1"), nullptr, colour_table[CLR_DIALOG]);
  w.w_putsxy(1, 1, GetResource("PASSWD_TITLE"));
  w.w_showw(10, 16);
  char mask[97];
  // The 96 characters from 0x20 to 0x7F, with one more place for the terminator.
  for (int c = 0x20; c < 0x80; ++c) mask[c - 0x20] = static_cast<char>(c);
  mask[96] = 0;
  w.setmask(mask);
  char typed[kPasswordLength + 1] = "";
  // If the field ends without being accepted, the typed text is not compared at all.
  if (!w.edits(11, 1, kPasswordLength, typed, 1)) return false;
  return std::strcmp(typed, password) == 0;
}

}  // namespace

int user_login() {
  KeyTimeout timeout(kLoginTimeout);
  std::vector<int> users;
  bool any_password = false;
  for (int i = 0; i < kUserCount; ++i) {
    if (!named(i)) continue;
    users.push_back(i);
    if (cfg.user_password[i][0]) any_password = true;
  }
  if (users.size() < 2 && !any_password) {
    // Nobody named: the operator is the system's only user.
    return users.empty() ? kAllRights : cfg.user_rights[users[0]];
  }
  int user = choose_user(users);
  if (user < 0) return 0;
  // The range test must come first, as named would otherwise index past the user table. Menu picks
  // always pass, so only the environment variable can lead here.
  if (user >= kUserCount || !named(user)) {
    log_line("Error in QZUSERINDEX env. variable: Not a valid user", '?');
    return 0;
  }
  const char* password = cfg.user_password[user];
  if (!password[0]) return rights_of(user);
  return password_matches(password) ? rights_of(user) : 0;
}
