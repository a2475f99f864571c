/*
 * Builds Zmodem headers and subpackets as byte vectors and parses such bytes back into events. The
 * writers stack up: zfile and file_stream join the output of bin_header and subpacket, which
 * escape each byte through put_escaped and append a CRC. Reader keeps an offset into a vector it
 * does not own, and that offset never passes an incomplete item, so next() can be called again
 * once the vector has grown. A good header of a type that carries data switches Reader to
 * subpackets until an end code closes the frame.
 */
#include "wire.h"

#include <cstdio>

#include "support/crc.h"

namespace wire {
namespace {

const char kHex[] = "0123456789abcdef";

void put_hex(Bytes& out, std::uint8_t b) {
  out.push_back(static_cast<std::uint8_t>(kHex[b >> 4]));
  out.push_back(static_cast<std::uint8_t>(kHex[b & 15]));
}

// Escapes 0x00 to 0x1F and 0x80 to 0x9F, the bytes with bits 5 and 6 clear. For example 0x11
// becomes 0x18 0x51. The second byte always has bit 6 set and bit 5 clear, so it cannot be
// mistaken for an end code 'h' to 'k'.
void put_escaped(Bytes& out, std::uint8_t c) {
  if ((c & 0x60) == 0) {
    out.push_back(0x18);
    out.push_back(c ^ 0x40);
  } else {
    out.push_back(c);
  }
}

// Takes lower-case digits only, as put_hex writes them; anything else gives -1.
int hexval(std::uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes escape(const Bytes& raw) {
  Bytes out;
  for (auto c : raw) put_escaped(out, c);
  return out;
}

Bytes hex_header_bytes(int type, const std::uint8_t h[4], bool xon) {
  Bytes out = {'*', '*', 0x18, 'B'};
  std::uint8_t raw[5] = {static_cast<std::uint8_t>(type), h[0], h[1], h[2], h[3]};
  for (auto b : raw) put_hex(out, b);
  // The CRC covers the type and the four header bytes before they become hex digits. It goes out
  // high byte first, so running it over all seven bytes gives zero, which is what Reader tests.
  std::uint16_t crc = crc16_update(0, raw, 5);
  put_hex(out, static_cast<std::uint8_t>(crc >> 8));
  put_hex(out, static_cast<std::uint8_t>(crc));
  out.push_back('\r');
  out.push_back('\n');
  if (xon) out.push_back(0x11);
  return out;
}

Bytes hex_header(int type, std::uint32_t v, bool xon) {
  // Least significant byte first: 1024 is stored as 00 04 00 00.
  std::uint8_t h[4] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                       static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
  return hex_header_bytes(type, h, xon);
}

Bytes bin_header(int type, std::uint32_t v, bool crc32) {
  Bytes out = {'*', 0x18, static_cast<std::uint8_t>(crc32 ? 'C' : 'A')};
  std::uint8_t raw[5] = {static_cast<std::uint8_t>(type), static_cast<std::uint8_t>(v),
                         static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
                         static_cast<std::uint8_t>(v >> 24)};
  for (auto b : raw) put_escaped(out, b);
  if (crc32) {
    // CRC-32 is complemented and sent low byte first, unlike the 16-bit form. Its bytes may be
    // control characters too, so they are escaped like the rest.
    std::uint32_t crc = ~crc32_update(0xFFFFFFFFu, raw, 5);
    for (int i = 0; i < 4; ++i) put_escaped(out, static_cast<std::uint8_t>(crc >> (8 * i)));
  } else {
    std::uint16_t crc = crc16_update(0, raw, 5);
    put_escaped(out, static_cast<std::uint8_t>(crc >> 8));
    put_escaped(out, static_cast<std::uint8_t>(crc));
  }
  return out;
}

Bytes subpacket(const Bytes& data, char end, bool crc32) {
  Bytes out;
  for (auto c : data) put_escaped(out, c);
  out.push_back(0x18);
  out.push_back(static_cast<std::uint8_t>(end));
  if (crc32) {
    std::uint32_t crc = crc32_update(0xFFFFFFFFu, data.data(), data.size());
    // The end code is part of the check but the 0x18 before it is not. The complement is taken
    // only after the end code has gone in.
    crc = ~crc32_update(crc, static_cast<std::uint8_t>(end));
    for (int i = 0; i < 4; ++i) put_escaped(out, static_cast<std::uint8_t>(crc >> (8 * i)));
  } else {
    std::uint16_t crc = crc16_update(0, data.data(), data.size());
    crc = crc16_update(crc, static_cast<std::uint8_t>(end));
    put_escaped(out, static_cast<std::uint8_t>(crc >> 8));
    put_escaped(out, static_cast<std::uint8_t>(crc));
  }
  // The XON follows the CRC unescaped; Reader::next reports it as xon_after.
  if (end == 'k') out.push_back(0x11);
  return out;
}

Bytes zfile(const std::string& name, long size, long mtime, bool crc32) {
  Bytes info = text(name);
  info.push_back(0);
  char tail[64];
  // The size is decimal but the time is octal, so an mtime of 8 is written as 10. The last two
  // numbers say one file is left, with this many bytes.
  std::snprintf(tail, sizeof tail, "%ld %lo 100644 0 1 %ld", size, static_cast<unsigned long>(mtime), size);
  Bytes t = text(tail);
  info.insert(info.end(), t.begin(), t.end());
  info.push_back(0);
  return cat({bin_header(4, 0, crc32), subpacket(info, 'k', crc32)});
}

// Needs a block above zero and from within 0 to content.size(), or the loop and the subtraction go
// wrong. With 2500 bytes and a block of 1024 it sends 1024 and 1024 ending in 'i', then 452 ending
// in 'h'. Empty content still yields one empty subpacket, because the loop body runs before its
// test.
Bytes file_stream(const Bytes& content, std::size_t block, bool crc32, long from) {
  Bytes out = bin_header(10, static_cast<std::uint32_t>(from), crc32);
  std::size_t pos = static_cast<std::size_t>(from);
  do {
    std::size_t n = std::min(block, content.size() - pos);
    Bytes piece(content.begin() + static_cast<long>(pos), content.begin() + static_cast<long>(pos + n));
    pos += n;
    Bytes sp = subpacket(piece, pos >= content.size() ? 'h' : 'i', crc32);
    out.insert(out.end(), sp.begin(), sp.end());
  } while (pos < content.size());
  // ZEOF carries the full length of the content, even when sending began at a later offset.
  Bytes eof = bin_header(11, static_cast<std::uint32_t>(content.size()), crc32);
  out.insert(out.end(), eof.begin(), eof.end());
  return out;
}

// Decodes one unit at p: 0 to 255 is a data byte, 0x100 plus the code is an end code, and -1 is an
// invalid escape. False means the bytes ran out; p may have moved by then, so callers leave pos_
// alone.
bool Reader::read_escaped(std::size_t& p, int& c) {
  const Bytes& s = *s_;
  for (;;) {
    if (p >= s.size()) return false;
    std::uint8_t b = s[p++];
    // Bare XON and XOFF, with or without the top bit, are flow control and not data. Data bytes of
    // these values arrive escaped.
    if (b == 0x11 || b == 0x13 || b == 0x91 || b == 0x93) continue;
    if (b != 0x18) {
      c = b;
      return true;
    }
    if (p >= s.size()) return false;
    b = s[p++];
    if (b >= 'h' && b <= 'k')
      c = 0x100 | b;
    else if (b == 'l')
      c = 0x7F;
    else if (b == 'm')
      c = 0xFF;
    else if ((b & 0x60) == 0x40)
      c = b ^ 0x40;
    else
      c = -1;
    return true;
  }
}

bool Reader::next(Event& e) {
  const Bytes& s = *s_;
  // Parsing runs on a copy of the offset. Returning false before pos_ is updated makes the next
  // call read the same item again from its start.
  std::size_t p = pos_;
  e = Event{};
  if (in_data_) {
    e.kind = Event::subpacket;
    std::uint32_t crc32 = 0xFFFFFFFFu;
    std::uint16_t crc16 = 0;
    for (;;) {
      int c;
      if (!read_escaped(p, c)) return false;
      // A bad escape, such as two 0x18 in a row, ends the subpacket as not good and goes back to
      // looking for a header.
      if (c < 0) {
        e.good = false;
        e.end = 0;
        in_data_ = false;
        pos_ = p;
        return true;
      }
      if (c & 0x100) {
        e.end = static_cast<char>(c & 0xFF);
        crc32 = crc32_update(crc32, static_cast<std::uint8_t>(e.end));
        crc16 = crc16_update(crc16, static_cast<std::uint8_t>(e.end));
        int n = data_crc32_ ? 4 : 2;
        // The CRC bytes are read through the same unescaping and fed into the running check, so no
        // received value has to be assembled and compared.
        for (int i = 0; i < n; ++i) {
          if (!read_escaped(p, c)) return false;
          crc32 = crc32_update(crc32, static_cast<std::uint8_t>(c));
          crc16 = crc16_update(crc16, static_cast<std::uint8_t>(c));
        }
        // 0xDEBB20E3 is what the CRC-32 register holds after data followed by its own complemented
        // CRC; for the 16-bit form the remainder is zero.
        e.good = data_crc32_ ? crc32 == 0xDEBB20E3u : crc16 == 0;
        if (p < s.size() && s[p] == 0x11) {
          e.xon_after = true;
          ++p;
        }
        // After 'i' or 'j' another subpacket follows in the same frame; 'h' and 'k' close it.
        if (e.end == 'h' || e.end == 'k') in_data_ = false;
        pos_ = p;
        return true;
      }
      e.data.push_back(static_cast<std::uint8_t>(c));
      crc32 = crc32_update(crc32, static_cast<std::uint8_t>(c));
      crc16 = crc16_update(crc16, static_cast<std::uint8_t>(c));
    }
  }
  // Look for a header, or a run of CANs.
  int cans = 0;
  for (;;) {
    if (p >= s.size()) return false;
    std::uint8_t b = s[p];
    if (b == 0x18) {
      // Five in a row make a cancel; the rest of the run and its backspaces are swallowed with it.
      // Shorter runs do not move pos_, so one cut off by the end of the stream is counted afresh
      // next time.
      if (++cans >= 5) {
        while (p < s.size() && (s[p] == 0x18 || s[p] == 0x08)) ++p;
        e.kind = Event::cancel;
        pos_ = p;
        return true;
      }
      ++p;
      continue;
    }
    cans = 0;
    if (b != '*') {
      ++p;
      pos_ = p;
      continue;
    }
    std::size_t q = p;
    while (q < s.size() && s[q] == '*') ++q;
    // Both the 0x18 and the format letter must be there before the header can be judged.
    if (q + 1 >= s.size()) return false;
    if (s[q] != 0x18) {
      p = q;
      pos_ = p;
      continue;
    }
    char f = static_cast<char>(s[q + 1]);
    q += 2;
    e.kind = Event::header;
    e.format = f;
    std::uint8_t raw[9];
    if (f == 'B') {
      // Fourteen digits make seven bytes: the type, four header bytes and two of CRC.
      if (q + 14 > s.size()) return false;
      for (int i = 0; i < 7; ++i) {
        int hi = hexval(s[q + 2 * i]), lo = hexval(s[q + 2 * i + 1]);
        raw[i] = static_cast<std::uint8_t>((hi << 4) | lo);
        if (hi < 0 || lo < 0) raw[i] = 0, e.good = false;
      }
      q += 14;
      e.good = crc16_update(0, raw, 7) == 0;
      while (q < s.size() && (s[q] == '\r' || s[q] == '\n' || s[q] == 0x8a || s[q] == 0x8d)) ++q;
      if (q < s.size() && s[q] == 0x11) {
        e.xon_after = true;
        ++q;
      }
    } else if (f == 'A' || f == 'C') {
      // The type and four header bytes, then four bytes of CRC for 'C' or two for 'A'.
      int n = f == 'C' ? 9 : 7;
      for (int i = 0; i < n; ++i) {
        int c;
        if (!read_escaped(q, c)) return false;
        raw[i] = static_cast<std::uint8_t>(c);
      }
      e.good = f == 'C' ? crc32_update(0xFFFFFFFFu, raw, 9) == 0xDEBB20E3u : crc16_update(0, raw, 7) == 0;
    } else {
      p = q;
      pos_ = p;
      continue;
    }
    e.type = raw[0];
    for (int i = 0; i < 4; ++i) e.hdr[i] = raw[i + 1];
    e.position = static_cast<std::uint32_t>(raw[1] | raw[2] << 8 | raw[3] << 16 | raw[4] << 24);
    // Headers followed by data subpackets.
    if (e.good && (e.type == 4 || e.type == 10 || e.type == 2 || e.type == 22)) {
      in_data_ = true;
      // A hex or 'A' header is followed by CRC-16 data, except that type 22 always has CRC-32.
      data_crc32_ = f == 'C' || e.type == 22;
    }
    pos_ = q;
    return true;
  }
}

// Stops at the first incomplete item, which a later call picks up once its bytes are there.
std::vector<Event> Reader::all() {
  std::vector<Event> v;
  Event e;
  while (next(e)) v.push_back(e);
  return v;
}

std::string frame_name(int type) {
  static const char* names[] = {"ZRQINIT", "ZRINIT", "ZSINIT", "ZACK",  "ZFILE",  "ZSKIP",
                                "ZNAK",    "ZABORT", "ZFIN",   "ZRPOS", "ZDATA",  "ZEOF",
                                "ZFERR",   "ZCRC",   "ZCHALLENGE", "ZCOMPL", "ZCAN", "ZFREECNT",
                                "ZCOMMAND", "ZSTDERR", "ZCHSTART", "ZCHSTOP", "ZCHDATA"};
  // The type is the index into the table, so the range test must match its 23 names.
  return type >= 0 && type <= 22 ? names[type] : "?";
}

}  // namespace wire
