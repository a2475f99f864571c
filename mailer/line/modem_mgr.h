// The Modem Manager table (MODEM.CNF, MODEMnn.CNF on line n): an extra modem
// command before calling, or no call at all, by what the nodelist says of a node.
#pragma once
#include <cstdint>
#include <string>

#include "layouts/modem_cnf.h"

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
