// The modem settings of one line: inside SETUP.QZ for line 0, QZMCFGnn.QZ for
// line n. Pure layout, shared by the mailer, the setup program and the tools.
#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>

static_assert(std::endian::native == std::endian::little,
              "the control files are little-endian and read as they lie");

constexpr int kModemStringSize = 27;
constexpr int kModemMessageCount = 10;
constexpr int kModemMessageSize = 51;
constexpr int kModemInitCount = 3;

// Actions of a user-defined modem message (message_action).
enum { MSGACT_CONTINUE = 1, MSGACT_EXIT = 2, MSGACT_HANGUP = 3, MSGACT_FAX = 4 };

#pragma pack(push, 1)
struct _ModemBlock {
  std::uint32_t max_rate;                           // 0: bits per second
  std::uint16_t port;                               // 4: 1 = first port on disk, 0 in memory
  char dial_prefix[kModemStringSize];               // 6
  char dial_suffix[kModemStringSize];               // 33
  char no_carrier[kModemStringSize];                // 60
  char connect[kModemStringSize];                   // 87
  char error[kModemStringSize];                     // 114
  char answer[4][kModemStringSize];                 // 141, 168, 195, 222
  char hangup[kModemStringSize];                    // 249
  char busy[kModemStringSize];                      // 276
  char ok[kModemStringSize];                        // 303
  char ring[kModemStringSize];                      // 330
  char no_dial[kModemStringSize];                   // 357: no dial tone
  char no_answer[kModemStringSize];                 // 384
  char escape[kModemStringSize];                    // 411
  char probe[kModemStringSize];                     // 438
  char offline[kModemStringSize];                   // 465: empty = drop DTR instead
  std::uint8_t reserved_492[116];
  char user_message[kModemMessageCount][kModemMessageSize];   // 608: looked for while answering
  char match_string[kModemMessageCount][kModemMessageSize];   // 1118: looked for in the greeting
  std::uint8_t reserved_1628[128];
  std::uint16_t message_value[kModemMessageCount];       // 1756
  std::uint16_t match_errorlevel[kModemMessageCount];    // 1776
  std::uint16_t message_action[kModemMessageCount];      // 1796: MSGACT_*
  std::uint8_t reserved_1816[2];
  std::uint16_t command_pause;                      // 1818: milliseconds after each command
  std::uint16_t call_delay;                         // 1820: seconds; the current event's in memory
  char init[kModemInitCount][kModemMessageSize];    // 1822, 1873, 1924
};
#pragma pack(pop)

static_assert(sizeof(_ModemBlock) == 1975);
static_assert(offsetof(_ModemBlock, port) == 4);
static_assert(offsetof(_ModemBlock, dial_prefix) == 6);
static_assert(offsetof(_ModemBlock, dial_suffix) == 33);
static_assert(offsetof(_ModemBlock, no_carrier) == 60);
static_assert(offsetof(_ModemBlock, connect) == 87);
static_assert(offsetof(_ModemBlock, error) == 114);
static_assert(offsetof(_ModemBlock, answer) == 141);
static_assert(offsetof(_ModemBlock, hangup) == 249);
static_assert(offsetof(_ModemBlock, busy) == 276);
static_assert(offsetof(_ModemBlock, ok) == 303);
static_assert(offsetof(_ModemBlock, ring) == 330);
static_assert(offsetof(_ModemBlock, no_dial) == 357);
static_assert(offsetof(_ModemBlock, no_answer) == 384);
static_assert(offsetof(_ModemBlock, escape) == 411);
static_assert(offsetof(_ModemBlock, probe) == 438);
static_assert(offsetof(_ModemBlock, offline) == 465);
static_assert(offsetof(_ModemBlock, user_message) == 608);
static_assert(offsetof(_ModemBlock, match_string) == 1118);
static_assert(offsetof(_ModemBlock, message_value) == 1756);
static_assert(offsetof(_ModemBlock, match_errorlevel) == 1776);
static_assert(offsetof(_ModemBlock, message_action) == 1796);
static_assert(offsetof(_ModemBlock, command_pause) == 1818);
static_assert(offsetof(_ModemBlock, call_delay) == 1820);
static_assert(offsetof(_ModemBlock, init) == 1822);

// The block of a new configuration.
void set_default_modem_block(_ModemBlock& block);
