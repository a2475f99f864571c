// Today's counters and the last inbound and outbound sessions of the line, as
// the information panel shows them (files TODAY, LASTIN and LastOut in the flag
// directory). The files are the authority: each change of a counter is made as
// load_daily_stats, change in memory, save_today.
#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

static_assert(std::endian::native == std::endian::little,
              "the record files are little-endian and read as they lie");

#pragma pack(push, 1)
// The whole TODAY file.
struct _TodayRecord {
  std::uint16_t day_of_year;     // 0: 0 = 1 January; the day the counters belong to
  std::uint16_t humans;          // 2: human callers handed to the bulletin board
  std::uint16_t mail_sessions;   // 4: mail sessions answered
  std::uint32_t reserved_6;
  std::uint32_t reserved_10;
  std::uint32_t request_bytes;   // 14: bytes of requested files sent to callers
};

// The whole LASTIN or LastOut file. The texts are NUL-terminated only when
// shorter than their field.
struct _LastSessionRecord {
  char system_name[54];          // 0
  char sysop_name[54];           // 54
  char location[54];             // 108
  char address[35];              // 162: short form
  std::uint32_t time;            // 197: seconds since 1970
  std::uint8_t reserved_201;
  std::uint8_t present;          // 202: ignored when read
};
#pragma pack(pop)

static_assert(sizeof(_TodayRecord) == 18);
static_assert(offsetof(_TodayRecord, humans) == 2);
static_assert(offsetof(_TodayRecord, mail_sessions) == 4);
static_assert(offsetof(_TodayRecord, request_bytes) == 14);
static_assert(sizeof(_LastSessionRecord) == 203);
static_assert(offsetof(_LastSessionRecord, sysop_name) == 54);
static_assert(offsetof(_LastSessionRecord, location) == 108);
static_assert(offsetof(_LastSessionRecord, address) == 162);
static_assert(offsetof(_LastSessionRecord, time) == 197);
static_assert(offsetof(_LastSessionRecord, present) == 202);

// A text into a field of a last-session record: as much of it as the field holds,
// NUL-terminated only when shorter. `limit` bounds the reading of a text that may
// fill a field of its own.
template <std::size_t N>
void put_session_text(char (&field)[N], const char* text, std::size_t limit = N) {
  std::memset(field, 0, N);
  std::memcpy(field, text, strnlen(text, limit < N ? limit : N));
}

extern _TodayRecord today_record;
extern _LastSessionRecord lastin_record;
extern _LastSessionRecord lastout_record;
// Raised when the record has been loaded from its file or written.
extern bool lastin_present;
extern bool lastout_present;

// Loads the three files (one that does not open leaves its values as they are);
// on the first load of a new day the counters start again from zero, the day's
// bookkeeping files go and the history files are packed.
void load_daily_stats();
// At start: loads the files and creates TODAY when it is missing, so that the
// day's roll-over runs on every line, whatever its traffic.
void start_daily_stats();
// Writes the counters with today's day of the year.
void save_today();

// While a session holds the line, a day's roll-over that it meets packs no
// history files: packing waits for the lock the other lines share, longer than a
// caller waits for an answer. The last hold to end packs them.
class DayRollOverHold {
 public:
  DayRollOverHold();
  ~DayRollOverHold();
  DayRollOverHold(const DayRollOverHold&) = delete;
  DayRollOverHold& operator=(const DayRollOverHold&) = delete;
};
// Write the record from memory and raise its present flag.
void save_lastin();
void save_lastout();
