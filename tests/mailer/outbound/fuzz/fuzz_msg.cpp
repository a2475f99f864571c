// Any bytes as a stored message, as kludge text and as addresses and masks.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "mailer/core/config.h"
#include "mailer/core/address.h"
#include "mailer/outbound/msg.h"
#include "mailer/outbound/packet.h"
#include "mailer/outbound/unpack.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The initializer of a static runs once per process, so every input is parsed against the same
  // main address.
  static bool once = [] {
    std::snprintf(cfg.main_address, sizeof cfg.main_address, "2:999/1");
    parse_main_address(cfg);
    return true;
  }();
  (void)once;
  const char* bytes = reinterpret_cast<const char*>(data);
  // Mode "rb" only reads, so casting away const is harmless; if no stream opens, the remaining
  // checks still run.
  if (std::FILE* f = fmemopen(const_cast<char*>(bytes), size, "rb")) {
    _MsgHeader h;
    msg_read_header(f, &h);
    std::fclose(f);
  }
  // The copy adds the terminating null that the input bytes lack and the c_str() calls need.
  std::string text(bytes, size);
  // A date read is written in the standard form, and that form reads back the same.
  std::tm date;
  if (msg_parse_date(text.c_str(), std::min<std::size_t>(text.size(), 20), date)) {
    char written[20];
    msg_format_date(date, written);
    std::tm again;
    // Years are compared within their century: 126 and 26 both give 26, and adding 100 turns a
    // remainder of -1 into 99.
    if (!msg_parse_date(written, sizeof written, again) || again.tm_mday != date.tm_mday ||
        again.tm_mon != date.tm_mon || again.tm_min != date.tm_min ||
        (again.tm_year % 100 + 100) % 100 != (date.tm_year % 100 + 100) % 100)
      __builtin_trap();
  }
  msg_date_time(text.c_str(), text.size());
  _MsgHeader h{};
  classify_received(text.c_str(), text.size(), &h);
  msg_flags_bits(text.c_str(), text.size());
  text_is_kludges_only(text.c_str());
  std::string subject = text.substr(0, 71);
  char field[72] = {};
  // Copying at most 71 bytes, up to the first null, leaves the zeroed field terminated.
  std::memcpy(field, subject.c_str(), strnlen(subject.c_str(), 71));
  strip_subject_paths(field);
  // The first newline splits mask from address; without one, the whole input is the mask and the
  // address is empty.
  std::size_t cut = text.find('\n');
  std::string mask = text.substr(0, cut);
  std::string addr = cut == std::string::npos ? "" : text.substr(cut + 1);
  addr_normalize(mask.c_str());
  char out[kAddrTextSize];
  addr_complete(addr.c_str(), out);
  addressm(mask.c_str(), addr.c_str());
  addr_is_mine(addr.c_str());
  return 0;
}
