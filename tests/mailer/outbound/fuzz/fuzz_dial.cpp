// Any bytes as a phone number (first piece) and QZNC.CTL with its DIAL section
// (second piece): the dial string always fits its buffer.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mailer/core/config.h"
#include "mailer/outbound/getphone.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool once = [] {
    set_default_config(cfg);
    cfg.country_code = 49;
    std::snprintf(cfg.main_path, sizeof cfg.main_path, "%s", fuzz::scratch().c_str());
    return true;
  }();
  (void)once;
  const auto parts = fuzz::pieces(data, size, 2);
  fuzz::write_file(fuzz::scratch() + "QZNC.CTL", parts[1]);
  // Numbers come from nodelist fields of at most 80 characters.
  const std::string phone(parts[0].substr(0, 80));
  const char* dial = translate_phone(phone.c_str());
  if (strnlen(dial, kDialSize) == kDialSize) std::abort();
  return 0;
}
