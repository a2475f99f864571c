#include "platform/fifo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/console.h"

namespace plat {

std::string fifo_path(const char* name) {
  const char* dir = std::getenv("XDG_RUNTIME_DIR");
  std::string p = (dir && *dir) ? dir : "/tmp";
  if (p.back() != '/') p += '/';
  return p + name;
}

int fifo_open_write(const char* name) {
  int fd = ::open(fifo_path(name).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return -1;
  // In a shared /tmp another user could set a file of that name to catch the
  // trace: only our own FIFO is written.
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode) || st.st_uid != ::geteuid()) {
    ::close(fd);
    return -1;
  }
  // A reader that leaves mid-write must not end the program; set when a pipe is
  // open, not at every look for one.
  ignore_sigpipe();
  return fd;
}

long fifo_write(int fd, const void* data, std::size_t size) {
  ssize_t n;
  do {
    n = ::write(fd, data, size);
  } while (n < 0 && errno == EINTR);
  return static_cast<long>(n);
}

void fifo_close(int fd) {
  if (fd >= 0) ::close(fd);
}

}  // namespace plat
