// Files of one folder read a batch at a time: through the ring and one by one, the
// caller sees the same files, whole, in the order it asked for them.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/file_batch.h"
#include "platform/paths.h"
#include "scratch_dir_fixture.h"

namespace {

using plat::FileBatch;
using Access = plat::FolderNames::Access;

// The read calls this process made so far.
long read_calls() {
  std::ifstream io("/proc/self/io");
  std::string key;
  long value = 0;
  while (io >> key >> value)
    if (key == "syscr:") return value;
  return -1;
}

std::string text_of(std::size_t n, std::size_t seed) {
  std::string t(n, 'x');
  for (std::size_t i = 0; i < n; ++i) t[i] = static_cast<char>('a' + (i * 7 + seed) % 26);
  return t;
}

struct Seen {
  std::size_t tag;
  std::string path;
  int error;
  std::string bytes;
};

class FileBatchDirTest : public ScratchDirTest {
 protected:
  void put(const std::string& name, const std::string& bytes) {
    std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
  }
};

class FileBatchTest : public FileBatchDirTest,
                      public ::testing::WithParamInterface<FileBatch::Use> {
 protected:
  // take() as a caller's: what it saw, and a check of the NUL after the bytes.
  FileBatch::Take record(std::vector<Seen>& seen) {
    return [&seen](FileBatch::File& f) {
      if (f.error == 0) {
        EXPECT_EQ(f.bytes[f.size], '\0') << f.name;
      }
      seen.push_back({f.tag, f.path, f.error, f.error ? "" : std::string(f.bytes, f.size)});
    };
  }
  // The ring where the system has one; a test of it says so when it has none.
  bool ring_missing(const FileBatch& batch) const {
    return GetParam() == FileBatch::Use::ring && !batch.uses_ring();
  }
};

// More files than two batches, of every size, their expected sizes right, too
// small, unknown and too large: each comes whole, in the order asked.
TEST_P(FileBatchTest, EveryFileComesWholeInOrder) {
  const std::size_t sizes[] = {0, 1, 362, 4095, 4096, 4097, 20000, 300000};
  const long hints[] = {0, -1, 100, 1 << 20};  // right (0 stands for it), unknown, short, long
  std::vector<std::string> texts;
  plat::FolderNames folder(dir);
  std::vector<Seen> seen;
  FileBatch batch(folder, Access::read, record(seen), nullptr, GetParam());
  for (std::size_t i = 0; i < 150; ++i) {
    const std::size_t n = sizes[i % std::size(sizes)];
    texts.push_back(text_of(n, i));
    const std::string name = std::to_string(i) + ".MSG";
    put(name, texts.back());
    const long hint = hints[(i / std::size(sizes)) % std::size(hints)];
    batch.add(name, hint == 0 ? static_cast<long>(n) : hint, i);
  }
  batch.finish();
  if (ring_missing(batch)) GTEST_SKIP() << "no submission ring here";
  ASSERT_EQ(seen.size(), texts.size());
  for (std::size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(seen[i].tag, i);
    EXPECT_EQ(seen[i].error, 0);
    EXPECT_EQ(seen[i].path, dir + "/" + std::to_string(i) + ".MSG");
    EXPECT_EQ(seen[i].bytes, texts[i]);
  }
}

// A name spelled otherwise than on disk is found as listed; a missing file is
// told, in its turn; only its first bytes when only they are asked.
TEST_P(FileBatchTest, OtherSpellingsMissingFilesAndFirstBytes) {
  put("lower.msg", "lower case");
  put("2.MSG", "two");
  plat::FolderNames folder(dir);
  std::vector<Seen> seen;
  {
    FileBatch batch(folder, Access::read, record(seen), nullptr, GetParam());
    batch.add("LOWER.MSG", 10, 1);
    batch.add("9.MSG", -1, 2);
    batch.add("2.MSG", 2, 3, false);
    batch.add("sub/2.MSG", -1, 4);
  }  // the rest is read as the batch goes
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].path, dir + "/lower.msg");
  EXPECT_EQ(seen[0].bytes, "lower case");
  EXPECT_EQ(seen[1].error, ENOENT);
  EXPECT_EQ(seen[2].bytes, "tw");
  EXPECT_EQ(seen[3].error, ENOENT);
}

// In place: take() reads a file's first bytes and asks for a write; done() sees
// it written and closed, and nothing for a file never opened.
TEST_P(FileBatchTest, UpdateWritesInPlaceBeforeTheFileCloses) {
  for (int i = 0; i < 100; ++i) put(std::to_string(i) + ".MSG", "header " + std::to_string(i) + " text");
  plat::FolderNames folder(dir);
  std::vector<std::size_t> done;
  std::vector<std::string> firsts;
  FileBatch batch(
      folder, Access::update,
      [&](FileBatch::File& f) {
        if (f.error) return;
        firsts.emplace_back(f.bytes, f.size);
        if (f.tag % 2 == 0) {
          f.write = "HEADER";
          f.write_at = 0;
        }
      },
      [&](FileBatch::File& f) {
        EXPECT_EQ(f.error, 0) << f.name;
        done.push_back(f.tag);
      },
      GetParam());
  for (int i = 0; i < 100; ++i) batch.add(std::to_string(i) + ".MSG", 6, static_cast<std::size_t>(i), false);
  batch.add("missing.MSG", 6, 100, false);
  batch.finish();
  ASSERT_EQ(firsts.size(), 100u);
  EXPECT_EQ(firsts[7], "header");
  ASSERT_EQ(done.size(), 100u);
  for (std::size_t i = 0; i < done.size(); ++i) EXPECT_EQ(done[i], i);
  EXPECT_EQ(read("8.MSG"), "HEADER 8 text");
  EXPECT_EQ(read("9.MSG"), "header 9 text");
}

INSTANTIATE_TEST_SUITE_P(Ways, FileBatchTest,
                         ::testing::Values(FileBatch::Use::ring, FileBatch::Use::plain),
                         [](const auto& info) {
                           return info.param == FileBatch::Use::ring ? "Ring" : "Plain";
                         });

// The ring reads a batch in one call, not one call a file.
using FileBatchRingTest = FileBatchDirTest;
TEST_F(FileBatchRingTest, ReadsABatchInOneCall) {
  for (int i = 0; i < 200; ++i) put(std::to_string(i) + ".MSG", text_of(300, i));
  plat::FolderNames folder(dir);
  int taken = 0;
  FileBatch batch(folder, Access::read, [&](FileBatch::File& f) { taken += f.error == 0; });
  if (!batch.uses_ring()) GTEST_SKIP() << "no submission ring here";
  const long before = read_calls();
  for (int i = 0; i < 200; ++i) batch.add(std::to_string(i) + ".MSG", 300, 0);
  batch.finish();
  EXPECT_EQ(taken, 200);
  EXPECT_LT(read_calls() - before, 20);
}

}  // namespace
