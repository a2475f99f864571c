// The few settings the compiler takes from SETUP.QZ. The record is read whole,
// as every program reads it; no signature or checksum is tested here.
#include <cstdio>
#include <cstring>
#include <vector>

#include "nodecomp/compiler.h"
#include "platform/paths.h"

namespace nc {
namespace {

// Offsets in the configuration record.
constexpr long kRecordSize = 12335;
constexpr int kMainAddress = 143;    // text "zone:net/node.point", 25 bytes
constexpr int kMainPath = 1061;      // 50-byte path
constexpr int kNodelistDir = 1361;   // 50-byte path
constexpr int kPathSize = 50;
constexpr int kNameIndex = 11200;    // u16 yes/no
constexpr int kNamesAsWritten = 11385;  // u16 yes/no

std::string text_at(const std::vector<unsigned char>& rec, int off, int size) {
  const char* p = reinterpret_cast<const char*>(rec.data()) + off;
  return std::string(p, strnlen(p, static_cast<size_t>(size - 1)));
}

std::uint16_t u16_at(const std::vector<unsigned char>& rec, int off) {
  return static_cast<std::uint16_t>(rec[static_cast<size_t>(off)] |
                                    (rec[static_cast<size_t>(off) + 1] << 8));
}

}  // namespace

bool read_settings(const std::string& path, Settings& out, long* bytes_read) {
  FilePtr f(plat::fopen_ci(path, "rb"));
  if (!f) return false;
  // What a short file lacks reads as zeros.
  std::vector<unsigned char> rec(kRecordSize, 0);
  *bytes_read = static_cast<long>(std::fread(rec.data(), 1, rec.size(), f.get()));
  out.main_path = text_at(rec, kMainPath, kPathSize);
  out.nodelist_dir = text_at(rec, kNodelistDir, kPathSize);
  // The main address numbers (at 2485 on) are taken afresh from the address
  // text after every read, whatever the record holds there.
  short zone = 0;
  std::sscanf(text_at(rec, kMainAddress, 25).c_str(), "%hd", &zone);
  out.main_zone = static_cast<std::uint16_t>(zone);
  out.name_index = u16_at(rec, kNameIndex) != 0;
  out.names_as_written = u16_at(rec, kNamesAsWritten) != 0;
  return true;
}

}  // namespace nc
