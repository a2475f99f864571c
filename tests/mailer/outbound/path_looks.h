// A count of the look-ups of names under one folder that this program makes: the
// folder read whole (opendir), a name looked at (stat, lstat, fstatat, or fstat of
// a file of it) and a file of it opened, by a path that the system walks from the
// root or within the folder held open; and the readings of the time zone. The
// calls go on to the C library; only the count is the tests'.
#pragma once
#include <string>

namespace qztest {

struct PathLooks {
  int folder_reads = 0;   // readings of the folder itself
  int name_looks = 0;     // stat, lstat or fstatat of a name in it, fstat of a file of it
  int opens = 0;          // a file of it opened (a try that opened none is not counted)
  int opens_by_path = 0;  // of those, by the whole path rather than within the folder
  int zone_reads = 0;     // tzset(), which looks at the zone file each time
  // Calls into the kernel that open, read, write or close a file of it, and calls
  // that carry a batch of such through a submission ring.
  int file_calls = 0;
};

// Counts from now on for the folder (as spelled on disk, ending in '/') until the
// object goes.
class CountPathLooks {
 public:
  explicit CountPathLooks(const std::string& folder);
  ~CountPathLooks();
  CountPathLooks(const CountPathLooks&) = delete;
  CountPathLooks& operator=(const CountPathLooks&) = delete;
  const PathLooks& counted() const;
};

// True where the folder's files are read in batches through a submission ring.
bool ring_here(const std::string& folder);

}  // namespace qztest
