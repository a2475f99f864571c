// Any bytes as an address a remote sent: what is taken has only digits in its
// parts, its one spelling gives the same numbers and domain again, and that
// spelling is its own; nothing else is taken.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "mailer/core/address.h"
#include "mailer/core/config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static bool once = [] {
    std::snprintf(cfg.main_address, sizeof cfg.main_address, "2:999/1");
    std::snprintf(cfg.aka[0], sizeof cfg.aka[0], "2:999/1.5");
    parse_main_address(cfg);
    return true;
  }();
  (void)once;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  NetAddress a;
  if (!addr_parse(text, a)) return 0;
  const std::size_t at = text.find('@');
  for (char c : text.substr(0, at))
    if (!std::isdigit(static_cast<unsigned char>(c)) && !std::strchr(":/.", c)) std::abort();
  const std::string spelled = addr_format(a, true);
  NetAddress again;
  if (!addr_parse(spelled, again) || !addr_same(a, again)) std::abort();
  if (std::strcmp(a.domain, again.domain) != 0) std::abort();
  if (addr_format(again, true) != spelled) std::abort();
  if (at == std::string_view::npos && a.domain[0]) std::abort();
  // The own-address check gives one answer for every spelling.
  const std::string plain(text.substr(0, at));
  if (addr_is_mine(plain.c_str()) != addr_is_mine(addr_format(a, false).c_str())) std::abort();
  return 0;
}
