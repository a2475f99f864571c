// The netmail unpacker: received packets in the inbound directories become stored
// messages in the netmail directory; packets with echomail are left for the mail
// processor.
#pragma once
#include <cstddef>

struct _MsgHeader;

// Unpacks the inbound directory, then the secure inbound directory; the number of
// messages stored. Nothing is unpacked under the "Nounpack" option (callers that
// must tell that from an empty inbound test the option themselves).
// *failed, when given, is set when a packet could not be unpacked whole (it is
// then kept, untouched or set aside) or the netmail folder was full.
int unpack_netmail(bool* failed = nullptr);

// Unpacks every packet of one directory; the number of netmail messages stored.
// Each packet is renamed to a work name first and stored all or nothing.
int unpack_folder(const char* directory, bool* failed = nullptr);

// Completes the addresses of a received message from its header and all its kludge
// lines, logs it, and returns 1 when it is addressed to this system.
int classify_received(const char* text, std::size_t len, const _MsgHeader* header);
