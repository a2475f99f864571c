// The list forms of the General and Mailer pull-downs and the Paths screen,
// driven by keys; each row edits one field of the record.
#include "setup/screens.h"
#include "setup/setup_line_files.h"
#include "setup/setup_program.h"
#include "setup_fixture.h"

namespace {

using plat::kKeyDown;
using plat::kKeyEnd;
using plat::kKeyEnter;
using plat::kKeyEscape;
using plat::kKeyUp;

class ScreensTest : public SetupTest {
 protected:
  // Down so many times from the row a screen opens on (its remembered row),
  // after Home brings it to the top.
  static void row(int n) {
    keys({plat::kKeyHome});
    for (int i = 0; i < n; ++i) keys({kKeyDown});
  }
};

TEST_F(ScreensTest, PathsRowsAreCheckedAndKeepTheirCase) {
  std::filesystem::create_directory(path("net"));
  // Main path (checked: the directory exists), log file, VIP password, name.
  row(1);
  keys({kKeyEnter, plat::kKeyHome});
  type("x");  // the first key replaces the old text
  keys({plat::kKeyBackspace});
  type(dir + "/net");
  keys({kKeyEnter});
  row(9);
  keys({kKeyEnter});
  type("qz.log");
  keys({kKeyEnter});
  row(12);
  keys({kKeyEnter});
  type("vip");
  keys({kKeyEnter});
  row(13);
  keys({kKeyEnter});
  type("My Board");
  keys({kKeyEnter, kKeyEscape});
  EXPECT_EQ(paths_screen(), 4);
  // Paths and names keep their case.
  EXPECT_EQ(std::string(setup_cfg.netmail_dir), dir + "/net/");
  EXPECT_STREQ(setup_cfg.log_file, "qz.log");
  EXPECT_STREQ(setup_cfg.vip_password, "VIP");
  EXPECT_STREQ(setup_cfg.bbs_name, "My Board");
}

// A folder typed without its path is one of the main path, in the case typed.
TEST_F(ScreensTest, ARelativeFolderIsOneOfTheMainPath) {
  std::filesystem::create_directory(path("Net"));
  set_text(setup_cfg.main_path, dir + "/");
  row(1);
  keys({kKeyEnter, plat::kKeyHome});
  type("x");
  keys({plat::kKeyBackspace});
  type("Net");
  keys({kKeyEnter, kKeyEscape});
  EXPECT_EQ(paths_screen(), 4);
  EXPECT_EQ(std::string(setup_cfg.netmail_dir), dir + "/Net/");
  EXPECT_FALSE(std::filesystem::exists("/Net"));
  EXPECT_FALSE(std::filesystem::exists("/NET"));
}

TEST_F(ScreensTest, PathsScreenHidesTheVipPasswordAndLeavesSideways) {
  set_text(setup_cfg.vip_password, "SECRET");
  clock.then([&] {
    EXPECT_FALSE(on_screen("SECRET"));
    EXPECT_TRUE(on_screen("******"));
    keys({plat::kKeyLeft});
  });
  EXPECT_EQ(paths_screen(), 0);
  keys({plat::kKeyRight});
  EXPECT_EQ(paths_screen(), 1);
}

TEST_F(ScreensTest, PacketsPathMustDifferFromTheOthers) {
  std::filesystem::create_directory(path("pk"));
  std::string netmail = dir + "/PK/";
  set_text(setup_cfg.netmail_dir, netmail);
  row(6);
  keys({kKeyEnter});
  type(dir + "/pk");
  keys({kKeyEnter});
  clock.then([&] {
    EXPECT_TRUE(on_screen("Packets path must be unique"));
    keys({13});
  });
  // Edited again: another directory ends the conflict.
  std::filesystem::create_directory(path("other"));
  clock.then([&] {
    type(dir + "/other");
    keys({kKeyEnter, kKeyEscape});
  });
  EXPECT_EQ(paths_screen(), 4);
  EXPECT_TRUE(clock.done());
}

TEST_F(ScreensTest, ConflictReadFromDiskDoesNotTrapOtherRows) {
  std::string same = dir + "/";
  set_text(setup_cfg.netmail_dir, same);
  set_text(setup_cfg.packets_dir, same);
  row(10);
  keys({kKeyEnter});
  type("hello.txt");
  keys({kKeyEnter, kKeyEscape});
  EXPECT_EQ(paths_screen(), 4);
  EXPECT_STREQ(setup_cfg.human_text, "hello.txt");
}

TEST_F(ScreensTest, AddressesCompleteAkasFromTheMainAddress) {
  row(1);
  keys({kKeyEnter});
  type("1:100/1");
  keys({kKeyEnter});
  type("fidonet");  // its domain comes next
  keys({kKeyEnter});
  struct Aka {
    int row;
    const char* typed;
    const char* stored;
  };
  const Aka akas[] = {{2, "1:100/7", "1:100/7.0"}, {3, "7", "1:100/7.0"}, {4, "01:100/7", ""}};
  for (const Aka& a : akas) {
    row(a.row);
    keys({kKeyEnter});
    type(a.typed);
    keys({kKeyEnter});
    if (a.stored[0]) {
      type("net");
      keys({kKeyEnter});
    }
  }
  row(0);
  keys({kKeyEnter});
  type("3:4");
  keys({kKeyEnter, kKeyEscape});
  set_text(setup_cfg.domain[3], "stale");  // row 4's domain, emptied with its address
  addresses_screen();
  EXPECT_STREQ(setup_cfg.main_address, "1:100/1");
  EXPECT_EQ(+setup_cfg.main_zone, 1);
  EXPECT_EQ(+setup_cfg.main_net, 100);
  EXPECT_EQ(+setup_cfg.main_node, 1);
  EXPECT_STREQ(setup_cfg.domain[0], "fidonet");
  for (const Aka& a : akas) EXPECT_STREQ(setup_cfg.aka[a.row - 2], a.stored) << a.typed;
  EXPECT_STREQ(setup_cfg.domain[1], "net");
  EXPECT_STREQ(setup_cfg.domain[3], "");
  EXPECT_EQ(+setup_cfg.country_code, 3);
}

TEST_F(ScreensTest, SystemInformationFieldsKeepTheirWidths) {
  row(2);
  keys({kKeyEnter});
  type("+49-30-1234567890123456");
  keys({kKeyEnter, kKeyEscape});
  system_info_screen();
  EXPECT_STREQ(setup_cfg.phone, "+49-30-123456789012");  // 19 characters
}

TEST_F(ScreensTest, UsersNamePasswordRightsAndEmptying) {
  row(2);
  keys({kKeyEnter});
  type("Helper");
  keys({kKeyEnter});
  type("pw");  // the password box
  keys({kKeyEnter});
  keys({plat::kKeyHome, kKeyEnter, kKeyDown, ' ', kKeyDown, kKeyDown, ' ', kKeyEscape});  // rights
  // User 4: emptied, which drops password and rights.
  set_text(setup_cfg.user_name[3], "Old");
  set_text(setup_cfg.user_password[3], "old");
  setup_cfg.user_rights[3] = 0x0006;
  row(3);
  keys({kKeyEnter, plat::kKeyBackspace, plat::kKeyBackspace, plat::kKeyBackspace, kKeyEnter,
        kKeyEscape});
  setup_cfg.user_rights[2] = 0x0001;
  users_screen();
  EXPECT_STREQ(setup_cfg.user_name[2], "Helper");
  EXPECT_STREQ(setup_cfg.user_password[2], "pw");
  // Toggled: 0x0002 on (Enter), 0x0001 off (Space), 0x0008 on (Space).
  EXPECT_EQ(+setup_cfg.user_rights[2], 0x0002 | 0x0008);
  EXPECT_STREQ(setup_cfg.user_name[3], "");
  EXPECT_STREQ(setup_cfg.user_password[3], "");
  EXPECT_EQ(+setup_cfg.user_rights[3], 0);  // an empty slot has no rights
}

TEST_F(ScreensTest, UserPasswordBox) {
  char pw[10] = "old";
  keys({kKeyEscape});
  user_password_box(pw);
  EXPECT_STREQ(pw, "old");
  keys({kKeyEnter});
  user_password_box(pw);
  EXPECT_STREQ(pw, "");
  clock.then([&] {
    EXPECT_TRUE(on_screen("Enter password or press ESC if there are no changes"));
    type("abc");
  });
  clock.then([&] {
    EXPECT_FALSE(on_screen("abc"));
    keys({kKeyEnter});
  });
  user_password_box(pw);
  EXPECT_STREQ(pw, "abc");
}

TEST_F(ScreensTest, OptionsOfANewConfiguration) {
  clock.then([&] {
    const char* expected[] = {"Yes", "Yes", "Yes", "Yes", "15", "Yes", "Yes", "Yes", "No ",
                              "10",  "2",   "12",  "No ", "No ", "No ", "No ", "No ", "No ",
                              "No ", "1",   "No "};
    for (int r = 0; r < 21; ++r)
      EXPECT_EQ(row_text(1 + r).substr(31 + 37, 3).substr(0, std::strlen(expected[r])),
                expected[r])
          << "row " << r << "\n" << screen_text();
    keys({kKeyEscape});
  });
  mailer_options_screen();
  EXPECT_EQ(+setup_cfg.history_days, 1);
}

TEST_F(ScreensTest, OptionsToggleAndNumbers) {
  row(0);
  keys({kKeyEnter});  // EMSI off
  row(8);
  keys({kKeyEnter});  // human callers on
  row(4);
  // A full field takes no typing at its end: the old digits go first.
  keys({kKeyEnter, plat::kKeyBackspace, plat::kKeyBackspace});
  type("7");
  keys({kKeyEnter});  // Zmodem retries 7
  row(9);
  keys({kKeyEnter, plat::kKeyBackspace, plat::kKeyBackspace, kKeyEnter});  // busy limit 0
  row(19);
  keys({kKeyEnter, kKeyEnd});
  type("5");
  keys({kKeyEnter, kKeyEscape});  // history days "1" then "5": 15
  mailer_options_screen();
  EXPECT_EQ(+setup_cfg.emsi, 0);
  EXPECT_EQ(+setup_cfg.human_callers, 1);
  EXPECT_EQ(+setup_cfg.zmodem_retries, 7);
  EXPECT_EQ(+setup_cfg.busy_limit, 0);
  EXPECT_EQ(+setup_cfg.history_days, 15);
}

TEST_F(ScreensTest, LogKindsToggleTheirBits) {
  clock.then([&] {
    int ticked = 0;
    for (int r = 0; r < 8; ++r) ticked += row_text(6 + r).find("[X]") != std::string::npos;
    EXPECT_EQ(ticked, 7);
    EXPECT_NE(row_text(13).find("[ ]"), std::string::npos);
    keys({kKeyEnd, kKeyEnter, plat::kKeyHome, ' ', kKeyEscape});
  });
  message_flags_screen();
  EXPECT_EQ(+setup_cfg.log_mask, 0x807E);
}

TEST_F(ScreensTest, KeyboardLockPasswordIsHidden) {
  set_text(setup_cfg.keylock_password, "old");
  clock.then([&] {
    EXPECT_FALSE(on_screen("old"));
    keys({kKeyEscape});
  });
  lock_password_screen();
  EXPECT_STREQ(setup_cfg.keylock_password, "old");
  type("new lock");
  keys({kKeyEnter});
  lock_password_screen();
  EXPECT_STREQ(setup_cfg.keylock_password, "new lock");
}

TEST_F(ScreensTest, LineNumberChangeSavesTheOldLineAndLoadsTheNew) {
  ventana back(80, 25, nullptr, nullptr, 0x0F);
  back.w_setborder(3);
  back.w_setshadow(0);
  back.w_showw(0, 0);
  background = &back;
  work_modem.max_rate = 4800;
  type("2");
  keys({kKeyEnter});
  task_number_screen();
  EXPECT_EQ(line_number, 2);
  EXPECT_EQ(+setup_cfg.modem.max_rate, 4800u);  // line 0's block into the record
  EXPECT_TRUE(exists("EVENTS.QZ"));
  EXPECT_NE(row_text(15).find("TASK 2; Using"), std::string::npos) << row_text(15);
  // Esc changes nothing.
  keys({kKeyEscape});
  task_number_screen();
  EXPECT_EQ(line_number, 2);
  background = nullptr;
}

}  // namespace
