/*
 * Makes a file appear under a name only once its bytes are in it, and lets programs take turns
 * through flock. The bytes go first to a file no reader knows, a temporary name beside the target
 * or a file without a name, and a hard link then gives it the real name, which fails with EEXIST
 * when that name is taken. OpenFolder lends its descriptor to each UnnamedFile, whose calls run
 * open, write, link_as, close. The locks belong to the open file, so closing the descriptor gives
 * them up.
 */
#include "platform/exclusive_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/paths.h"

namespace plat {
namespace {

bool write_all(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// File systems without hard links: the name is taken first and filled after,
// so a reader may find it empty for a moment.
int create_then_fill(const std::string& target, const void* data, std::size_t size) {
  const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return errno;
  bool ok = write_all(fd, data, size);
  if (::close(fd) != 0) ok = false;
  if (ok) return 0;
  // Kept before unlink, which may set errno itself.
  const int e = errno ? errno : EIO;
  ::unlink(target.c_str());
  return e;
}

}  // namespace

int create_whole_exclusive(std::string_view path, const void* data, std::size_t size) {
  std::string target;
  if (!resolve(path, target)) return errno ? errno : EINVAL;
  // In the target's own folder, because a hard link cannot cross file systems.
  std::string tmp = target + ".XXXXXX";
  const int fd = ::mkstemp(tmp.data());
  if (fd < 0) return errno;
  // mkstemp creates the file readable by its owner alone, so the mode is widened before the name
  // appears.
  bool ok = ::fchmod(fd, 0644) == 0 && write_all(fd, data, size);
  if (::close(fd) != 0) ok = false;
  int result = 0;
  if (!ok) {
    result = errno ? errno : EIO;
  } else if (::link(tmp.c_str(), target.c_str()) != 0) {
    result = errno;
    // These errors say that links are not to be had here; others, EEXIST among them, go back to
    // the caller as they are.
    if (result == EPERM || result == ENOTSUP || result == EOPNOTSUPP || result == ENOSYS)
      result = create_then_fill(target, data, size);
  }
  ::unlink(tmp.c_str());
  return result;
}

OpenFolder::OpenFolder(const std::string& path) {
  fd_ = ::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

OpenFolder::~OpenFolder() {
  if (fd_ >= 0) ::close(fd_);
}

UnnamedFile::~UnnamedFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool UnnamedFile::open(OpenFolder& folder) {
  if (fd_ >= 0) ::close(fd_);
  folder_ = &folder;
  fd_ = -1;
  if (folder.fd_ < 0) {
    errno = EBADF;
    return false;
  }
  // Without O_EXCL beside it, O_TMPFILE leaves the file open to being linked later.
  fd_ = ::openat(folder.fd_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  return fd_ >= 0;
}

bool UnnamedFile::write(const void* data, std::size_t size) {
  return fd_ >= 0 && write_all(fd_, data, size);
}

int UnnamedFile::link_as(const std::string& name) {
  if (fd_ < 0 || !folder_) return EBADF;
  if (folder_->link_by_descriptor_) {
    if (::linkat(fd_, "", folder_->fd_, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
    // Without the privilege the system refuses the descriptor alone.
    if (errno != ENOENT && errno != EPERM) return errno;
    // Kept in the folder, so later files opened in it go straight to the /proc way.
    folder_->link_by_descriptor_ = false;
  }
  // Through the process's own view of its open files.
  const std::string self = "/proc/self/fd/" + std::to_string(fd_);
  if (::linkat(AT_FDCWD, self.c_str(), folder_->fd_, name.c_str(), AT_SYMLINK_FOLLOW) != 0)
    return errno;
  return 0;
}

int UnnamedFile::close() {
  if (fd_ < 0) return EBADF;
  const int r = ::close(fd_);
  // Given up even when close fails: Linux has freed the number by then, and a second close could
  // hit another file.
  fd_ = -1;
  return r == 0 ? 0 : errno;
}

DirectoryTurn::DirectoryTurn(std::string_view dir) {
  std::string real;
  if (!resolve(dir.empty() ? std::string_view(".") : dir, real)) return;
  fd_ = ::open(real.empty() ? "." : real.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) return;
  int r;
  while ((r = ::flock(fd_, LOCK_EX)) != 0 && errno == EINTR) {
  }
  if (r != 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

DirectoryTurn::~DirectoryTurn() {
  if (fd_ >= 0) ::close(fd_);
}

bool take_open_file(std::FILE* f, std::string_view path) {
  if (!f) return false;
  const int fd = ::fileno(f);
  int r;
  while ((r = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (r != 0) return false;
  struct stat open_st, named_st;
  std::string real;
  // The lock may come just after the holder before removed or replaced the file. Device and inode
  // are therefore compared once the lock is held; earlier, the answer could still change.
  if (::fstat(fd, &open_st) == 0 && open_st.st_nlink > 0 && resolve(path, real) &&
      ::stat(real.c_str(), &named_st) == 0 && named_st.st_dev == open_st.st_dev &&
      named_st.st_ino == open_st.st_ino)
    return true;
  ::flock(fd, LOCK_UN);
  return false;
}

}  // namespace plat
