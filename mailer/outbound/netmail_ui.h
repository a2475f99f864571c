// The operator's netmail screens: the writer of short notes that go with file
// sends and requests, and the read-only viewer of stored messages. Both put the
// text editor between a header panel at the top and a status line at the bottom.
// Also the two small boxes other screens share: a notice that waits for a key
// and a yes/no question.
#pragma once
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

#include "mailer/outbound/msg.h"
#include "ventanas/ventana.h"

// Writes a new message in the folder with the text typed in the editor (Alt-X
// ends it); the message number, 0 when the file could not be written.
long netmail_write(const char* from_address, const char* from_name, const char* to_name,
                   const char* to_address, const char* subject, _MsgAttr attributes,
                   const char* folder);
// The same without text and without the editor.
long netmail_write_plain(const char* from_address, const char* from_name, const char* to_name,
                         const char* to_address, const char* subject, _MsgAttr attributes,
                         const char* folder);

// Shows message number of the folder read-only; nothing when it cannot be read.
void netmail_read(const char* folder, unsigned number);

// Fills the header panel: attributes, sender with the date of the time,
// addressee, and the subject or the files.
void show_msg_header(const char* from_name, const char* from_address, const char* to_name,
                     const char* to_address, const char* subject, _MsgAttr attributes,
                     std::time_t time, ventana* panel);
// The same from a stored header, with the attributes msg_read_header read last.
void show_stored_header(const _MsgHeader& header, ventana* panel);

// An address of a stored header as the panel shows it: the point only when not 0.
std::string msg_address_text(unsigned zone, unsigned net, unsigned node, unsigned point);

// The attribute names of the set bits, each followed by a blank.
std::string msg_attr_text(_MsgAttr attributes);

// A stored text as the viewer shows it: kludge lines left out, lines broken at
// 80 columns (at a blank from column 75), quoted lines continued with " > ";
// null when memory fails.
std::unique_ptr<char[]> reflow_text(const char* text);

// A box with the text and "press a key"; waits for one key.
void press_key_box(const char* text);
// A box with the question; the key pressed, lower-cased ('y' is yes).
std::uint16_t ask_yes_no(const char* text);
