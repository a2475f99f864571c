#include "platform/file_batch.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include "platform/file_io.h"

#ifdef QZ_HAVE_URING
#include <liburing.h>
#endif

namespace plat {

namespace {

constexpr std::size_t kBatch = 64;                 // files one call into the ring carries
constexpr std::size_t kRingLargest = 256 * 1024;   // a longer file is read on its own
constexpr std::size_t kBatchBytes = 1024 * 1024;   // a batch's reads take no more room
constexpr std::size_t kUnknownSize = 4096;         // asked at least of a whole file

}  // namespace

#ifdef QZ_HAVE_URING

namespace {

// What a completion answers, kept in its user data beside the file's place.
enum Op : std::uint64_t { kOpen, kRead, kClose };

std::uint64_t user_data(std::size_t i, Op op) { return (std::uint64_t{i} << 2) | op; }

// A name the ring can open within the folder as it is spelled.
bool plain_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\\") == std::string::npos;
}

}  // namespace

struct FileBatch::Ring {
  io_uring ring{};
  bool ok = false;
  // What each file of the batch gave.
  // A close not answered yet: a positive figure no close gives.
  static constexpr int kUnanswered = 1;
  struct Result {
    int open = -ECANCELED;
    int read = -ECANCELED;
    int close = 0;
  };
  Result results[kBatch];

  Ring() {
    if (io_uring_queue_init(kBatch * 4, &ring, 0) != 0) return;
    // The batch's files are opened into slots of the ring's own, not the process's table.
    int slots[kBatch];
    std::fill(std::begin(slots), std::end(slots), -1);
    io_uring_probe* probe = nullptr;
    if (io_uring_register_files(&ring, slots, kBatch) == 0 &&
        (probe = io_uring_get_probe_ring(&ring)) != nullptr)
      ok = io_uring_opcode_supported(probe, IORING_OP_OPENAT) &&
           io_uring_opcode_supported(probe, IORING_OP_READ) &&
           io_uring_opcode_supported(probe, IORING_OP_CLOSE);
    if (probe) io_uring_free_probe(probe);
    if (!ok) io_uring_queue_exit(&ring);
  }
  ~Ring() {
    if (ok) io_uring_queue_exit(&ring);
  }
  Ring(const Ring&) = delete;
  Ring& operator=(const Ring&) = delete;

  io_uring_sqe* next(std::size_t i, Op op) {
    io_uring_sqe* s = io_uring_get_sqe(&ring);
    if (s) io_uring_sqe_set_data64(s, user_data(i, op));
    return s;
  }

  // Submits what was prepared and takes every completion, waiting for all of them
  // in one call where it can; false when the ring failed.
  bool run(unsigned expected) {
    unsigned seen = 0;
    while (seen < expected) {
      int r = io_uring_submit_and_wait(&ring, expected - seen);
      if (r == -EINTR) continue;
      if (r < 0) return false;
      io_uring_cqe* cqe = nullptr;
      unsigned head = 0, taken = 0;
      io_uring_for_each_cqe(&ring, head, cqe) {
        const std::uint64_t data = io_uring_cqe_get_data64(cqe);
        const std::size_t i = static_cast<std::size_t>(data >> 2);
        if (i < kBatch) {
          Result& res = results[i];
          switch (data & 3) {
            case kOpen: res.open = cqe->res; break;
            case kRead: res.read = cqe->res; break;
            default: res.close = cqe->res; break;
          }
        }
        ++taken;
      }
      io_uring_cq_advance(&ring, taken);
      seen += taken;
    }
    return true;
  }
};

#else

struct FileBatch::Ring {
  bool ok = false;
};

#endif

FileBatch::FileBatch(FolderNames& folder, FolderNames::Access access, Take take, Take done,
                     Use use)
    : folder_(folder), access_(access), take_(std::move(take)), done_(std::move(done)) {
  if (use == Use::ring && folder_.dir_fd() >= 0) {
    ring_.reset(new (std::nothrow) Ring);
    if (ring_ && !ring_->ok) ring_.reset();
  }
  queued_.reserve(kBatch);
}

FileBatch::~FileBatch() { finish(); }

bool FileBatch::uses_ring() const { return ring_ != nullptr; }

void FileBatch::add(std::string name, long size, std::size_t tag, bool whole) {
  Entry e;
  e.file.tag = tag;
  e.file.name = std::move(name);
  e.whole = whole;
  // A whole file is asked one byte more than expected: a read that fills it tells
  // of a longer file.
  if (whole) e.want = std::max(size >= 0 ? static_cast<std::size_t>(size) + 1 : 0, kUnknownSize);
  else e.want = size > 0 ? static_cast<std::size_t>(size) : 0;
  // Large files make smaller batches: the room for them is held until it is read.
  const std::size_t room = e.want <= kRingLargest ? e.want + 1 : 0;
  if (queued_bytes_ + room > kBatchBytes) finish();
  queued_bytes_ += room;
  queued_.push_back(std::move(e));
  if (queued_.size() >= kBatch) finish();
}

void FileBatch::finish() {
  if (queued_.empty()) return;
  if (ring_) run_ring();
  else
    for (Entry& e : queued_) run_plain(e);
  if (access_ == FolderNames::Access::update && done_)
    for (Entry& e : queued_)
      if (e.ring_read || e.plain_open) done_(e.file);
  queued_.clear();
  queued_bytes_ = 0;
}

void FileBatch::run_plain(Entry& e) {
  File& f = e.file;
  FileDesc fd(folder_.open(f.name, access_, f.path));
  if (f.path.empty()) f.path = folder_.folder() + f.name;
  if (!fd) {
    f.error = errno;
    take_(f);
    return;
  }
  std::size_t size = 0;
  bool read = read_whole(fd.get(), plain_, plain_capacity_, size, static_cast<long>(e.want));
  // A whole file as long as asked may be longer.
  if (read && e.whole && size == e.want)
    read = read_whole(fd.get(), plain_, plain_capacity_, size, -1);
  if (!read) {
    f.error = errno;
    take_(f);
    return;
  }
  f.error = 0;
  f.bytes = plain_.get();
  f.size = size;
  take_(f);
  f.bytes = nullptr;
  if (access_ != FolderNames::Access::update) return;
  e.plain_open = true;
  if (!f.write.empty() && !write_at(fd.get(), f.write_at, f.write.data(), f.write.size()))
    f.error = errno ? errno : EIO;
  if (fd.close() != 0 && f.error == 0) f.error = errno;
}

#ifdef QZ_HAVE_URING

void FileBatch::run_ring() {
  Ring& r = *ring_;
  const bool update = access_ == FolderNames::Access::update;
  // Each file's room in one buffer.
  std::size_t total = 0;
  for (Entry& e : queued_) {
    e.offset = total;
    if (e.want <= kRingLargest) total += e.want + 1;
  }
  if (buffer_size_ < total) {
    buffer_.reset(new (std::nothrow) char[total]);
    buffer_size_ = buffer_ ? total : 0;
  }
  unsigned expected = 0;
  for (std::size_t i = 0; i < queued_.size(); ++i) {
    Entry& e = queued_[i];
    r.results[i] = Ring::Result{};
    if (!buffer_ || !plain_name(e.file.name) || e.want == 0 || e.want > kRingLargest) continue;
    // Once a name was found spelled otherwise, the folder's names say how the
    // rest are spelled.
    if (!folder_.listed_otherwise(e.file.name, e.spelled)) e.spelled = e.file.name;
    io_uring_sqe* open = r.next(i, kOpen);
    ++expected;
    if (update) {
      // A descriptor of the process's own: the write in place is the process's
      // call, where the ring would hand it to a thread of its own.
      io_uring_prep_openat(open, folder_.dir_fd(), e.spelled.c_str(), O_RDWR | O_CLOEXEC, 0);
      continue;
    }
    // Opened into a slot of the ring's, read and closed in one go; a slot takes no
    // O_CLOEXEC.
    const auto slot = static_cast<unsigned>(i);
    io_uring_prep_openat_direct(open, folder_.dir_fd(), e.spelled.c_str(), O_RDONLY, 0, slot);
    open->flags |= IOSQE_IO_LINK;
    io_uring_sqe* read = r.next(i, kRead);
    io_uring_prep_read(read, static_cast<int>(slot), buffer_.get() + e.offset,
                       static_cast<unsigned>(e.want), 0);
    // Closed even when the read failed.
    read->flags |= IOSQE_FIXED_FILE | IOSQE_IO_HARDLINK;
    io_uring_prep_close_direct(r.next(i, kClose), slot);
    expected += 2;
  }
  if (expected > 0 && !r.run(expected)) {
    // The ring no longer answers: these files and all after go on their own.
    ring_.reset();
    for (Entry& e : queued_) run_plain(e);
    return;
  }
  bool stray = false;
  if (update) {
    // The files opened are read in a second go.
    expected = 0;
    for (std::size_t i = 0; i < queued_.size(); ++i) {
      Entry& e = queued_[i];
      const int fd = r.results[i].open;
      if (fd < 0) continue;
      e.ring_fd = fd;
      io_uring_prep_read(r.next(i, kRead), fd, buffer_.get() + e.offset,
                         static_cast<unsigned>(e.want), 0);
      ++expected;
    }
    if (expected > 0 && !r.run(expected)) stray = true;
  } else {
    for (std::size_t i = 0; i < queued_.size(); ++i) {
      const int open = r.results[i].open;
      if (open <= 0) continue;
      // A kernel that ignores the slot gives a descriptor of the process's own.
      ::close(open);
      r.results[i].open = -EBADF;
      stray = true;
    }
  }
  for (std::size_t i = 0; i < queued_.size(); ++i) {
    Entry& e = queued_[i];
    const Ring::Result& res = r.results[i];
    if (res.open < 0 || res.read < 0 || (update && stray)) continue;
    const auto got = static_cast<std::size_t>(res.read);
    if (e.whole && got >= e.want) continue;
    e.ring_read = true;
    e.file.size = got;
  }

  for (Entry& e : queued_) {
    if (!e.ring_read) {
      // What the ring opened but could not read goes; the file is read on its own.
      if (e.ring_fd >= 0) ::close(e.ring_fd);
      e.ring_fd = -1;
      run_plain(e);
      continue;
    }
    File& f = e.file;
    f.path = folder_.folder() + e.spelled;
    f.error = 0;
    f.bytes = buffer_.get() + e.offset;
    f.bytes[f.size] = 0;
    take_(f);
    f.bytes = nullptr;
    if (!f.write.empty() && !write_at(e.ring_fd, f.write_at, f.write.data(), f.write.size()))
      f.error = errno ? errno : EIO;
  }

  if (update) {
    // The files written are closed in one go.
    expected = 0;
    for (std::size_t i = 0; i < queued_.size(); ++i) {
      Entry& e = queued_[i];
      if (e.ring_fd < 0) continue;
      r.results[i].close = Ring::kUnanswered;
      io_uring_prep_close(r.next(i, kClose), e.ring_fd);
      ++expected;
    }
    if (expected > 0 && !r.run(expected)) {
      // What the ring did not close is closed one by one; a descriptor it closed
      // may already stand for another file.
      for (std::size_t i = 0; i < queued_.size(); ++i) {
        Entry& e = queued_[i];
        if (e.ring_fd < 0) continue;
        const int answer = r.results[i].close;
        const int err = answer != Ring::kUnanswered ? -answer
                        : ::close(e.ring_fd) != 0    ? errno
                                                     : 0;
        if (err > 0 && e.file.error == 0) e.file.error = err;
      }
      stray = true;
    } else {
      for (std::size_t i = 0; i < queued_.size(); ++i) {
        Entry& e = queued_[i];
        if (e.ring_fd >= 0 && r.results[i].close < 0 && e.file.error == 0)
          e.file.error = -r.results[i].close;
      }
    }
    for (Entry& e : queued_) e.ring_fd = -1;
  }
  if (stray) ring_.reset();
}

#else

void FileBatch::run_ring() {
  for (Entry& e : queued_) run_plain(e);
}

#endif

}  // namespace plat
