// Writing a whole file so that a reader sees the old contents or the new ones,
// never a part: the bytes go to a new file beside it, which then takes its name.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

// Writes size bytes as the file (name found without regard to case), created
// with the given permission bits. False with errno when it fails; the file as
// it was then stays.
bool save_file_whole(std::string_view path, const void* data, std::size_t size, int mode);

// Puts a finished file in the place of another (names found without regard to
// case): its bytes reach the disk first, then it takes the name in one step, and
// the directory's change is made to last. False with errno when it fails; the
// target as it was then stays.
bool replace_with_file(std::string_view finished, std::string_view target);

// Files saved as one change, all of them or none: each is written beside its
// target under the target's name with kBeingSaved after it, then the journal
// (a text file: "pending" or "commit" on its first line, a target on each
// further one) says "commit", each file takes its target's place, and the
// journal goes. Save and settle take turns on the journal's directory.
inline constexpr const char kBeingSaved[] = ".qz-new";

struct FileToSave {
  std::string path;
  std::string bytes;
  int mode = 0644;
};

// A test's look at a save in its steps: called before each, numbered from 1.
using SaveStepHook = void (*)(int step);

// Saves the files as one change. False with errno when one could not be
// written, its path (as given) in *failed; the files as they were then stay,
// or, when only the last renames failed, the next settle finishes the change.
bool save_file_set(std::string_view journal, const std::vector<FileToSave>& files,
                   std::string* failed = nullptr, SaveStepHook hook = nullptr);

// Finishes a change cut short after its journal said "commit", and removes what
// one cut short before that left. Quiet when there is nothing to do.
void settle_file_set(std::string_view journal);

}  // namespace plat
