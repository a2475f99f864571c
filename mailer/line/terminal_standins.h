// STAND-INS for routines of other work that terminal mode calls and that have not
// landed yet: the session transfer layer's receiving and sending, the session
// driver's dialling, the nodelist
// browser, sysop search and look-up, the alias file, the file picker and the
// not-found box. Each does the least terminal mode needs; when the real one
// lands, its callers switch to it and the stand-in goes.
#pragma once
#include <string>
#include <vector>

namespace standin {

// Session transfer layer: receives a batch ('Z') into the receive directory and
// lists the files in this line's FILEINFO; the receiver's result, 0 for another
// letter.
int receive_files(char protocol);
// Sends one file of a batch ('Z'); a null or empty path ends the sending half, '@'
// ends the batch. 0 sent, 2 the batch failed, other values the file failed.
int send_file(const char* path, char protocol);

// Session driver: dials and waits up to 180 s for the modem's answer.
// 0 abandoned (Enter or Esc) or no answer, 1 no carrier, 2 no dial tone, 3 busy,
// 4 no answer, 5 connected (connect text, rate and session start set).
// The user-defined modem messages are not looked for.
int dial_number(const char* dial, int mode);

// Nodelist browser and sysop search: no nodelist screens yet; the browser is
// left with Esc (-1), the search finds nothing (0).
int browse_by_address(const char* text);
int search_by_sysop(char* name);
// Nodelist look-up: only the manual numbers of QZNC.CTL ("Phone" address number
// lines, main path) are known; they fill the node record (the address as system
// name, the modem's speed). 1 found, with the number as the dial string.
int phone_lookup(const char* address, char* dial, int translate);

// The alias file (key and value per line, ';' comments): the value of the first
// line whose key matches without regard to case; false when none or no file.
bool alias_find(const char* path, const char* key, std::string& value);

// File picker: every file that matches the mask, sorted; false when none.
bool select_files(const char* mask, long speed, std::vector<std::string>& paths);

// The "not found" box; waits for a key.
void show_not_found(const char* text);

}  // namespace standin
