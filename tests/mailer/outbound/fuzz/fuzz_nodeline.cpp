// Any bytes as a line of a nodelist or point list: the node record's fields stay
// inside their sizes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mailer/outbound/getphone.h"

namespace {

void check_text(const char* field, std::size_t size) {
  if (strnlen(field, size) == size) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The look-up reads lines of up to 511 characters.
  std::string line(reinterpret_cast<const char*>(data), size < 511 ? size : 511);
  node_record = _NodeRecord{};
  parse_node_line(line.c_str());
#define FIELD(f) check_text(node_record.f, sizeof node_record.f)
  FIELD(keyword); FIELD(address); FIELD(system_name); FIELD(location); FIELD(sysop);
  FIELD(phone); FIELD(flags);
#undef FIELD
  return 0;
}
