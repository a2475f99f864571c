// The few settings the compiler takes from SETUP.QZ. The record is read whole,
// as every program reads it; no signature or checksum is tested here.
#include <cstdio>
#include <cstring>

#include "layouts/setup_config.h"
#include "nodecomp/compiler.h"
#include "platform/paths.h"

namespace nc {
namespace {

std::string text(const char* field, size_t size) { return std::string(field, strnlen(field, size - 1)); }

}  // namespace

bool read_settings(const std::string& path, Settings& out, long* bytes_read) {
  FilePtr f(plat::fopen_ci(path, "rb"));
  if (!f) return false;
  // What a short file lacks reads as zeros.
  _SetupConfig cfg;
  std::memset(&cfg, 0, sizeof cfg);
  *bytes_read = static_cast<long>(std::fread(&cfg, 1, sizeof cfg, f.get()));
  out.main_path = text(cfg.main_path, sizeof cfg.main_path);
  out.nodelist_dir = text(cfg.nodelist_dir, sizeof cfg.nodelist_dir);
  // The main zone is taken afresh from the main address text, whatever the
  // record holds in its place (0 when the text has none).
  short zone = 0;
  std::sscanf(text(cfg.main_address, sizeof cfg.main_address).c_str(), "%hd", &zone);
  out.main_zone = static_cast<std::uint16_t>(zone);
  out.name_index = cfg.sysop_index != 0;
  out.names_as_written = cfg.names_as_written != 0;
  return true;
}

}  // namespace nc
