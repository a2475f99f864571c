// Files read whole: in one call when small, whatever their size, and one buffer
// serving file after file.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "platform/file_io.h"
#include "scratch_dir_fixture.h"

namespace {

class ReadWholeTest : public ScratchDirTest {
 protected:
  std::string put(const std::string& name, const std::string& bytes) {
    const std::string path = dir + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
};

// Files of every size, one after the other into one buffer, with the size
// known and not: each reads as it is, with a NUL after it, and the buffer is
// grown only for a file larger than any before.
TEST_F(ReadWholeTest, OneBufferServesFileAfterFile) {
  const std::size_t sizes[] = {400, 0, 5000, 4095, 4096, 300, 20000, 10};
  for (const bool size_known : {false, true}) {
    SCOPED_TRACE(size_known ? "size known" : "size not known");
    std::unique_ptr<char[]> bytes;
    std::size_t capacity = 0, size = 0, largest = 0;
    for (std::size_t n : sizes) {
      std::string text(n, 'x');
      for (std::size_t i = 0; i < n; ++i) text[i] = static_cast<char>('a' + (i * 7 + n) % 26);
      const std::string path = put("f" + std::to_string(n), text);
      const int fd = ::open(path.c_str(), O_RDONLY);
      ASSERT_GE(fd, 0);
      const char* before = bytes.get();
      const bool ok =
          plat::read_whole(fd, bytes, capacity, size, size_known ? static_cast<long>(n) : -1);
      ::close(fd);
      ASSERT_TRUE(ok) << n;
      ASSERT_EQ(size, n);
      EXPECT_EQ(std::string(bytes.get(), size), text) << n;
      EXPECT_EQ(bytes[size], 0) << n;
      EXPECT_GT(capacity, size) << n;
      if (before && n < largest) {
        EXPECT_EQ(bytes.get(), before) << n;
      }
      largest = std::max(largest, n);
    }
  }
}

}  // namespace
