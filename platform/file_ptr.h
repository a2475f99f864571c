// A C stream that closes itself.
#pragma once
#include <cstdio>
#include <memory>

namespace plat {

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace plat
