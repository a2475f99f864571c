// Stored netmail messages (n.MSG): the 190-byte header, the attribute word, the
// kludge lines this system writes and reads, and the numbering of new messages.
#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

#include "platform/file_ptr.h"

static_assert(std::endian::native == std::endian::little, "stored words are little-endian");

#pragma pack(push, 1)
struct _MsgHeader {
  char from[36];
  char to[36];
  char subject[72];  // file names of an attach or a request, blank-separated
  char date[20];
  std::uint16_t times_read;
  std::uint16_t dest_node;
  std::uint16_t orig_node;
  std::uint16_t cost;
  std::uint16_t orig_net;
  std::uint16_t dest_net;
  std::uint16_t orig_zone;  // origin before destination, here and in the points
  std::uint16_t dest_zone;
  std::uint16_t orig_point;
  std::uint16_t dest_point;
  std::uint16_t reply_to;
  std::uint16_t attr;
  std::uint16_t next_reply;
};
#pragma pack(pop)
static_assert(sizeof(_MsgHeader) == 190);
static_assert(offsetof(_MsgHeader, to) == 36);
static_assert(offsetof(_MsgHeader, subject) == 72);
static_assert(offsetof(_MsgHeader, date) == 144);
static_assert(offsetof(_MsgHeader, times_read) == 164);
static_assert(offsetof(_MsgHeader, dest_node) == 166);
static_assert(offsetof(_MsgHeader, orig_node) == 168);
static_assert(offsetof(_MsgHeader, cost) == 170);
static_assert(offsetof(_MsgHeader, orig_net) == 172);
static_assert(offsetof(_MsgHeader, dest_net) == 174);
static_assert(offsetof(_MsgHeader, orig_zone) == 176);
static_assert(offsetof(_MsgHeader, dest_zone) == 178);
static_assert(offsetof(_MsgHeader, orig_point) == 180);
static_assert(offsetof(_MsgHeader, dest_point) == 182);
static_assert(offsetof(_MsgHeader, reply_to) == 184);
static_assert(offsetof(_MsgHeader, attr) == 186);
static_assert(offsetof(_MsgHeader, next_reply) == 188);

// The stored attribute word in the low 16 bits, the FLAGS kludge above them.
using _MsgAttr = std::uint32_t;
enum : _MsgAttr {
  MSG_PRIVATE = 0x0001,
  MSG_CRASH = 0x0002,
  MSG_RECEIVED = 0x0004,
  MSG_SENT = 0x0008,
  MSG_FILE = 0x0010,
  MSG_TRANSIT = 0x0020,
  MSG_ORPHAN = 0x0040,
  MSG_KILL = 0x0080,
  MSG_LOCAL = 0x0100,
  MSG_HOLD = 0x0200,
  MSG_FREQ = 0x0800,
  MSG_RRQ = 0x1000,
  MSG_RRC = 0x2000,
  MSG_ARQ = 0x4000,
  MSG_URQ = 0x8000,
  MSG_DIR = 0x10000,
  MSG_IMM = 0x20000,
  MSG_LOCKED = 0x40000,
  MSG_TFS = 0x80000,
  MSG_KFS = 0x100000,
};

struct MsgAttrName {
  _MsgAttr bit;
  const char* name;
};
// Three-letter names in display order.
extern const MsgAttrName msg_attr_names[20];

// The attributes of the message msg_read_header read last.
extern _MsgAttr msg_attr;

// A message number is a 16-bit word.
constexpr long kMaxMsgNumber = 65535;

// 1 more than the largest number among the folder's *.MSG names; 1 when there is none.
long msg_next_number(const char* folder);

// Creates the message file exclusively: when the number in the name is taken meanwhile
// the next free one is used and path names it. Writes the header and the kludge block
// and returns the file positioned after it; null when no file could be created.
plat::FilePtr msg_write_header(std::string& path, const char* origin, const char* destination,
                               const char* from, const char* to, const char* subject,
                               _MsgAttr attributes);
// Starts the MSGID serials' counter of this run again from zero.
void msg_reset_msgid_counter();

// Reads the header and the points, zones and FLAGS of the kludges into header, sets
// msg_attr and leaves the file at the text. -1 for a missing argument, 0 for a file
// shorter than a header, 1 otherwise.
int msg_read_header(std::FILE* f, _MsgHeader* header);
// The same of a message's bytes in memory (the file from its start): the one
// reading of a header, which msg_read_header() also uses. size counts the bytes
// given; the text ends at its first NUL or there.
int msg_header_from_bytes(const char* bytes, std::size_t size, _MsgHeader* header);

// A header's date text, as received or stored ("DD Mon YY  HH:MM[:SS]", the year
// also in three digits counted from 1900 or in four, a day of the week before it
// allowed), as local calendar fields; false when it reads as no date.
bool msg_parse_date(const char* field, std::size_t size, std::tm& out);
// The same as a calendar time; -1 when it reads as no date.
std::time_t msg_date_time(const char* field, std::size_t size);
// The date text of the header for calendar fields: "DD Mon YY  HH:MM:SS".
void msg_format_date(const std::tm& tm, char (&out)[20]);
// The same for the local time now, as the replaceable clock tells it.
void msg_format_now(char (&out)[20]);
// The date text of the header for a calendar time (static buffer); "" when the time
// cannot be converted.
const char* msg_date_text(std::time_t t);
// The same date for the operator's eyes: the year in full, not counted from 1900.
std::string msg_shown_date(std::time_t t);

// The kludges of one message's text, read once: every reader of a stored or a
// received message (unpacker, cache, routing, scanner, header reader) takes its
// zones, points and flags from here, so that none sees another message than the
// others. A kludge line starts with 0x01 at the start of a line; the text ends at
// its first NUL. Of each key the first line counts (FLAGS: every line); a line
// whose numbers are not 0-65535 counts as absent.
struct MsgKludges {
  bool intl = false;  // "INTL <zone:net/node> <zone:net/node>"
  std::uint16_t intl_dest_zone = 0, intl_dest_net = 0, intl_dest_node = 0;
  std::uint16_t intl_orig_zone = 0, intl_orig_net = 0, intl_orig_node = 0;
  bool msgid_zoned = false;  // "MSGID: <zone>:..."
  std::uint16_t msgid_zone = 0;
  std::uint16_t fmpt = 0;  // 0 when absent
  std::uint16_t topt = 0;
  _MsgAttr flags = 0;  // MSG_DIR, MSG_IMM, MSG_TFS, MSG_KFS of the FLAGS words

  // Zones: the INTL line's, else the MSGID's, else the given one.
  std::uint16_t dest_zone(std::uint16_t fallback) const;
  std::uint16_t orig_zone(std::uint16_t fallback) const;
};
MsgKludges msg_parse_kludges(const char* text, std::size_t len);

// The rest of the file from where it stands, up to its first NUL; false on a read
// error.
bool msg_read_text(std::FILE* f, std::string& text);

// FLAGS words DIR, IMM, TFS, KFS of the text as attribute bits: whole words only.
_MsgAttr msg_flags_bits(const char* text, std::size_t len);
// Takes the words of the given bits out of every FLAGS line of the text.
void msg_drop_flags(std::string& text, _MsgAttr bits);

// What a message may make this system do, from its stored attribute word and its
// FLAGS: only a message written here (Local) sends, empties or deletes a file of
// this system, or asks for an immediate or direct call. Mail that came in from
// another system, in transit or not, never does.
bool msg_written_here(std::uint16_t attr);
_MsgAttr msg_honoured_flags(std::uint16_t attr, _MsgAttr flags);
// True when the message attaches files of this system.
bool msg_attaches_files(std::uint16_t attr);
