// STAND-INS for the operator screens that the request, send and job dialogs call
// and that other work owns: the nodelist browser and sysop search, the netmail
// writer and reader with their question box, the file picker, and the one-line
// input box of terminal mode. Each does the least its callers need; when the
// real one lands, its callers switch to it and the stand-in goes.
#pragma once
#include <cstdint>

#include "mailer/outbound/msg.h"

class DList;

namespace standin {

// Nothing can be picked: -1, as when the operator leaves.
int browse_by_address(const char* text);
int search_by_sysop(char* name);

// A box with the question; the key pressed, lower-cased ('y' is yes).
std::uint16_t ask_yes_no(const char* text);

// Writes the message without an editor; its number, 0 when it cannot.
long netmail_write(const char* from_address, const char* from_name, const char* to_name,
                   const char* to_address, const char* subject, _MsgAttr attributes,
                   const char* folder);
long netmail_write_plain(const char* from_address, const char* from_name, const char* to_name,
                         const char* to_address, const char* subject, _MsgAttr attributes,
                         const char* folder);
// Shows nothing.
void netmail_read(const char* folder, unsigned number);

// The files that match the mask, all chosen (each item's data is its path), or
// null when none does.
DList* select_files(const char* mask, unsigned long speed);

// A box with the prompt and a field of length characters; 1 on Enter, 0 on Esc.
int ask_string(const char* prompt, char* buffer, int length, const char* title);

}  // namespace standin
