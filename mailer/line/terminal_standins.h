// STAND-INS for routines of other work that terminal mode calls and that have not
// landed yet: the nodelist browser, sysop search and look-up and the file picker.
// Each does the least terminal mode needs; when the real one lands, its callers
// switch to it and the stand-in goes.
#pragma once
#include <string>
#include <vector>

namespace standin {

// Nodelist browser and sysop search: no nodelist screens yet; the browser is
// left with Esc (-1), the search finds nothing (0).
int browse_by_address(const char* text);
int search_by_sysop(char* name);
// Nodelist look-up: only the manual numbers of QZNC.CTL ("Phone" address number
// lines, main path) are known; they fill the node record (the address as system
// name, the modem's speed). 1 found, with the number as the dial string.
int phone_lookup(const char* address, char* dial, int translate);

// File picker: every file that matches the mask, sorted; false when none.
bool select_files(const char* mask, long speed, std::vector<std::string>& paths);

}  // namespace standin
