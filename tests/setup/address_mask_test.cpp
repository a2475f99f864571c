// Addresses and masks typed in the setup screens, completed from the main address.
#include "setup/address_mask.h"
#include "setup_fixture.h"

namespace {

using AddressMaskTest = SetupTest;

TEST_F(AddressMaskTest, Expansions) {
  // The parts left out come from the main address, here 9:300/1. ".3" gives only a point and so
  // keeps node 1 too, becoming 9:300/1.3, while "100" is read as a node and gets point 0.
  setup_cfg.main_zone = 9;
  setup_cfg.main_net = 300;
  setup_cfg.main_node = 1;
  struct Case {
    const char* typed;
    const char* expanded;
  };
  const Case cases[] = {
      {"100", "9:300/100.0"},     {"400/7", "9:400/7.0"},     {".3", "9:300/1.3"},
      {"*", "*:*/*.*"},           {"9:300/*", "9:300/*.*"},   {"myzone", "9:*/*.*"},
      {"MyNet", "9:300/*.*"},     {"MYPOINTS", "9:300/1.*"},  {"2:5/6.7", "2:5/6.7"},
      {"2:*", "2:300/*.*"},       {"2:5/*", "2:5/*.*"},       {"2:5/6.*", "2:5/6.*"},
      {"01:100/7", "1:100/7.0"},  {"abc", "9:300/0.0"},       {"", "9:300/0.0"},
      {"2:5/.4", "2:5/1.4"},      {"-3", "9:300/-3.0"},
  };
  for (const Case& c : cases) EXPECT_STREQ(expand_address_mask(c.typed), c.expanded) << c.typed;
}

// The typed text must occur inside its own expansion: "7" is found in "1:100/7.0", but "01:100/7"
// is not, because the expansion drops the zero. Empty text is refused by itself, since it would be
// found in every expansion.
TEST_F(AddressMaskTest, AcceptedOnlyWhenTheTypedTextLiesInItsExpansion) {
  setup_cfg.main_zone = 1;
  setup_cfg.main_net = 100;
  setup_cfg.main_node = 1;
  struct Case {
    const char* typed;
    const char* accepted;  // null: refused
  };
  const Case cases[] = {
      {"1:100/7", "1:100/7.0"},
      {"7", "1:100/7.0"},
      {"01:100/7", nullptr},       // leading zero
      {"MyNet", nullptr},          // keyword replaced
      {"", nullptr},
      {"9:300/*", "9:300/*.*"},
  };
  for (const Case& c : cases) {
    const char* got = accepted_address(c.typed);
    if (c.accepted)
      EXPECT_STREQ(got, c.accepted) << c.typed;
    else
      EXPECT_EQ(got, nullptr) << c.typed;
  }
  // A main zone of six characters makes the expansion longer than the field.
  setup_cfg.main_zone = static_cast<std::uint16_t>(-32768);
  // The zone is printed as a signed 16-bit number, so the expansion has 27 characters. The typed
  // text does lie within it, so only the length can be the reason for the refusal below.
  EXPECT_STREQ(expand_address_mask("-32768/-32768.-32768"), "-32768:-32768/-32768.-32768");
  EXPECT_EQ(accepted_address("-32768/-32768.-32768"), nullptr);
}

}  // namespace
