// What a dialled number reaches. One entry per line of a plan file or per --dial:
//
//   NUMBER ACTION [key=value...] [PROGRAM ARGS...]
//
// NUMBER: the digits dialled (anything but 0-9 * # is ignored, so 1-555-0002 and
// 15550002 are the same), or "*" for any number without an entry of its own.
// ACTION: ring LINE | exec PROGRAM ARGS... | busy | noanswer | nodialtone | nocarrier.
// Options before the program: rate=BPS (the CONNECT rate and pace), cwd=DIR and
// stderr=FILE (exec only). Words split at blanks; "double quotes" keep blanks and
// take \" and \\ inside. '#' starts a comment where a word starts.
#pragma once
#include <string>
#include <vector>

namespace vmodem {

enum class Action { ring, exec, busy, noanswer, nodialtone, nocarrier };

struct PlanEntry {
  std::string number;  // normalised, or "*"
  Action action = Action::nocarrier;
  std::string target;  // ring: the line's number, normalised
  long rate = 0;       // 0: the exchange's rate
  std::string cwd;
  std::string stderr_path;
  std::vector<std::string> argv;
};

// Keeps the dialable characters 0-9, * and #.
std::string normalise_number(const std::string& dialled);

// Splits a line into words as described above.
std::vector<std::string> split_words(const std::string& line);

// Parses one entry; false with a reason in err. A blank or comment line gives
// true with an empty number.
bool parse_entry(const std::string& line, PlanEntry& out, std::string& err);

class DialPlan {
 public:
  bool add(const std::string& line, std::string& err);
  // Reads a plan file; err names the file and line of the first fault.
  bool load(const std::string& path, std::string& err);
  // The entry for a dialled number (normalised), or nullptr.
  const PlanEntry* find(const std::string& number) const;
  // The "*" entry, or nullptr.
  const PlanEntry* any() const;

 private:
  std::vector<PlanEntry> entries_;
};

}  // namespace vmodem
