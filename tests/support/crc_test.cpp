#include "support/crc.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(Crc, CheckValues) {
  const char* digits = "123456789";
  EXPECT_EQ(crc16_block(digits, 9), 0x31C3);
  EXPECT_EQ(crc16_text(digits), 0x31C3);
  EXPECT_EQ(crc32_text(digits), 0x340BC6D9u);
  std::uint32_t c;
  crc32_table_init(&c, 0xFFFFFFFFu);
  EXPECT_EQ(~crc32_update(c, digits, 9), 0xCBF43926u);
  std::uint16_t c16;
  crc16_table_init(&c16, 0);
  EXPECT_EQ(crc16_update(c16, digits, 9), 0x31C3);
}

TEST(Crc, EmptyAndNull) {
  EXPECT_EQ(crc16_block("", 0), 0);
  EXPECT_EQ(crc16_text(""), 0);
  EXPECT_EQ(crc32_text(nullptr), 0u);
}

TEST(Crc, EmsiSequences) {
  struct {
    const char* text;
    std::uint16_t crc;
  } const cases[] = {
      {"EMSI_INQ", 0xC816}, {"EMSI_REQ", 0xA77E}, {"EMSI_ACK", 0xA490},
      {"EMSI_NAK", 0xEEC3}, {"EMSI_HBT", 0xEAEE}, {"EMSI_CLI", 0xFA8C},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(crc16_text(c.text), c.crc);
  }
}

}  // namespace
