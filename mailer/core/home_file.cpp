/*
 * Looks up a file's modification time in the QZ directory, adding a slash where the path lacks
 * one.
 */
#include "mailer/core/home_file.h"

#include <cstdlib>
#include <string>

#include "platform/paths.h"

std::time_t home_file_time(const char* name) {
  const char* dir = std::getenv("QZ");
  std::string path = (dir && *dir) ? dir : "./";
  if (path.back() != '\\' && path.back() != '/') path += '/';
  path += name;
  plat::FileInfo fi;
  if (!plat::file_info(path, fi)) return 0;
  return fi.mtime;
}
