/*
 * Builds the EMSI packet we send and takes the received one apart. emsi_build_packet() joins the
 * configuration, the session password and the codes from emsi_build_compat() into emsi.tx,
 * escaping texts so that they cannot close a field early. emsi_parse() goes the other way: it
 * splits emsi.rx with brace_token(), fills remote, and then unescapes and filters the texts before
 * they are logged. Both work on the global emsi, whose no_compat flag, set while parsing, changes
 * the codes of a packet built later. emsi_frame_crc() gives sender and receiver the same check
 * value.
 */
#include "mailer/line/emsi_packet.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <strings.h>

#include "mailer/core/address.h"
#include "mailer/core/schedule.h"
#include "mailer/core/config.h"
#include "mailer/core/globals.h"
#include "mailer/core/log.h"
#include "mailer/core/short_address.h"
#include "support/crc.h"
#include "mailer/line/emsi_exchange.h"
#include "mailer/line/remote_info.h"
#include "mailer/core/log_fmt.h"

namespace {

constexpr std::size_t kEscapeStop = 1024;  // no further byte once the output holds this many
constexpr std::size_t kBlockCut = 1023;    // IDENT and TSRON contents

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Copies at most cut characters into a field of the given size.
void copy_cut(char* field, std::size_t size, const char* text, std::size_t cut) {
  // Room for the NUL is kept even when cut is larger than the field.
  if (cut >= size) cut = size - 1;
  std::size_t n = std::strlen(text);
  if (n > cut) n = cut;
  std::memcpy(field, text, n);
  field[n] = '\0';
}

// Keeps the addresses that are addresses, each in the one spelling of its
// numbers: a remote's list becomes file names, log lines and the key to
// passwords and mail, so anything else is refused here, with a line in the log.
void keep_valid_addresses(char* list) {
  char kept[sizeof remote.addresses] = "";
  std::size_t used = 0;
  char* save = nullptr;
  for (char* a = strtok_r(list, " \t", &save); a; a = strtok_r(nullptr, " \t", &save)) {
    NetAddress parsed;
    if (!addr_parse(a, parsed)) {
      char shown[64];
      copy_clean(shown, sizeof shown, a);
      log_fmt('?', "Address refused: %s", shown);
      continue;
    }
    const std::string text = addr_format(parsed, true);
    const std::size_t n = text.size();
    // The two spare bytes are for the separating space and the NUL. The normal spelling may be
    // longer than the one received, so the list can fill up here; the remaining addresses are then
    // dropped whole instead of being cut.
    if (used + n + 2 > sizeof kept) break;
    if (used) kept[used++] = ' ';
    std::memcpy(kept + used, text.data(), n);
    used += n;
    kept[used] = '\0';
  }
  // list must be as large as remote.addresses, which is the size of kept.
  std::strcpy(list, kept);
}

constexpr int kOwnAddresses = 21;
constexpr std::size_t kAddressListLimit = 2000;
constexpr std::size_t kFieldCut = 127;
constexpr std::size_t kPasswordCut = 14;

// Index 0 is the main address and 1 to 20 are aka[0] to aka[19]. cfg.domain uses the same index
// without the shift.
const char* own_address(int i) {
  return i == 0 ? cfg.main_address : cfg.aka[i - 1];
}

// The escaped text cut to the given length without splitting an escape.
const char* escape_cut(const char* text, char* out, std::size_t cut) {
  // out needs kEmsiEscapedSize bytes whatever the cut is, because the whole text is escaped first
  // and shortened afterwards.
  emsi_escape(text, out);
  std::size_t n = std::strlen(out);
  if (n > cut) {
    n = cut;
    // A backslash in the input is itself escaped, so one in out always begins a three-character
    // escape. With a cut of 14, thirteen letters followed by "\7d" leave the backslash at index
    // 13, and the length drops to 13.
    if (out[n - 1] == '\\')
      n -= 1;
    else if (n >= 2 && out[n - 2] == '\\')
      n -= 2;
    out[n] = '\0';
  }
  return out;
}

}  // namespace

_EmsiState emsi;
const char* const kPasswordMask = "********";

// Closing brackets are escaped because they would end a field; opening ones may stay. "a}b"
// becomes "a\7db". An escape begun at index 1023 ends at 1026 with its NUL, which is why
// kEmsiEscapedSize is 1027.
char* emsi_escape(const char* text, char* out) {
  if (!text || !out) return nullptr;
  std::size_t o = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
       *p && o < kEscapeStop; ++p) {
    if (*p >= 0x80 || *p == ']' || *p == '}' || *p == '\\') {
      std::snprintf(out + o, 4, "\\%02x", *p);
      o += 3;
    } else {
      out[o++] = static_cast<char>(*p);
    }
  }
  out[o] = '\0';
  return out;
}

// A backslash without two hexadecimal digits behind it stays as it is.
void emsi_unescape(char* text) {
  if (!text) return;
  char* w = text;
  for (char* r = text; *r;) {
    int hi, lo;
    // The second digit is looked at only if the first is valid, so a backslash at the very end
    // does not lead to a read past the NUL. The result never grows, so writing stays behind
    // reading.
    if (r[0] == '\\' && (hi = hex_value(r[1])) >= 0 && (lo = hex_value(r[2])) >= 0) {
      *w++ = static_cast<char>(hi * 16 + lo);
      r += 3;
    } else {
      *w++ = *r++;
    }
  }
  *w = '\0';
}

// One static position serves all callers, so walks cannot be nested. Text between tokens is
// skipped, and a token that never closes ends the walk. "{a}{b}" gives "a", then "b", then 0.
int brace_token(char* text, char open, char close, char** token) {
  static char* position = nullptr;
  if (text) position = text;
  if (!position) return 0;
  char* start = std::strchr(position, open);
  if (!start) {
    position = nullptr;
    return 0;
  }
  char* end = std::strchr(start + 1, close);
  if (!end) {
    position = nullptr;
    return 0;
  }
  *end = '\0';
  if (token) *token = start + 1;
  position = end + 1;
  return 1;
}

// The caller must have room for one more character and the NUL.
std::size_t append_char(char* text, char c) {
  std::size_t n = std::strlen(text);
  text[n] = c;
  text[n + 1] = '\0';
  return n;
}

// Gives "ZAP,ZMO,ARC,XMA" with large blocks enabled and "ZMO,ARC,XMA" without.
void emsi_build_compat() {
  std::snprintf(emsi.compat, sizeof emsi.compat, "%s%s",
                cfg.large_zmodem_blocks ? "ZAP," : "", "ZMO,ARC,XMA");
}

void emsi_build_packet() {
  // The buffer is allocated once and used again for repeated sendings until the session frees it.
  // If there is no memory, emsi.tx stays null, and emsi_send() tests for that.
  if (!emsi.tx) emsi.tx.reset(new (std::nothrow) char[kEmsiPacketSize]);
  if (!emsi.tx) return;

  std::string list;
  // The limit is tested before an address is added, so the list may pass it by one entry but no
  // address is cut.
  for (int i = 0; i < kOwnAddresses && list.size() <= kAddressListLimit; ++i) {
    const char* a = own_address(i);
    if (!a[0]) continue;
    if (!list.empty()) list += ' ';
    list += short_address(a);
    const char* domain = cfg.domain[i];
    if (domain[0]) {
      list += '@';
      list += domain;
    }
  }

  static char password[kEmsiEscapedSize], system[kEmsiEscapedSize], city[kEmsiEscapedSize],
      sysop[kEmsiEscapedSize], phone[kEmsiEscapedSize], flags[kEmsiEscapedSize];
  escape_cut(emsi.password, password, kPasswordCut);
  escape_cut(cfg.system_name, system, kFieldCut);
  escape_cut(cfg.location, city, kFieldCut);
  escape_cut(sysop_name, sysop, kFieldCut);
  escape_cut(cfg.phone, phone, kFieldCut);
  escape_cut(cfg.nodelist_flags, flags, kFieldCut);

  // The order of the fields is fixed: the first eight after the name are known by their place, as
  // emsi_parse() reads them. The start time is held to 32 bits, at most eight hexadecimal digits.
  int n = std::snprintf(emsi.tx.get(), kEmsiPacketSize,
                        "{EMSI}{%s}{%s}{%s}{%s}{%s}{%s}{%s}{%s}{IDENT}{[%s][%s][%s][%s][%lu][%s]}"
                        "{TRX#}{[%lX]}",
                        list.c_str(), password, "8N1,PUA", emsi.no_compat ? "NCP" : emsi.compat,
                        "E2", product_title, "1.04", "", system, city, sysop, phone,
                        static_cast<unsigned long>(modem_block.max_rate), flags,
                        static_cast<unsigned long>(emsi.start) & 0xFFFFFFFFul);
  // TSRON is added only if the first part fitted completely; n is then the place of its NUL.
  if (!options.normal_emsi && n > 0 && n < kEmsiPacketSize)
    std::snprintf(emsi.tx.get() + n, kEmsiPacketSize - n, "{TSRON}{[%s][%s][%s]}", "",
                  event_table[current_event()].chat ? "CHAT" : "", "");
}

std::uint16_t emsi_frame_crc(const char* packet, std::size_t length) {
  char head[16];
  // The digits are written again in upper case with exactly four places, so a length of 420 gives
  // "EMSI_DAT01A4". The value after this head is the starting value for the packet.
  std::snprintf(head, sizeof head, "EMSI_DAT%04X", static_cast<unsigned>(length & 0xFFFF));
  std::uint16_t crc = crc16_update(0, head, std::strlen(head));
  return crc16_update(crc, packet, length);
}

void emsi_parse() {
  // Everything known about the remote is cleared first, so fields missing from the packet end up
  // empty. Whatever a caller still needs from remote must be taken before this call.
  std::memset(&remote, 0, sizeof remote);
  if (!emsi.rx) return;
  char* packet = emsi.rx.get();

  struct Field {
    char* field;
    std::size_t size;
  };
  const Field emsi_fields[] = {
      {remote.addresses, sizeof remote.addresses},
      {remote.password, sizeof remote.password},
      {remote.link_codes, sizeof remote.link_codes},
      {remote.compat_codes, sizeof remote.compat_codes},
      {remote.mailer_code, sizeof remote.mailer_code},
      {remote.mailer_name, sizeof remote.mailer_name},
      {remote.mailer_version, sizeof remote.mailer_version},
      {remote.mailer_serial, sizeof remote.mailer_serial},
  };
  const Field ident_fields[] = {
      {remote.system_name, sizeof remote.system_name},
      {remote.city, sizeof remote.city},
      {remote.sysop, sizeof remote.sysop},
      {remote.phone, sizeof remote.phone},
      {remote.baud, sizeof remote.baud},
      {remote.flags, sizeof remote.flags},
  };

  static char ident[kBlockCut + 1];
  static char tsron[kBlockCut + 1];
  ident[0] = tsron[0] = '\0';

  char* token = nullptr;
  // From here on the packet is changed in place, so it can be parsed only once.
  int more = brace_token(packet, '{', '}', &token);  // the packet's own name
  for (const Field& f : emsi_fields) {
    if (!more || !brace_token(nullptr, '{', '}', &token)) {
      more = 0;
      break;
    }
    copy_cut(f.field, f.size, token, f.size - 2);
  }
  // What follows comes in pairs of a name and its contents. An unknown name is skipped, and its
  // contents are then read as a name and normally skipped as well.
  while (more && brace_token(nullptr, '{', '}', &token)) {
    char* target = nullptr;
    std::size_t size = 0;
    if (strcasecmp(token, "IDENT") == 0) {
      target = ident;
      size = sizeof ident;
    } else if (strcasecmp(token, "TSRON") == 0) {
      target = tsron;
      size = sizeof tsron;
    } else if (strcasecmp(token, "TRX#") == 0) {
      target = remote.remote_trx;
      size = sizeof remote.remote_trx;
    }
    if (!target) continue;
    if (!brace_token(nullptr, '{', '}', &token)) break;
    copy_cut(target, size, token, size - 1);
  }

  // The bracket fields are walked in a copy, after the brace walk has ended, because both use the
  // single position in brace_token(). Fewer than six fields leave the rest empty.
  if (ident[0]) {
    int more_ident = brace_token(ident, '[', ']', &token);
    for (const Field& f : ident_fields) {
      if (!more_ident) break;
      copy_cut(f.field, f.size, token, f.size - 1);
      more_ident = brace_token(nullptr, '[', ']', &token);
    }
  }
  // The second bracket field is the one kept; the first is read only to get past it.
  if (tsron[0] && brace_token(tsron, '[', ']', &token) &&
      brace_token(nullptr, '[', ']', &token))
    copy_cut(remote.extension, sizeof remote.extension, token, sizeof remote.extension - 1);

  // Unescaping has to wait until the splitting is done, or a "\7d" turned into "}" would end a
  // field too early. It has to come before the control characters are removed, because "\0d"
  // becomes one only here.
  for (const Field& f : emsi_fields) emsi_unescape(f.field);
  for (const Field& f : ident_fields) emsi_unescape(f.field);
  keep_valid_addresses(remote.addresses);
  // Nothing the remote sends reaches the log, the screen or a file with its
  // control characters.
  for (const Field& f : emsi_fields) strip_controls(f.field);
  for (const Field& f : ident_fields) strip_controls(f.field);
  strip_controls(remote.extension);
  strip_controls(remote.remote_trx);

  remote.protocol = 'Z';
  std::strcpy(remote.handshake, "EMSI");

  // "ZMO,ARC" is compatible with zedzap 0, and "ZAP,ZMO" sets it to 1. A list with neither code,
  // or with "NCP" anywhere in it, is incompatible.
  remote.zedzap = std::strstr(remote.compat_codes, "ZAP") ? 1 : 0;
  if ((!std::strstr(remote.compat_codes, "ZAP") && !std::strstr(remote.compat_codes, "ZMO")) ||
      std::strstr(remote.compat_codes, "NCP")) {
    // The flag only records the result; emsi_session() decides when to end the call.
    emsi.no_compat = true;
    std::snprintf(emsi.failure, sizeof emsi.failure, "%s", "No compatible protocols");
  }

  log_remote_identity();
}
