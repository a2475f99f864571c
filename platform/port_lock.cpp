#include "platform/port_lock.h"

#include "platform/process.h"

#include <cerrno>
#include <climits>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {
namespace {

std::string& lock_folder() {
  static std::string folder = "/var/lock";
  return folder;
}

// The owner written in a lock file: ten columns of text (or, from old programs,
// a binary int). 0 when it cannot be read.
long read_owner(const std::string& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return 0;
  char buf[32] = {};
  ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  if (n == static_cast<ssize_t>(sizeof(int))) {
    int bin = 0;
    std::memcpy(&bin, buf, sizeof bin);
    if (bin > 0) return bin;
  }
  if (n <= 0) return 0;
  char* end = nullptr;
  long pid = std::strtol(buf, &end, 10);
  return pid > 0 && pid <= INT_MAX ? pid : 0;
}

// The owner still holds the device: a process of that id runs (not one killed and
// waiting for its parent), and it is no newer than the lock (a killed holder's id
// may have gone to another program).
bool alive(long pid, const std::string& file) {
  struct stat st {};
  return process_running(pid, ::stat(file.c_str(), &st) == 0 ? st.st_mtime : 0);
}

}  // namespace

void set_port_lock_folder(const std::string& folder) {
  lock_folder() = folder.empty() ? "/var/lock" : folder;
}

std::string PortLock::file_for(const std::string& device) {
  std::string name = device;
  char resolved[PATH_MAX];
  // Two names of one device share its lock.
  if (::realpath(device.c_str(), resolved)) name = resolved;
  if (name.rfind("/dev/", 0) == 0) name.erase(0, 5);
  if (!name.empty() && name[0] == '/') name.erase(0, 1);
  for (char& c : name)
    if (c == '/') c = '_';
  return lock_folder() + "/LCK.." + name;
}

PortLock::~PortLock() {
  if (!file_.empty()) ::unlink(file_.c_str());
}

PortLock::PortLock(PortLock&& other) noexcept : file_(std::move(other.file_)) { other.file_.clear(); }

PortLock& PortLock::operator=(PortLock&& other) noexcept {
  if (this != &other) {
    if (!file_.empty()) ::unlink(file_.c_str());
    file_ = std::move(other.file_);
    other.file_.clear();
  }
  return *this;
}

PortLock::Result PortLock::take(const std::string& device, long* holder) {
  if (holder) *holder = 0;
  const std::string file = file_for(device);
  const std::string folder = lock_folder();
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || ::access(folder.c_str(), W_OK) != 0)
    return Result::no_lock_folder;

  // Written whole under a name of our own, then linked to the lock's name: the
  // link either makes the lock ours or fails, and nobody sees it half written.
  char text[16];
  const int len = std::snprintf(text, sizeof text, "%10ld\n", static_cast<long>(::getpid()));
  const std::string temp = folder + "/LTMP." + std::to_string(::getpid());
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return Result::failed;
  const bool written = ::write(fd, text, static_cast<size_t>(len)) == len;
  const bool closed = ::close(fd) == 0;
  if (!written || !closed) {
    int e = errno;
    ::unlink(temp.c_str());
    errno = e;
    return Result::failed;
  }
  Result result = Result::failed;
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (::link(temp.c_str(), file.c_str()) == 0) {
      file_ = file;
      result = Result::taken;
      break;
    }
    if (errno != EEXIST) break;
    const long owner = read_owner(file);
    if (alive(owner, file)) {
      if (holder) *holder = owner;
      result = Result::held;
      break;
    }
    // Left by a program that died with the device: ours now.
    if (::unlink(file.c_str()) != 0 && errno != ENOENT) break;
  }
  int e = errno;
  ::unlink(temp.c_str());
  errno = e;
  return result;
}

}  // namespace plat
