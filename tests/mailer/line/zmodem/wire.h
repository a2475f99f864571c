// Zmodem bytes written and read by the tests' own simple code, so that the protocol
// is checked against something other than itself.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

namespace wire {

Bytes text(const std::string& s);
Bytes cat(std::initializer_list<Bytes> parts);

// Escapes every control character (the receiver must take them all).
Bytes escape(const Bytes& raw);

Bytes hex_header(int type, std::uint32_t position_or_flags, bool xon = true);
Bytes hex_header_bytes(int type, const std::uint8_t header[4], bool xon = true);
Bytes bin_header(int type, std::uint32_t position, bool crc32 = true);
// end: 'h' ZCRCE, 'i' ZCRCG, 'j' ZCRCQ, 'k' ZCRCW.
Bytes subpacket(const Bytes& data, char end, bool crc32 = true);
// A ZFILE header and its information subpacket.
Bytes zfile(const std::string& name, long size, long mtime, bool crc32 = true);
// A whole file from offset 0 in subpackets of block bytes, then ZEOF.
Bytes file_stream(const Bytes& content, std::size_t block, bool crc32 = true, long from = 0);

// One thing found in a byte stream.
struct Event {
  enum Kind { header, subpacket, cancel } kind;
  char format = 0;      // 'A', 'B' or 'C' for a header
  int type = -1;
  std::uint8_t hdr[4] = {};
  std::uint32_t position = 0;  // hdr as a 32-bit value, least significant first
  Bytes data;
  char end = 0;         // 'h' .. 'k'
  bool good = false;    // its check was right
  bool xon_after = false;
};

// Reads what the protocol sent, a piece at a time.
class Reader {
 public:
  // Data subpackets after headers of these types carry CRC-32 when the header did.
  explicit Reader(const Bytes* stream) : s_(stream) {}
  // The next complete event, or false while more bytes are needed.
  bool next(Event& e);
  // Everything complete that is left.
  std::vector<Event> all();
  std::size_t offset() const { return pos_; }

 private:
  bool read_escaped(std::size_t& p, int& c);
  const Bytes* s_;
  std::size_t pos_ = 0;
  bool in_data_ = false;
  bool data_crc32_ = false;
};

std::string frame_name(int type);

}  // namespace wire
