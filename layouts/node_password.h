// One record of PASSWORD.QZ, the node passwords shared by all lines. Pure layout,
// shared by the mailer, the setup program and the tools.
#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>

static_assert(std::endian::native == std::endian::little,
              "the control files are little-endian and read as they lie");

// Permission bits of a node (the word of a node without an entry is PERM_DEFAULT).
enum {
  PERM_FTS0001 = 0x01, PERM_FTS0006_A = 0x02, PERM_FTS0006_B = 0x04, PERM_BIG_BLOCKS = 0x08,
  PERM_EMSI = 0x10, PERM_REQUESTS = 0x20, PERM_KEPT = 0x40, PERM_DEFAULT = 0x3F,
};

#pragma pack(push, 1)
struct _NodePassword {
  char address[25];              // 0: address or mask, canonical form
  char password[9];              // 25: scrambled, up to 8 characters
  std::uint8_t inactive;         // 34: 1 = ignored by the mailer
  std::uint8_t reserved_35[25];
  std::uint16_t permissions;     // 60: PERM_*
  std::uint8_t reserved_62[32];
};
#pragma pack(pop)

static_assert(sizeof(_NodePassword) == 94);
static_assert(offsetof(_NodePassword, password) == 25);
static_assert(offsetof(_NodePassword, inactive) == 34);
static_assert(offsetof(_NodePassword, permissions) == 60);
