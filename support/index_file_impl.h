// The index-file algorithms, included only by the two files that instantiate a
// variant (the mailer's in support/, the compiler's in nodecomp/).
#pragma once
#include <algorithm>
#include <cstring>
#include <new>

#include "platform/file_io.h"
#include "platform/paths.h"
#include "support/index_file.h"

namespace idx_detail {

constexpr const char* kMsgOpen = "ERROR ABRIENDO / CERRANDO EL FICHERO ";
constexpr const char* kMsgRead = "ERROR AL LEER DEL FICHERO";
constexpr const char* kMsgWrite = "ERROR AL ESCRIBIR EL FICHERO";

inline std::int32_t rd32(const char* p) {
  std::int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void wr32(char* p, std::int32_t v) { std::memcpy(p, &v, 4); }

// Entry fields inside a block's entry area.
inline std::int32_t child_at(const _IndexBlock& b, int off) { return rd32(b.entries + off); }
inline const char* key_at(const _IndexBlock& b, int off) { return b.entries + off + 8; }
inline int size_at(const _IndexBlock& b, int off) {
  return kIndexEntryFixed + static_cast<int>(std::strlen(key_at(b, off)));
}
inline int next_off(const _IndexBlock& b, int off) {
  if (off < 0) return 0;
  if (off >= b.used) return b.used;
  return off + size_at(b, off);
}
// The entry before off (off may be bytes-used, meaning after the last): -1 when none.
inline int prev_off(const _IndexBlock& b, int off) {
  int prev = -1;
  for (int o = 0; o < off && o < b.used; o = next_off(b, o)) prev = o;
  return prev;
}
inline int last_off(const _IndexBlock& b) { return prev_off(b, b.used); }

inline bool valid_position(std::int32_t pos) {
  return pos >= kIndexHeaderSize && (pos - kIndexHeaderSize) % kIndexBlockSize == 0;
}

// A block read from a file is used only when its entries are well formed, so a
// damaged or foreign file cannot lead a walk outside the block.
inline bool valid_block(const _IndexBlock& b, std::int32_t pos) {
  if (b.own != pos || b.used < 0 || b.used > kIndexEntryArea) return false;
  if (b.left != -1 && !valid_position(b.left)) return false;
  int o = 0;
  while (o < b.used) {
    if (o + kIndexEntryFixed > b.used) return false;
    const void* nul = std::memchr(b.entries + o + 8, 0, static_cast<size_t>(b.used - o - 8));
    if (!nul) return false;
    std::int32_t c = rd32(b.entries + o);
    if (c != -1 && !valid_position(c)) return false;
    o = static_cast<int>(static_cast<const char*>(nul) - b.entries) + 1;
  }
  return o == b.used;
}

// Keys are compared byte by byte, unsigned; strcmp does exactly that.
inline int key_compare(const char* a, const char* b) { return std::strcmp(a, b); }

struct BlockSearch {
  int equal;  // offset of the first equal entry, -1 when none
  int prev;   // offset of the last smaller entry, -1 when none
};
// from, when not -1, is an entry to start at if the key is greater: every entry
// before it is then smaller as well, and the result is the same.
inline BlockSearch search_block(const _IndexBlock& b, const char* key, int from) {
  int prev = -1;
  int o = 0;
  if (from >= 0 && key_compare(key, key_at(b, from)) > 0) {
    prev = from;
    o = next_off(b, from);
  }
  for (; o < b.used; o = next_off(b, o)) {
    int c = key_compare(key, key_at(b, o));
    if (c == 0) return {o, prev};
    if (c < 0) break;
    prev = o;
  }
  return {-1, prev};
}

// Entry bytes as they lie in a block.
struct RawEntry {
  char bytes[kIndexEntryFixed + 1024];
  int size = 0;
  std::int32_t child() const { return rd32(bytes); }
  void set_child(std::int32_t c) { wr32(bytes, c); }
  std::int32_t position() const { return rd32(bytes + 4); }
  const char* key() const { return bytes + 8; }
};
inline RawEntry raw_at(const _IndexBlock& b, int off) {
  RawEntry e;
  e.size = size_at(b, off);
  std::memcpy(e.bytes, b.entries + off, static_cast<size_t>(e.size));
  return e;
}
inline void insert_raw(_IndexBlock& b, int off, const RawEntry& e) {
  std::memmove(b.entries + off + e.size, b.entries + off, static_cast<size_t>(b.used - off));
  std::memcpy(b.entries + off, e.bytes, static_cast<size_t>(e.size));
  b.used = static_cast<std::int16_t>(b.used + e.size);
}
inline void remove_raw(_IndexBlock& b, int off) {
  int sz = size_at(b, off);
  std::memmove(b.entries + off, b.entries + off + sz, static_cast<size_t>(b.used - off - sz));
  b.used = static_cast<std::int16_t>(b.used - sz);
  std::memset(b.entries + b.used, 0, static_cast<size_t>(sz));
}

}  // namespace idx_detail

template <class V>
class IndexLibrary {
  // An entry, even with the longest key, must fit a half block after a split.
  static_assert(V::kKeySize <= 200);

 public:
  using File = IndexFileT<V>;
  using Entry = IndexEntryT<V>;

  static int open(const char* path, File* f, int duplicates) {
    // Every open is a new attempt: an index that was missing or damaged before
    // may have been compiled since, and the mailer runs for months.
    forget_error(f);
    drop(f);
    file_ = f;
    if (!ensure_cache()) return 0;
    std::FILE* s = plat::fopen_ci(path, V::kOpenReadOnly ? "rb" : "r+b");
    if (!s || !f->file.open(s, V::kFileInMemory)) {
      fail(idx_detail::kMsgOpen, 0);
      return 0;
    }
    _IndexHeader hdr;
    if (!f->file.read_at(0, &hdr, sizeof hdr) || !valid_header(hdr)) {
      f->file.discard();
      fail(idx_detail::kMsgRead, 0);
      return 0;
    }
    start(f, duplicates);
    f->header = hdr;
    return 1;
  }

  static int create(const char* path, File* f, int duplicates) {
    forget_error(f);
    drop(f);
    file_ = f;
    if (!ensure_cache()) return 0;
    std::FILE* s = plat::fopen_ci(path, "w+b");
    if (!s || !f->file.open(s, V::kFileInMemory)) {
      fail(idx_detail::kMsgOpen, 0);
      return 0;
    }
    start(f, duplicates);
    f->header = _IndexHeader{};
    f->header.root.own = 0;
    f->header.root.used = 0;
    f->header.root.left = -1;
    f->header.free_head = -1;
    f->header.levels = 1;
    // The empty tree reaches the file at once: an index never filled is valid.
    if (!write_at(f->handle, 0, &f->header, sizeof f->header)) {
      drop(f);
      return 0;
    }
    if (!f->handle->flush()) {
      fail(idx_detail::kMsgWrite, 0);
      drop(f);
      return 0;
    }
    return 1;
  }

  static int close(File* f) {
    if (!f->handle) return 0;
    if (stuck(f)) {
      // Nothing is written any more, but the file is not left open.
      drop(f);
      return 0;
    }
    file_ = f;
    if (f->root_dirty) {
      if (!write_at(f->handle, 0, &f->header, sizeof f->header)) return 0;
      f->root_dirty = 0;
    }
    for (int i = 0; i < V::kSlots; ++i) {
      Slot& s = slots_[i];
      if (s.handle != f->handle) continue;
      if (s.dirty && s.block.own != -1 && !write_at(s.handle, s.block.own, &s.block, sizeof s.block))
        return 0;
      empty(s);
    }
    f->handle = nullptr;
    if (!f->file.close()) {
      fail(idx_detail::kMsgWrite, 0);
      return 0;
    }
    return 1;
  }

  // A descriptor that goes away open: its cached blocks are dropped unwritten.
  static void drop(File* f) {
    if (!f->handle) return;
    if (slots_)
      for (int i = 0; i < V::kSlots; ++i)
        if (slots_[i].handle == f->handle) empty(slots_[i]);
    f->file.discard();
    f->handle = nullptr;
    if (file_ == f) file_ = nullptr;
  }

  static int seek(Entry* e, File* f) {
    if (stuck(f) || !f->handle) return -2;
    file_ = f;
    char key[V::kKeySize];
    copy_key(key, e->key);
    int r = descend(key, false, nullptr);
    if (r < 0) return -2;
    if (r == 1) return copy_out(e) ? 1 : -2;
    Entry tmp;
    int n = step_next(&tmp);
    if (n != 1) return -2;
    *e = tmp;
    return 0;
  }

  static int next(Entry* e, File* f) {
    if (stuck(f) || !f->handle) return -2;
    file_ = f;
    return step_next(e);
  }

  static int prev(Entry* e, File* f) {
    if (stuck(f) || !f->handle) return -2;
    file_ = f;
    return step_prev(e);
  }

  static int insert(Entry* e, File* f) {
    if (stuck(f) || !f->handle) return 0;
    file_ = f;
    e->child = -1;
    // A tree of the most levels would have no room for the path of a root split.
    if (f->header.levels >= kIndexMaxLevels) return 0;
    idx_detail::RawEntry raw = make_raw(e->key, e->position, -1);
    bool present = false;
    if (descend(raw.key(), true, &present) < 0) return 0;
    if (present && !f->duplicates) return 0;
    bool split = false;
    f->path_fresh = false;
    if (!insert_at(f->level, raw, &split)) return 0;
    if (split && descend(raw.key(), true, &present) < 0) return 0;
    // The path holds the new entry and the entries above it as the blocks now are.
    f->path_fresh = true;
    return 1;
  }

  static int remove(Entry* e, File* f) {
    if (stuck(f) || !f->handle) return 0;
    file_ = f;
    f->path_fresh = false;
    char key[V::kKeySize];
    copy_key(key, e->key);
    if (!find_exact(key, e->position, false)) return 0;
    int lv = f->level;
    _IndexBlock* b = make_current(lv);
    if (!b) return 0;
    if (b->left != -1) {
      // An inner entry gives its place to its in-order successor, whose copy in
      // the leaf is the one that goes.
      int off = f->path[lv].offset;
      idx_detail::RawEntry gone = idx_detail::raw_at(*b, off);
      Entry succ;
      if (step_next(&succ) != 1) return 0;
      idx_detail::RawEntry repl = make_raw(succ.key, succ.position, gone.child());
      b = make_current(lv);
      if (!b) return 0;
      if (b->used - gone.size + repl.size <= kIndexEntryArea) {
        touch();
        idx_detail::remove_raw(*b, off);
        idx_detail::insert_raw(*b, off, repl);
      } else {
        // A longer key does not fit where the shorter one was: it goes in as an
        // insertion would, splitting as needed, and the leaf copy is found again.
        touch();
        idx_detail::remove_raw(*b, off);
        f->path[lv].offset = static_cast<std::int16_t>(idx_detail::prev_off(*b, off));
        bool split = false;
        if (!insert_at(lv, repl, &split)) return 0;
        if (!find_exact(repl.key(), repl.position(), true)) return 0;
      }
    }
    if (!remove_from_leaf()) return 0;
    descend(key, false, nullptr);
    return 1;
  }

  static bool error_flag() { return error_; }

  // The descriptor is opened afresh or goes away.
  static void forget_error(const File* f) {
    if (error_file_ != f) return;
    error_ = false;
    error_file_ = nullptr;
  }

  static void reset_for_tests() {
    error_ = false;
    error_file_ = nullptr;
    if (slots_)
      for (int i = 0; i < V::kSlots; ++i) empty(slots_[i]);
    current_slot_ = 0;
    current_ = nullptr;
    file_ = nullptr;
  }

 private:
  struct Slot {
    std::int16_t dirty;
    plat::BlockFile* handle;
    _IndexBlock block;  // own position -1: an empty slot
  };

  static inline Slot* slots_ = nullptr;
  static inline Slot static_slots_[V::kSticky ? 1 : V::kSlots];
  static inline int current_slot_ = 0;
  static inline _IndexBlock* current_ = nullptr;
  static inline File* file_ = nullptr;
  static inline bool error_ = false;
  static inline const File* error_file_ = nullptr;  // the descriptor it belongs to

  // Only the file that failed stays failed: a missing name index must not stop
  // the look-ups in the node index.
  static bool stuck(const File* f) {
    if constexpr (V::kSticky) return error_ && error_file_ == f;
    return false;
  }

  // Returns false in the mailer (flag set); the compiler does not come back.
  static bool fail(const char* message, long position) {
    if constexpr (V::kSticky) {
      (void)message;
      (void)position;
      error_ = true;
      error_file_ = file_;
      return false;
    } else {
      V::file_error(message, position);
    }
  }

  static bool ensure_cache() {
    if (slots_) return true;
    if constexpr (V::kSticky) {
      slots_ = new (std::nothrow) Slot[V::kSlots];
      if (!slots_) {
        error_ = true;
        error_file_ = file_;
        return false;
      }
    } else {
      slots_ = static_slots_;
    }
    for (int i = 0; i < V::kSlots; ++i) empty(slots_[i]);
    current_slot_ = 0;
    return true;
  }

  static void empty(Slot& s) {
    s.dirty = 0;
    s.handle = nullptr;
    s.block.own = -1;
  }

  static void start(File* f, int duplicates) {
    f->handle = &f->file;
    f->root_dirty = 0;
    f->duplicates = static_cast<std::int16_t>(duplicates ? 1 : 0);
    f->level = 0;
    f->path[0] = {0, -1};
    f->path_fresh = false;
    file_ = f;
  }

  static bool valid_header(const _IndexHeader& h) {
    return h.levels >= 1 && h.levels <= kIndexMaxLevels &&
           (h.free_head == -1 || idx_detail::valid_position(h.free_head)) &&
           idx_detail::valid_block(h.root, 0);
  }

  static bool read_at(plat::BlockFile* h, long pos, void* buf, size_t n) {
    return h->read_at(pos, buf, n);
  }
  static bool write_at(plat::BlockFile* h, long pos, const void* buf, size_t n) {
    if (h->write_at(pos, buf, n)) return true;
    return fail(idx_detail::kMsgWrite, pos);
  }

  // Blocks of a file this run created and holds in memory are its own writes and
  // need no check; the check is the compiler's costliest step after the search.
  static bool read_block(std::int32_t pos, _IndexBlock* b) {
    plat::BlockFile* h = file_->handle;
    if (read_at(h, pos, b, sizeof *b) && (h->holds_only_own_writes() || idx_detail::valid_block(*b, pos)))
      return true;
    return fail(idx_detail::kMsgRead, pos);
  }

  // The slot after the current one, written out first when dirty; it now belongs
  // to the current file.
  static Slot* take_slot() {
    int i = (current_slot_ + 1) % V::kSlots;
    Slot& s = slots_[i];
    if (s.dirty && s.block.own != -1 && !write_at(s.handle, s.block.own, &s.block, sizeof s.block))
      return nullptr;
    s.dirty = 0;
    s.handle = file_->handle;
    s.block.own = -1;
    current_slot_ = i;
    return &s;
  }

  static Slot* find_slot(std::int32_t pos) {
    const plat::BlockFile* h = file_->handle;
    for (int i = 0; i < V::kSlots; ++i) {
      if (slots_[i].block.own == pos && slots_[i].handle == h) {
        current_slot_ = i;
        return &slots_[i];
      }
    }
    return nullptr;
  }

  // The block of a level of the path becomes current: the root at level 0, else
  // the cached block, read into a slot on a miss.
  static _IndexBlock* make_current(int lv) {
    if (lv == 0) {
      file_->path[0].block = 0;
      return current_ = &file_->header.root;
    }
    std::int32_t pos = file_->path[lv].block;
    if (Slot* s = find_slot(pos)) return current_ = &s->block;
    Slot* s = take_slot();
    if (!s) return nullptr;
    if (!read_block(pos, &s->block)) {
      s->block.own = -1;
      return nullptr;
    }
    return current_ = &s->block;
  }

  static void touch() {
    if (current_ == &file_->header.root)
      file_->root_dirty = 1;
    else
      slots_[current_slot_].dirty = 1;
  }

  // A copy of a block (the root's image at position 0).
  static bool load(std::int32_t pos, _IndexBlock* out) {
    if (pos == 0) {
      *out = file_->header.root;
      return true;
    }
    if (Slot* s = find_slot(pos)) {
      *out = s->block;
      return true;
    }
    Slot* s = take_slot();
    if (!s) return false;
    if (!read_block(pos, &s->block)) {
      s->block.own = -1;
      return false;
    }
    *out = s->block;
    return true;
  }

  // Puts a changed block back: the root image, or a dirty cache slot.
  static bool store(const _IndexBlock& b) {
    if (b.own == 0) {
      file_->header.root = b;
      file_->root_dirty = 1;
      return true;
    }
    Slot* s = find_slot(b.own);
    if (!s) s = take_slot();
    if (!s) return false;
    s->block = b;
    s->dirty = 1;
    return true;
  }

  // A new block's position: the head of the free list, else the end of the file.
  static std::int32_t allocate() {
    std::int32_t head = file_->header.free_head;
    if (head != -1) {
      _IndexBlock b;
      if (!read_at(file_->handle, head, &b, sizeof b) || b.left != -2 ||
          (b.own != -1 && !idx_detail::valid_position(b.own))) {
        fail(idx_detail::kMsgRead, head);
        return -1;
      }
      file_->header.free_head = b.own;
      file_->root_dirty = 1;
      return head;
    }
    long end = file_->handle->size();
    if (end < kIndexHeaderSize || !idx_detail::valid_position(static_cast<std::int32_t>(end))) {
      fail(idx_detail::kMsgRead, end);
      return -1;
    }
    return static_cast<std::int32_t>(end);
  }

  // A new block goes to the file at once: the next allocation at the end of the
  // file must see it there.
  static bool place_new(const _IndexBlock& b) {
    Slot* s = take_slot();
    if (!s) return false;
    s->block = b;
    s->dirty = 0;
    return write_at(file_->handle, b.own, &s->block, sizeof s->block);
  }

  static bool release(std::int32_t pos) {
    for (int i = 0; i < V::kSlots; ++i)
      if (slots_[i].handle == file_->handle && slots_[i].block.own == pos) empty(slots_[i]);
    _IndexBlock b = {};
    b.own = file_->header.free_head;
    b.used = 0;
    b.left = -2;
    if (!write_at(file_->handle, pos, &b, sizeof b)) return false;
    file_->header.free_head = pos;
    file_->root_dirty = 1;
    return true;
  }

  static void copy_key(char* dst, const char* src) {
    size_t n = strnlen(src, V::kKeySize - 1);
    std::memcpy(dst, src, n);
    dst[n] = 0;
  }

  static idx_detail::RawEntry make_raw(const char* key, std::int32_t position, std::int32_t child) {
    idx_detail::RawEntry r;
    size_t n = strnlen(key, V::kKeySize - 1);
    idx_detail::wr32(r.bytes, child);
    idx_detail::wr32(r.bytes + 4, position);
    std::memcpy(r.bytes + 8, key, n);
    r.bytes[8 + n] = 0;
    r.size = kIndexEntryFixed + static_cast<int>(n);
    return r;
  }

  static bool copy_out(Entry* e) {
    const _IndexBlock* b = make_current(file_->level);
    if (!b) return false;
    int off = file_->path[file_->level].offset;
    e->child = idx_detail::child_at(*b, off);
    e->position = idx_detail::rd32(b->entries + off + 4);
    copy_key(e->key, idx_detail::key_at(*b, off));
    return true;
  }

  // From the root down to a leaf. Seeking: returns 1 with the path at the first of
  // the equal keys, else 0 with the path at the last smaller key in a leaf.
  // Inserting: continues left of equal keys (duplicates) or right of them, and
  // reports a present key. -1 on a file error.
  static int descend(const char* key, bool inserting, bool* present) {
    File* f = file_;
    // Where the last insertion went, when no block changed since: keys that come
    // in order search each block from there instead of from its first entry.
    IndexPathStep hint[kIndexMaxLevels];
    const bool hinted = f->path_fresh;
    if (hinted) std::copy(f->path, f->path + kIndexMaxLevels, hint);
    int remembered_level = -1;
    int remembered_off = -1;
    int lv = 0;
    for (;;) {
      const _IndexBlock* b = make_current(lv);
      if (!b) return -1;
      int from = -1;
      if (hinted && hint[lv].block == f->path[lv].block && hint[lv].offset < b->used)
        from = hint[lv].offset;
      idx_detail::BlockSearch r = idx_detail::search_block(*b, key, from);
      int off = r.prev;
      if (r.equal >= 0) {
        if (!inserting && !f->duplicates) {
          f->path[lv].offset = static_cast<std::int16_t>(r.equal);
          f->level = static_cast<std::int16_t>(lv);
          return 1;
        }
        if (present) *present = true;
        if (f->duplicates) {
          remembered_level = lv;
          remembered_off = r.equal;
        } else {
          off = r.equal;
        }
      }
      f->path[lv].offset = static_cast<std::int16_t>(off);
      std::int32_t child = off == -1 ? b->left : idx_detail::child_at(*b, off);
      if (child == -1) break;
      if (lv + 1 >= kIndexMaxLevels || lv + 1 >= f->header.levels)
        return fail(idx_detail::kMsgRead, child) ? 0 : -1;
      ++lv;
      f->path[lv].block = child;
    }
    f->level = static_cast<std::int16_t>(lv);
    if (!inserting && remembered_level >= 0) {
      f->level = static_cast<std::int16_t>(remembered_level);
      f->path[remembered_level].offset = static_cast<std::int16_t>(remembered_off);
      return 1;
    }
    return 0;
  }

  // Goes down from the current level through the given child, then always through
  // the leftmost (or, with rightmost, the last entry's) children to a leaf.
  static bool descend_edge(int* plv, std::int32_t child, bool rightmost) {
    File* f = file_;
    int lv = *plv;
    while (child != -1) {
      if (lv + 1 >= kIndexMaxLevels || lv + 1 >= f->header.levels)
        return fail(idx_detail::kMsgRead, child);
      ++lv;
      f->path[lv].block = child;
      const _IndexBlock* b = make_current(lv);
      if (!b) return false;
      int off = rightmost ? idx_detail::last_off(*b) : -1;
      f->path[lv].offset = static_cast<std::int16_t>(off);
      child = off == -1 ? b->left : idx_detail::child_at(*b, off);
    }
    *plv = lv;
    return true;
  }

  static int step_next(Entry* e) {
    File* f = file_;
    int lv = f->level;
    const _IndexBlock* b = make_current(lv);
    if (!b) return -2;
    int off = f->path[lv].offset;
    std::int32_t child = -1;
    if (off == -1)
      child = b->left;
    else if (off < b->used)
      child = idx_detail::child_at(*b, off);
    if (child != -1 && !descend_edge(&lv, child, false)) return -2;
    for (;;) {
      b = make_current(lv);
      if (!b) return -2;
      int nxt = idx_detail::next_off(*b, f->path[lv].offset);
      if (nxt < b->used) {
        f->path[lv].offset = static_cast<std::int16_t>(nxt);
        f->level = static_cast<std::int16_t>(lv);
        return copy_out(e) ? 1 : -2;
      }
      f->path[lv].offset = b->used;
      if (lv == 0) {
        // The end: further steps find nothing either, and a step back finds the last key.
        f->level = 0;
        return -2;
      }
      --lv;
    }
  }

  static int step_prev(Entry* e) {
    File* f = file_;
    int lv = f->level;
    const _IndexBlock* b = make_current(lv);
    if (!b) return -2;
    int off = f->path[lv].offset;
    if (off != -1) {
      int back = idx_detail::prev_off(*b, off);
      f->path[lv].offset = static_cast<std::int16_t>(back);
      std::int32_t child = back == -1 ? b->left : idx_detail::child_at(*b, back);
      if (child != -1 && !descend_edge(&lv, child, true)) return -2;
    }
    while (f->path[lv].offset == -1) {
      if (lv == 0) {
        f->level = 0;
        return -2;
      }
      --lv;
    }
    f->level = static_cast<std::int16_t>(lv);
    return copy_out(e) ? 1 : -2;
  }

  // Inserts an entry after the current entry of a level, splitting blocks upward
  // as they fill. The path is left at the entry when no block split.
  static bool insert_at(int lv, const idx_detail::RawEntry& entry, bool* split) {
    File* f = file_;
    const idx_detail::RawEntry* ent = &entry;
    idx_detail::RawEntry carried;  // the entry going up a level
    for (;;) {
      _IndexBlock* b = make_current(lv);
      if (!b) return false;
      int ip = idx_detail::next_off(*b, f->path[lv].offset);
      touch();
      if (b->used + ent->size <= kIndexEntryArea) {
        idx_detail::insert_raw(*b, ip, *ent);
        f->path[lv].offset = static_cast<std::int16_t>(ip);
        f->level = static_cast<std::int16_t>(lv);
        return true;
      }
      *split = true;
      // The middle entry: the last one that starts before half the used bytes + 4.
      int mid = 0;
      for (int o = 0; o < b->used && o < b->used / 2 + 4; o = idx_detail::next_off(*b, o)) mid = o;
      std::int32_t npos = allocate();
      if (npos < 0) return false;
      b = make_current(lv);  // allocate() leaves the cache alone; this only re-points
      if (!b) return false;
      _IndexBlock nb = {};
      nb.own = npos;
      idx_detail::RawEntry up;
      int from;  // first byte that moves to the new block
      if (ip == mid) {
        up = *ent;
        from = mid;
      } else {
        up = idx_detail::raw_at(*b, mid);
        from = mid + up.size;
      }
      nb.used = static_cast<std::int16_t>(b->used - from);
      std::memcpy(nb.entries, b->entries + from, static_cast<size_t>(nb.used));
      nb.left = up.child();
      up.set_child(npos);
      std::memset(b->entries + mid, 0, static_cast<size_t>(b->used - mid));
      b->used = static_cast<std::int16_t>(mid);
      if (ip < mid) {
        idx_detail::insert_raw(*b, ip, *ent);
      } else if (ip > mid) {
        idx_detail::insert_raw(nb, ip - from, *ent);
      }
      if (!place_new(nb)) return false;
      if (lv > 0) {
        carried = up;
        ent = &carried;
        --lv;
        continue;
      }
      // The root splits: its contents move to a new block under it, and the root
      // keeps only the entry going up.
      std::int32_t cpos = allocate();
      if (cpos < 0) return false;
      _IndexBlock copy = f->header.root;
      copy.own = cpos;
      if (!place_new(copy)) return false;
      _IndexBlock& root = f->header.root;
      std::memset(root.entries, 0, sizeof root.entries);
      root.used = 0;
      root.left = cpos;
      idx_detail::insert_raw(root, 0, up);
      for (int i = f->header.levels; i >= 1; --i) f->path[i] = f->path[i - 1];
      f->path[1].block = cpos;
      f->path[0] = {0, 0};
      f->header.levels = static_cast<std::int16_t>(f->header.levels + 1);
      f->root_dirty = 1;
      f->level = 0;
      return true;
    }
  }

  // Positions at the entry with this key and record position; with in_leaf only
  // at a copy that lies in a leaf.
  static bool find_exact(const char* key, std::int32_t position, bool in_leaf) {
    File* f = file_;
    int r = descend(key, false, nullptr);
    if (r != 1) return false;
    for (;;) {
      const _IndexBlock* b = make_current(f->level);
      if (!b) return false;
      int off = f->path[f->level].offset;
      if (idx_detail::key_compare(idx_detail::key_at(*b, off), key) != 0) return false;
      if (idx_detail::rd32(b->entries + off + 4) == position && (!in_leaf || b->left == -1))
        return true;
      Entry skip;
      if (step_next(&skip) != 1) return false;
    }
  }

  // Removes the current entry of a leaf, then refills or merges blocks that fall
  // below half full, going up while merges empty separators out of parents.
  static bool remove_from_leaf() {
    File* f = file_;
    int lv = f->level;
    _IndexBlock* cur = make_current(lv);
    if (!cur) return false;
    touch();
    idx_detail::remove_raw(*cur, f->path[lv].offset);
    while (lv > 0) {
      _IndexBlock b, p, n;
      if (!load(f->path[lv].block, &b)) return false;
      if (b.used >= kIndexUnderflow) break;
      if (!load(f->path[lv - 1].block, &p)) return false;
      int pofs = f->path[lv - 1].offset;
      int s = idx_detail::next_off(p, pofs);
      bool right = s < p.used;
      int sep_off;
      std::int32_t npos;
      if (right) {
        sep_off = s;
        npos = idx_detail::child_at(p, s);
      } else {
        if (pofs < 0) break;  // a parent without entries: nothing to balance with
        sep_off = pofs;
        int before = idx_detail::prev_off(p, pofs);
        npos = before == -1 ? p.left : idx_detail::child_at(p, before);
      }
      if (!load(npos, &n)) return false;
      idx_detail::RawEntry sep = idx_detail::raw_at(p, sep_off);
      std::int32_t sep_child = sep.child();
      if (b.used + sep.size > kIndexEntryArea) break;
      if (!(b.used + sep.size + n.used < kIndexEntryArea || b.used + sep.size < n.used)) break;
      if (right) {
        sep.set_child(n.left);
        idx_detail::insert_raw(b, b.used, sep);
      } else {
        int l = idx_detail::last_off(n);
        sep.set_child(b.left);
        idx_detail::insert_raw(b, 0, sep);
        b.left = idx_detail::child_at(n, l);
      }
      if (b.used + n.used < kIndexEntryArea) {
        // Merge into the left block; the right one is freed and its separator
        // leaves the parent, which is looked at next.
        _IndexBlock& lb = right ? b : n;
        _IndexBlock& rb = right ? n : b;
        std::memcpy(lb.entries + lb.used, rb.entries, static_cast<size_t>(rb.used));
        lb.used = static_cast<std::int16_t>(lb.used + rb.used);
        idx_detail::remove_raw(p, sep_off);
        if (!store(lb) || !store(p) || !release(rb.own)) return false;
        --lv;
        continue;
      }
      // Refill: the neighbour's nearest entry becomes the new separator.
      idx_detail::RawEntry moved;
      if (right) {
        moved = idx_detail::raw_at(n, 0);
        idx_detail::remove_raw(n, 0);
        n.left = moved.child();
      } else {
        int l = idx_detail::last_off(n);
        moved = idx_detail::raw_at(n, l);
        idx_detail::remove_raw(n, l);
      }
      moved.set_child(sep_child);
      idx_detail::remove_raw(p, sep_off);
      if (!store(b) || !store(n)) return false;
      if (p.used + moved.size <= kIndexEntryArea) {
        idx_detail::insert_raw(p, sep_off, moved);
        if (!store(p)) return false;
      } else {
        // A longer separator than the one it replaces: inserted with splits.
        if (!store(p)) return false;
        f->path[lv - 1].offset = static_cast<std::int16_t>(idx_detail::prev_off(p, sep_off));
        bool split = false;
        if (!insert_at(lv - 1, moved, &split)) return false;
      }
      break;
    }
    // A root left without entries hands its place to its only child.
    _IndexBlock& root = f->header.root;
    if (root.used == 0 && root.left != -1) {
      _IndexBlock c;
      std::int32_t cpos = root.left;
      if (!load(cpos, &c)) return false;
      c.own = 0;
      root = c;
      f->header.levels = static_cast<std::int16_t>(f->header.levels - 1);
      f->root_dirty = 1;
      if (!release(cpos)) return false;
    }
    return true;
  }
};

template <class V>
IndexFileT<V>::~IndexFileT() {
  IndexLibrary<V>::forget_error(this);
  IndexLibrary<V>::drop(this);
}

template <class V>
int idx_open_tree(const char* path, IndexFileT<V>* file, int duplicates) {
  return IndexLibrary<V>::open(path, file, duplicates);
}
template <class V>
int idx_create_tree(const char* path, IndexFileT<V>* file, int duplicates) {
  return IndexLibrary<V>::create(path, file, duplicates);
}
template <class V>
int idx_close_tree(IndexFileT<V>* file) {
  return IndexLibrary<V>::close(file);
}
template <class V>
int idx_seek(IndexEntryT<V>* entry, IndexFileT<V>* file) {
  return IndexLibrary<V>::seek(entry, file);
}
template <class V>
int idx_next(IndexEntryT<V>* entry, IndexFileT<V>* file) {
  return IndexLibrary<V>::next(entry, file);
}
template <class V>
int idx_prev(IndexEntryT<V>* entry, IndexFileT<V>* file) {
  return IndexLibrary<V>::prev(entry, file);
}
template <class V>
int idx_insert(IndexEntryT<V>* entry, IndexFileT<V>* file) {
  return IndexLibrary<V>::insert(entry, file);
}
template <class V>
int idx_delete(IndexEntryT<V>* entry, IndexFileT<V>* file) {
  return IndexLibrary<V>::remove(entry, file);
}

#define QZ_INDEX_INSTANTIATE_VARIANT(V)                                     \
  template struct IndexFileT<V>;                                            \
  template int idx_open_tree<V>(const char*, IndexFileT<V>*, int);         \
  template int idx_create_tree<V>(const char*, IndexFileT<V>*, int);       \
  template int idx_close_tree<V>(IndexFileT<V>*);                          \
  template int idx_seek<V>(IndexEntryT<V>*, IndexFileT<V>*);               \
  template int idx_next<V>(IndexEntryT<V>*, IndexFileT<V>*);               \
  template int idx_prev<V>(IndexEntryT<V>*, IndexFileT<V>*);               \
  template int idx_insert<V>(IndexEntryT<V>*, IndexFileT<V>*);             \
  template int idx_delete<V>(IndexEntryT<V>*, IndexFileT<V>*);
