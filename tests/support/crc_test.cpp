/*
 * Checks the CRC-16 and CRC-32 routines against known values and against slow reference versions
 * that work bit by bit. The references share no table with the library, so an error in a table or
 * in block handling shows up as a difference. Block calls, byte-by-byte calls and several starting
 * values must all agree with them.
 */
#include "support/crc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

TEST(Crc, CheckValues) {
  const char* digits = "123456789";
  EXPECT_EQ(crc16_block(digits, 9), 0x31C3);
  EXPECT_EQ(crc16_text(digits), 0x31C3);
  // The text form returns the register without the final inversion: 340BC6D9 is the complement of
  // the usual check value CBF43926 below.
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

// One bit at a time, straight from the polynomials.
std::uint16_t crc16_bitwise(std::uint16_t crc, const std::uint8_t* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    crc = static_cast<std::uint16_t>(crc ^ (p[i] << 8));
    for (int b = 0; b < 8; ++b)
      crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : (crc << 1));
  }
  return crc;
}

// The reflected form: bytes enter at the low end and bits leave to the right. From 0, byte 80
// becomes 1 after seven shifts, then EDB88320.
std::uint32_t crc32_bitwise(std::uint32_t crc, const std::uint8_t* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int b = 0; b < 8; ++b) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : (crc >> 1);
  }
  return crc;
}

TEST(Crc, BlocksEqualTheBitwiseRegisterAtEveryLengthAndAlignment) {
  std::mt19937 random(2026);
  std::vector<std::uint8_t> data(600);
  for (auto& b : data) b = static_cast<std::uint8_t>(random());
  for (std::size_t start = 0; start < 8; ++start) {
    // Takes each length from 0 to 40, then steps of 37 (77, 114 and on), to cover short tails
    // closely and long blocks cheaply.
    for (std::size_t n = 0; n + start <= data.size(); n += (n < 40 ? 1 : 37)) {
      SCOPED_TRACE(testing::Message() << "from " << start << ", " << n << " bytes");
      const std::uint8_t* p = data.data() + start;
      for (std::uint32_t seed : {0u, 0xFFFFFFFFu, 0x12345678u}) {
        const auto seed16 = static_cast<std::uint16_t>(seed);
        EXPECT_EQ(crc16_update(seed16, p, n), crc16_bitwise(seed16, p, n));
        EXPECT_EQ(crc32_update(seed, p, n), crc32_bitwise(seed, p, n));
      }
      std::uint16_t c16 = 0;
      std::uint32_t c32 = 0xFFFFFFFFu;
      for (std::size_t i = 0; i < n; ++i) {
        c16 = crc16_update(c16, p[i]);
        c32 = crc32_update(c32, p[i]);
      }
      EXPECT_EQ(c16, crc16_bitwise(0, p, n));
      EXPECT_EQ(c32, crc32_bitwise(0xFFFFFFFFu, p, n));
    }
  }
}

}  // namespace
