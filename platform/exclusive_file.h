// Files that programs running side by side use to take turns: a file that
// appears with its contents or not at all, and a turn on a directory.
#pragma once
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace plat {

// Creates the file (name found without regard to case) holding the bytes. It
// appears whole, so that a reader never finds it empty, and only when no file of
// that name exists yet. 0 when created; otherwise the errno (EEXIST when the
// file was there already).
int create_whole_exclusive(std::string_view path, const void* data, std::size_t size);

// A folder held open, so that files are made in it by their names alone, with
// no walk along its path each time.
class OpenFolder {
 public:
  // An exact path; is_open() tells whether it could be opened (errno).
  explicit OpenFolder(const std::string& path);
  ~OpenFolder();
  OpenFolder(const OpenFolder&) = delete;
  OpenFolder& operator=(const OpenFolder&) = delete;
  bool is_open() const { return fd_ >= 0; }

 private:
  friend class UnnamedFile;
  int fd_ = -1;
  bool link_by_descriptor_ = true;  // until the system refuses it once
};

// A file of no name in a folder, written whole before it takes a name: no reader
// ever finds it short, and a program that ends at any moment leaves nothing of it.
// Where the file system has no such files, open fails and the caller writes a
// named file of its own instead.
class UnnamedFile {
 public:
  UnnamedFile() = default;
  ~UnnamedFile();
  UnnamedFile(const UnnamedFile&) = delete;
  UnnamedFile& operator=(const UnnamedFile&) = delete;

  // A new file in the folder; false with errno when none. The folder stays open
  // while the file is used.
  bool open(OpenFolder& folder);
  // True only when all of it was written.
  bool write(const void* data, std::size_t size);
  // Gives the file the name in its folder when no file has it: 0, or the errno
  // (EEXIST when the name is taken). The file keeps any name it was given.
  int link_as(const std::string& name);
  // Closes the file: 0, or the errno of a failure that showed only now.
  int close();

 private:
  int fd_ = -1;
  OpenFolder* folder_ = nullptr;
};

// The system's advisory lock on a directory, held for the life of the object:
// the programs that ask for it on the same directory take turns. Held only for
// a moment, so the wait for it is not bounded.
class DirectoryTurn {
 public:
  explicit DirectoryTurn(std::string_view dir);
  ~DirectoryTurn();
  DirectoryTurn(const DirectoryTurn&) = delete;
  DirectoryTurn& operator=(const DirectoryTurn&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Takes the system's advisory lock on an open file without waiting; it holds
// until the file is closed, and goes when its process ends, however it ends.
// False when another program holds it, or when the path no longer names this
// file (the holder before renamed or removed it meanwhile).
bool take_open_file(std::FILE* f, std::string_view path);

}  // namespace plat
