// File times as transfers exchange them: the local wall clock counted as if it were UTC.
#include "mailer/line/zmodem.h"
#include "platform/clock.h"
#include "platform/paths.h"

bool stat_local(const char* path, long& size, long& mtime) {
  plat::FileInfo info;
  if (!path || !*path || !plat::file_info(path, info)) return false;
  size = static_cast<long>(info.size);
  mtime = static_cast<long>(info.mtime) - plat::seconds_west();
  return true;
}

int utime_local(const char* path, long /*access*/, long modification) {
  if (!path || !*path) return -1;
  return plat::set_mtime_ci(path, static_cast<std::time_t>(modification + plat::seconds_west()));
}

std::int64_t inbound_free_bytes() { return plat::free_space(receive_directory); }
