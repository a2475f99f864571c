// The system at the other end of the current session: what its handshake said,
// how the session is protected, its counters. The line fills it; the packer, the
// request processor and the history read it.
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
