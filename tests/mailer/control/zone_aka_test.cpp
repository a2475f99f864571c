// The address an outgoing session presents: the own address of the called zone
// swapped in as the main address for the session, and back after it.
#include <cstdio>
#include <cstring>
#include <string>

#include "mailer/core/zone_aka.h"
#include "tests/mailer/control/screen_log_fixture.h"

namespace {

class ZoneAka : public ScreenLog {
 public:
  void SetUp() override {
    ScreenLog::SetUp();
    set(0, "2:240/5", "fidonet");
    set(1, "");
    set(2, "21:1/100", "fsxnet");
    set(3, "1:100/7", "fidonet.us");
    set(4, "1:999/9", "other");
  }
  void set(int i, const char* address, const char* domain = "") {
    // Index 0 is the main address and index i is AKA i - 1, while domains use i directly. So
    // aka[2] goes with domain[3].
    char* text = i == 0 ? cfg.main_address : cfg.aka[i - 1];
    std::snprintf(text, kAddressSize, "%s", address);
    std::snprintf(cfg.domain[i], kDomainSize, "%s", domain);
    if (i == 0) parse_main_address(cfg);
  }
  // Text, numbers and domain are joined so that a swap which changed only some of them would show.
  std::string main() const {
    char text[80];
    std::snprintf(text, sizeof text, "%s %u:%u/%u.%u %s", cfg.main_address, cfg.main_zone,
                  cfg.main_net, cfg.main_node, cfg.main_point, cfg.domain[0]);
    return text;
  }
};

TEST_F(ZoneAka, SessionRunsAsTheAkaOfTheCalledZone) {
  // Only the zone of the called address matters. The swap is an exchange: the old main address and
  // its domain wait in the slot of the AKA until the restore.
  use_zone_aka("1:2/3");
  EXPECT_EQ(main(), "1:100/7 1:100/7.0 fidonet.us");
  EXPECT_STREQ(cfg.aka[2], "2:240/5");
  EXPECT_STREQ(cfg.domain[3], "fidonet");
  restore_main_aka();
  EXPECT_EQ(main(), "2:240/5 2:240/5.0 fidonet");
  EXPECT_STREQ(cfg.aka[2], "1:100/7");
  EXPECT_STREQ(cfg.domain[3], "fidonet.us");
  // A second restore has nothing to undo.
  restore_main_aka();
  EXPECT_EQ(main(), "2:240/5 2:240/5.0 fidonet");
  const std::string log = log_text();
  EXPECT_NE(log.find("- 09:05:30  Using address 1:100/7.0@fidonet.us for this session\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("- 09:05:30  Main address 2:240/5.0@fidonet again\n"), std::string::npos)
      << log;
  // Searching past the first "again" shows that the second restore logged nothing.
  EXPECT_EQ(log.find("again", log.find("again") + 1), std::string::npos) << log;
}

TEST_F(ZoneAka, WhenNothingIsSwapped) {
  struct Case {
    const char* called;
    const char* logged;  // "" for nothing
  } const cases[] = {
      {"2:5020/1", "Using address 2:240/5.0@fidonet for this session"},  // the main address's zone
      {"3:633/1", ""},                                                  // no address in zone 3
      {"0:1/1", ""},  // the empty AKA 1 is no address of zone 0
  };
  // A call to the main address's own zone logs the address in use but swaps nothing, so the
  // restore that follows stays silent in all three cases.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.called);
    use_zone_aka(c.called);
    restore_main_aka();
    EXPECT_EQ(main(), "2:240/5 2:240/5.0 fidonet");
    const std::string log = log_text();
    if (c.logged[0]) {
      EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    } else {
      EXPECT_EQ(log.find("Using address"), std::string::npos) << log;
    }
    EXPECT_EQ(log.find("again"), std::string::npos) << log;
    // The searches cover the whole log, so lines of this case must not reach the next one.
    std::remove(log_path.c_str());
  }
}

TEST_F(ZoneAka, WithoutADomainTheAddressEndsAtThePoint) {
  // An empty domain drops the @ sign as well, and the text goes straight on after the point.
  cfg.domain[0][0] = 0;
  use_zone_aka("2:1/1");
  EXPECT_NE(log_text().find("Using address 2:240/5.0 for this session\n"), std::string::npos)
      << log_text();
}

TEST_F(ZoneAka, FirstAddressOfTheZoneWinsAndAFullDomainFieldIsCut) {
  // Addresses 3 and 4 are both in zone 1, and the lower index is taken. main() cannot be used
  // while this domain is swapped in, because its %s needs a NUL.
  std::memset(cfg.domain[3], 'd', kDomainSize);  // fills its field: no NUL
  use_zone_aka("1:1/1");
  EXPECT_STREQ(cfg.main_address, "1:100/7");
  restore_main_aka();
  // The " for" right after the last 'd' shows that the log took exactly kDomainSize characters and
  // nothing from beyond the field.
  EXPECT_NE(log_text().find("Using address 1:100/7.0@" + std::string(kDomainSize, 'd') + " for"),
            std::string::npos)
      << log_text();
}

}  // namespace
