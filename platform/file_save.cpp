#include "platform/file_save.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/paths.h"

namespace plat {

bool save_file_whole(std::string_view path, const void* data, std::size_t size, int mode) {
  std::string target;
  if (!resolve(path, target)) return false;
  std::string tmp = target + ".XXXXXX";
  int fd = ::mkstemp(tmp.data());
  if (fd < 0) return false;
  bool ok = ::fchmod(fd, static_cast<mode_t>(mode)) == 0;
  const char* p = static_cast<const char*>(data);
  while (ok && size > 0) {
    ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) {
      p += n;
      size -= static_cast<std::size_t>(n);
    }
  }
  if (ok && ::fsync(fd) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
  if (ok && ::rename(tmp.c_str(), target.c_str()) != 0) ok = false;
  if (!ok) {
    int e = errno;
    ::unlink(tmp.c_str());
    errno = e;
  }
  return ok;
}

bool replace_with_file(std::string_view finished, std::string_view target) {
  std::string from, to;
  if (!resolve(finished, from) || !resolve(target, to)) return false;
  const int fd = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fsync(fd) == 0;
  const int e = errno;
  ::close(fd);
  if (!ok) {
    errno = e;
    return false;
  }
  if (::rename(from.c_str(), to.c_str()) != 0) return false;
  const std::size_t slash = to.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : to.substr(0, slash);
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    // The rename is made; a directory that cannot be synced changes nothing of that.
    static_cast<void>(::fsync(dfd));
    ::close(dfd);
  }
  return true;
}

}  // namespace plat
