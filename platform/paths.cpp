#include "platform/paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <strings.h>

namespace plat {
namespace {

// Finds the entry of dir whose name equals part without regard to case.
bool find_in_dir(const std::string& dir, const std::string& part, std::string& found) {
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return false;
  bool ok = false;
  while (dirent* e = readdir(d)) {
    if (strcasecmp(e->d_name, part.c_str()) == 0) {
      found = e->d_name;
      ok = true;
      break;
    }
  }
  closedir(d);
  return ok;
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// The name with each run of '/' made one, as resolve() gives a name found part by part.
std::string single_slashes(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s)
    if (c != '/' || out.empty() || out.back() != '/') out += c;
  return out;
}

// The name as spelled, for a first try that needs no look-up; false for a drive
// prefix (errno EINVAL).
bool spelled(std::string_view path, std::string& out) {
  if (has_drive_prefix(path)) {
    errno = EINVAL;
    return false;
  }
  out = slashes(path);
  return true;
}

// A miss of the spelling that another spelling of the name may mend.
bool try_other_case(int error) { return error == ENOENT || error == ENOTDIR; }

// Folded as strcasecmp() compares.
std::string folded(std::string_view name) {
  std::string out(name);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

// Greedy two-pointer match: on a mismatch the last '*' takes one more character and
// the rest of the pattern starts again, so the work is bounded by pattern x name
// and no pattern can make it explode.
bool wild(const char* p, const char* pe, const char* n, const char* ne, WildFlags flags) {
  const char* star = nullptr;  // just after the last '*' seen
  const char* star_n = nullptr;  // where that '*' stops taking characters
  auto same = [&](char a, char b) {
    return (flags & kWildExactCase) ? a == b : lower(a) == lower(b);
  };
  while (n < ne) {
    if (p < pe && *p == '*') {
      star = ++p;
      star_n = n;
    } else if (p < pe && (*p == '?' || same(*p, *n))) {
      ++p;
      ++n;
    } else if (star) {
      p = star;
      n = ++star_n;
    } else {
      return false;
    }
  }
  while (p < pe && (*p == '*' || ((flags & kWildShortTail) && *p == '?'))) ++p;
  return p == pe;
}

bool has_drive_prefix(std::string_view path) {
  return path.size() >= 2 && path[1] == ':' &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

std::string slashes(std::string_view path) {
  std::string s(path);
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

bool resolve(std::string_view path, std::string& out) {
  out.clear();
  if (has_drive_prefix(path)) {
    errno = EINVAL;
    return false;
  }
  std::string s = slashes(path);
  // A name that stands on disk as spelled is found in one look, not one per part.
  {
    std::string exact = single_slashes(s);
    struct stat st;
    if (!exact.empty() && ::lstat(exact.c_str(), &st) == 0) {
      out = std::move(exact);
      return true;
    }
  }
  std::string cur;
  size_t i = 0;
  if (!s.empty() && s[0] == '/') {
    cur = "/";
    i = 1;
  }
  bool missing = false;  // once a part is missing, the rest is kept as spelled
  while (i <= s.size()) {
    size_t j = s.find('/', i);
    if (j == std::string::npos) j = s.size();
    std::string part = s.substr(i, j - i);
    bool last = (j == s.size());
    if (!part.empty()) {
      std::string candidate = cur + part;
      struct stat st;
      if (missing || part == "." || part == ".." || lstat(candidate.c_str(), &st) == 0) {
        cur = candidate;
      } else {
        std::string found;
        if (find_in_dir(cur, part, found)) {
          cur += found;
        } else {
          cur = candidate;
          missing = true;
        }
      }
    }
    if (!last) {
      if (cur.empty() || cur.back() != '/') cur += '/';
    }
    i = j + 1;
  }
  out = cur;
  return true;
}

bool real_path(std::string_view path, std::string& out) {
  std::string resolved;
  if (!resolve(path, resolved)) return false;
  char* r = ::realpath(resolved.empty() ? "." : resolved.c_str(), nullptr);
  if (!r) return false;
  out = r;
  std::free(r);
  return true;
}

std::string path_error(std::string_view path) {
  if (has_drive_prefix(path))
    return "drive letters are not supported here: " + std::string(path);
  return std::string(path) + ": " + std::strerror(errno);
}

FILE* fopen_ci(std::string_view path, const char* mode) {
  std::string real;
  // A mode that creates nothing tries the spelling first: most names stand as spelled.
  if (mode[0] == 'r') {
    if (!spelled(path, real)) return nullptr;
    if (FILE* f = std::fopen(real.c_str(), mode)) return f;
    if (!try_other_case(errno)) return nullptr;
  }
  if (!resolve(path, real)) return nullptr;
  return std::fopen(real.c_str(), mode);
}

FILE* fopen_nofollow_ci(std::string_view path, const char* mode) {
  const std::string_view m(mode);
  int flags = O_WRONLY | O_NOFOLLOW;
  if (m == "ab")
    flags |= O_APPEND;
  else if (m == "wb")
    flags |= O_CREAT | O_TRUNC;
  else if (m == "wbx")
    flags |= O_CREAT | O_EXCL;
  else {
    errno = EINVAL;
    return nullptr;
  }
  const int fd = open_ci(path, flags, 0644);
  if (fd < 0) return nullptr;
  FILE* f = ::fdopen(fd, m == "ab" ? "ab" : "wb");
  if (!f) {
    const int e = errno;
    ::close(fd);
    errno = e;
  }
  return f;
}

int touch_nofollow_ci(std::string_view path) {
  const int fd = open_ci(path, O_WRONLY | O_CREAT | O_NOFOLLOW, 0644);
  if (fd < 0) return -1;
  return ::close(fd);
}

bool plain_file_exists(std::string_view path) {
  std::string real;
  struct stat st;
  return resolve(path, real) && ::lstat(real.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

int open_ci(std::string_view path, int flags, int mode) {
  std::string real;
  if (!(flags & O_CREAT)) {
    if (!spelled(path, real)) return -1;
    const int fd = ::open(real.c_str(), flags | O_CLOEXEC, mode);
    if (fd >= 0 || !try_other_case(errno)) return fd;
  }
  if (!resolve(path, real)) return -1;
  return ::open(real.c_str(), flags | O_CLOEXEC, mode);
}

FILE* fopen_regular_ci(std::string_view path) {
  // Without O_NONBLOCK the open of a FIFO waits for a writer, for good.
  const int fd = open_ci(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return nullptr;
  struct stat st;
  int error = 0;
  if (::fstat(fd, &st) != 0)
    error = errno;
  else if (!S_ISREG(st.st_mode))
    error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  else if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
    error = errno;
  FILE* f = error ? nullptr : ::fdopen(fd, "rb");
  if (!f) {
    if (!error) error = errno;
    ::close(fd);
    errno = error;
  }
  return f;
}

namespace {

void fill_info(const struct stat& st, FileInfo& out) {
  out.is_dir = S_ISDIR(st.st_mode);
  out.is_device = !S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode);
  out.read_only = (st.st_mode & S_IWUSR) == 0;
  out.size = st.st_size;
  out.mtime = st.st_mtime;
}

}  // namespace

bool file_info(std::string_view path, FileInfo& out) {
  std::string real;
  struct stat st;
  if (!spelled(path, real)) return false;
  if (::stat(real.c_str(), &st) != 0) {
    if (!try_other_case(errno) || !resolve(path, real) || ::stat(real.c_str(), &st) != 0)
      return false;
  }
  fill_info(st, out);
  return true;
}

bool file_info(std::FILE* f, FileInfo& out) { return f && file_info(::fileno(f), out); }

bool file_info(int fd, FileInfo& out) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return false;
  fill_info(st, out);
  return true;
}

bool file_exists(std::string_view path) {
  FileInfo fi;
  return file_info(path, fi) && !fi.is_dir;
}

bool dir_exists(std::string_view path) {
  FileInfo fi;
  return file_info(path, fi) && fi.is_dir;
}

int unlink_ci(std::string_view path) {
  std::string real;
  if (!spelled(path, real)) return -1;
  if (::unlink(real.c_str()) == 0) return 0;
  if (!try_other_case(errno)) return -1;
  if (!resolve(path, real)) return -1;
  return ::unlink(real.c_str());
}

int rename_ci(std::string_view from, std::string_view to) {
  std::string a, b;
  if (!resolve(from, a) || !resolve(to, b)) return -1;
  return ::rename(a.c_str(), b.c_str());
}

int rename_noreplace_ci(std::string_view from, std::string_view to) {
  std::string a, b;
  if (!resolve(from, a) || !resolve(to, b)) return -1;
#ifdef SYS_renameat2
  long r = ::syscall(SYS_renameat2, AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), 1 /*NOREPLACE*/);
  if (r == 0) return 0;
  if (errno != ENOSYS && errno != EINVAL) return -1;
#endif
  // File systems without renameat2: a hard link fails when the target exists.
  if (::link(a.c_str(), b.c_str()) != 0) return -1;
  return ::unlink(a.c_str());
}

int mkdir_ci(std::string_view path) {
  std::string real;
  if (!resolve(path, real)) return -1;
  while (real.size() > 1 && real.back() == '/') real.pop_back();
  return ::mkdir(real.c_str(), 0755);
}

int set_mtime_ci(std::string_view path, std::time_t mtime) {
  std::string real;
  if (!resolve(path, real)) return -1;
  struct timespec ts[2];
  ts[0].tv_sec = mtime;
  ts[0].tv_nsec = 0;
  ts[1] = ts[0];
  return ::utimensat(AT_FDCWD, real.c_str(), ts, 0);
}

std::int64_t free_space(std::string_view path) {
  std::string real;
  struct statvfs sv;
  if (!resolve(path.empty() ? std::string_view(".") : path, real)) return -1;
  if (real.empty()) real = ".";
  if (::statvfs(real.c_str(), &sv) != 0) return -1;
  return static_cast<std::int64_t>(sv.f_bavail) * static_cast<std::int64_t>(sv.f_frsize);
}

bool wild_match(std::string_view pattern, std::string_view name) {
  if (pattern == "*.*" || pattern == "*") return true;
  const char* p = pattern.data();
  const char* pe = p + pattern.size();
  if (wild(p, pe, name.data(), name.data() + name.size(), kWildDos)) return true;
  // "NAME.*" also stands for a name without an extension.
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
      name.find('.') == std::string_view::npos)
    return wild(p, pe - 2, name.data(), name.data() + name.size(), kWildDos);
  return false;
}

std::vector<DirEntry> find_files(std::string_view pattern, bool with_dirs) {
  std::vector<DirEntry> out;
  std::string s = slashes(pattern);
  size_t cut = s.rfind('/');
  std::string dir = (cut == std::string::npos) ? "" : s.substr(0, cut + 1);
  std::string mask = (cut == std::string::npos) ? s : s.substr(cut + 1);
  std::string real_dir;
  if (!resolve(dir, real_dir)) return out;
  DIR* d = opendir(real_dir.empty() ? "." : real_dir.c_str());
  if (!d) return out;
  while (dirent* e = readdir(d)) {
    // A dot-file is the system's own (or hidden): only a pattern that asks for
    // one by its leading dot finds it, and "." and ".." are never found.
    if (e->d_name[0] == '.' && (mask.empty() || mask[0] != '.' || std::strcmp(e->d_name, ".") == 0 ||
                                std::strcmp(e->d_name, "..") == 0))
      continue;
    if (!wild_match(mask, e->d_name)) continue;
    // Looked at within the folder open: a name needs no walk from the root.
    struct stat st;
    if (::fstatat(::dirfd(d), e->d_name, &st, 0) != 0) continue;
    const bool is_dir = S_ISDIR(st.st_mode);
    // A FIFO or a device is no file to read: opening one may wait for good.
    if (is_dir ? !with_dirs : !S_ISREG(st.st_mode)) continue;
    DirEntry de;
    de.name = e->d_name;
    de.path = real_dir + de.name;
    de.is_dir = is_dir;
    de.read_only = (st.st_mode & S_IWUSR) == 0;
    de.size = st.st_size;
    de.mtime = st.st_mtime;
    out.push_back(std::move(de));
  }
  closedir(d);
  std::sort(out.begin(), out.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return out;
}

FolderNames::FolderNames(std::string_view folder) {
  valid_ = plat::resolve(folder, folder_);
  if (!folder_.empty() && folder_.back() != '/') folder_ += '/';
  if (valid_)
    dir_fd_ = ::open(folder_.empty() ? "." : folder_.c_str(),
                     O_PATH | O_DIRECTORY | O_CLOEXEC);
}

FolderNames::~FolderNames() {
  if (dir_fd_ >= 0) ::close(dir_fd_);
}

void FolderNames::read() {
  read_ = true;
  ++readings_;
  DIR* d = opendir(folder_.empty() ? "." : folder_.c_str());
  if (!d) return;
  // The first of names that differ only in case, as a look-up by readdir() finds.
  while (dirent* e = readdir(d)) names_.emplace(folded(e->d_name), e->d_name);
  closedir(d);
}

bool FolderNames::resolve(std::string_view name, std::string& out) {
  if (!valid_) {
    errno = EINVAL;
    return false;
  }
  const std::string spelled_name = slashes(name);
  if (spelled_name.find('/') != std::string::npos) return plat::resolve(folder_ + spelled_name, out);
  out = folder_ + spelled_name;
  struct stat st;
  if (spelled_name.empty() || spelled_name == "." || spelled_name == ".." ||
      ::lstat(out.c_str(), &st) == 0)
    return true;
  if (!read_) read();
  const auto it = names_.find(folded(spelled_name));
  if (it != names_.end()) {
    out = folder_ + it->second;
    if (::lstat(out.c_str(), &st) == 0) return true;
  }
  return plat::resolve(folder_ + spelled_name, out);
}

bool FolderNames::listed_otherwise(std::string_view name, std::string& on_disk) const {
  if (!read_) return false;
  const auto it = names_.find(folded(name));
  if (it == names_.end() || it->second == name) return false;
  on_disk = it->second;
  return true;
}

std::FILE* FolderNames::fopen(std::string_view name, const char* mode, std::string& path) {
  if (!valid_) {
    errno = EINVAL;
    return nullptr;
  }
  path = folder_ + slashes(name);
  if (mode[0] == 'r' && path.find('/', folder_.size()) == std::string::npos) {
    if (std::FILE* f = std::fopen(path.c_str(), mode)) return f;
    if (!try_other_case(errno)) return nullptr;
  }
  if (!resolve(name, path)) return nullptr;
  return std::fopen(path.c_str(), mode);
}

int FolderNames::open(std::string_view name, Access access, std::string& path) {
  if (!valid_) {
    errno = EINVAL;
    return -1;
  }
  const int flags = access == Access::update ? O_RDWR : O_RDONLY;
  const std::string spelled_name = slashes(name);
  path = folder_ + spelled_name;
  if (dir_fd_ >= 0 && !spelled_name.empty() && spelled_name.find('/') == std::string::npos) {
    int fd = ::openat(dir_fd_, spelled_name.c_str(), flags | O_CLOEXEC);
    if (fd >= 0 || !try_other_case(errno)) return fd;
    // Another spelling on disk is opened as listed, without a look at it first.
    if (spelled_name != "." && spelled_name != "..") {
      if (!read_) read();
      const auto it = names_.find(folded(spelled_name));
      if (it != names_.end() && it->second != spelled_name) {
        fd = ::openat(dir_fd_, it->second.c_str(), flags | O_CLOEXEC);
        if (fd >= 0 || !try_other_case(errno)) {
          path = folder_ + it->second;
          return fd;
        }
      }
    }
  }
  if (!resolve(name, path)) return -1;
  return ::open(path.c_str(), flags | O_CLOEXEC);
}

std::string program_dir() {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "";
  std::string p(buf, static_cast<size_t>(n));
  size_t cut = p.rfind('/');
  return cut == std::string::npos ? "" : p.substr(0, cut + 1);
}

// The installed data folder as seen from the installed programs' folder; the
// build gives it from its install folders.
#ifndef QZ_SHARE_FROM_BIN
#define QZ_SHARE_FROM_BIN "../share/qz"
#endif

std::string program_file(std::string_view name) {
  const std::string dir = program_dir();
  std::string beside = dir + std::string(name);
  if (file_exists(beside)) return beside;
  std::string shared =
      (std::filesystem::path(dir + QZ_SHARE_FROM_BIN "/") / name).lexically_normal().string();
  if (file_exists(shared)) return shared;
  return beside;
}

}  // namespace plat
