// What a transfer reads about the call, the remote system and the current event, in one
// place. The records these come from are filled elsewhere (answering and dialling, the
// handshakes, the event scheduler); until they exist, the values stand in `zmodem_link`
// with the defaults of a call without a handshake. The configuration is read directly.
#pragma once
#include <string>

struct ZmodemLink {
  std::string connect_text;       // what the modem said on connecting
  bool outgoing = false;          // the session direction: this side placed the call
  long connect_time = 0;          // calendar seconds when the call was connected
  // The remote system, as its handshake described it.
  std::string addresses;          // blank-separated, empty without a handshake
  bool zedzap = false;            // it offered ZedZap
  unsigned short permissions = 0x3F;  // its node password entry's permission word
  std::string system_name, sysop, location, mailer_name, mailer_version, mailer_serial;
  std::string product_code;       // hexadecimal mailer product code
  std::string extension;          // its second {TSRON} item
  bool event_allows_chat = false; // the current event's chat switch
};

extern ZmodemLink zmodem_link;

// The display form of the remote's address list.
std::string zmodem_short_addresses();
