// Any bytes as a received EMSI packet: parsed into the remote record, every text
// field stays inside its field and free of control characters.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "mailer/core/config.h"
#include "mailer/line/emsi_exchange.h"
#include "mailer/line/emsi_packet.h"
#include "mailer/line/remote_info.h"

namespace {

void check_text(const char* field, std::size_t size) {
  std::size_t n = strnlen(field, size);
  if (n == size) std::abort();  // no NUL inside the field
  for (std::size_t i = 0; i < n; ++i)
    if (static_cast<unsigned char>(field[i]) < 32 || field[i] == 0x7F) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static bool once = [] {
    std::snprintf(cfg.main_address, sizeof cfg.main_address, "2:999/1");
    parse_main_address(cfg);
    return true;
  }();
  (void)once;
  emsi.rx = std::make_unique<char[]>(size + 1);
  std::memcpy(emsi.rx.get(), data, size);
  emsi.rx[size] = '\0';
  emsi.rx_length = size;
  emsi_parse();
#define FIELD(f) check_text(remote.f, sizeof remote.f)
  FIELD(main_address); FIELD(addresses); FIELD(password); FIELD(link_codes);
  FIELD(compat_codes); FIELD(mailer_code); FIELD(mailer_name); FIELD(mailer_version);
  FIELD(mailer_serial); FIELD(system_name); FIELD(city); FIELD(sysop); FIELD(phone);
  FIELD(baud); FIELD(flags); FIELD(extension); FIELD(remote_trx);
#undef FIELD
  emsi.rx.reset();
  return 0;
}
