// Any bytes as a received packet: the unpacker must not crash, must count what it
// stored, and must keep a packet it could not read.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "mailer/core/config.h"
#include "mailer/outbound/unpack.h"

namespace fs = std::filesystem;

namespace {

fs::path root;

void setup_once() {
  char tmpl[] = "/tmp/qzfXXXXXX";
  if (!mkdtemp(tmpl)) std::abort();
  root = tmpl;
  auto& s = cfg;
  set_default_config(s);  // paths of our own below
  std::snprintf(s.main_address, sizeof s.main_address, "2:999/1");
  parse_main_address(cfg);
  std::snprintf(s.inbound_dir, sizeof s.inbound_dir, "%s/in/", root.c_str());
  std::snprintf(s.netmail_dir, sizeof s.netmail_dir, "%s/net/", root.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (root.empty()) setup_once();
  fs::remove_all(root / "in");
  fs::remove_all(root / "net");
  fs::create_directories(root / "in");
  fs::create_directories(root / "net");
  if (std::FILE* f = std::fopen((root / "in" / "f.pkt").c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  int stored = unpack_folder(cfg.inbound_dir);
  std::size_t files = 0;
  for (const auto& e : fs::directory_iterator(root / "net")) files += e.is_regular_file();
  // It counts what it stored, and a packet it could not read whole stays.
  if (static_cast<std::size_t>(stored) != files) std::abort();
  if (fs::is_empty(root / "in") && size < 58) std::abort();
  return 0;
}
