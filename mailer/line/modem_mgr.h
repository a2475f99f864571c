// The Modem Manager table (MODEM.CNF, MODEMnn.CNF on line n): an extra modem
// command before calling, or no call at all, by what the nodelist says of a node.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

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

// The table of this line: "%sMODEM.CNF", or "%sMODEM%02.2d.CNF" with a line number.
std::string modem_manager_file();

// Looks the node description ("speed address flags") up in the table file: the
// string to send of the last matching active entry ("" for none) and, in flags,
// that entry's flags byte (0 for none).
std::string modem_manager_lookup(const std::string& path, const char* description,
                                 std::uint32_t* flags);

// The string to send for the current node record, in a static buffer; flags as
// above when given.
const char* modem_manager_string(int unused, std::uint32_t* flags);
