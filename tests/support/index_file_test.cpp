#include "support/index_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "tests/support/index_check.h"

// Fields of packed records are checked as copies (+field): a check binds a
// reference, which a misaligned field cannot take.

namespace {

using Keyed = std::vector<std::pair<std::string, std::int32_t>>;
using CompilerFile = IndexFileT<IndexCompilerVariant>;
using CompilerEntry = IndexEntryT<IndexCompilerVariant>;

class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/qzidxXXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  ~TempDir() { std::filesystem::remove_all(dir_); }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }

 private:
  std::string dir_;
};

template <class V>
IndexEntryT<V> entry(const std::string& key, std::int32_t pos = 0) {
  IndexEntryT<V> e;
  std::snprintf(e.key, sizeof e.key, "%s", key.c_str());
  e.position = pos;
  return e;
}

// Every key from the first on, through seek and next.
template <class V>
Keyed walk(IndexFileT<V>& f) {
  Keyed out;
  IndexEntryT<V> e = entry<V>("");
  int r = idx_seek(&e, &f);
  while (r >= 0) {
    out.emplace_back(e.key, e.position);
    r = idx_next(&e, &f) == 1 ? 1 : -2;
  }
  return out;
}

// Every key from the last back, through prev from the end.
template <class V>
Keyed walk_back(IndexFileT<V>& f) {
  Keyed out;
  IndexEntryT<V> e = entry<V>("\x7f\x7f\x7f");
  EXPECT_EQ(idx_seek(&e, &f), -2);
  while (idx_prev(&e, &f) == 1) out.emplace_back(e.key, e.position);
  return out;
}

// The keys as the file should hold them: by key, the newest of equal keys first.
class Model {
 public:
  void insert(const std::string& k, std::int32_t pos) {
    auto it = std::lower_bound(keys_.begin(), keys_.end(), k,
                               [](const auto& a, const std::string& b) { return a.first < b; });
    keys_.insert(it, {k, pos});
  }
  bool remove(const std::string& k, std::int32_t pos) {
    auto it = std::find(keys_.begin(), keys_.end(), std::make_pair(k, pos));
    if (it == keys_.end()) return false;
    keys_.erase(it);
    return true;
  }
  const Keyed& keys() const { return keys_; }

 private:
  Keyed keys_;
};

template <class V>
class IndexAlgorithms : public ::testing::Test {
 protected:
  void SetUp() override { idx_reset_library_for_tests(); }
  void TearDown() override { idx_reset_library_for_tests(); }
  TempDir tmp;
};

using Variants = ::testing::Types<IndexMailerVariant, IndexCompilerVariant>;
TYPED_TEST_SUITE(IndexAlgorithms, Variants);

TYPED_TEST(IndexAlgorithms, CreatedIndexIsAnEmptyRootOf1030Bytes) {
  std::string p = this->tmp.path("E.NDX");
  {
    IndexFileT<TypeParam> f;
    ASSERT_EQ(idx_create_tree(p.c_str(), &f, 1), 1);
    auto e = entry<TypeParam>("A");
    EXPECT_EQ(idx_seek(&e, &f), -2);
    EXPECT_EQ(idx_next(&e, &f), -2);
    EXPECT_EQ(idx_prev(&e, &f), -2);
    ASSERT_EQ(idx_close_tree(&f), 1);
  }
  std::vector<unsigned char> want(1030, 0);
  std::memset(&want[6], 0xff, 4);     // leftmost child -1
  std::memset(&want[1024], 0xff, 4);  // free-list head -1
  want[1028] = 1;                     // one level
  std::vector<unsigned char> got(2000);
  std::FILE* fp = std::fopen(p.c_str(), "rb");
  ASSERT_TRUE(fp);
  got.resize(std::fread(got.data(), 1, got.size(), fp));
  std::fclose(fp);
  EXPECT_EQ(got, want);
}

TYPED_TEST(IndexAlgorithms, EqualKeysComeNewestFirstAndSeekFindsTheFirst) {
  IndexFileT<TypeParam> f;
  ASSERT_EQ(idx_create_tree(this->tmp.path("D.NDX").c_str(), &f, 1), 1);
  for (auto [k, pos] : Keyed{{"K1", 10}, {"K2", 20}, {"K2", 21}, {"K3", 30}}) {
    auto e = entry<TypeParam>(k, pos);
    ASSERT_EQ(idx_insert(&e, &f), 1);
    EXPECT_EQ(e.child, -1);
  }
  auto e = entry<TypeParam>("K2");
  ASSERT_EQ(idx_seek(&e, &f), 1);
  EXPECT_STREQ(e.key, "K2");
  EXPECT_EQ(e.position, 21);
  ASSERT_EQ(idx_next(&e, &f), 1);
  EXPECT_EQ(e.position, 20);
  ASSERT_EQ(idx_next(&e, &f), 1);
  EXPECT_STREQ(e.key, "K3");
  EXPECT_EQ(idx_next(&e, &f), -2);
  EXPECT_EQ(idx_next(&e, &f), -2);

  struct Case {
    const char* key;
    int result;
    const char* found;
  };
  for (const Case& c : {Case{"K15", 0, "K2"}, Case{"K0", 0, "K1"}, Case{"K1", 1, "K1"},
                        Case{"K4", -2, "K4"}}) {
    auto s = entry<TypeParam>(c.key);
    EXPECT_EQ(idx_seek(&s, &f), c.result) << c.key;
    EXPECT_STREQ(s.key, c.found) << c.key;
  }
  ASSERT_EQ(idx_close_tree(&f), 1);
}

TYPED_TEST(IndexAlgorithms, WithoutDuplicatesAPresentKeyIsRefused) {
  IndexFileT<TypeParam> f;
  ASSERT_EQ(idx_create_tree(this->tmp.path("U.NDX").c_str(), &f, 0), 1);
  auto a = entry<TypeParam>("A", 1);
  auto again = entry<TypeParam>("A", 2);
  EXPECT_EQ(idx_insert(&a, &f), 1);
  EXPECT_EQ(idx_insert(&again, &f), 0);
  EXPECT_EQ(walk(f), (Keyed{{"A", 1}}));
  auto s = entry<TypeParam>("A");
  EXPECT_EQ(idx_seek(&s, &f), 1);
  ASSERT_EQ(idx_close_tree(&f), 1);
}

// Fills the root to exactly `used` bytes with entries of 50 bytes and one to
// make up the rest, then inserts a 30-byte entry: a split only past 1014 bytes.
TYPED_TEST(IndexAlgorithms, BlockSplitsOnlyPast1014Bytes) {
  for (int used : {1014 - 30, 1014 - 29}) {
    IndexFileT<TypeParam> f;
    std::string p = this->tmp.path("S" + std::to_string(used));
    ASSERT_EQ(idx_create_tree(p.c_str(), &f, 1), 1);
    int n = (used - 10) / 50;
    for (int i = 0; i <= n; ++i) {
      int size = i < n ? 50 : used - 50 * n;
      std::string key = "a" + std::to_string(1000 + i);
      key.resize(static_cast<size_t>(size - 9), 'x');
      auto e = entry<TypeParam>(key, i);
      ASSERT_EQ(idx_insert(&e, &f), 1);
    }
    ASSERT_EQ(+f.header.root.used, used);
    std::string last = "z";
    last.resize(30 - 9, 'z');
    auto e = entry<TypeParam>(last, 99);
    ASSERT_EQ(idx_insert(&e, &f), 1);
    EXPECT_EQ(+f.header.levels, used + 30 <= 1014 ? 1 : 2) << used;
    ASSERT_EQ(idx_close_tree(&f), 1);
    EXPECT_EQ(index_check::read_tree(p).error, "");
  }
}

TYPED_TEST(IndexAlgorithms, AscendingKeysSplitLeavesThenTheRoot) {
  std::string p = this->tmp.path("A.NDX");
  IndexFileT<TypeParam> f;
  ASSERT_EQ(idx_create_tree(p.c_str(), &f, 1), 1);
  Keyed want;
  bool saw_first_split = false;
  for (int i = 0; i < 4000; ++i) {
    char key[40];
    std::snprintf(key, sizeof key, "N00002:%05d/%05d 0 0 @", i / 100, i % 100);
    auto e = entry<TypeParam>(key, i * 60);
    ASSERT_EQ(idx_insert(&e, &f), 1);
    want.emplace_back(key, i * 60);
    if (!saw_first_split && f.header.levels == 2) {
      saw_first_split = true;
      // The new right half went to the first block, the old root's copy to the next.
      EXPECT_EQ(+f.header.root.left, 2054);
      std::int32_t child;
      std::memcpy(&child, f.header.root.entries, 4);
      EXPECT_EQ(child, 1030);
    }
  }
  EXPECT_EQ(+f.header.levels, 3);
  EXPECT_EQ(walk(f), want);
  ASSERT_EQ(idx_close_tree(&f), 1);
  index_check::Tree t = index_check::read_tree(p);
  EXPECT_EQ(t.error, "");
  EXPECT_EQ(t.levels, 3);
  EXPECT_EQ(t.keys, want);
}

TYPED_TEST(IndexAlgorithms, ManyEqualKeysAcrossBlocksComeNewestFirst) {
  IndexFileT<TypeParam> f;
  ASSERT_EQ(idx_create_tree(this->tmp.path("Q.NDX").c_str(), &f, 1), 1);
  for (int i = 0; i < 600; ++i) {
    auto other = entry<TypeParam>("M" + std::to_string(1000 + i), i);
    auto same = entry<TypeParam>("M1300", 100000 + i);
    ASSERT_EQ(idx_insert(&other, &f), 1);
    ASSERT_EQ(idx_insert(&same, &f), 1);
  }
  ASSERT_GE(+f.header.levels, 2);
  // Newest first: the plain M1300 went in at round 300, between two of the others.
  std::vector<std::int32_t> want;
  for (int i = 599; i >= 300; --i) want.push_back(100000 + i);
  want.push_back(300);
  for (int i = 299; i >= 0; --i) want.push_back(100000 + i);
  std::vector<std::int32_t> got;
  auto e = entry<TypeParam>("M1300");
  int r = idx_seek(&e, &f);
  EXPECT_EQ(r, 1);
  while (r == 1 && std::string(e.key) == "M1300") {
    got.push_back(e.position);
    r = idx_next(&e, &f);
  }
  EXPECT_EQ(got, want);
  EXPECT_STREQ(e.key, "M1301");
  ASSERT_EQ(idx_close_tree(&f), 1);
}

// Keys in ascending runs, as a nodelist gives them, with equal keys and with
// seeks, steps and deletes between the insertions: an insertion may search from
// where the one before it went only while that place is still sound.
TYPED_TEST(IndexAlgorithms, AscendingRunsWithSeeksAndDeletesMatchAModel) {
  std::mt19937 rng(7);
  Model model;
  IndexFileT<TypeParam> f;
  ASSERT_EQ(idx_create_tree(this->tmp.path("O.NDX").c_str(), &f, 1), 1);
  std::int32_t pos = 0;
  for (int run = 0; run < 40; ++run) {
    int net = static_cast<int>(rng() % 500);
    for (int node = 0; node < 150; ++node) {
      char key[40];  // of different lengths, so that entries lie at different offsets
      std::snprintf(key, sizeof key, "N00002:%05d/%05d 0 %.*s @", net, node,
                    static_cast<int>(rng() % 8), "12345678");
      auto e = entry<TypeParam>(key, pos);
      ASSERT_EQ(idx_insert(&e, &f), 1);
      model.insert(key, pos++);
      switch (rng() % 8) {
        case 0: {
          char near[40];
          std::snprintf(near, sizeof near, "N00002:%05u", static_cast<unsigned>(rng() % 500));
          auto s = entry<TypeParam>(near);
          idx_seek(&s, &f);
          idx_next(&s, &f);
          break;
        }
        case 1: {
          auto [k, p] = model.keys()[rng() % model.keys().size()];
          auto d = entry<TypeParam>(k, p);
          ASSERT_EQ(idx_delete(&d, &f), 1) << k;
          model.remove(k, p);
          break;
        }
        case 2: {
          auto again = entry<TypeParam>(key, pos);
          ASSERT_EQ(idx_insert(&again, &f), 1);
          model.insert(key, pos++);
          break;
        }
        default:
          break;
      }
    }
    ASSERT_EQ(walk(f), model.keys()) << "run " << run;
  }
  EXPECT_GE(+f.header.levels, 3);
  ASSERT_EQ(idx_close_tree(&f), 1);
}

// Random inserts and deletes of keys of every length against a model, through
// splits, merges, refills and root collapses; then the tree is emptied.
TYPED_TEST(IndexAlgorithms, RandomInsertsAndDeletesMatchAModel) {
  for (unsigned seed : {1u, 2u, 3u}) {
    std::string p = this->tmp.path("R" + std::to_string(seed));
    std::mt19937 rng(seed);
    Model model;
    IndexFileT<TypeParam> f;
    ASSERT_EQ(idx_create_tree(p.c_str(), &f, 1), 1);
    auto random_key = [&] {
      int len = 1 + static_cast<int>(rng() % (TypeParam::kKeySize - 1));
      if (rng() % 2) len = 1 + static_cast<int>(rng() % 12);
      std::string k;
      for (int i = 0; i < len; ++i) k += static_cast<char>('a' + rng() % 4);
      return k;
    };
    std::int32_t next_pos = 0;
    int max_levels = 1;
    for (int round = 0; round < 6000; ++round) {
      bool do_delete = !model.keys().empty() && (rng() % 100) < (round < 3000 ? 30 : 70);
      if (do_delete) {
        auto [k, pos] = model.keys()[rng() % model.keys().size()];
        auto e = entry<TypeParam>(k, pos);
        ASSERT_EQ(idx_delete(&e, &f), 1) << k;
        model.remove(k, pos);
        auto missing = entry<TypeParam>(k, pos);
        ASSERT_EQ(idx_delete(&missing, &f), 0);
      } else {
        std::string k = random_key();
        auto e = entry<TypeParam>(k, next_pos);
        ASSERT_EQ(idx_insert(&e, &f), 1);
        model.insert(k, next_pos++);
      }
      max_levels = std::max<int>(max_levels, f.header.levels);
      if (round % 500 == 0) {
        ASSERT_EQ(walk(f), model.keys()) << "seed " << seed << " round " << round;
        std::string probe = random_key();
        auto s = entry<TypeParam>(probe);
        auto it = std::lower_bound(model.keys().begin(), model.keys().end(), probe,
                                   [](const auto& a, const std::string& b) { return a.first < b; });
        int want = it == model.keys().end() ? -2 : (it->first == probe ? 1 : 0);
        ASSERT_EQ(idx_seek(&s, &f), want);
        if (want >= 0) {
          ASSERT_EQ(std::make_pair(std::string(s.key), s.position), *it);
        }
      }
    }
    EXPECT_GE(max_levels, 3);
    ASSERT_EQ(walk(f), model.keys());
    Keyed back = walk_back(f);
    std::reverse(back.begin(), back.end());
    ASSERT_EQ(back, model.keys());
    ASSERT_EQ(idx_close_tree(&f), 1);
    index_check::Tree t = index_check::read_tree(p);
    ASSERT_EQ(t.error, "");
    ASSERT_EQ(t.keys, model.keys());

    // Reopened, the same walk; then emptied down to the root alone.
    ASSERT_EQ(idx_create_tree((p + ".other").c_str(), &f, 1), 1);  // another file in between
    ASSERT_EQ(idx_close_tree(&f), 1);
    if constexpr (TypeParam::kOpenReadOnly) {
      // The mailer reads only; the compiler's variant empties its file below.
      ASSERT_EQ(idx_open_tree(p.c_str(), &f, 1), 1);
      EXPECT_EQ(walk(f), model.keys());
      ASSERT_EQ(idx_close_tree(&f), 1);
      continue;
    }
    ASSERT_EQ(idx_open_tree(p.c_str(), &f, 1), 1);
    ASSERT_EQ(walk(f), model.keys());
    Keyed rest = model.keys();
    std::shuffle(rest.begin(), rest.end(), rng);
    for (auto& [k, pos] : rest) {
      auto e = entry<TypeParam>(k, pos);
      ASSERT_EQ(idx_delete(&e, &f), 1);
    }
    EXPECT_EQ(+f.header.levels, 1);
    EXPECT_EQ(+f.header.root.used, 0);
    EXPECT_TRUE(walk(f).empty());
    ASSERT_EQ(idx_close_tree(&f), 1);
    t = index_check::read_tree(p);
    ASSERT_EQ(t.error, "");
    EXPECT_EQ(t.blocks, 0);
    EXPECT_GT(t.free_blocks, 0);
    long size_before = t.size;
    // Freed blocks are used again before the file grows.
    ASSERT_EQ(idx_open_tree(p.c_str(), &f, 1), 1);
    for (int i = 0; i < 300; ++i) {
      auto e = entry<TypeParam>("again" + std::to_string(i), i);
      ASSERT_EQ(idx_insert(&e, &f), 1);
    }
    ASSERT_EQ(idx_close_tree(&f), 1);
    t = index_check::read_tree(p);
    ASSERT_EQ(t.error, "");
    EXPECT_EQ(t.size, size_before);
    EXPECT_EQ(t.keys.size(), 300u);
  }
}

class IndexVariants : public ::testing::Test {
 protected:
  void SetUp() override { idx_reset_library_for_tests(); }
  void TearDown() override { idx_reset_library_for_tests(); }

  // A compiler-made index of three levels; returns its keys.
  Keyed build(const std::string& p, int count = 5000) {
    CompilerFile f;
    Keyed keys;
    EXPECT_EQ(idx_create_tree(p.c_str(), &f, 1), 1);
    for (int i = 0; i < count; ++i) {
      char key[80];
      std::snprintf(key, sizeof key, "smith_%04d %05d:%05d/%05d", (i * 7919) % count, 2, i / 50,
                    i % 50);
      CompilerEntry e;
      std::snprintf(e.key, sizeof e.key, "%s", key);
      e.position = i * 71;
      EXPECT_EQ(idx_insert(&e, &f), 1);
      keys.emplace_back(key, i * 71);
    }
    if (count >= 5000) {
      EXPECT_EQ(+f.header.levels, 3);
    }
    EXPECT_EQ(idx_close_tree(&f), 1);
    std::stable_sort(keys.begin(), keys.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    return keys;
  }

  TempDir tmp;
};

TEST_F(IndexVariants, CompilerFileReadsTheSameInTheMailer) {
  std::string p = tmp.path("TSRON.NDX");
  Keyed keys = build(p);
  _IndexFile f;
  ASSERT_EQ(idx_open_tree(p.c_str(), &f, 1), 1);
  // Repeated searches over a three-level tree with only five cache slots.
  for (int round = 0; round < 3; ++round) {
    for (size_t i = 0; i < keys.size(); i += 97) {
      _IndexEntry e = entry<IndexMailerVariant>(keys[i].first);
      ASSERT_EQ(idx_seek(&e, &f), 1);
      ASSERT_EQ(e.position, keys[i].second);
    }
  }
  EXPECT_EQ(walk(f), keys);
  EXPECT_EQ(idx_close_tree(&f), 1);
  ASSERT_EQ(idx_open_tree(p.c_str(), &f, 1), 1);
  EXPECT_EQ(walk(f), keys);
  EXPECT_EQ(idx_close_tree(&f), 1);
  EXPECT_FALSE(idx_error_flag());
}

// The mailer runs for months: an index missing at one open is found by a later
// one once the compiler has written it.
TEST_F(IndexVariants, MissingIndexIsFoundOnceCreated) {
  std::string p = tmp.path("TSRON.NDX");
  _IndexFile f;
  EXPECT_EQ(idx_open_tree(p.c_str(), &f, 1), 0);
  EXPECT_TRUE(idx_error_flag());
  _IndexEntry e = entry<IndexMailerVariant>("smith");
  EXPECT_EQ(idx_seek(&e, &f), -2);
  EXPECT_EQ(idx_next(&e, &f), -2);
  EXPECT_EQ(idx_close_tree(&f), 0);
  Keyed keys = build(p, 200);
  ASSERT_EQ(idx_open_tree(p.c_str(), &f, 1), 1);
  EXPECT_FALSE(idx_error_flag());
  e = entry<IndexMailerVariant>(keys[7].first);
  EXPECT_EQ(idx_seek(&e, &f), 1);
  EXPECT_EQ(e.position, keys[7].second);
  EXPECT_EQ(walk(f), keys);
  EXPECT_EQ(idx_close_tree(&f), 1);
}

TEST_F(IndexVariants, ReadErrorSticksForEveryLaterOperation) {
  std::string p = tmp.path("TSRON.NDX");
  std::string other = tmp.path("OTHER.NDX");
  Keyed keys = build(p);
  build(other, 100);
  _IndexFile f;
  ASSERT_EQ(idx_open_tree(p.c_str(), &f, 1), 1);
  _IndexEntry e = entry<IndexMailerVariant>(keys.front().first);
  ASSERT_EQ(idx_seek(&e, &f), 1);
  // The file loses its last blocks behind the reader's back.
  ASSERT_EQ(truncate(p.c_str(), 1030 + 1024 * 3), 0);
  int result = 1;
  for (size_t i = 0; i < keys.size() && result == 1; i += 50) {
    e = entry<IndexMailerVariant>(keys[i].first);
    result = idx_seek(&e, &f);
  }
  EXPECT_EQ(result, -2);
  EXPECT_TRUE(idx_error_flag());
  e = entry<IndexMailerVariant>(keys.front().first);
  EXPECT_EQ(idx_seek(&e, &f), -2);
  EXPECT_EQ(idx_next(&e, &f), -2);
  EXPECT_EQ(idx_prev(&e, &f), -2);
  EXPECT_EQ(idx_close_tree(&f), 0);
  EXPECT_EQ(f.handle, nullptr);
  // The error is the damaged file's: another index works.
  _IndexFile g;
  ASSERT_EQ(idx_open_tree(other.c_str(), &g, 1), 1);
  EXPECT_EQ(walk(g).size(), 100u);
  EXPECT_EQ(idx_close_tree(&g), 1);
}

// Damaged files: a short header, a header cut at a block, blocks with
// impossible fields, and random bytes. Either the walk works or the flag is set.
TEST_F(IndexVariants, DamagedFilesSetTheFlagAndNeverCrash) {
  std::string good = tmp.path("GOOD.NDX");
  Keyed keys = build(good, 2000);
  std::vector<char> bytes(std::filesystem::file_size(good));
  {
    std::FILE* fp = std::fopen(good.c_str(), "rb");
    ASSERT_EQ(std::fread(bytes.data(), 1, bytes.size(), fp), bytes.size());
    std::fclose(fp);
  }
  struct Damage {
    const char* what;
    size_t keep;           // bytes kept
    size_t at;             // where to write the patch
    std::vector<char> patch;
  };
  std::vector<Damage> cases = {
      {"short header", 500, 0, {}},
      {"header only", 1030, 0, {}},
      {"cut inside a block", 1030 + 1024 * 5 + 100, 0, {}},
      {"levels 0", bytes.size(), 1028, {0, 0}},
      {"levels 30", bytes.size(), 1028, {30, 0}},
      {"used beyond the area", bytes.size(), 1030 + 4, {char(0xd0), 0x07}},
      {"child into the header", bytes.size(), 1030 + 10, {0x10, 0, 0, 0}},
      {"root used beyond the area", bytes.size(), 4, {char(0xff), 0x7f}},
      {"key without its NUL", bytes.size(), 1030 + 10, {}},
  };
  // The last case: an entry area filled with letters up to its bytes-used end.
  {
    std::vector<char> fill(1014, 'x');
    cases.back().patch = fill;
  }
  std::mt19937 rng(7);
  for (int i = 0; i < 20; ++i) {
    std::vector<char> noise(1030 + 1024 * 3);
    for (char& c : noise) c = static_cast<char>(rng());
    if (i % 2) std::memcpy(noise.data() + 1024, "\xff\xff\xff\xff\x03\x00", 6);
    cases.push_back({"random bytes", 0, 0, noise});
  }
  for (const Damage& d : cases) {
    idx_reset_library_for_tests();
    std::string p = tmp.path("BAD.NDX");
    std::vector<char> b(bytes.begin(), bytes.begin() + static_cast<long>(std::min(d.keep, bytes.size())));
    if (!d.patch.empty()) {
      if (b.size() < d.at + d.patch.size()) b.resize(d.at + d.patch.size());
      std::copy(d.patch.begin(), d.patch.end(), b.begin() + static_cast<long>(d.at));
    }
    std::FILE* fp = std::fopen(p.c_str(), "wb");
    std::fwrite(b.data(), 1, b.size(), fp);
    std::fclose(fp);
    _IndexFile f;
    if (idx_open_tree(p.c_str(), &f, 1) == 1) {
      Keyed got = walk(f);
      for (const auto& k : keys) {
        _IndexEntry e = entry<IndexMailerVariant>(k.first);
        if (idx_seek(&e, &f) == -2) break;
      }
      idx_close_tree(&f);
      if (std::string(d.what) != "random bytes") {
        EXPECT_TRUE(idx_error_flag() || got == keys) << d.what;
      }
    } else {
      EXPECT_TRUE(idx_error_flag()) << d.what;
    }
    if (std::string(d.what) != "random bytes") {
      EXPECT_TRUE(idx_error_flag()) << d.what;
    }
  }
}

// The compiler's index errors end the run; these run in a child process.
[[noreturn]] void write_past_limit(const std::string& p) {
  plat::FakeClock clock;
  plat::set_clock(&clock);  // the alarm takes no real time
  dup2(2, 1);
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit lim{2054, 2054};  // room for the header and one block
  setrlimit(RLIMIT_FSIZE, &lim);
  CompilerFile f;
  idx_create_tree(p.c_str(), &f, 1);
  for (int i = 0; i < 100; ++i) {
    CompilerEntry e;
    std::snprintf(e.key, sizeof e.key, "key %05d with some length", i);
    idx_insert(&e, &f);
  }
  std::exit(0);
}

[[noreturn]] void create_in_missing_dir() {
  plat::FakeClock clock;
  plat::set_clock(&clock);
  dup2(2, 1);
  CompilerFile f;
  idx_create_tree("/nonexistent-dir/T.NDX", &f, 1);
  std::exit(0);
}

// A compiler that dies part-way: no close, no destructors.
[[noreturn]] void die_while_filling(const std::string& p) {
  CompilerFile f;
  idx_create_tree(p.c_str(), &f, 1);
  for (int i = 0; i < 40000; ++i) {
    CompilerEntry e;
    std::snprintf(e.key, sizeof e.key, "N00002:%05d/%05d 0 0 @", i / 100, i % 100);
    idx_insert(&e, &f);
  }
  std::_Exit(0);
}

// The mailer reads what a run cut short leaves as the empty tree it created:
// no keys and no error.
TEST(IndexCompilerDeathTest, ARunCutShortLeavesTheEmptyTreeForTheMailer) {
  TempDir tmp;
  std::string p = tmp.path("T.NDX");
  EXPECT_EXIT(die_while_filling(p), ::testing::ExitedWithCode(0), "");
  idx_reset_library_for_tests();
  _IndexFile f;
  ASSERT_EQ(idx_open_tree(p.c_str(), &f, 1), 1);
  _IndexEntry e = entry<IndexMailerVariant>("");
  EXPECT_EQ(idx_seek(&e, &f), -2);
  EXPECT_EQ(idx_close_tree(&f), 1);
  EXPECT_FALSE(idx_error_flag());
  idx_reset_library_for_tests();
}

// The message names the position of the block that could not be written.
TEST(IndexCompilerDeathTest, FailedWriteEndsTheRunWithCode1) {
  TempDir tmp;
  EXPECT_EXIT(write_past_limit(tmp.path("T.NDX")), ::testing::ExitedWithCode(1),
              "\n  ERROR AL ESCRIBIR EL FICHERO - Posicion: 2054\n\nPrograma abortado\n");
}

TEST(IndexCompilerDeathTest, FailedCreateEndsTheRunWithCode1) {
  EXPECT_EXIT(create_in_missing_dir(), ::testing::ExitedWithCode(1),
              "ERROR ABRIENDO / CERRANDO EL FICHERO  - Posicion: 0\n");
}

}  // namespace
