// The change watch re-reads the configuration when SETUP.QZ or PASSWORD.QZ gets a
// new modification time, and gives up with 33 when it stays unreadable.
#include <functional>

#include "config_fixture.h"
#include "layouts/scramble.h"
#include "platform/paths.h"

namespace {

class ConfigWatch : public ConfigDir {
 public:
  // The fixture has reset the watch: a first look takes the times, a second one
  // sees no change.
  void settle() {
    watch_config_files();
    ASSERT_EQ(watch_config_files(), 0);
  }
};

TEST_F(ConfigWatch, NewTimeOfEitherFileMeansARead) {
  _SetupConfig c = good_config();
  put(c.system_name, "First");
  stamp_config_checksum(c);
  write_config(c);
  ASSERT_EQ(read_config(), 0);
  std::string setup = dir + "/SETUP.QZ";
  std::string passwords = dir + "/PASSWORD.QZ";
  plat::set_mtime_ci(setup, 1000);

  settle();
  EXPECT_EQ(watch_config_files(), 0);

  put(c.system_name, "Second");
  stamp_config_checksum(c);
  write_config(c);
  plat::set_mtime_ci(setup, 2000);
  EXPECT_EQ(watch_config_files(), 1);
  EXPECT_STREQ(cfg.system_name, "Second");
  EXPECT_EQ(watch_config_files(), 0);

  // A password file that appears after the start is a change as well.
  _NodePassword rec{};
  put(rec.address, "2:240/7");
  put(rec.password, "PW7");
  scramble_string(rec.password);
  write("PASSWORD.QZ", &rec, sizeof rec);
  plat::set_mtime_ci(passwords, 3000);
  EXPECT_EQ(password_list, nullptr);
  EXPECT_EQ(watch_config_files(), 1);
  ASSERT_NE(password_list, nullptr);
  EXPECT_STREQ(password_list->password, "PW7");
}

TEST_F(ConfigWatch, UnreadableForFiveMinutesEndsWith33) {
  _SetupConfig c = good_config();
  write_config(c);
  ASSERT_EQ(read_config(), 0);
  plat::set_mtime_ci(dir + "/SETUP.QZ", 1000);
  settle();
  write("SETUP.QZ", "", 0);
  plat::set_mtime_ci(dir + "/SETUP.QZ", 2000);
  EXPECT_EXIT(watch_config_files(), ::testing::ExitedWithCode(33), "");
}

// A clock that mends SETUP.QZ during the watch's n-th wait.
class MendingClock : public plat::FakeClock {
 public:
  MendingClock(int mend_at, std::function<void()> mend) : mend_at_(mend_at), mend_(mend) {}
  void sleep_ms(std::uint32_t ms) override {
    FakeClock::sleep_ms(ms);
    if (++waits == mend_at_) mend_();
  }
  int waits = 0;

 private:
  int mend_at_;
  std::function<void()> mend_;
};

TEST_F(ConfigWatch, KeepsTryingEveryFifteenSecondsForFiveMinutes) {
  _SetupConfig c = good_config();
  write_config(c);
  ASSERT_EQ(read_config(), 0);
  plat::set_mtime_ci(dir + "/SETUP.QZ", 1000);
  settle();
  write("SETUP.QZ", "", 0);
  plat::set_mtime_ci(dir + "/SETUP.QZ", 2000);

  put(c.system_name, "Mended");
  stamp_config_checksum(c);
  MendingClock slow(20, [&] { write_config(c); });
  plat::ScopedClock use(slow);
  EXPECT_EQ(watch_config_files(), 1);
  EXPECT_EQ(slow.waits, 20);
  EXPECT_EQ(slow.now_ms(), 20 * 15000);
  EXPECT_STREQ(cfg.system_name, "Mended");
}

}  // namespace
