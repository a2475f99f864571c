// What a transfer reads about the call, the remote system, the current event and the
// configuration, in one place. The records these come from are filled elsewhere
// (answering and dialling, the handshakes, the configuration reader); until they exist,
// the values stand in `zmodem_link` with the defaults of a call without a handshake.
#pragma once
#include <deque>
#include <string>

struct ZmodemLink {
  long connect_rate = 0;          // bits per second of the call
  std::string connect_text;       // what the modem said on connecting
  bool outgoing = false;          // the session direction: this side placed the call
  int retry_limit = 15;           // Zmodem retries (configuration)
  bool large_blocks = true;       // blocks above 1024 bytes may be offered (configuration)
  std::string main_dir;           // control files, ending in a separator
  unsigned short colours[30] = {0x1E, 0x1D, 0x1F, 0x1F, 0x1F, 0x07, 0x0E, 0x07, 0x02, 0x1F,
                                0x07, 0x07, 0x07, 0x07, 0x07, 0x03, 0x0E, 0x1F, 0x1F, 0x07,
                                0x4E, 0x71, 0x0E, 0x1F, 0x0C, 0x07, 0x0A, 0x00, 0x8A, 0x0E};
  // The remote system, as its handshake described it.
  std::string addresses;          // blank-separated, empty without a handshake
  bool zedzap = false;            // it offered ZedZap
  unsigned short permissions = 0x3F;  // its node password entry's permission word
  std::string system_name, sysop, location, mailer_name, mailer_version, mailer_serial;
  std::string product_code;       // hexadecimal mailer product code
  std::string extension;          // its second {TSRON} item
  bool event_allows_chat = false; // the current event's chat switch
  std::deque<int> keys;           // keys typed and not yet read
};

extern ZmodemLink zmodem_link;

// The keyboard: a key waiting, and the next key code (ordinary keys their character,
// extended keys their scan code times 256).
bool zmodem_key_waiting();
int zmodem_read_key();

// The display form of the remote's address list.
std::string zmodem_short_addresses();
