// File names as the system spells them: '\' or '/' between parts, any case.
// A name is found on disk part by part, the exact spelling first, then without
// regard to case; a part that does not exist keeps its spelling, so new files are
// created as spelled. A drive prefix ("C:") has no meaning here and is refused.
#pragma once
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace plat {

// True for a name that starts with a drive letter and a colon.
bool has_drive_prefix(std::string_view path);

// The name with every '\' turned into '/'; nothing looked up.
std::string slashes(std::string_view path);

// The name as it stands on disk. Returns false (errno EINVAL) for a drive prefix.
bool resolve(std::string_view path, std::string& out);

// The name with every symbolic link, "." and ".." resolved (realpath); false with
// errno when it does not exist.
bool real_path(std::string_view path, std::string& out);

// The text to show for a name that resolve() refused, or the system's error text.
std::string path_error(std::string_view path);

FILE* fopen_ci(std::string_view path, const char* mode);
// For files written from outside input: "wb", "wbx" or "ab" (binary), never
// through a symbolic link at the last part of the name (ELOOP).
FILE* fopen_nofollow_ci(std::string_view path, const char* mode);
// Creates an empty file (an existing one is kept), never through a symbolic link;
// 0, or -1 with errno.
int touch_nofollow_ci(std::string_view path);
// True for a regular file that is not reached through a symbolic link.
bool plain_file_exists(std::string_view path);
// open(2) on the resolved name; -1 with errno on failure.
int open_ci(std::string_view path, int flags, int mode = 0644);
// Opens a regular file for binary reading and nothing else: a FIFO or a device is
// never waited on (null with errno EINVAL), nor a directory (EISDIR).
FILE* fopen_regular_ci(std::string_view path);

struct FileInfo {
  bool is_dir = false;
  bool is_device = false;  // neither a regular file nor a directory
  bool read_only = false;  // the owner may not write it
  std::int64_t size = 0;
  std::time_t mtime = 0;
};
bool file_info(std::string_view path, FileInfo& out);
// The same of an open file.
bool file_info(std::FILE* f, FileInfo& out);
bool file_info(int fd, FileInfo& out);
bool file_exists(std::string_view path);
bool dir_exists(std::string_view path);

// 0 on success, -1 with errno, as the C library does.
int unlink_ci(std::string_view path);
// Renames over an existing target, as rename(2) does.
int rename_ci(std::string_view from, std::string_view to);
// Renames only when the target does not exist yet (errno EEXIST otherwise).
int rename_noreplace_ci(std::string_view from, std::string_view to);
int mkdir_ci(std::string_view path);
// Sets the modification time (seconds since 1970).
int set_mtime_ci(std::string_view path, std::time_t mtime);
// Bytes free for an ordinary user on the file system that holds the path; -1 on error.
std::int64_t free_space(std::string_view path);

// '*' any run, '?' one character, in time bounded by pattern length x name length.
enum WildFlags : unsigned {
  kWildDos = 0,           // without regard to case
  kWildExactCase = 1,     // letters must be equal
  kWildShortTail = 2,     // a '?' may also stand for nothing at the end of the name
};
bool wild(const char* pattern, const char* pattern_end, const char* name, const char* name_end,
          WildFlags flags);

// DOS wildcards without regard to case: '*' any run, '?' one character;
// "*.*" matches every name, and "NAME.*" matches "NAME" as well.
bool wild_match(std::string_view pattern, std::string_view name);

struct DirEntry {
  std::string name;  // as on disk
  std::string path;  // directory as resolved + name
  bool is_dir = false;
  bool read_only = false;  // the owner may not write it
  std::int64_t size = 0;
  std::time_t mtime = 0;
};
// The regular files (and with_dirs the directories) of the pattern's directory
// whose names match its last part. A name starting with '.' is found only by a
// pattern that starts with '.' too ("." and ".." never). Sorted by name, so scans
// are repeatable.
std::vector<DirEntry> find_files(std::string_view pattern, bool with_dirs = false);

// The names of one folder for a run over many of them: a name not spelled as on
// disk is found in one reading of the folder, not in one reading per name.
class FolderNames {
 public:
  // The folder as the system spells it, with or without its last '/'.
  explicit FolderNames(std::string_view folder);
  ~FolderNames();
  FolderNames(const FolderNames&) = delete;
  FolderNames& operator=(const FolderNames&) = delete;

  // The name of a file of the folder as resolve() gives it: as spelled when it
  // stands so on disk, else as listed, else looked up afresh (a file that came
  // after the reading). False (errno EINVAL) for a folder with a drive prefix.
  bool resolve(std::string_view name, std::string& out);
  // Opens a file of the folder as fopen_ci() does; path becomes its name as
  // found. A mode that creates nothing tries the spelling first.
  std::FILE* fopen(std::string_view name, const char* mode, std::string& path);
  // Opens an existing file of the folder for reading, or reading and writing in
  // place: the name as spelled within the folder held open, else as resolve()
  // finds it. A descriptor, or -1 with errno.
  enum class Access { read, update };
  int open(std::string_view name, Access access, std::string& path);
  // Times the folder was read, for the tests.
  int readings() const { return readings_; }
  // The spelling on disk of a name that the folder's reading, once made, found
  // spelled otherwise; false when there was no reading or no other spelling.
  bool listed_otherwise(std::string_view name, std::string& on_disk) const;
  // The folder as on disk (ending in '/' unless empty) and held open (-1 when not).
  const std::string& folder() const { return folder_; }
  int dir_fd() const { return dir_fd_; }

 private:
  void read();

  std::string folder_;  // as on disk, ending in '/' unless empty
  int dir_fd_ = -1;     // the folder, so that a name needs no walk from the root
  bool valid_ = false;
  bool read_ = false;
  int readings_ = 0;
  std::unordered_map<std::string, std::string> names_;  // folded -> as on disk
};

// Directory of the running program, ending in '/'.
std::string program_dir();

// A file that ships with the programs: beside the running program, as in the
// build tree, else in the data folder of an installed tree (share/qz beside the
// bin folder). Neither holding it gives the name beside the program, so that an
// error names the usual place.
std::string program_file(std::string_view name);

}  // namespace plat
