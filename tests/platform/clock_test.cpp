// The system clock's local time: read many times a second, and still right when
// the zone is set again.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/clock.h"

namespace {

// Sets TZ for the test and brings the old one back.
class ZoneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    had_ = tz != nullptr;
    if (tz) old_ = tz;
  }
  void TearDown() override {
    if (had_) setenv("TZ", old_.c_str(), 1);
    else unsetenv("TZ");
    plat::apply_time_zone();
  }
  static int hour_in(const char* zone) {
    setenv("TZ", zone, 1);
    plat::apply_time_zone();
    return plat::clock().local().hour;
  }

 private:
  bool had_ = false;
  std::string old_;
};

TEST_F(ZoneTest, ANewZoneIsSeenAtOnce) {
  // Read twice in each zone within the same second: the second reading must not
  // be an earlier one kept from the other zone.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int utc = hour_in("UTC0");
    const int east = hour_in("XYZ-3");
    const int utc_again = hour_in("UTC0");
    if (utc != utc_again) continue;  // the hour turned meanwhile
    EXPECT_EQ((east - utc + 24) % 24, 3);
    return;
  }
  FAIL() << "the hour kept turning";
}

// The zone's offset follows TZ whether or not the change was announced, and
// every reading gives the same figure.
TEST_F(ZoneTest, SecondsWestFollowsTz) {
  struct Case {
    const char* tz;
    bool announced;
    long west;
  } cases[] = {
      {"UTC0", true, 0}, {"<-05>5", false, 5 * 3600}, {"XYZ-3", true, -3 * 3600},
      {"XYZ-3", false, -3 * 3600}, {"UTC0", false, 0},
  };
  for (const Case& c : cases) {
    setenv("TZ", c.tz, 1);
    if (c.announced) plat::apply_time_zone();
    EXPECT_EQ(plat::seconds_west(), c.west) << c.tz;
    EXPECT_EQ(plat::seconds_west(), c.west) << c.tz;
  }
}

}  // namespace
