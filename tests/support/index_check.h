// Reads an index file straight from its bytes, without the library: the keys in
// order and the tree's shape, so tests check the layout the other programs read.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace index_check {

// After a failure the other fields hold only what was gathered before it, so check error first.
struct Tree {
  std::string error;                                       // empty when sound
  std::vector<std::pair<std::string, std::int32_t>> keys;  // in order
  int levels = 0;
  long size = 0;
  int blocks = 0;       // blocks in the tree besides the root
  int free_blocks = 0;  // blocks on the free list
};

// Assembles little-endian bytes at any alignment. The top byte is shifted as unsigned because a
// value of 80h or more would not fit a signed int; four FF bytes give -1.
inline std::int32_t i32(const unsigned char* p) {
  return static_cast<std::int32_t>(p[0] | (p[1] << 8) | (p[2] << 16) |
                                   (static_cast<std::uint32_t>(p[3]) << 24));
}
inline std::int16_t i16(const unsigned char* p) {
  return static_cast<std::int16_t>(p[0] | (p[1] << 8));
}

// Use one Reader for one read(): seen_ is not cleared, so a second walk would report the child
// blocks as shared.
class Reader {
 public:
  explicit Reader(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    // A file that cannot be opened leaves bytes_ empty, which read() reports as a short header.
    if (!f) return;
    unsigned char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes_.insert(bytes_.end(), buf, buf + n);
    std::fclose(f);
  }

  Tree read() {
    Tree t;
    t.size = static_cast<long>(bytes_.size());
    // The root block fills bytes 0 to 1023, the free-list head follows at 1024 and the level count
    // at 1028. Further blocks of 1024 bytes start at 1030.
    if (bytes_.size() < 1030) return fail(t, "short header");
    if ((bytes_.size() - 1030) % 1024 != 0) return fail(t, "file size not header + blocks");
    t.levels = i16(&bytes_[1028]);
    if (i32(&bytes_[0]) != 0) return fail(t, "root own position not 0");
    walk(t, 0, 0);
    if (!t.error.empty()) return t;
    // Equal neighbours pass, since an index may hold duplicate keys.
    for (size_t i = 1; i < t.keys.size(); ++i)
      if (std::strcmp(t.keys[i - 1].first.c_str(), t.keys[i].first.c_str()) > 0)
        return fail(t, "keys out of order at " + t.keys[i].first);
    std::int32_t fpos = i32(&bytes_[1024]);
    std::set<std::int32_t> seen_free;
    // A free block keeps the link to the next one where a tree block keeps its own position, and
    // -1 ends the list. The two sets catch a loop and a block that is both free and in the tree.
    while (fpos != -1) {
      if (!block_ok(fpos) || seen_free.count(fpos) || seen_.count(fpos))
        return fail(t, "bad free list");
      seen_free.insert(fpos);
      const unsigned char* b = &bytes_[static_cast<size_t>(fpos)];
      if (i32(b + 6) != -2) return fail(t, "free block not marked free");
      fpos = i32(b);
    }
    t.blocks = static_cast<int>(seen_.size());
    t.free_blocks = static_cast<int>(seen_free.size());
    // With five blocks in the file, three in the tree and one free, one is lost and the check
    // fails.
    long all = (t.size - 1030) / 1024;
    if (t.blocks + t.free_blocks != all) return fail(t, "blocks neither in the tree nor free");
    return t;
  }

 private:
  std::vector<unsigned char> bytes_;
  std::set<std::int32_t> seen_;

  static Tree fail(Tree& t, const std::string& why) {
    if (t.error.empty()) t.error = why;
    return t;
  }

  bool block_ok(std::int32_t pos) const {
    return pos >= 1030 && (pos - 1030) % 1024 == 0 &&
           static_cast<size_t>(pos) + 1024 <= bytes_.size();
  }

  // In-order walk (the order is checked on the whole sequence afterwards); every
  // leaf must lie at depth levels - 1.
  void walk(Tree& t, std::int32_t pos, int depth) {
    if (!t.error.empty()) return;
    // The root is not entered in seen_, so a child position of 0 could lead back to it again and
    // again; this bounds the recursion whatever the level count says.
    if (depth >= 20) {
      fail(t, "deeper than 20 levels");
      return;
    }
    const unsigned char* b;
    if (pos == 0) {
      b = &bytes_[0];
    } else {
      if (!block_ok(pos) || seen_.count(pos)) {
        fail(t, "bad or shared block position");
        return;
      }
      seen_.insert(pos);
      b = &bytes_[static_cast<size_t>(pos)];
      if (i32(b) != pos) {
        fail(t, "block own position wrong");
        return;
      }
    }
    // A block starts with its own position (4 bytes), the bytes used (2) and the leftmost child
    // (4), which leaves 1014 of 1024 for entries.
    int used = i16(b + 4);
    std::int32_t left = i32(b + 6);
    if (used < 0 || used > 1014) {
      fail(t, "bytes used out of range");
      return;
    }
    bool leaf = left == -1;
    if (leaf != (depth == t.levels - 1)) {
      fail(t, "leaf at the wrong depth");
      return;
    }
    if (pos != 0 && used == 0) {
      fail(t, "empty block below the root");
      return;
    }
    // The leftmost subtree holds the keys before the first entry, and each entry's child those
    // after its key, so this order of calls collects the keys sorted.
    if (!leaf) walk(t, left, depth + 1);
    const unsigned char* e = b + 10;
    int off = 0;
    while (off < used && t.error.empty()) {
      std::int32_t child = i32(e + off);
      std::int32_t rec = i32(e + off + 4);
      const char* key = reinterpret_cast<const char*>(e + off + 8);
      size_t len = strnlen(key, static_cast<size_t>(used - off - 8));
      // An entry is two 4-byte numbers, the key and its NUL, so "K1" takes 11 bytes. Without a NUL
      // in a 20-byte area, len is 12 and 9 + 12 exceeds 20.
      if (static_cast<int>(off + 9 + len) > used) {
        fail(t, "entry runs past bytes used");
        return;
      }
      if (leaf != (child == -1)) {
        fail(t, "child pointer does not match the block's kind");
        return;
      }
      t.keys.emplace_back(std::string(key, len), rec);
      if (!leaf) walk(t, child, depth + 1);
      off += static_cast<int>(9 + len);
    }
  }
};

inline Tree read_tree(const std::string& path) { return Reader(path).read(); }

}  // namespace index_check
