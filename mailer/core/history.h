// Session history: INBOUND.HIS and OUTBOUND.HIS in the flag directory, shared by
// all lines under the lock "$$SM$$.SEM", packed once a day, and the operator's
// viewer of either.
#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>

static_assert(std::endian::native == std::endian::little,
              "the history files are little-endian and read as they lie");

#pragma pack(push, 1)
// One record of a history file; record 0 is the header, whose date is that of
// the last packing. In the file the two texts carry a length byte in front; in
// memory they are NUL-terminated at the same offsets.
struct _HistRecord {
  std::uint16_t year;            // 0: four digits
  std::uint16_t month;           // 2: 1..12
  std::uint16_t day;             // 4
  std::uint16_t hour;            // 6
  std::uint16_t minute;          // 8
  std::uint16_t second;          // 10
  std::uint16_t zone;            // 12: of the remote address
  std::uint16_t net;             // 14
  std::uint16_t node;            // 16
  std::uint16_t point;           // 18: 0 for a node
  char system_name[31];          // 20: up to 30 characters
  char location[38];             // 51: up to 37 characters
  std::uint8_t line;             // 89: line number of the writer, 0 without one
  std::uint16_t duration;        // 90: seconds
  std::uint32_t bytes_received;  // 92
  std::uint32_t bytes_sent;      // 96
  std::uint8_t reserved[2];      // 100
};
#pragma pack(pop)

static_assert(sizeof(_HistRecord) == 102);
static_assert(offsetof(_HistRecord, zone) == 12);
static_assert(offsetof(_HistRecord, point) == 18);
static_assert(offsetof(_HistRecord, system_name) == 20);
static_assert(offsetof(_HistRecord, location) == 51);
static_assert(offsetof(_HistRecord, line) == 89);
static_assert(offsetof(_HistRecord, duration) == 90);
static_assert(offsetof(_HistRecord, bytes_received) == 92);
static_assert(offsetof(_HistRecord, bytes_sent) == 96);

// An open history file; it holds the shared lock from construction to
// destruction when it is usable.
class HistFile {
 public:
  explicit HistFile(const char* name);
  virtual ~HistFile();
  HistFile(const HistFile&) = delete;
  HistFile& operator=(const HistFile&) = delete;

  bool usable() const { return usable_; }
  const char* path() const { return path_; }
  // Appends a session (the caller's record is left with length-prefixed texts);
  // the first record of a file is written twice, as header and as session.
  int Append(_HistRecord* record);
  // The first or next session record in one static buffer, texts NUL-terminated;
  // null at the end of the file or when not usable.
  _HistRecord* First();
  _HistRecord* Next();
  // The daily packing: drops the records older than the days to keep.
  void Pack();

 private:
  _HistRecord* read_cursor();

  std::FILE* stream_ = nullptr;
  char path_[260] = {};
  int cursor_ = 0;  // -1 the header, 0 the first session record
  bool usable_ = false;
  bool locked_ = false;  // holds the shared lock
};

class InHist : public HistFile {
 public:
  InHist();
  ~InHist() override;
};

class OutHist : public HistFile {
 public:
  OutHist();
  ~OutHist() override;
};

// A record of the remote-system record for a completed outgoing call to address.
void log_outbound_history(const char* address);
// The same for an answered session, with the first address of the remote's list.
void log_inbound_history();
// Packs INBOUND.HIS, then OUTBOUND.HIS.
void pack_history_files();
// The operator's list of INBOUND.HIS (inbound true) or OUTBOUND.HIS.
void history_viewer(bool inbound);
