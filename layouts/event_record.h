// The event table of a line (EVENTS.QZ, EVENTSnn.QZ) and its command slots
// (CMDEVT.QZ, CMDEVTnn.QZ). Pure layout, shared by the mailer, the setup program
// and the tools.
#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>

static_assert(std::endian::native == std::endian::little,
              "the control files are little-endian and read as they lie");

constexpr int kEventCount = 26;  // events 'A' to 'Z'

// Day bits of an event; DAY_ALL stands for every day.
enum {
  DAY_MON = 0x01, DAY_TUE = 0x02, DAY_WED = 0x04, DAY_THU = 0x08,
  DAY_FRI = 0x10, DAY_SAT = 0x20, DAY_SUN = 0x40, DAY_ALL = 0x80,
};
enum { EVSTATE_ACTIVE = 0, EVSTATE_INACTIVE = 1, EVSTATE_DELETED = 2 };
enum { EVACT_NONE = 0, EVACT_EXIT = 1, EVACT_COMMAND = 2 };

#pragma pack(push, 1)
struct _EventRecord {
  std::uint16_t letter;          // 0: 'A'..'Z'; not above 64 in upper case = unused record
  std::uint16_t days;            // 2: DAY_*
  std::uint8_t reserved_4[2];
  std::uint16_t start;           // 6: minute of the day, 0..1438
  std::uint16_t end;             // 8: start + 1..1439; the event covers start <= minute < end
  std::uint16_t errorlevel;      // 10: of the exit action
  std::uint16_t call_delay;      // 12: seconds between outgoing calls
  std::uint16_t state;           // 14: EVSTATE_*
  std::uint16_t action;          // 16: EVACT_*, when the event begins
  std::uint16_t crash_only;      // 18: only Crash or Immediate netmail goes out
  std::uint8_t reserved_20[2];
  std::uint16_t forced;          // 22: action once a day once the start has passed
  std::uint8_t reserved_24[2];
  std::uint16_t chat;            // 26: chat allowed during transfers
  std::uint16_t sounds;          // 28
  std::uint8_t reserved_30[6];
  std::uint16_t no_calls;        // 36: no outgoing calls
  std::uint8_t reserved_38[4];
  std::uint16_t act_echomail;    // 42: act on received echomail
  std::uint16_t act_netmail;     // 44: act on received netmail
  std::uint8_t reserved_46[6];
  std::uint16_t answer;          // 52: rings and carrier are answered
  std::uint16_t humans;          // 54: 0 refused, 1 let through, 2 VIP password only
  std::uint16_t requests;        // 56: 0 refused, 1 served, 2 VIP request list only
  char modem_init[32];           // 58: sent after the modem block's three
  std::uint8_t reserved_90[19];
  char description[45];          // 109
  std::uint8_t reserved_154[6];
  std::uint16_t exit_no_mail;    // 160: errorlevel 19 once the task list is empty
  std::uint16_t act_files;       // 162: act on other received files
  std::uint8_t reserved_164[124];
};

// One event's command line; slot i of the command file belongs to event 'A' + i.
struct _CmdEvtSlot {
  char command[128];             // NUL-terminated, up to 60 characters
};
#pragma pack(pop)

static_assert(sizeof(_EventRecord) == 288);
static_assert(sizeof(_EventRecord) * kEventCount == 7488);
static_assert(offsetof(_EventRecord, days) == 2);
static_assert(offsetof(_EventRecord, start) == 6);
static_assert(offsetof(_EventRecord, end) == 8);
static_assert(offsetof(_EventRecord, errorlevel) == 10);
static_assert(offsetof(_EventRecord, call_delay) == 12);
static_assert(offsetof(_EventRecord, state) == 14);
static_assert(offsetof(_EventRecord, action) == 16);
static_assert(offsetof(_EventRecord, crash_only) == 18);
static_assert(offsetof(_EventRecord, forced) == 22);
static_assert(offsetof(_EventRecord, chat) == 26);
static_assert(offsetof(_EventRecord, sounds) == 28);
static_assert(offsetof(_EventRecord, no_calls) == 36);
static_assert(offsetof(_EventRecord, act_echomail) == 42);
static_assert(offsetof(_EventRecord, act_netmail) == 44);
static_assert(offsetof(_EventRecord, answer) == 52);
static_assert(offsetof(_EventRecord, humans) == 54);
static_assert(offsetof(_EventRecord, requests) == 56);
static_assert(offsetof(_EventRecord, modem_init) == 58);
static_assert(offsetof(_EventRecord, description) == 109);
static_assert(offsetof(_EventRecord, exit_no_mail) == 160);
static_assert(offsetof(_EventRecord, act_files) == 162);
static_assert(sizeof(_CmdEvtSlot) == 128);

// Event A as the base event when a line has no event table: the whole day, every
// day, calls every 20 seconds, chat and sounds on, humans and requests welcome.
// Only these fields are set; the record keeps the rest.
void set_base_event(_EventRecord& event);
