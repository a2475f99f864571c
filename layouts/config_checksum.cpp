/*
 * Computes the checksum of a configuration record, stores it as hexadecimal text at the record's
 * end, and reads that text back as a number.
 */
#include <cstdio>
#include <cstring>

#include "layouts/setup_config.h"
#include "support/crc.h"

std::uint16_t config_checksum(const _SetupConfig& config) {
  // The count stops just before the checksum field, so stamping the text does not change the sum.
  return crc16_block(&config, kConfigChecked);
}

void stamp_config_checksum(_SetupConfig& config) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", config_checksum(config));
  std::memset(config.checksum, 0, sizeof config.checksum);
  std::memcpy(config.checksum, text, 4);
}

bool stored_config_checksum(const _SetupConfig& config, std::uint16_t& value) {
  // The field need not hold its NUL in a damaged file.
  char text[sizeof config.checksum + 1];
  std::memcpy(text, config.checksum, sizeof config.checksum);
  text[sizeof config.checksum] = '\0';
  unsigned v = 0;
  if (std::sscanf(text, "%04X", &v) != 1) return false;
  value = static_cast<std::uint16_t>(v);
  return true;
}
