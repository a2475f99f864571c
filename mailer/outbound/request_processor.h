// The external request processor: instead of serving a received file request
// itself, the mailer describes the remote in the information file (R.), runs
// the configured program with the command line's macros expanded, waits for it,
// and queues every file its answer file (F.) lists.
#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>

static_assert(std::endian::native == std::endian::little, "the R. file is little-endian");

#pragma pack(push, 1)
// The information file: this block, a count, then that many address records.
// Texts are length-prefixed: a length byte, then the characters.
struct _RequestInfo {
  char system_name[81];
  char sysop_name[81];
  char location[41];
  char phone[27];
  char empty[30];
  std::uint32_t connect_rate;
  char flags[52];
  std::uint16_t zone;
  std::uint16_t net;
  std::uint16_t node;
  std::uint16_t point;
  std::uint32_t zero;
  char transaction[11];
  char serial[32];
  char password[18];
};
struct _RequestAddress {
  std::uint16_t zone;
  std::uint16_t net;
  std::uint16_t node;
  std::uint16_t point;
  std::uint8_t zero;
};
#pragma pack(pop)
static_assert(sizeof(_RequestInfo) == 389);
static_assert(offsetof(_RequestInfo, sysop_name) == 81);
static_assert(offsetof(_RequestInfo, location) == 162);
static_assert(offsetof(_RequestInfo, phone) == 203);
static_assert(offsetof(_RequestInfo, empty) == 230);
static_assert(offsetof(_RequestInfo, connect_rate) == 260);
static_assert(offsetof(_RequestInfo, flags) == 264);
static_assert(offsetof(_RequestInfo, zone) == 316);
static_assert(offsetof(_RequestInfo, net) == 318);
static_assert(offsetof(_RequestInfo, node) == 320);
static_assert(offsetof(_RequestInfo, point) == 322);
static_assert(offsetof(_RequestInfo, zero) == 324);
static_assert(offsetof(_RequestInfo, transaction) == 328);
static_assert(offsetof(_RequestInfo, serial) == 339);
static_assert(offsetof(_RequestInfo, password) == 371);
static_assert(sizeof(_RequestAddress) == 9);

// Runs the hand-off for the remote of the current session; nothing when no
// received request file is found.
void call_request_processor();

// The command line of the configuration with its macros expanded. With quoted,
// every value a macro puts in is quoted for the command processor.
std::string request_command_line(const char* configured, bool quoted);

// Blanks as '_', in place.
void blanks_to_underscores(char* text);
// A terminated text, in place, as one length byte and the characters.
void to_length_prefixed(char* text);
// Word splitting with a position the caller holds (an internal one when null).
char* strtok_keep(char* text, const char* delimiters, char** position);
