#include "platform/file_io.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace plat {

bool read_at(std::FILE* f, long pos, void* buf, std::size_t n) {
  int fd = fileno(f);
  char* p = static_cast<char*>(buf);
  while (n > 0) {
    ssize_t r = ::pread(fd, p, n, pos);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    pos += r;
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

bool write_at(std::FILE* f, long pos, const void* buf, std::size_t n) {
  int fd = fileno(f);
  const char* p = static_cast<const char*>(buf);
  while (n > 0) {
    ssize_t r = ::pwrite(fd, p, n, pos);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    pos += r;
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

long file_size(std::FILE* f) {
  struct stat st;
  if (::fstat(fileno(f), &st) != 0) return -1;
  return static_cast<long>(st.st_size);
}

}  // namespace plat
