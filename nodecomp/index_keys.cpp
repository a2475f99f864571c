// The keys of the node index and the sysop-name index.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "nodecomp/compiler.h"

namespace nc {

std::string node_key(char type, const char* address, std::uint16_t file_number, std::uint16_t hub,
                     char status) {
  char buf[80];
  std::snprintf(buf, sizeof buf, "%c%.35s %hu %hu %c", type, address, file_number, hub, status);
  return buf;
}

std::string name_key(const char* sysop, const char* address, bool names_as_written) {
  std::string name;
  if (names_as_written) {
    name.assign(sysop, strnlen(sysop, 35));
    name += '_';
  } else if (const char* u = std::strchr(sysop, '_')) {
    // First_Last becomes Last_First, so that names sort by the last name.
    name = std::string(u + 1) + '_' + std::string(sysop, static_cast<size_t>(u - sysop));
  } else {
    name = sysop;
  }
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (name.size() > 32) name.resize(32);
  name += ' ';
  name.append(address, strnlen(address, 32));
  return name;
}

int add_keys(CompileRun& run) {
  const NodeEntry& e = run.entry;
  if (!e.address[0]) return 0;
  _IndexEntry entry;
  entry.position = static_cast<std::int32_t>(e.offset);
  auto put = [&](_IndexFile& index, const std::string& key, const char* failure) {
    size_t n = std::min(key.size(), sizeof entry.key - 1);
    std::memcpy(entry.key, key.data(), n);
    entry.key[n] = 0;
    if (idx_insert(&entry, &index) != 1) fatal(failure);
  };
  if (run.pass == 0) {
    put(run.node_index, node_key(e.type, e.address, run.file_number, run.hub, e.status),
        "error escribiendo en el fichero QZX");
    // Zones, regions and hosts are found as nodes too.
    if (e.type != 'N' && e.type != 'P')
      put(run.node_index, node_key('N', e.address, run.file_number, run.hub, e.status),
          "error escribiendo en el fichero QZX");
  } else {
    put(run.name_index, name_key(e.sysop, e.address, run.settings.names_as_written),
        "Error escribiendo en el fichero NDX");
  }
  return 1;
}

}  // namespace nc
