// A count of the look-ups of names under one folder that this program makes: the
// folder read whole (opendir) and a name looked at (stat, lstat). The calls go on
// to the C library; only the count is the tests'.
#pragma once
#include <string>

namespace qztest {

struct PathLooks {
  int folder_reads = 0;  // readings of the folder itself
  int name_looks = 0;    // stat or lstat of a name in it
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

}  // namespace qztest
