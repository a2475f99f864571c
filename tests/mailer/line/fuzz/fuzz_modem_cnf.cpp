// Any bytes as the Modem Manager table MODEM.CNF (second piece), looked up with a
// node description (first piece).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "mailer/line/modem_mgr.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parts = fuzz::pieces(data, size, 2);
  const std::string path = fuzz::scratch() + "MODEM.CNF";
  fuzz::write_file(path, parts[1]);
  const std::string description(parts[0]);
  std::uint32_t flags = 0;
  const std::string send = modem_manager_lookup(path, description.c_str(), &flags);
  // The string to send comes from one field of 41 bytes.
  if (send.size() > 41 || flags > 0xFF) std::abort();
  return 0;
}
