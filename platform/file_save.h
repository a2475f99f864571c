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

}  // namespace plat
