#include "path_looks.h"

#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>

#include <cstring>

namespace qztest {
namespace {

std::string counted_folder;  // empty: nothing counted
PathLooks looks;

void note(const char* name, bool whole_folder) {
  if (counted_folder.empty() || !name) return;
  const std::size_t n = counted_folder.size() - 1;  // without its '/'
  if (std::strncmp(name, counted_folder.c_str(), n) != 0) return;
  const char* rest = name + n;
  if (whole_folder && (*rest == 0 || std::strcmp(rest, "/") == 0)) ++looks.folder_reads;
  if (!whole_folder && *rest == '/' && rest[1]) ++looks.name_looks;
}

template <typename F>
F next(const char* symbol) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, symbol));
}

}  // namespace

CountPathLooks::CountPathLooks(const std::string& folder) {
  counted_folder = folder;
  looks = PathLooks{};
}
CountPathLooks::~CountPathLooks() { counted_folder.clear(); }
const PathLooks& CountPathLooks::counted() const { return looks; }

}  // namespace qztest

extern "C" {

DIR* opendir(const char* name) {
  static const auto real = qztest::next<DIR* (*)(const char*)>("opendir");
  qztest::note(name, true);
  return real(name);
}

int stat(const char* name, struct stat* st) {
  static const auto real = qztest::next<int (*)(const char*, struct stat*)>("stat");
  qztest::note(name, false);
  return real(name, st);
}

int lstat(const char* name, struct stat* st) {
  static const auto real = qztest::next<int (*)(const char*, struct stat*)>("lstat");
  qztest::note(name, false);
  return real(name, st);
}

}  // extern "C"
