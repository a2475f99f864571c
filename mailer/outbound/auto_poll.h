// $$EV$$.POL in the flag directory: which systems were polled automatically in
// which event on which day. Shared by all lines under the lock $$PL$$.SEM, only
// ever appended to.
#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>

static_assert(std::endian::native == std::endian::little, "$$EV$$.POL is little-endian");

#pragma pack(push, 1)
struct _AutoPollRecord {
  char address[35];          // canonical, NUL-padded
  std::uint16_t day;         // of the year, 0..365
  std::uint16_t event;       // the event record's first word
};
#pragma pack(pop)
static_assert(sizeof(_AutoPollRecord) == 39);
static_assert(offsetof(_AutoPollRecord, day) == 35);
static_assert(offsetof(_AutoPollRecord, event) == 37);

// 1 when the address was not polled today in the event; with record set such a
// poll is also written down.
int AutoPoll(const char* address, std::uint16_t event, int record);
