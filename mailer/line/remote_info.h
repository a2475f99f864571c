// The system at the other end of the current session: what its handshake said,
// how the session is protected, its counters; and the in-session marker files
// through which the other lines see whom this line is talking to.
#pragma once
#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
struct _RemoteInfo {
  char main_address[50];     // first address, without its domain
  char addresses[1024];      // blank-separated, each possibly "@domain"
  char password[81];         // what the remote sent
  char link_codes[81];
  char compat_codes[81];     // "ZAP,ZMO,..."
  char mailer_code[8];       // product code, hexadecimal text
  char mailer_name[51];
  char mailer_version[41];
  char mailer_serial[51];
  char system_name[51];
  char city[51];
  std::uint8_t zedzap;       // remote offered ZedZap
  char sysop[51];
  char phone[51];
  char baud[81];
  char flags[81];            // nodelist flags text
  char protocol;             // 'Z'
  char handshake[50];        // "EMSI" or the hello's text
  char extension[41];        // second TSRON item ("CHAT")
  std::uint8_t password_protected;
  std::uint8_t listed;       // one address was found in the nodelist
  char remote_trx[21];       // the remote's TRX# text
  std::uint16_t session_seconds;
  std::uint32_t bytes_received;
  std::uint32_t bytes_sent;
  char reserved[88];
};
#pragma pack(pop)

static_assert(sizeof(_RemoteInfo) == 2048);
static_assert(offsetof(_RemoteInfo, addresses) == 50);
static_assert(offsetof(_RemoteInfo, system_name) == 1468);
static_assert(offsetof(_RemoteInfo, session_seconds) == 1950);
static_assert(offsetof(_RemoteInfo, bytes_sent) == 1956);

// The one record of the running line.
extern _RemoteInfo remote;

void log_remote_identity();
void create_insess_flag();
int delete_insess_flag();
int address_in_session(const char* address);
int insess_file_lists(const char* address, const char* file);
void create_address_markers();
void delete_address_markers();

// Tokenizer with its own position: a text starts a walk, null goes on. Skips
// leading delimiters and cuts the text at the next one.
char* blank_token(char* text, const char* delimiters);

// Copies the text with the destination's size as the bound; control characters
// are dropped, so nothing a remote sends can steer the log or the screen.
void copy_clean(char* dest, std::size_t size, const char* text);
// Drops control characters in place.
void strip_controls(char* text);
