// What the fuzz targets share: a scratch folder of their own, files written whole,
// and inputs that stand for several files or messages, cut at marker lines.
#pragma once
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

// The line that separates the pieces of one input.
inline constexpr std::string_view kMarker = "\n--8<--\n";

// A folder made once per process, with its separator.
inline const std::string& scratch() {
  static const std::string dir = [] {
    char tmpl[] = "/tmp/qzfuzzXXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    return std::string(tmpl) + "/";
  }();
  return dir;
}

// A file the target cannot write stops the run: the rig itself has failed.
inline void write_file(const std::string& path, std::string_view bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  bool ok = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  ok = f && std::fclose(f) == 0 && ok;
  if (!ok) {
    std::perror(path.c_str());
    std::abort();
  }
}

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The input cut at every marker; at least `least` pieces (the missing ones empty).
inline std::vector<std::string_view> pieces(const std::uint8_t* data, std::size_t size,
                                            std::size_t least = 1) {
  std::vector<std::string_view> out;
  std::string_view rest = as_text(data, size);
  for (std::size_t at; (at = rest.find(kMarker)) != std::string_view::npos;) {
    out.push_back(rest.substr(0, at));
    rest.remove_prefix(at + kMarker.size());
  }
  out.push_back(rest);
  while (out.size() < least) out.emplace_back();
  return out;
}

}  // namespace fuzz
