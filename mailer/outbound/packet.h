// Mail packets (*.PKT): the FTS-0001 type 2 header with the 2+ fields, and the
// header of each packed message.
#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>

static_assert(std::endian::native == std::endian::little, "packet words are little-endian");

#pragma pack(push, 1)
struct _PktHeader {
  std::uint16_t orig_node;
  std::uint16_t dest_node;
  std::uint16_t year;   // full year
  std::uint16_t month;  // 0 = January
  std::uint16_t day;
  std::uint16_t hour;
  std::uint16_t minute;
  std::uint16_t second;
  std::uint16_t baud;
  std::uint16_t type;  // 2
  std::uint16_t orig_net;
  std::uint16_t dest_net;
  std::uint8_t product_low;
  std::uint8_t major_revision;
  char password[8];  // NUL-padded, not terminated when 8 long
  std::uint16_t orig_zone_q;
  std::uint16_t dest_zone_q;
  std::uint16_t aux_net;
  std::uint16_t capability_swapped;  // validation copy of the capability word
  std::uint8_t product_high;
  std::uint8_t minor_revision;
  std::uint16_t capability;
  std::uint16_t orig_zone;
  std::uint16_t dest_zone;
  std::uint16_t orig_point;
  std::uint16_t dest_point;
  std::uint8_t product_data[4];
};

struct _PktMsgHeader {
  std::uint16_t type;  // 2
  std::uint16_t orig_node;
  std::uint16_t dest_node;
  std::uint16_t orig_net;
  std::uint16_t dest_net;
  std::uint16_t attr;
  std::uint16_t cost;
};
#pragma pack(pop)

static_assert(sizeof(_PktHeader) == 58);
static_assert(offsetof(_PktHeader, dest_node) == 2);
static_assert(offsetof(_PktHeader, year) == 4);
static_assert(offsetof(_PktHeader, second) == 14);
static_assert(offsetof(_PktHeader, baud) == 16);
static_assert(offsetof(_PktHeader, type) == 18);
static_assert(offsetof(_PktHeader, orig_net) == 20);
static_assert(offsetof(_PktHeader, dest_net) == 22);
static_assert(offsetof(_PktHeader, product_low) == 24);
static_assert(offsetof(_PktHeader, major_revision) == 25);
static_assert(offsetof(_PktHeader, password) == 26);
static_assert(offsetof(_PktHeader, orig_zone_q) == 34);
static_assert(offsetof(_PktHeader, dest_zone_q) == 36);
static_assert(offsetof(_PktHeader, aux_net) == 38);
static_assert(offsetof(_PktHeader, capability_swapped) == 40);
static_assert(offsetof(_PktHeader, product_high) == 42);
static_assert(offsetof(_PktHeader, minor_revision) == 43);
static_assert(offsetof(_PktHeader, capability) == 44);
static_assert(offsetof(_PktHeader, orig_zone) == 46);
static_assert(offsetof(_PktHeader, dest_zone) == 48);
static_assert(offsetof(_PktHeader, orig_point) == 50);
static_assert(offsetof(_PktHeader, dest_point) == 52);
static_assert(offsetof(_PktHeader, product_data) == 54);

static_assert(sizeof(_PktMsgHeader) == 14);
static_assert(offsetof(_PktMsgHeader, orig_node) == 2);
static_assert(offsetof(_PktMsgHeader, dest_node) == 4);
static_assert(offsetof(_PktMsgHeader, orig_net) == 6);
static_assert(offsetof(_PktMsgHeader, dest_net) == 8);
static_assert(offsetof(_PktMsgHeader, attr) == 10);
static_assert(offsetof(_PktMsgHeader, cost) == 12);

// Most bytes of each text after a packed message header, its NUL included.
constexpr std::size_t kPktDateSize = 20;
constexpr std::size_t kPktNameSize = 36;
constexpr std::size_t kPktSubjectSize = 72;

// Cuts every word of a short subject to its part after the last '\' or '/', each
// followed by one blank; subjects of 76 characters or more stay as they are.
void strip_subject_paths(char* subject);

// 1 when the text holds nothing outside kludge lines (line ends do not count), also
// for an empty or missing text.
int text_is_kludges_only(const char* text);
