// MSGCACH.QZ in the Packets path: what the netmail scan needs from every unsent
// message of the netmail folder, valid while the folder sum is unchanged. Shared
// by all lines; rebuilt under the lock $$CA$$.SEM.
#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>

static_assert(std::endian::native == std::endian::little, "MSGCACH.QZ is little-endian");

// Scan flags of a cached message.
enum : std::uint16_t {
  SCAN_DIR = 0x01,
  SCAN_IMM = 0x02,
  SCAN_READ_ONLY = 0x04,  // the message file may not be written
  SCAN_TFS = 0x08,
  SCAN_KFS = 0x10,
};

#pragma pack(push, 1)
struct _MsgCacheRecord {
  std::uint16_t zone;        // destination
  std::uint16_t net;
  std::uint16_t node;
  std::uint16_t point;
  std::uint16_t attr;        // the stored attribute word
  std::uint16_t scan_flags;  // SCAN_*
  std::uint32_t size;        // of the message file
  char subject[81];          // file or request names of an attach or a request, else ""
  char number[7];            // the file name before '.'
};
#pragma pack(pop)
static_assert(sizeof(_MsgCacheRecord) == 104);
static_assert(offsetof(_MsgCacheRecord, net) == 2);
static_assert(offsetof(_MsgCacheRecord, node) == 4);
static_assert(offsetof(_MsgCacheRecord, point) == 6);
static_assert(offsetof(_MsgCacheRecord, attr) == 8);
static_assert(offsetof(_MsgCacheRecord, scan_flags) == 10);
static_assert(offsetof(_MsgCacheRecord, size) == 12);
static_assert(offsetof(_MsgCacheRecord, subject) == 16);
static_assert(offsetof(_MsgCacheRecord, number) == 97);

constexpr std::size_t kCacheSumBytes = 4;

std::string cache_path();
// Sum over the folder's *.MSG of DOS time + DOS date + size, wrapping at 32 bits.
std::uint32_t folder_sum();
// 1 when the cache exists and holds the folder's sum; never for an empty folder.
int cache_is_valid();
// Writes the cache afresh; 1 when it was written.
int cache_rebuild();
// The two in one reading of the folder: the cache is written afresh unless it
// holds the folder's sum. 1 when it holds it now.
int cache_bring_up_to_date();
// Reads one message of the netmail folder: 1 when read, with sent set when it
// was sent, else its fields in record; 0 when unreadable.
int cache_read_message(const char* name, std::uint32_t size, _MsgCacheRecord& record, bool& sent);
// Releases $$CA$$.SEM: the exit-time clean-up while the rebuild serves keys.
void cache_lock_release();
