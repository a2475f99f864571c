#include "support/crc.h"

#include <array>

namespace {

constexpr std::array<std::uint16_t, 256> make_crc16() {
  std::array<std::uint16_t, 256> t{};
  for (unsigned i = 0; i < 256; ++i) {
    std::uint16_t c = static_cast<std::uint16_t>(i << 8);
    for (int b = 0; b < 8; ++b)
      c = static_cast<std::uint16_t>((c & 0x8000) ? (c << 1) ^ 0x1021 : (c << 1));
    t[i] = c;
  }
  return t;
}

constexpr std::array<std::uint32_t, 256> make_crc32() {
  std::array<std::uint32_t, 256> t{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int b = 0; b < 8; ++b) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : (c >> 1);
    t[i] = c;
  }
  return t;
}

// Built at compile time, so there is nothing to build at first use.
constexpr auto crc16_table = make_crc16();
constexpr auto crc32_table = make_crc32();

}  // namespace

std::uint16_t crc16_update(std::uint16_t crc, std::uint8_t byte) {
  return static_cast<std::uint16_t>(crc16_table[((crc >> 8) ^ byte) & 0xFF] ^ (crc << 8));
}

std::uint32_t crc32_update(std::uint32_t crc, std::uint8_t byte) {
  return crc32_table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
}

std::uint16_t crc16_update(std::uint16_t crc, const void* data, std::size_t length) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  for (std::size_t i = 0; i < length; ++i) crc = crc16_update(crc, p[i]);
  return crc;
}

std::uint32_t crc32_update(std::uint32_t crc, const void* data, std::size_t length) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  for (std::size_t i = 0; i < length; ++i) crc = crc32_update(crc, p[i]);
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
  if (!text) return 0;
  std::uint32_t crc = 0xFFFFFFFFu;
  while (*text) crc = crc32_update(crc, static_cast<std::uint8_t>(*text++));
  return crc;
}

void crc32_table_init(std::uint32_t* accumulator, std::uint32_t start) { *accumulator = start; }
void crc16_table_init(std::uint16_t* accumulator, std::uint16_t start) { *accumulator = start; }
