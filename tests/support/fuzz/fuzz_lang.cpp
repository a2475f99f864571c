// Any bytes as a language file: loaded, each of its keys and a few others looked
// up, and dropped again.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/lang.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

// Reads the text whole, so that a text without its end shows.
void touch(const char* text) {
  static volatile std::size_t sink = 0;
  sink = sink + std::strlen(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = fuzz::scratch() + "FUZZ.LNG";
  const std::string_view text = fuzz::as_text(data, size);
  fuzz::write_file(path, text);
  if (LoadResource(path.c_str()) == 0) {
    for (const char* key : {"ERROR", "SKIP", "", "NOSUCHKEYATALL"}) touch(GetResource(key));
    // The first word of every line, as the file may name a key.
    std::size_t at = 0;
    while (at < text.size()) {
      std::size_t end = text.find('\n', at);
      if (end == std::string_view::npos) end = text.size();
      std::string_view l = text.substr(at, end - at);
      const std::size_t from = l.find_first_not_of(" \t");
      if (from != std::string_view::npos) {
        l.remove_prefix(from);
        const std::string key(l.substr(0, l.find_first_of(" \t\r")));
        if (std::strlen(key.c_str()) == key.size()) touch(GetResource(key.c_str()));
      }
      at = end + 1;
    }
  }
  UnloadResource();
  return 0;
}
