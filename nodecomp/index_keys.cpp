// The keys of the node index and the sysop-name index.
#include <algorithm>
#include <cstring>

#include "nodecomp/compiler.h"

namespace nc {

size_t write_node_key(char* out, char type, const char* address, std::uint16_t file_number,
                      std::uint16_t hub, char status) {
  out[0] = type;
  size_t n = strnlen(address, 35);
  std::memcpy(out + 1, address, n);
  char* p = out + 1 + n;
  *p++ = ' ';
  p = put_decimal(p, file_number, 0);
  *p++ = ' ';
  p = put_decimal(p, hub, 0);
  *p++ = ' ';
  *p++ = status;
  *p = 0;
  return static_cast<size_t>(p - out);
}

size_t write_name_key(char* out, const char* sysop, const char* address, bool names_as_written) {
  // Only the name's first 32 characters make the key.
  constexpr size_t kName = 32;
  size_t len = 0;
  auto add = [&](const char* s, size_t n) {
    n = std::min(n, kName - len);
    std::memcpy(out + len, s, n);
    len += n;
  };
  if (names_as_written) {
    add(sysop, strnlen(sysop, 35));
    add("_", 1);
  } else if (const char* u = std::strchr(sysop, '_')) {
    // First_Last becomes Last_First, so that names sort by the last name.
    add(u + 1, std::strlen(u + 1));
    add("_", 1);
    add(sysop, static_cast<size_t>(u - sysop));
  } else {
    add(sysop, std::strlen(sysop));
  }
  // The C locale's lower case (the compiler sets no other): A to Z only.
  for (size_t i = 0; i < len; ++i)
    if (out[i] >= 'A' && out[i] <= 'Z') out[i] = static_cast<char>(out[i] - 'A' + 'a');
  out[len++] = ' ';
  size_t n = strnlen(address, 32);
  std::memcpy(out + len, address, n);
  out[len + n] = 0;
  return len + n;
}

std::string node_key(char type, const char* address, std::uint16_t file_number, std::uint16_t hub,
                     char status) {
  char buf[kKeyMax + 1];
  return std::string(buf, write_node_key(buf, type, address, file_number, hub, status));
}

std::string name_key(const char* sysop, const char* address, bool names_as_written) {
  char buf[kKeyMax + 1];
  return std::string(buf, write_name_key(buf, sysop, address, names_as_written));
}

int add_keys(CompileRun& run) {
  const NodeEntry& e = run.entry;
  if (!e.address[0]) return 0;
  _IndexEntry entry;
  static_assert(kKeyMax < sizeof entry.key);
  entry.position = static_cast<std::int32_t>(e.offset);
  auto put = [&](_IndexFile& index, const char* failure) {
    if (idx_insert(&entry, &index) != 1) fatal(failure);
  };
  if (run.pass == 0) {
    write_node_key(entry.key, e.type, e.address, run.file_number, run.hub, e.status);
    put(run.node_index, "error escribiendo en el fichero QZX");
    // Zones, regions and hosts are found as nodes too.
    if (e.type != 'N' && e.type != 'P') {
      write_node_key(entry.key, 'N', e.address, run.file_number, run.hub, e.status);
      put(run.node_index, "error escribiendo en el fichero QZX");
    }
  } else {
    write_name_key(entry.key, e.sysop, e.address, run.settings.names_as_written);
    put(run.name_index, "Error escribiendo en el fichero NDX");
  }
  return 1;
}

}  // namespace nc
