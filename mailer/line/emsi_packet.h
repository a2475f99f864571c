// The EMSI data packet: the one we build, its frame on the line, the escaping of
// its field texts, and taking a received packet apart into the remote record.
#pragma once
#include <cstddef>
#include <cstdint>

// Room for the packet we build.
constexpr int kEmsiPacketSize = 3120;
// Room an escaped field may need: 1024 characters plus one escape begun below that.
constexpr int kEmsiEscapedSize = 1027;

// Escapes the text into out (at least kEmsiEscapedSize bytes); null in, null out.
char* emsi_escape(const char* text, char* out);
// Turns "\xx" escapes back into their bytes, in place.
void emsi_unescape(char* text);

// Walks "{...}" (or "[...]") tokens: a text starts a walk, null goes on. Gives 1
// and the token (its closing character made NUL) while one closed token is found.
int brace_token(char* text, char open, char close, char** token);
// Appends one character; gives the length before.
std::size_t append_char(char* text, char c);

// Builds our packet (without its frame) into the handshake's outgoing buffer.
void emsi_build_packet();
// The compatibility codes we offer ("NCP" once the remote offered nothing usable).
void emsi_build_compat();

// Takes the handshake's received packet apart into the remote record and logs
// the remote's identity.
void emsi_parse();

// The frame's check: CRC-16 of "EMSI_DAT", the four length digits and the packet.
std::uint16_t emsi_frame_crc(const char* packet, std::size_t length);
