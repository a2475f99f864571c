// The undialable list NODIAL.QZ in the flag directory, shared by all lines:
// failed calls counted per address and phone number, so that a system that
// cannot be reached is no longer called; and the operator's window on it.
#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>

static_assert(std::endian::native == std::endian::little, "NODIAL.QZ is little-endian");

#pragma pack(push, 1)
struct _NodialRecord {
  std::uint16_t zone;
  std::uint16_t net;
  std::uint16_t node;
  std::uint16_t point;
  std::uint32_t phone_hash;
  std::uint16_t count;  // failed calls, 1..3
};
#pragma pack(pop)
static_assert(sizeof(_NodialRecord) == 14);
static_assert(offsetof(_NodialRecord, net) == 2);
static_assert(offsetof(_NodialRecord, node) == 4);
static_assert(offsetof(_NodialRecord, point) == 6);
static_assert(offsetof(_NodialRecord, phone_hash) == 8);
static_assert(offsetof(_NodialRecord, count) == 12);

// Counts stop here: the call scheduler holds a task at this count.
constexpr std::uint16_t kNodialMaxCount = 3;

// The stored hash of a phone text (as given, before translation).
std::uint32_t nodial_phone_hash(const char* phone);

// Counts one failed call of the address at that phone.
void nodial_add(const char* address, const char* phone);
// Failed calls counted for the address at that phone; 0 without a record.
int nodial_count(const char* address, const char* phone);
// Removes the address's records for every phone.
void nodial_delete(const char* address);
// Reads the records one after another (a copy in a static record); null at
// the end. nodial_close ends a pass.
const _NodialRecord* nodial_next();
void nodial_close();

// The operator's list: Enter deletes the chosen address.
void undialable_screen();
