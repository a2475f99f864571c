/*
 * Words a system error and picks the separator a path needs.
 */
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/paths.h"
#include "setup/setup_program.h"

std::string system_error_text(const char* path) {
  // Read first, before another call can change it.
  int e = errno;
  if (path && plat::has_drive_prefix(path)) return "drive letters are not supported here";
  return std::strerror(e);
}

char path_separator(const char* text) {
  return std::strchr(text, '/') && !std::strchr(text, '\\') ? '/' : '\\';
}
