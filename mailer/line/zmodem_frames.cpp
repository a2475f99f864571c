// Zmodem framing: headers, ZDLE escaping, data subpackets and their readers.
#include <array>
#include <cstring>
#include <memory>
#include <new>

#include "mailer/core/config.h"
#include "mailer/core/idle.h"
#include "mailer/core/log.h"
#include "mailer/line/com.h"
#include "support/crc.h"
#include "mailer/line/transfer_window.h"
#include "mailer/line/zmodem.h"
#include "mailer/line/zmodem_internal.h"
#include "support/lang.h"
#include "support/timers.h"

namespace {

// Turns headers and data into Zmodem's byte stream and back. The senders escape each byte through
// zmodem_encode or encode_run, add a CRC of 16 or 32 bits and hand over a whole block; ReadHeader
// hunts through line noise for a header, and its format letter sets read_crc32_, which picks the
// reader for the subpackets that follow. So a header has to be read before its data. last_encoded_
// carries the last byte sent from one piece to the next, and transfer_abort and line_lost_ stop a
// data send early.
const char kHexDigits[] = "0123456789abcdef";

// Bytes of a data subpacket between two looks at the keyboard.
constexpr std::size_t kChatPollBytes = 30;

// ReadEncodedByte gives a frame end as 0x100 plus its letter, so these codes never collide with a
// data byte.
bool is_frame_end(short c) { return c >= ZCRCE && c <= ZCRCW; }

// A reader's code that is not a byte ends a header at once (time-outs included).
bool not_a_byte(short c) { return c < 0 || c > 255; }

// Drops the int result, so that the keyboard look can serve as a plain callback for m_putblock.
void chat_poll() { classZmodem::DoChatWindow(); }

}  // namespace

const char* zmodem_frame_name(short type) {
  static const char* const names[] = {"ZRQInit", "ZRInit", "ZSInit",  "ZACK",       "ZFile",
                                      "ZSkip",   "ZNAK",   "ZABORT",  "ZFin",       "ZRPOS",
                                      "ZDATA",   "ZEOF",   "ZFERR",   "ZCRC",       "ZCHALLENGE",
                                      "ZCOMPL",  "ZCAN",   "ZFREECNT", "ZCommand"};
  // The table is indexed by the type's number, so its order has to follow the frame constants.
  if (type >= 0 && type <= ZCOMMAND) return names[type];
  return "";
}

namespace {

// What the escaping does to each byte value.
enum : std::uint8_t { kAsIs = 0, kAlways = 1, kAfterAt = 2 };

// Built at compile time. Each value marked here is one that the link or the reader would take for
// a control byte if it came bare; 0x98 is not marked and goes out as it is.
constexpr std::array<std::uint8_t, 256> make_escapes() {
  std::array<std::uint8_t, 256> t{};
  for (std::uint8_t c : {0x10, 0x11, 0x13, 0x18, 0x90, 0x91, 0x93}) t[c] = kAlways;
  // Telnet-style links eat CR after '@'.
  t[0x0D] = t[0x8D] = kAfterAt;
  return t;
}

constexpr auto kEscapes = make_escapes();

// The parity bit of the byte before is ignored: 0x0D after 0x40 or 0xC0 is escaped, after 'A' it
// goes plain.
inline bool needs_zdle(std::uint8_t c, std::uint8_t last) {
  const std::uint8_t kind = kEscapes[c];
  return kind == kAlways || (kind == kAfterAt && (last & 0x7F) == '@');
}

// zmodem_encode over a run of bytes, without a call for each.
std::uint8_t* encode_run(const std::uint8_t* in, std::size_t n, std::uint8_t& last,
                         std::uint8_t* out) {
  std::uint8_t before = last;
  for (std::size_t i = 0; i < n; ++i) {
    std::uint8_t c = in[i];
    // Most byte values are kAsIs and cost a single table look; only the marked ones go through the
    // full test.
    if (kEscapes[c] != kAsIs && needs_zdle(c, before)) [[unlikely]] {
      *out++ = ZDLE;
      // 0x11 goes out as ZDLE 0x51, and ReadEncodedByte flips the same bit back.
      c ^= 0x40;
    }
    *out++ = c;
    before = c;
  }
  last = before;
  return out;
}

}  // namespace

// Writes one or two bytes, so the caller keeps room for two at out. last is updated with the byte
// as sent, not as given.
std::uint8_t* zmodem_encode(std::uint8_t c, std::uint8_t& last, std::uint8_t* out) {
  if (needs_zdle(c, last)) {
    *out++ = ZDLE;
    c ^= 0x40;
  }
  *out++ = c;
  last = c;
  return out;
}

// Low byte first: 0x12345678 fills the header with 78 56 34 12. The unsigned copy lets a negative
// value pass bit for bit.
void classZmodem::PackLongIntoHeader(long value) {
  auto v = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) tx_hdr_[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The inverse of PackLongIntoHeader. Going through 32 signed bits makes FF FF FF FF come back as
// -1 even where long is wider.
long classZmodem::UnpackHeaderIntoLong(const std::uint8_t* header) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | header[i];
  return static_cast<std::int32_t>(v);
}

void classZmodem::SendHexEncodedChar(short byte) {
  if (!m_dcd()) {
    line_lost_ = true;
    return;
  }
  m_putchar(static_cast<unsigned char>(kHexDigits[(byte >> 4) & 0x0F]));
  m_putchar(static_cast<unsigned char>(kHexDigits[byte & 0x0F]));
}

void classZmodem::SendEncodedChar(short byte) {
  std::uint8_t out[2];
  std::uint8_t* end = zmodem_encode(static_cast<std::uint8_t>(byte), last_encoded_, out);
  for (std::uint8_t* p = out; p < end; ++p) m_putchar(*p);
}

// Hex digits need no escaping, so this header leaves last_encoded_ alone and gets through links
// that mangle control bytes.
void classZmodem::SendHexHeader(short length, short type, const std::uint8_t* header) {
  trace(true, "H %s", zmodem_frame_name(type));
  if (!m_dcd()) return;
  // A four-byte header takes 21 bytes at most: 4 to open, 10 for type and data, 4 for the check,
  // then CR, LF and XON.
  std::uint8_t out[32];
  int n = 0;
  auto hex = [&](std::uint8_t b) {
    out[n++] = static_cast<std::uint8_t>(kHexDigits[b >> 4]);
    out[n++] = static_cast<std::uint8_t>(kHexDigits[b & 0x0F]);
  };
  out[n++] = ZPAD;
  out[n++] = ZPAD;
  out[n++] = ZDLE;
  out[n++] = 'B';
  hex(static_cast<std::uint8_t>(type));
  std::uint16_t crc = crc16_update(0, static_cast<std::uint8_t>(type));
  for (int i = 0; i < length; ++i) {
    hex(header[i]);
    crc = crc16_update(crc, header[i]);
  }
  // High byte first, so that the reader's CRC over data and check together comes to 0.
  hex(static_cast<std::uint8_t>(crc >> 8));
  hex(static_cast<std::uint8_t>(crc));
  out[n++] = 0x0D;
  out[n++] = 0x0A;
  // The XON frees a far side that a stray XOFF has stopped.
  if (type != ZRQINIT && type != ZACK && type != ZFIN) out[n++] = XON;
  m_putblock(out, static_cast<unsigned short>(n), 1, 0, nullptr);
}

void classZmodem::SendBinaryHeader(short length, short type, const std::uint8_t* header) {
  if (!m_dcd()) return;
  trace(true, "B%s %s", send_crc32_ ? "32" : "16", zmodem_frame_name(type));
  // With four header bytes and CRC 32, the worst case is 3 + 2 * 9 = 21 bytes.
  std::uint8_t out[40];
  std::uint8_t* p = out;
  *p++ = ZPAD;
  *p++ = ZDLE;
  *p++ = send_crc32_ ? 'C' : 'A';
  p = zmodem_encode(static_cast<std::uint8_t>(type), last_encoded_, p);
  if (send_crc32_) {
    // The CRC runs over the plain bytes, before escaping, as the reader counts them after undoing
    // it.
    std::uint32_t crc = crc32_update(0xFFFFFFFFu, static_cast<std::uint8_t>(type));
    for (int i = 0; i < length; ++i) {
      p = zmodem_encode(header[i], last_encoded_, p);
      crc = crc32_update(crc, header[i]);
    }
    // Complemented and sent low byte first, which leaves the reader with the fixed remainder
    // 0xDEBB20E3 when all is well.
    crc = ~crc;
    for (int i = 0; i < 4; ++i)
      p = zmodem_encode(static_cast<std::uint8_t>(crc >> (8 * i)), last_encoded_, p);
  } else {
    std::uint16_t crc = crc16_update(0, static_cast<std::uint8_t>(type));
    for (int i = 0; i < length; ++i) {
      p = zmodem_encode(header[i], last_encoded_, p);
      crc = crc16_update(crc, header[i]);
    }
    p = zmodem_encode(static_cast<std::uint8_t>(crc >> 8), last_encoded_, p);
    p = zmodem_encode(static_cast<std::uint8_t>(crc), last_encoded_, p);
  }
  m_putblock(out, static_cast<unsigned short>(p - out), 1, 0, nullptr);
}

// Escapes the whole subpacket into one buffer and sends it in one call. frame_end is the reader's
// code for the ending; only its low byte, the letter, goes on the line.
void classZmodem::SendDataFrame(const std::uint8_t* buffer, short length, short frame_end) {
  // Looked at first, so that an Escape already waiting stops the subpacket before a byte of it is
  // sent.
  DoChatWindow();
  if (!m_dcd()) line_lost_ = true;
  if (line_lost_ || transfer_abort) return;
  trw_lamp(LAMP_TX, 1);
  const auto letter = static_cast<std::uint8_t>(frame_end & 0xFF);
  // Every byte may double, and the check bytes too.
  const std::size_t room = 2 * static_cast<std::size_t>(length) + 16;
  // For 1024 bytes the room is 2064: 2048 for the data, and the ending needs 11 at most (ZDLE,
  // letter, eight check bytes, XON). Without memory, the byte-by-byte branch below sends the same
  // stream.
  std::unique_ptr<std::uint8_t[]> area(new (std::nothrow) std::uint8_t[room]);
  std::uint32_t crc32 = 0xFFFFFFFFu;
  std::uint16_t crc16 = 0;
  if (area) {
    std::uint8_t* p = area.get();
    const auto count = static_cast<std::size_t>(length > 0 ? length : 0);
    if (send_crc32_)
      crc32 = crc32_update(crc32, buffer, count);
    else
      crc16 = crc16_update(crc16, buffer, count);
    // The keyboard is looked at after every 30 bytes, in runs so that the bytes
    // between go without a call each.
    for (std::size_t i = 0; i < count; i += kChatPollBytes) {
      // 70 bytes go as runs of 30, 30 and 10, with a keyboard look after each full run.
      const std::size_t run = count - i < kChatPollBytes ? count - i : kChatPollBytes;
      p = encode_run(buffer + i, run, last_encoded_, p);
      if (run == kChatPollBytes) DoChatWindow();
    }
    *p++ = ZDLE;
    *p++ = letter;
    // The letter is now the byte before, so the '@' rule for the first check byte looks at it and
    // not at the last data byte.
    last_encoded_ = letter;
    if (send_crc32_) {
      // The letter counts in the check, the ZDLE before it does not.
      crc32 = ~crc32_update(crc32, letter);
      for (int i = 0; i < 4; ++i)
        p = zmodem_encode(static_cast<std::uint8_t>(crc32 >> (8 * i)), last_encoded_, p);
    } else {
      crc16 = crc16_update(crc16, letter);
      p = zmodem_encode(static_cast<std::uint8_t>(crc16 >> 8), last_encoded_, p);
      p = zmodem_encode(static_cast<std::uint8_t>(crc16), last_encoded_, p);
    }
    if (frame_end == ZCRCW) *p++ = XON;
    m_putblock(area.get(), static_cast<unsigned short>(p - area.get()), 1, 0, chat_poll);
  } else {
    for (short i = 0; i < length; ++i) {
      SendEncodedChar(buffer[i]);
      if (send_crc32_)
        crc32 = crc32_update(crc32, buffer[i]);
      else
        crc16 = crc16_update(crc16, buffer[i]);
      // This branch can take long, so carrier and abort are tested after each byte. Leaving here
      // sends no frame end, so the far side cannot take the piece for a whole subpacket.
      if (!m_dcd()) line_lost_ = true;
      if (line_lost_ || transfer_abort) {
        trw_lamp(LAMP_TX, 0);
        return;
      }
    }
    m_putchar(ZDLE);
    m_putchar(letter);
    last_encoded_ = letter;
    if (send_crc32_) {
      crc32 = ~crc32_update(crc32, letter);
      for (int i = 0; i < 4; ++i) SendEncodedChar(static_cast<std::uint8_t>(crc32 >> (8 * i)));
    } else {
      crc16 = crc16_update(crc16, letter);
      SendEncodedChar(static_cast<std::uint8_t>(crc16 >> 8));
      SendEncodedChar(static_cast<std::uint8_t>(crc16));
    }
    if (frame_end == ZCRCW) m_putchar(XON);
  }
  trw_lamp(LAMP_TX, 0);
}

// Gives a data byte as 0 to 255, a frame end as 0x100 plus its letter, GOTCAN for a cancel, or a
// negative code. A wait of 0 stands for 200 tenths, 20 seconds.
short classZmodem::ReadEncodedByte(long tenths) {
  if (tenths == 0) tenths = 200;
  const auto t = static_cast<short>(tenths);
  int c;
  for (;;) {
    c = m_getchar(t);
    if (c < 0) return ZM_TIMEOUT;
    // Bare flow control bytes come from the link and are dropped; the sender escapes those that
    // are data.
    if (c == XON || c == XOFF || c == (XON | 0x80) || c == (XOFF | 0x80)) continue;
    if (c != ZDLE) return static_cast<short>(c);
    break;
  }
  for (;;) {
    c = m_getchar(t);
    if (c < 0) return ZM_TIMEOUT;
    // ZDLE and CAN are the same byte. The one already read, this one and three more make five in a
    // row, which is a cancel; fewer are passed over, and the byte after them is decoded as usual.
    for (int more = 0; more < 3 && c == CAN; ++more) {
      c = m_getchar(t);
      if (c < 0) return ZM_TIMEOUT;
    }
    if (c == XON || c == XOFF || c == (XON | 0x80) || c == (XOFF | 0x80)) continue;
    if (c == CAN) return GOTCAN;
    if (c >= 'h' && c <= 'k') return static_cast<short>(0x100 + c);
    // 'l' and 'm' stand for 0x7F and 0xFF; zmodem_encode does not produce them, but other senders
    // may.
    if (c == 'l') return 0x7F;
    if (c == 'm') return 0xFF;
    // Only 0x40-0x5F and 0xC0-0xDF can be escaped control bytes: 0x58 gives 0x18, 0xD1 gives 0x91.
    if ((c & 0x60) == 0x40) return static_cast<short>(c ^ 0x40);
    return ZM_ERROR;
  }
}

short classZmodem::ReadUnencodedByte() {
  for (;;) {
    int c = m_getchar(200);
    if (c < 0) return ZM_TIMEOUT;
    // The parity bit is stripped, so this reader suits the opening of a header and its hex digits,
    // never binary data.
    c &= 0x7F;
    if (c == XON || c == XOFF) continue;
    return static_cast<short>(c);
  }
}

short classZmodem::ReadHexByte() {
  if (!m_dcd()) {
    line_lost_ = true;
    return ZM_ERROR;
  }
  int value = 0;
  for (int i = 0; i < 2; ++i) {
    short c = ReadUnencodedByte();
    if (c < 0) return c;
    int d = c - '0';
    // Letters are expected in lower case: 'a' gives 10, while 'A' works out at -22 and is refused.
    if (d > 9) d = c - 'a' + 10;
    if (d < 0 || d > 15) return ZM_ERROR;
    value = value * 16 + d;
  }
  return static_cast<short>(value);
}

short classZmodem::ReadBinaryHeaderCRC16(std::uint8_t* header) {
  // The type, four header bytes and two check bytes; the check is included in the CRC, so a good
  // header comes to 0.
  std::uint8_t b[7];
  for (int i = 0; i < 7; ++i) {
    short c = ReadEncodedByte(0);
    if (not_a_byte(c)) return c;
    b[i] = static_cast<std::uint8_t>(c);
  }
  std::uint16_t crc = crc16_update(0, b, 7);
  if (crc != 0) {
    m_clearbuffer_in();
    zmessage(GetResource("Z16CRCERR"), static_cast<unsigned>(crc), position_);
    return ZM_ERROR;
  }
  std::memcpy(header, b + 1, 4);
  trace(false, "B %s 16", zmodem_frame_name(b[0]));
  return b[0];
}

short classZmodem::ReadBinaryHeaderCRC32(std::uint8_t* header) {
  std::uint8_t b[9];
  for (int i = 0; i < 9; ++i) {
    short c = ReadEncodedByte(0);
    if (not_a_byte(c)) return c;
    b[i] = static_cast<std::uint8_t>(c);
  }
  if (crc32_update(0xFFFFFFFFu, b, 9) != 0xDEBB20E3u) {
    zmessage(GetResource("ZCRCERR"), position_);
    return ZM_ERROR;
  }
  std::memcpy(header, b + 1, 4);
  trace(false, "B %s 32", zmodem_frame_name(b[0]));
  return b[0];
}

short classZmodem::ReadHexHeaderCRC16(std::uint8_t* header) {
  std::uint8_t b[7];
  for (int i = 0; i < 7; ++i) {
    short c = ReadHexByte();
    if (c < 0) return c;
    b[i] = static_cast<std::uint8_t>(c);
  }
  if (crc16_update(0, b, 7) != 0) {
    // Every header with a bad check is refused, whatever its last check byte.
    zlog("Error en el CRC(16) en la posici\xA2n %ld", position_);
    return ZM_ERROR;
  }
  // Takes the CR and LF that close a hex header, with short waits, so they are not counted as
  // garbage or read as data later.
  int c = m_getchar(10);
  if (c == 0x0D || c == 0x8D) m_getchar(10);
  std::memcpy(header, b + 1, 4);
  trace(false, "H %s 16", zmodem_frame_name(b[0]));
  return b[0];
}

// Searches byte by byte for a pad, ZDLE and a format letter, then leaves the rest to the reader of
// that format. Returns the frame type or an error code; five CANs also set transfer_abort.
short classZmodem::ReadHeader(std::uint8_t* header) {
  if (!m_dcd()) return ZM_ERROR;
  const std::int32_t deadline = timer_set(10);
  long rate = static_cast<long>(connect_rate);
  if (rate > 19200) rate = 19200;
  if (rate < 0) rate = 0;
  // The noise allowed grows with the speed: 11000 bytes at 9600, and 20600 at most, as the rate is
  // capped.
  long garbage = 1400 + rate;
  int cans = 0;
  short result = ZM_ERROR;

  // The states of the search: a byte to look at, a CAN to count, a pad, garbage.
  enum { READ, COUNT_CAN, PAD, GARBAGE, DONE } step = READ;
  int c = 0;
  while (step != DONE) {
    switch (step) {
      case READ:
        c = m_getchar(20);
        if (!m_dcd()) {
          result = ZM_ERROR;
          step = DONE;
          break;
        }
        if (c < 0) {
          DoChatWindow();
          // The deadline is tested only when the line is silent; on a noisy line the garbage count
          // ends the search.
          if (transfer_abort || timer_expired(deadline)) {
            result = ZM_TIMEOUT;
            step = DONE;
          }
          break;
        }
        if (c == CAN)
          step = COUNT_CAN;
        else if (c == ZPAD || c == (ZPAD | 0x80))
          step = PAD;
        else
          step = GARBAGE;
        break;

      case COUNT_CAN:
        if (++cans >= 5) {
          result = ZCAN;
          transfer_abort = 1;
          step = DONE;
          break;
        }
        c = m_getchar(10);
        if (c < 0) {
          step = READ;
        } else if (c == CAN) {
          if (++cans >= 5) {
            result = ZCAN;
            transfer_abort = 1;
            step = DONE;
          } else {
            step = READ;
          }
        } else if (c == 'k') {
          // CAN 'k' is the tail of a data subpacket, not a cancel. The byte after it is counted as
          // garbage, which also sets the CAN count back.
          c = m_getchar(10);
          if (c < 0) {
            result = ZM_ERROR;
            step = DONE;
          } else {
            step = GARBAGE;
          }
        } else {
          step = READ;
        }
        break;

      case PAD: {
        cans = 0;
        short b;
        do {
          b = ReadUnencodedByte();
        } while (b == ZPAD);
        if (b == ZM_TIMEOUT) {
          idle_hook();
          result = ZM_TIMEOUT;
          step = DONE;
          break;
        }
        if (b != CAN) {
          step = GARBAGE;
          break;
        }
        b = ReadUnencodedByte();
        if (b == ZM_TIMEOUT) {
          idle_hook();
          result = ZM_TIMEOUT;
          step = DONE;
          break;
        }
        if (b == 'A') {
          // The format letter also decides the check of the data subpackets after this header, so
          // it is recorded before the header is read.
          read_crc32_ = false;
          result = ReadBinaryHeaderCRC16(header);
          step = DONE;
        } else if (b == 'B') {
          read_crc32_ = false;
          result = ReadHexHeaderCRC16(header);
          step = DONE;
        } else if (b == 'C') {
          read_crc32_ = true;
          result = ReadBinaryHeaderCRC32(header);
          step = DONE;
        } else if (b == CAN) {
          step = COUNT_CAN;
        } else {
          step = GARBAGE;
        }
        if (step == DONE) {
          if (result == GOTCAN) result = ZCAN;
          // Only these types carry a file position; for others header_pos_ keeps its earlier
          // value.
          if (result == ZRPOS || result == ZDATA || result == ZEOF || result == ZACK)
            header_pos_ = UnpackHeaderIntoLong(header);
          // A chat header comes in hex, which has just chosen CRC 16, but its data is read with
          // CRC 32.
          if (result == ZCHDATA) read_crc32_ = true;
          // The test on header avoids copying rx_hdr_ onto itself, which memcpy does not allow.
          if (result >= 0 && result <= ZCHDATA && header != rx_hdr_) std::memcpy(rx_hdr_, header, 4);
        }
        break;
      }

      case GARBAGE:
        if (--garbage <= 0) {
          result = ZM_GARBAGE;
          step = DONE;
        } else {
          cans = 0;
          step = READ;
        }
        break;

      case DONE:
        break;
    }
  }
  if (result == ZM_GARBAGE || result == ZM_TIMEOUT || result == ZM_ERROR || result == ZNAK ||
      result == ZCAN) {
    m_xon_disable();
    m_cts_enable();
  }
  if (result >= ZM_TIMEOUT && result <= ZCHDATA)
    status("ReadHeader: %s %lx", result >= 0 ? zmodem_frame_name(result) : "", header_pos_);
  else
    status("ReadHeader: %hd %lx", result, header_pos_);
  return result;
}

// On success the result is the frame end, which tells the caller whether more data follows, and
// rx_len_ holds the length. On failure rx_len_ stays 0, though buffer may already be partly
// written.
short classZmodem::ReadDataFrame(std::uint8_t* buffer, short maximum) {
  if (!m_dcd()) return ZM_ERROR;
  return read_crc32_ ? ReadDataFrameCRC32(buffer, maximum) : ReadDataFrameCRC16(buffer, maximum);
}

short classZmodem::ReadDataFrameCRC32(std::uint8_t* buffer, short maximum) {
  rx_len_ = 0;
  trw_lamp(LAMP_RX, 1);
  std::uint32_t crc = 0xFFFFFFFFu;
  int count = 0;
  short result;
  for (;;) {
    // Carrier is asked for once in 40 bytes, at counts 39, 79 and so on, to keep the loop quick.
    if (count % 40 == 39 && !m_dcd()) {
      result = ZM_ERROR;
      break;
    }
    short c = ReadEncodedByte(0);
    if (is_frame_end(c)) {
      result = c;
      crc = crc32_update(crc, static_cast<std::uint8_t>(c & 0xFF));
      for (int i = 0; i < 4; ++i) {
        short k = ReadEncodedByte(0);
        if (not_a_byte(k)) {
          result = k;
          break;
        }
        crc = crc32_update(crc, static_cast<std::uint8_t>(k));
      }
      // A check byte that failed to arrive has overwritten result with its own code, and this test
      // tells the two cases apart.
      if (!is_frame_end(result)) {
        if (result == ZM_TIMEOUT) zmessage(GetResource("TIMEOUT"));
        if (result == GOTCAN) result = ZCAN;
        break;
      }
      if (last_header_type_ != ZCHDATA) {
        if (crc != 0xDEBB20E3u) {
          zmessage(GetResource("ZCRCERR"), position_);
          result = ZM_ERROR;
          break;
        }
        rx_len_ = static_cast<short>(count);
      }
      break;
    }
    if (c == GOTCAN) {
      m_clearbuffer_in();
      m_clearbuffer_out();
      error(GetResource("ZCANCELREMOTE"));
      result = ZCAN;
      break;
    }
    if (c == ZM_TIMEOUT) {
      zmessage(GetResource("TIMEOUT"));
      result = ZM_TIMEOUT;
      break;
    }
    if (not_a_byte(c)) {
      zmessage(GetResource("ZDEBRIS"));
      m_clearbuffer_in();
      result = c;
      break;
    }
    // Tested after the frame end, so exactly maximum bytes are accepted: with 256, it is the 257th
    // data byte that is refused.
    if (count >= maximum) {
      zmessage(GetResource("ZLONGPACKET"));
      result = ZM_ERROR;
      break;
    }
    buffer[count++] = static_cast<std::uint8_t>(c);
    crc = crc32_update(crc, static_cast<std::uint8_t>(c));
  }
  trw_lamp(LAMP_RX, 0);
  return result;
}

// Follows the same course as the 32-bit reader, but looks at the keyboard after each byte, and a
// good subpacket brings the CRC to 0.
short classZmodem::ReadDataFrameCRC16(std::uint8_t* buffer, short maximum) {
  rx_len_ = 0;
  std::uint16_t crc = 0;
  int count = 0;
  for (;;) {
    short c = ReadEncodedByte(0);
    DoChatWindow();
    if (is_frame_end(c)) {
      short result = c;
      crc = crc16_update(crc, static_cast<std::uint8_t>(c & 0xFF));
      for (int i = 0; i < 2; ++i) {
        short k = ReadEncodedByte(0);
        if (not_a_byte(k)) {
          if (k == ZM_TIMEOUT) zmessage(GetResource("TIMEOUT"));
          return k == GOTCAN ? static_cast<short>(ZCAN) : k;
        }
        crc = crc16_update(crc, static_cast<std::uint8_t>(k));
      }
      if (last_header_type_ != ZCHDATA) {
        if (crc != 0) {
          zmessage(GetResource("ZCRCERR"), position_);
          return ZM_ERROR;
        }
        rx_len_ = static_cast<short>(count);
      }
      return result;
    }
    if (c == GOTCAN) {
      m_clearbuffer_in();
      m_clearbuffer_out();
      error(GetResource("ZCANCELREMOTE"));
      return ZCAN;
    }
    if (c == ZM_TIMEOUT) {
      zmessage(GetResource("TIMEOUT"));
      return ZM_TIMEOUT;
    }
    if (not_a_byte(c)) {
      zmessage(GetResource("PACKETNOISE"));
      return c;
    }
    if (count >= maximum) {
      zmessage(GetResource("ZLONGPACKET"));
      return ZM_ERROR;
    }
    buffer[count++] = static_cast<std::uint8_t>(c);
    crc = crc16_update(crc, static_cast<std::uint8_t>(c));
  }
}

// The string goes out raw, without ZDLE, up to its NUL; 0xDE is a pause and is not sent.
void classZmodem::SendAttentionString() {
  for (const char* p = attn_; *p; ++p) {
    auto c = static_cast<unsigned char>(*p);
    if (c == 0xDD) continue;  // a break request: no such thing here
    if (c == 0xDE) {
      qz_delay(1000);
      continue;
    }
    m_putchar(c);
  }
  UncorkTransmitter();
}

// Drains what can leave under the present flow control, then turns XON handling off and drains
// again for bytes an XOFF was holding.
void classZmodem::UncorkTransmitter() {
  trw_lamp(LAMP_ER, 1);
  auto drain = [] {
    if (m_outfull() && m_dcd()) {
      // The output draining posts no news.
      FastTurn fast;
      // Each drain ends at two bytes or fewer, on lost carrier or after 4 seconds, so a stuck line
      // cannot hold the session.
      std::int32_t deadline = timer_set_tenths(40);
      while (m_outfull() > 2 && m_dcd() && !timer_expired(deadline)) idle_hook();
    }
  };
  drain();
  m_xon_disable();
  drain();
  trw_lamp(LAMP_ER, 0);
}
