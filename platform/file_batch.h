// Many files of one folder opened, read and closed a batch at a time. A run over
// thousands of small files costs three calls into the kernel each (four to change
// one in place); where the system has a submission ring, a whole batch costs one
// call (three, and a write for each file changed, in place). Without the ring, and
// for any file it cannot take (another spelling of its name, a name with a folder
// in it, a file longer than expected, any error), a file is opened and read on its
// own as FolderNames::open and read_whole do, so that what the caller sees is the
// same either way.
#pragma once
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/paths.h"

namespace plat {

class FileBatch {
 public:
  // One file as read.
  struct File {
    std::size_t tag = 0;    // the caller's, as given to add()
    std::string name;       // as asked
    std::string path;       // as found; as asked when not found
    int error = 0;          // errno of its open or read; in done(), of its write or close
    char* bytes = nullptr;  // what was read, a NUL after it; the caller may change them
    std::size_t size = 0;
    // Under update access take() may have these bytes written at write_at before the
    // file closes.
    std::string write;
    long write_at = 0;
  };
  using Take = std::function<void(File&)>;

  // ring: the submission ring where the system has one; plain: each file on its own.
  enum class Use { ring, plain };

  // take() sees each file read, in the order added (its bytes only then); under
  // update access done() then sees each again once it is written and closed (error,
  // when non-zero, is the write's or the close's; a file not opened reaches only
  // take()).
  FileBatch(FolderNames& folder, FolderNames::Access access, Take take, Take done = nullptr,
            Use use = Use::ring);
  ~FileBatch();
  FileBatch(const FileBatch&) = delete;
  FileBatch& operator=(const FileBatch&) = delete;

  // Queues a file: whole, with its expected size when known (else -1); or only its
  // first `size` bytes. The files queued are read when a batch is full and at finish().
  void add(std::string name, long size, std::size_t tag, bool whole = true);
  // Reads what is queued.
  void finish();

  // True while the ring serves: for the tests.
  bool uses_ring() const;

 private:
  struct Ring;
  struct Entry {
    File file;
    std::string spelled;     // the name the ring opens
    std::size_t want = 0;    // bytes asked of the ring
    std::size_t offset = 0;  // in the batch's buffer
    bool whole = true;
    bool ring_read = false;  // the ring opened and read it whole
    int ring_fd = -1;        // opened by the ring for update: the process's own descriptor
    bool plain_open = false; // read on its own; done() then reports its write and close
  };

  void run_ring();
  void run_plain(Entry& e);

  FolderNames& folder_;
  FolderNames::Access access_;
  Take take_;
  Take done_;
  std::unique_ptr<Ring> ring_;
  std::vector<Entry> queued_;
  std::size_t queued_bytes_ = 0;     // the room their reads take
  std::unique_ptr<char[]> buffer_;   // the ring's reads, one after the other
  std::size_t buffer_size_ = 0;
  std::unique_ptr<char[]> plain_;    // a file read on its own
  std::size_t plain_capacity_ = 0;
};

}  // namespace plat
