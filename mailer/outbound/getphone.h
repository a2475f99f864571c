// The nodelist look-up: finds an address in the node index that the nodelist
// compiler built, reads its line from the list file, fills the current node
// record, and translates its phone number into the string the modem dials.
// Manual "Phone" lines of QZNC.CTL override listed numbers and make unlisted
// systems callable; its DIAL ... END section says how numbers are dialled.
#pragma once
#include <cstddef>

#include "mailer/outbound/node_record.h"

// Room for a dial string.
constexpr std::size_t kDialSize = 128;

// 1 when the system is listed or has a manual number, else 0. Fills the node
// record; with translate set and a dial buffer (kDialSize bytes) also writes the
// dial string. A listed system sets the connect rate to the smaller of its speed
// and the modem's maximum.
int get_phone(const char* address, char* dial, int translate);

// The string the modem dials for a phone number, in a static buffer of 128
// characters.
const char* translate_phone(const char* phone);

// Whether a dial string may go to the modem: only digits, blanks and the
// characters a Hayes modem dials (* # , W P T @ ! -, W P T in either case), and
// no more than room characters, since a longer one would be cut by the modem.
enum class DialCheck { ok, bad_character, too_long };
DialCheck check_dial_string(const char* dial, std::size_t room);

// The display form of the address in a node index key, in a static buffer.
const char* node_display_address(const char* key);

// (Re)builds the list-file map and the manual numbers.
void load_phone_tables();
// Closes the list files a look-up opened.
void close_list_files();
// Closes the files and drops both tables; the next look-up loads them again.
void free_phone_tables();

// Fills the node record's keyword, names, phone, speed and flags from a nodelist
// or point-list line.
void parse_node_line(const char* line);
