// Shared by the parts of the Zmodem implementation; not for other callers.
#pragma once
#include <cstdint>
#include <ctime>
#include <string>

// The trace name of a frame type ("" for the private ones).
const char* zmodem_frame_name(short type);

// Puts c with ZDLE escaping at out and returns the end; last is the byte sent before.
std::uint8_t* zmodem_encode(std::uint8_t c, std::uint8_t& last, std::uint8_t* out);

// The chat of a transfer (process-wide, as the idle hook polls it).
struct ZmodemChat {
  char incoming[257] = {};
  char outgoing[257] = {};
  short outgoing_length = 0;
  bool on = false;
  bool event_allows = false;
  bool sending = false;
  std::time_t last_activity = 0;
};
extern ZmodemChat zmodem_chat;

// Key codes the transfer reacts to.
constexpr int kKeyEscape = 27;
constexpr int kKeyAltF2 = 0x6900;
constexpr int kKeyF3 = 0x3D00;

// A file being received is written under a name of its own (the marker prefix, the
// name it will have and ":" with the size its sender declared, ":-1" when none) and
// takes its name only when whole; then ":" and the sending system's address as
// zone.net.node.point when it is known. An earlier version wrote it under its own
// name with an empty marker beside it; such a pair is taken over on the next offer.
std::string zmodem_partial_path(const char* path, long declared_size,
                                const std::string& owner = {});
std::string zmodem_marker_path(const char* path);
// True for a name that is one of those markers or partial files.
bool zmodem_is_marker_name(const char* name);
// True for a name the mailer gives files of its own work.
bool zmodem_is_work_name(const char* name);
