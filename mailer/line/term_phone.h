// The terminal's phone directory (TermPhon.QZ) and its capture file.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr char kPhoneDirFile[] = "TermPhon.QZ";
constexpr char kCaptureFile[] = "Capture.txt";

#pragma pack(push, 1)
// One entry of TermPhon.QZ. On disk the texts are a length byte and the
// characters; in memory NUL-terminated texts.
struct _PhoneDirRecord {
  char name[31];
  char phone[35];      // dialled unchanged
  char password[17];   // kept for the operator; never sent
  std::uint16_t rate;  // bits per second
  std::uint8_t unused[22];
};
#pragma pack(pop)
static_assert(sizeof(_PhoneDirRecord) == 107);
static_assert(offsetof(_PhoneDirRecord, phone) == 31);
static_assert(offsetof(_PhoneDirRecord, password) == 66);
static_assert(offsetof(_PhoneDirRecord, rate) == 83);
static_assert(offsetof(_PhoneDirRecord, unused) == 85);

// 4 when a call was connected from the directory, else 3.
int phonedir();
// The rate menu: the rate chosen, 0 on Esc.
unsigned pick_speed(unsigned current);

// A field of size bytes between the two forms, in place. A length byte above
// the field's size means the text is NUL-terminated already (the older form);
// either way at most size - 1 characters are kept.
void to_pascal_string(char* text, std::size_t size);
void from_pascal_string(char* text, std::size_t size);

// The directory's entries as read from the file (in memory form); empty when
// the file is missing.
std::vector<_PhoneDirRecord> read_phone_records(const std::string& path);
// False when the file cannot be written.
bool write_phone_records(const std::string& path, const std::vector<_PhoneDirRecord>& records);
// The list line of an entry.
std::string phone_list_line(const _PhoneDirRecord& record);

// Capture on or off; 0.
int capture_toggle();
// Leaving the terminal: the file closed and capture off.
void capture_close();
