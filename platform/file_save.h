// Writing a whole file so that a reader sees the old contents or the new ones,
// never a part: the bytes go to a new file beside it, which then takes its name.
#pragma once
#include <cstddef>
#include <string_view>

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

}  // namespace plat
