/*
 * Reads and writes files at given offsets beneath the stdio streams, reads whole files into
 * memory, and keeps a file as an image in memory. BlockFile passes calls straight to the file, or
 * in memory mode loads it at open, changes the image and marks the pages touched. There flush
 * writes the marked pages and close trims the file to its real size. Disk space is taken as the
 * image grows, so the file may be longer than its contents until close. Offset calls go round the
 * stream's own buffer, so the two must not be mixed carelessly.
 */
#include "platform/file_io.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace plat {

// True only when all n bytes came; reaching the end first is false, with the buffer perhaps partly
// filled. pread leaves the file position alone.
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
  return write_at(fileno(f), pos, buf, n);
}

// Goes on after a partial write, so a false result may leave the first bytes already changed in
// the file.
bool write_at(int fd, long pos, const void* buf, std::size_t n) {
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

namespace {

// Up to n bytes from pos on; got says how many there were before the end, which
// a short read of a regular file shows.
bool pread_upto(int fd, char* buf, std::size_t n, std::size_t pos, std::size_t& got) {
  got = 0;
  bool stream = false;  // a pipe or the like: read as the stream gives it
  while (got < n) {
    const ssize_t r = stream ? ::read(fd, buf + got, n - got)
                             : ::pread(fd, buf + got, n - got, static_cast<off_t>(pos + got));
    if (r < 0 && errno == EINTR) continue;
    // pread refuses a pipe with ESPIPE before taking anything, so switching to read loses no
    // bytes.
    if (r < 0 && errno == ESPIPE && !stream) {
      stream = true;
      continue;
    }
    if (r < 0) return false;
    if (r == 0) break;
    const bool short_read = static_cast<std::size_t>(r) < n - got;
    got += static_cast<std::size_t>(r);
    // Spares the extra call that would only return 0. On a pipe a short read is ordinary, and only
    // 0 means the end.
    if (short_read && !stream) break;
  }
  return true;
}

}  // namespace

bool read_whole(std::FILE* f, std::unique_ptr<char[]>& bytes, std::size_t& size,
                long known_size) {
  return read_whole(fileno(f), bytes, size, known_size);
}

bool read_whole(int fd, std::unique_ptr<char[]>& bytes, std::size_t& size, long known_size) {
  std::size_t capacity = 0;
  return read_whole(fd, bytes, capacity, size, known_size);
}

// Reads at most known_size bytes when that is given, and does not notice a longer file. With -1
// the size is asked only when the first read fills: a file of 10000 bytes gives 4095, then a
// buffer of 10001 is made, the 4095 are copied over and 5905 more are read from offset 4095. A
// caller that keeps bytes and capacity together reuses the buffer from call to call.
bool read_whole(int fd, std::unique_ptr<char[]>& bytes, std::size_t& capacity, std::size_t& size,
                long known_size) {
  // Most files read whole are small: one read tells, without a look at the size.
  constexpr std::size_t kSmall = 4095;
  size = 0;
  const std::size_t first = known_size >= 0 ? static_cast<std::size_t>(known_size) : kSmall;
  // One byte more than is read, for the NUL set at the end.
  if (!bytes || capacity < first + 1) {
    bytes.reset(new (std::nothrow) char[first + 1]);
    capacity = bytes ? first + 1 : 0;
  }
  if (!bytes) {
    errno = ENOMEM;
    return false;
  }
  if (!pread_upto(fd, bytes.get(), first, 0, size)) return false;
  if (known_size < 0 && size == first) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return false;
    const long n = static_cast<long>(st.st_size);
    if (static_cast<std::size_t>(n) > size) {
      if (capacity < static_cast<std::size_t>(n) + 1) {
        std::unique_ptr<char[]> all(new (std::nothrow) char[static_cast<std::size_t>(n) + 1]);
        if (!all) {
          errno = ENOMEM;
          return false;
        }
        std::memcpy(all.get(), bytes.get(), size);
        bytes = std::move(all);
        capacity = static_cast<std::size_t>(n) + 1;
      }
      std::size_t got = 0;
      if (!pread_upto(fd, bytes.get() + size, static_cast<std::size_t>(n) - size, size, got))
        return false;
      // Adds what was found, which is less than asked when the file shrank after fstat.
      size += got;
    }
  }
  bytes[size] = 0;
  return true;
}

FileDesc& FileDesc::operator=(FileDesc&& o) noexcept {
  if (this != &o) {
    close();
    fd_ = o.fd_;
    o.fd_ = -1;
  }
  return *this;
}

int FileDesc::close() {
  if (fd_ < 0) return 0;
  const int fd = fd_;
  // Cleared before the call, so a repeated close returns 0 and never touches a number since given
  // to another file.
  fd_ = -1;
  return ::close(fd);
}

// Takes over the stream: one held before is closed unwritten, and f itself is closed when loading
// fails.
bool BlockFile::open(std::FILE* f, bool in_memory) {
  discard();
  stream_ = f;
  in_memory_ = in_memory;
  if (!in_memory) return true;
  long n = file_size(f);
  if (n >= 0 && reserve(static_cast<std::size_t>(n))) {
    size_ = room_ = static_cast<std::size_t>(n);
    loaded_ = n > 0;
    // One flag for each page, a partly filled last page included.
    dirty_.assign((size_ + kPage - 1) / kPage, 0);
    if (n == 0 || plat::read_at(f, 0, image_, size_)) return true;
  }
  discard();
  return false;
}

bool BlockFile::read_at(long pos, void* buf, std::size_t n) {
  if (!in_memory_) return plat::read_at(stream_, pos, buf, n);
  // A range that passes the end fails as a whole; nothing is copied.
  if (pos < 0 || static_cast<std::size_t>(pos) + n > size_) return false;
  std::memcpy(buf, image_ + pos, n);
  return true;
}

bool BlockFile::write_at(long pos, const void* buf, std::size_t n) {
  if (!in_memory_) return plat::write_at(stream_, pos, buf, n);
  // An empty write stops here and does not lengthen the file; at offset 0, end - 1 below would
  // wrap round.
  if (pos < 0 || n == 0) return pos >= 0;
  std::size_t at = static_cast<std::size_t>(pos);
  std::size_t end = at + n;
  if (end > size_) {
    // Disk space comes before memory, so a full disk shows at this write and not at flush. On
    // failure the contents and size_ stay as they were.
    if (!make_room(end) || !reserve(end)) return false;
    // A gap left by writing past the end reads as zeros. Its pages need no mark, since the space
    // make_room allocated reads as zeros in the file too.
    if (at > size_) std::memset(image_ + size_, 0, at - size_);
    size_ = end;
    dirty_.resize((end + kPage - 1) / kPage, 0);
  }
  std::memcpy(image_ + at, buf, n);
  std::fill(dirty_.begin() + static_cast<long>(at / kPage),
            dirty_.begin() + static_cast<long>((end - 1) / kPage + 1), 1);
  return true;
}

long BlockFile::size() const {
  if (!stream_) return -1;
  if (!in_memory_) return file_size(stream_);
  // The length of the contents, not of the file on disk, which may include room allocated ahead.
  return static_cast<long>(size_);
}

bool BlockFile::flush() {
  if (!in_memory_) return stream_ != nullptr;
  // The first page goes last: a file's start tends to say what the rest holds,
  // so a crash part-way leaves the old start in front of the rest.
  auto write_pages = [&](std::size_t from, std::size_t to) {
    std::size_t begin = from * kPage;
    // The last page stops at size_, so no bytes beyond the contents are written.
    std::size_t end = std::min(to * kPage, size_);
    return plat::write_at(stream_, static_cast<long>(begin), image_ + begin, end - begin);
  };
  std::size_t pages = dirty_.size();
  // Neighbouring marked pages go in one write: with 0, 2, 3 and 5 marked, 2 to 3 go first, then 5,
  // then 0. Marks are cleared only after their write succeeds, so a later flush tries the rest
  // again.
  for (std::size_t i = 1; i < pages;) {
    if (!dirty_[i]) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < pages && dirty_[j]) ++j;
    if (!write_pages(i, j)) return false;
    std::fill(dirty_.begin() + static_cast<long>(i), dirty_.begin() + static_cast<long>(j), 0);
    i = j;
  }
  if (pages > 0 && dirty_[0]) {
    if (!write_pages(0, 1)) return false;
    dirty_[0] = 0;
  }
  return true;
}

bool BlockFile::make_room(std::size_t end) {
  if (end <= room_) return true;
  int fd = fileno(stream_);
  // Allocating a step ahead spares a system call at each small growth.
  std::size_t ahead = std::max(end, room_ + kRoomStep);
  // Not past the process's file size limit, where the step would raise the
  // signal that only a write beyond it should raise.
  rlimit lim;
  if (getrlimit(RLIMIT_FSIZE, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY)
    ahead = std::min(ahead, static_cast<std::size_t>(lim.rlim_cur));
  off_t from = static_cast<off_t>(room_);
  // Skipped when the limit leaves nothing beyond end; when the larger step is refused, just the
  // bytes needed are tried below.
  if (ahead > end && ::posix_fallocate(fd, from, static_cast<off_t>(ahead - room_)) == 0) {
    room_ = ahead;
    return true;
  }
  if (::posix_fallocate(fd, from, static_cast<off_t>(end - room_)) != 0) return false;
  room_ = end;
  return true;
}

bool BlockFile::close() {
  if (!stream_) return false;
  bool ok = true;
  if (in_memory_) {
    // The room left over goes first: whatever happens after, the file's start
    // says what it holds, and the rest fits it.
    ok = room_ <= size_ || ::ftruncate(fileno(stream_), static_cast<off_t>(size_)) == 0;
    // flush stands first so that it runs even when the trimming failed; the result still reports
    // that failure.
    ok = flush() && ok;
  }
  std::FILE* f = stream_;
  stream_ = nullptr;
  release();
  return std::fclose(f) == 0 && ok;
}

// Closes without flush: changes still only in the image are lost.
void BlockFile::discard() {
  if (!stream_) return;
  std::fclose(stream_);
  stream_ = nullptr;
  release();
}

bool BlockFile::reserve(std::size_t n) {
  if (n <= capacity_) return true;
  // At least doubled, so many small writes cause few copies: from 100, a need of 120 gives 200.
  std::size_t capacity = std::max(n, 2 * capacity_);
  char* p = static_cast<char*>(std::realloc(image_, capacity));
  // A failed realloc leaves the old block valid, and image_ still points to it.
  if (!p) return false;
  image_ = p;
  capacity_ = capacity;
  return true;
}

void BlockFile::release() {
  std::free(image_);
  // Null together with a zero capacity_, so the next reserve starts afresh: realloc of null
  // allocates.
  image_ = nullptr;
  size_ = capacity_ = room_ = 0;
  dirty_ = {};
}

}  // namespace plat
