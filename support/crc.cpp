/*
 * Computes CRC-16 and CRC-32 over single bytes, blocks and texts, with tables made at compile
 * time. The byte step uses table 0 alone; the block step takes four or eight bytes at once through
 * all the tables and leaves the remainder to the byte step, with the same result. The register is
 * passed in and returned, so a long message can be fed in pieces, in order.
 */
#include "support/crc.h"

#include <array>

namespace {

// Slicing: table k gives a byte's effect on the register k bytes further on, so that
// several bytes are taken at one step.
constexpr int kCrc16Slices = 4;
constexpr int kCrc32Slices = 8;

using Crc16Tables = std::array<std::array<std::uint16_t, 256>, kCrc16Slices>;
using Crc32Tables = std::array<std::array<std::uint32_t, 256>, kCrc32Slices>;

constexpr Crc16Tables make_crc16() {
  Crc16Tables t{};
  for (unsigned i = 0; i < 256; ++i) {
    // The byte enters at the top, as this CRC shifts left. For i = 1, seven shifts bring 0x0100 to
    // 0x8000, and the eighth drops the top bit and gives 0x1021.
    std::uint16_t c = static_cast<std::uint16_t>(i << 8);
    for (int b = 0; b < 8; ++b)
      c = static_cast<std::uint16_t>((c & 0x8000) ? (c << 1) ^ 0x1021 : (c << 1));
    t[0][i] = c;
  }
  for (int k = 1; k < kCrc16Slices; ++k)
    for (unsigned i = 0; i < 256; ++i) {
      const std::uint16_t c = t[k - 1][i];
      // Runs one more zero byte through the entry of the table before, which moves its effect on
      // by a byte. Table k - 1 must therefore be complete first.
      t[k][i] = static_cast<std::uint16_t>((c << 8) ^ t[0][c >> 8]);
    }
  return t;
}

constexpr Crc32Tables make_crc32() {
  Crc32Tables t{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    // The mirror image of the 16-bit table: the byte enters at the bottom and the register shifts
    // right.
    std::uint32_t c = i;
    for (int b = 0; b < 8; ++b) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : (c >> 1);
    t[0][i] = c;
  }
  for (int k = 1; k < kCrc32Slices; ++k)
    for (std::uint32_t i = 0; i < 256; ++i) {
      const std::uint32_t c = t[k - 1][i];
      t[k][i] = (c >> 8) ^ t[0][c & 0xFF];
    }
  return t;
}

// Built at compile time, so there is nothing to build at first use.
constexpr Crc16Tables crc16_tables = make_crc16();
constexpr Crc32Tables crc32_tables = make_crc32();
constexpr const auto& crc16_table = crc16_tables[0];
constexpr const auto& crc32_table = crc32_tables[0];

// Little-endian whatever the machine.
inline std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace

std::uint16_t crc16_update(std::uint16_t crc, std::uint8_t byte) {
  return static_cast<std::uint16_t>(crc16_table[((crc >> 8) ^ byte) & 0xFF] ^ (crc << 8));
}

std::uint32_t crc32_update(std::uint32_t crc, std::uint8_t byte) {
  return crc32_table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
}

std::uint16_t crc16_update(std::uint16_t crc, const void* data, std::size_t length) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  const auto& t = crc16_tables;
  for (; length >= 4; length -= 4, p += 4) {
    // The register is two bytes wide, so it mixes with p[0] and p[1] only. p[0] has three bytes
    // after it and takes table 3; p[3] has none and takes table 0.
    const unsigned a = crc ^ (static_cast<unsigned>(p[0]) << 8 | p[1]);
    crc = static_cast<std::uint16_t>(t[3][a >> 8] ^ t[2][a & 0xFF] ^ t[1][p[2]] ^ t[0][p[3]]);
  }
  for (; length; --length) crc = crc16_update(crc, *p++);
  return crc;
}

std::uint32_t crc32_update(std::uint32_t crc, const void* data, std::size_t length) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  const auto& t = crc32_tables;
  for (; length >= 8; length -= 8, p += 8) {
    // This register takes its first byte at the low end, so p[0] must be the lowest byte on every
    // machine.
    const std::uint32_t a = crc ^ le32(p);
    const std::uint32_t b = le32(p + 4);
    crc = t[7][a & 0xFF] ^ t[6][(a >> 8) & 0xFF] ^ t[5][(a >> 16) & 0xFF] ^ t[4][a >> 24] ^
          t[3][b & 0xFF] ^ t[2][(b >> 8) & 0xFF] ^ t[1][(b >> 16) & 0xFF] ^ t[0][b >> 24];
  }
  for (; length; --length) crc = crc32_update(crc, *p++);
  return crc;
}

std::uint16_t crc16_block(const void* buffer, std::uint16_t length) {
  return crc16_update(0, buffer, length);
}

std::uint16_t crc16_text(const char* text) {
  std::uint16_t crc = 0;
  if (!text) return 0;
  while (*text) crc = crc16_update(crc, static_cast<std::uint8_t>(*text++));
  return crc;
}

std::uint32_t crc32_text(const char* text) {
  // A null text gives 0, but an empty one gives the untouched preset 0xFFFFFFFF.
  if (!text) return 0;
  std::uint32_t crc = 0xFFFFFFFFu;
  while (*text) crc = crc32_update(crc, static_cast<std::uint8_t>(*text++));
  return crc;
}

// Only sets the start value; the tables need no preparation.
void crc32_table_init(std::uint32_t* accumulator, std::uint32_t start) { *accumulator = start; }
void crc16_table_init(std::uint16_t* accumulator, std::uint16_t start) { *accumulator = start; }
