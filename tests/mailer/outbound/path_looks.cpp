/*
 * Puts its own versions of some C library file calls, of tzset and, with liburing, of
 * io_uring_submit_and_wait in front of the real ones, so that a test can count how a piece of code
 * reaches one folder. Each wrapper turns its argument or descriptor into a name, adds to a shared
 * tally when that name lies in the counted folder, and passes the call on unchanged except for the
 * ring's wait count. Constructing a CountPathLooks sets the folder and zeroes the tally;
 * destroying it stops the counting. There is one folder and one tally for the whole process, so
 * one count runs at a time.
 */
#include "path_looks.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/file_batch.h"

#ifdef QZ_HAVE_URING
#include <liburing.h>

#include <unordered_map>
#endif

namespace qztest {
namespace {

std::string counted_folder;  // empty: nothing counted
PathLooks looks;

enum class Kind { folder, look, open };

// The rest of name after the counted folder, or null when it lies elsewhere.
const char* under_folder(const char* name) {
  if (counted_folder.empty() || !name) return nullptr;
  // The folder is expected to end in '/'. For "/tmp/q/netmail/" the name "/tmp/q/netmail" leaves
  // "", "/tmp/q/netmail/5.MSG" leaves "/5.MSG", and a neighbour "/tmp/q/netmail2" leaves "2",
  // which the callers reject because it does not begin with '/'.
  const std::size_t n = counted_folder.size() - 1;  // without its '/'
  if (std::strncmp(name, counted_folder.c_str(), n) != 0) return nullptr;
  return name + n;
}

// own_call: made by a call of the process's own, not carried by a ring.
void note(const char* name, Kind kind, bool by_path = true, bool own_call = true) {
  const char* rest = under_folder(name);
  if (!rest) return;
  const bool folder_itself = *rest == 0 || std::strcmp(rest, "/") == 0;
  const bool file_of_it = *rest == '/' && rest[1];
  if (kind == Kind::folder && folder_itself) ++looks.folder_reads;
  if (kind == Kind::look && file_of_it) ++looks.name_looks;
  if (kind == Kind::open && file_of_it) {
    ++looks.opens;
    // An open carried by a ring adds to opens alone; its share of kernel calls is counted once per
    // submission.
    if (own_call) ++looks.file_calls;
    if (by_path) ++looks.opens_by_path;
  }
}

// A call that reads, writes or closes an open file.
void note_call(const std::string& name) {
  // A descriptor of the folder itself leaves nothing after the folder's name, so closing it is not
  // counted.
  const char* rest = under_folder(name.c_str());
  if (rest && *rest == '/' && rest[1]) ++looks.file_calls;
}

// The name an open descriptor stands for.
std::string fd_name(int fd) {
  char link[64], target[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  // readlink writes no ending NUL, so the string is built from the length returned. The kernel
  // reports the resolved path, so the counted folder has to be spelled without symbolic links to
  // match.
  const ssize_t n = ::readlink(link, target, sizeof target - 1);
  return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

// A name given relative to a directory descriptor.
void note_at(int dirfd, const char* name, Kind kind) {
  if (counted_folder.empty() || !name) return;
  // An absolute name makes the system ignore dirfd, so it counts as a walk of the whole path; a
  // name within an open folder does not.
  if (name[0] == '/' || dirfd == AT_FDCWD) {
    note(name, kind);
    return;
  }
  const std::string full = fd_name(dirfd) + "/" + name;
  note(full.c_str(), kind, false);
}

// RTLD_NEXT finds the definition after this one in the search order; a plain call by name would
// come back to the wrapper without end. Each wrapper keeps the result in a static, so the search
// is made once.
template <typename F>
F next(const char* symbol) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, symbol));
}

}  // namespace

CountPathLooks::CountPathLooks(const std::string& folder) {
  counted_folder = folder;
  looks = PathLooks{};
}
// The tally itself stays until the next count zeroes it. As counted() returns a reference to it, a
// result to be kept must be copied first.
CountPathLooks::~CountPathLooks() { counted_folder.clear(); }

// The batch is given no file and a callback that does nothing; it is built only to be asked
// whether it got a ring.
bool ring_here(const std::string& folder) {
  plat::FolderNames names(folder);
  plat::FileBatch probe(names, plat::FolderNames::Access::read, [](plat::FileBatch::File&) {});
  return probe.uses_ring();
}
const PathLooks& CountPathLooks::counted() const { return looks; }

}  // namespace qztest

extern "C" {

DIR* opendir(const char* name) {
  static const auto real = qztest::next<DIR* (*)(const char*)>("opendir");
  qztest::note(name, qztest::Kind::folder);
  return real(name);
}

int stat(const char* name, struct stat* st) {
  static const auto real = qztest::next<int (*)(const char*, struct stat*)>("stat");
  qztest::note(name, qztest::Kind::look);
  return real(name, st);
}

int lstat(const char* name, struct stat* st) {
  static const auto real = qztest::next<int (*)(const char*, struct stat*)>("lstat");
  qztest::note(name, qztest::Kind::look);
  return real(name, st);
}

int fstatat(int dirfd, const char* name, struct stat* st, int flags) {
  static const auto real =
      qztest::next<int (*)(int, const char*, struct stat*, int)>("fstatat");
  // With an empty name and this flag the call is about dirfd itself, so the name is taken from the
  // descriptor.
  if ((flags & AT_EMPTY_PATH) && !*name) {
    if (!qztest::counted_folder.empty()) qztest::note(qztest::fd_name(dirfd).c_str(), qztest::Kind::look);
  } else {
    qztest::note_at(dirfd, name, qztest::Kind::look);
  }
  return real(dirfd, name, st, flags);
}

int fstat(int fd, struct stat* st) {
  static const auto real = qztest::next<int (*)(int, struct stat*)>("fstat");
  // An fstat of an open message counts as a look at its name, although no name is passed.
  if (!qztest::counted_folder.empty()) qztest::note(qztest::fd_name(fd).c_str(), qztest::Kind::look);
  return real(fd, st);
}

int open(const char* name, int flags, ...) {
  static const auto real = qztest::next<int (*)(const char*, int, ...)>("open");
  va_list ap;
  va_start(ap, flags);
  const int mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(ap, int) : 0;
  va_end(ap);
  const int fd = real(name, flags, mode);
  // Only an open that succeeded is counted, so trying a name that does not exist leaves the tally
  // alone; the stat wrappers count failures too.
  if (fd >= 0) qztest::note(name, qztest::Kind::open);
  return fd;
}

int openat(int dirfd, const char* name, int flags, ...) {
  static const auto real = qztest::next<int (*)(int, const char*, int, ...)>("openat");
  va_list ap;
  va_start(ap, flags);
  const int mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(ap, int) : 0;
  va_end(ap);
  const int fd = real(dirfd, name, flags, mode);
  if (fd >= 0) qztest::note_at(dirfd, name, qztest::Kind::open);
  return fd;
}

ssize_t pread(int fd, void* buf, size_t n, off_t at) {
  static const auto real = qztest::next<ssize_t (*)(int, void*, size_t, off_t)>("pread");
  if (!qztest::counted_folder.empty()) qztest::note_call(qztest::fd_name(fd));
  return real(fd, buf, n, at);
}

ssize_t pwrite(int fd, const void* buf, size_t n, off_t at) {
  static const auto real = qztest::next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
  if (!qztest::counted_folder.empty()) qztest::note_call(qztest::fd_name(fd));
  return real(fd, buf, n, at);
}

int close(int fd) {
  static const auto real = qztest::next<int (*)(int)>("close");
  // Noted before the real call, because once closed the descriptor no longer leads to a name.
  if (!qztest::counted_folder.empty()) qztest::note_call(qztest::fd_name(fd));
  return real(fd);
}

FILE* fopen(const char* name, const char* mode) {
  static const auto real = qztest::next<FILE* (*)(const char*, const char*)>("fopen");
  FILE* f = real(name, mode);
  if (f) qztest::note(name, qztest::Kind::open);
  return f;
}

void tzset() {
  static const auto real = qztest::next<void (*)()>("tzset");
  if (!qztest::counted_folder.empty()) ++qztest::looks.zone_reads;
  real();
}

#ifdef QZ_HAVE_URING
// Files opened by a submission ring: counted, as opens by the process's own calls
// are, when they opened.
int io_uring_submit_and_wait(io_uring* ring, unsigned wait_nr) {
  static const auto real = qztest::next<int (*)(io_uring*, unsigned)>("io_uring_submit_and_wait");
  if (qztest::counted_folder.empty()) return real(ring, wait_nr);
  std::unordered_map<std::uint64_t, std::string> opens;  // user data -> name as seen
  // Entries prepared but not yet submitted. They must be read before the real call, which moves
  // sqe_head up to the tail.
  const unsigned asked = ring->sq.sqe_tail - ring->sq.sqe_head;
  for (unsigned i = ring->sq.sqe_head; i != ring->sq.sqe_tail; ++i) {
    // The indices run on without wrapping and the mask finds the slot: in a ring of 8 the mask is
    // 7, so index 9 is slot 1.
    const io_uring_sqe& sqe = ring->sq.sqes[i & *ring->sq.kring_mask];
    if (sqe.opcode != IORING_OP_OPENAT) continue;
    const char* name = reinterpret_cast<const char*>(sqe.addr);
    opens[sqe.user_data] =
        name[0] == '/' ? std::string(name) : qztest::fd_name(sqe.fd) + "/" + name;
  }
  // One submission is one call into the kernel however much it carries: 32 opens add 1 here and up
  // to 32 to opens.
  if (asked > 0) ++qztest::looks.file_calls;
  // Every answer is waited for, so that each open's is seen before the caller takes it.
  const int r = real(ring, std::max(wait_nr, asked));
  // The answers are only looked at: khead is not moved, so the caller still finds them all. Those
  // with a negative result, or whose user data belongs to no open of this submission, are passed
  // over.
  for (unsigned head = *ring->cq.khead; head != *ring->cq.ktail; ++head) {
    const io_uring_cqe& cqe = ring->cq.cqes[head & *ring->cq.kring_mask];
    const auto it = opens.find(cqe.user_data);
    if (it != opens.end() && cqe.res >= 0) qztest::note(it->second.c_str(), qztest::Kind::open, false, false);
  }
  return r;
}
#endif

}  // extern "C"
