// One record of the Modem Manager table (MODEM.CNF, MODEMnn.CNF on line n): an
// extra modem command before calling, or no call at all, by what the nodelist
// says of a node.
#pragma once
#include <cstddef>
#include <cstdint>

enum { MODEMMGR_INACTIVE = 0x01, MODEMMGR_NO_CALL = 0x02 };

#pragma pack(push, 1)
struct _ModemMgrEntry {
  char match[41];        // items separated by blanks, all of which must be found
  char send[41];         // a modem command string
  std::uint8_t flags;    // MODEMMGR_*
  std::uint8_t deleted;  // 0 in every stored record
  std::uint8_t unused[4];
};
#pragma pack(pop)

static_assert(sizeof(_ModemMgrEntry) == 88);
static_assert(offsetof(_ModemMgrEntry, send) == 41);
static_assert(offsetof(_ModemMgrEntry, flags) == 82);
static_assert(offsetof(_ModemMgrEntry, deleted) == 83);
