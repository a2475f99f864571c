// Any 128 bytes as a received hello: taken apart into the remote record, every
// text field stays inside its field and free of control characters.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "mailer/line/fts6.h"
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
  std::memset(&fts6.rx, 0, sizeof fts6.rx);
  std::memcpy(&fts6.rx, data, size < sizeof fts6.rx ? size : sizeof fts6.rx);
  fts6_parse_hello();
#define FIELD(f) check_text(remote.f, sizeof remote.f)
  FIELD(main_address); FIELD(addresses); FIELD(password); FIELD(compat_codes);
  FIELD(mailer_code); FIELD(mailer_name); FIELD(mailer_version); FIELD(system_name);
  FIELD(sysop); FIELD(handshake);
#undef FIELD
  if (remote.protocol != 0 && remote.protocol != 'X' && remote.protocol != 'Z') std::abort();
  return 0;
}
