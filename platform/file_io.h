// Reads and writes at a position of an open file, one call each, without moving
// a shared file position.
#pragma once
#include <cstddef>
#include <cstdio>
#include <memory>
#include <vector>

namespace plat {

// True only when all n bytes were read (or written).
bool read_at(std::FILE* f, long pos, void* buf, std::size_t n);
bool write_at(std::FILE* f, long pos, const void* buf, std::size_t n);
bool write_at(int fd, long pos, const void* buf, std::size_t n);
// The file's size in bytes; -1 on error.
long file_size(std::FILE* f);
// The file's bytes from its start, as many as its size gives (fewer when it ends
// sooner; a file of less than 4 KB to its end), with a NUL after them, in one call
// for a small file or one whose size is known. False with errno (ENOMEM when
// there is no room for them).
bool read_whole(std::FILE* f, std::unique_ptr<char[]>& bytes, std::size_t& size,
                long known_size = -1);
bool read_whole(int fd, std::unique_ptr<char[]>& bytes, std::size_t& size, long known_size = -1);
// The same into a buffer kept from one file to the next: bytes is used again
// while its capacity (counted with the NUL) has room, and grown when not.
bool read_whole(int fd, std::unique_ptr<char[]>& bytes, std::size_t& capacity, std::size_t& size,
                long known_size);

// A file descriptor that closes itself; close() reports what closing it gave.
class FileDesc {
 public:
  FileDesc() = default;
  explicit FileDesc(int fd) : fd_(fd) {}
  ~FileDesc() { close(); }
  FileDesc(FileDesc&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  FileDesc& operator=(FileDesc&& o) noexcept;
  FileDesc(const FileDesc&) = delete;
  FileDesc& operator=(const FileDesc&) = delete;

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // 0, or -1 with errno; none held is 0.
  int close();

 private:
  int fd_ = -1;
};

// An open file read and written in pieces at positions.
//
// A file that one program builds alone may be held whole in memory while it is
// open: reads and writes then cost no system call, and what was written reaches
// the file at flush or close. The room a write needs is taken from the file
// system at once, a step ahead, so a full disk or a size limit shows at the write
// that needs the room; until close the file may be longer than its contents.
class BlockFile {
 public:
  BlockFile() = default;
  ~BlockFile() { discard(); }
  BlockFile(const BlockFile&) = delete;
  BlockFile& operator=(const BlockFile&) = delete;

  // Takes over an open stream (any file held before is discarded). False, with
  // the stream closed, when the file could not be read into memory.
  bool open(std::FILE* f, bool in_memory);
  bool is_open() const { return stream_ != nullptr; }
  // True when every byte held was written through this object: an empty file held
  // in memory, which no other writer can reach behind it.
  bool holds_only_own_writes() const { return in_memory_ && !loaded_; }

  // True only when all n bytes were read (or written).
  bool read_at(long pos, void* buf, std::size_t n);
  bool write_at(long pos, const void* buf, std::size_t n);
  // The file's size in bytes; -1 on error.
  long size() const;

  // Writes what is held back: false when that failed.
  bool flush();
  // Writes what is held back and closes the file at its length: false when
  // anything failed.
  bool close();
  // Closes the file; what is held back is not written.
  void discard();

 private:
  static constexpr std::size_t kPage = 4096;        // unit of the changed-parts record
  static constexpr std::size_t kRoomStep = 1 << 20;  // room taken ahead of the writes

  bool make_room(std::size_t end);
  bool reserve(std::size_t n);
  void release();

  std::FILE* stream_ = nullptr;
  bool in_memory_ = false;
  bool loaded_ = false;  // the image began with bytes read from the file
  // The whole file, when held in memory. Grown by realloc, which can move large
  // blocks without copying them.
  char* image_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  std::size_t room_ = 0;  // bytes the file holds on disk, contents or room
  std::vector<unsigned char> dirty_;  // per page of the image: rewritten since written
};

}  // namespace plat
