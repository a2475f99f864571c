// Shared by the parts of the Zmodem implementation; not for other callers.
#pragma once
#include <cstdint>
#include <ctime>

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

// Gives a completed packet received under the line's packet extension its ".PKT" name,
// never replacing a file; the path follows the rename.
void zmodem_finish_packet(char* path);

// A received file the receiver left unfinished carries a marker beside it; only
// such a file is ever resumed. on sets or clears it.
void zmodem_mark_partial(const char* path, bool on);
bool zmodem_is_partial(const char* path);
// True for a name that is one of those markers.
bool zmodem_is_marker_name(const char* name);
