// B-tree index files: text keys mapped to 32-bit record positions, in 1024-byte
// blocks behind a 1030-byte header. The node and sysop-name indexes of the
// nodelist are such files; the compiler writes them and the mailer searches them.
//
// One code base serves two variants that differ only in their policy:
// - the mailer's: opens read-only, one cache of 5 blocks shared by all its open files,
//   and a file error sets a flag that makes every later operation on that file fail
//   until it is opened again; other files go on working;
// - the compiler's: creates and writes, 20 cache slots, and a file error ends the
//   program (its error routine lives with the compiler).
// Both read and write the same bytes, so a file of one variant opens in the other.
#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "platform/file_io.h"

constexpr int kIndexBlockSize = 1024;
constexpr int kIndexEntryArea = 1014;   // bytes for entries in one block
constexpr int kIndexUnderflow = 507;    // a block below this is merged or refilled
constexpr int kIndexHeaderSize = 1030;  // root block, free-list head, levels
constexpr int kIndexMaxLevels = 20;
constexpr int kIndexEntryFixed = 9;     // child, record position and the key's NUL

static_assert(std::endian::native == std::endian::little,
              "index files are little-endian and read by plain copies");

#pragma pack(push, 1)
struct _IndexBlock {
  std::int32_t own;    // own position; in a free block the next free one (-1 ends)
  std::int16_t used;   // bytes used in the entry area
  std::int32_t left;   // leftmost child; -1 in a leaf; -2 marks a free block
  // Entries one after another in ascending key order: child (4), record
  // position (4), the key and its NUL.
  char entries[kIndexEntryArea];
};

struct _IndexHeader {
  _IndexBlock root;         // own position 0
  std::int32_t free_head;   // first free block, -1 when none
  std::int16_t levels;      // 1 = the root alone
};
#pragma pack(pop)

static_assert(sizeof(_IndexBlock) == kIndexBlockSize);
static_assert(offsetof(_IndexBlock, own) == 0);
static_assert(offsetof(_IndexBlock, used) == 4);
static_assert(offsetof(_IndexBlock, left) == 6);
static_assert(offsetof(_IndexBlock, entries) == 10);
static_assert(sizeof(_IndexHeader) == kIndexHeaderSize);
static_assert(offsetof(_IndexHeader, free_head) == 1024);
static_assert(offsetof(_IndexHeader, levels) == 1028);

// The mailer's variant.
struct IndexMailerVariant {
  static constexpr int kSlots = 5;
  static constexpr int kKeySize = 70;   // key with its NUL
  static constexpr bool kSticky = true;
  static constexpr bool kOpenReadOnly = true;  // a created file is written all the same
  static constexpr bool kFileInMemory = false;  // the compiler may recreate it meanwhile
};

// The compiler's variant. file_error() prints the message with the position, plays
// the alarm and ends the program with code 1; it is defined by the compiler.
struct IndexCompilerVariant {
  static constexpr int kSlots = 20;
  static constexpr int kKeySize = 100;
  static constexpr bool kSticky = false;
  static constexpr bool kOpenReadOnly = false;
  // Its files are its own while it runs: held whole in memory, the block
  // traffic of the small cache costs no system calls.
  static constexpr bool kFileInMemory = true;
  [[noreturn]] static void file_error(const char* message, long position);
};

// The caller's view of one entry: callers fill the key and read back key and
// record position.
template <class V>
struct IndexEntryT {
  std::int32_t child = -1;
  std::int32_t position = 0;
  char key[V::kKeySize] = {};
};

struct IndexPathStep {
  std::int32_t block;   // position of the block visited at this level
  std::int16_t offset;  // current entry: -1 before the first, bytes used after the last
};

// Descriptor of one open index, owned by the caller. A descriptor that is
// destroyed while still open drops its cached blocks unwritten and closes the file.
template <class V>
struct IndexFileT {
  plat::BlockFile* handle = nullptr;  // &file while open
  std::int16_t root_dirty = 0;  // the header image differs from the file
  std::int16_t level = 0;       // current level in the path, 0 = the root
  std::int16_t duplicates = 0;
  IndexPathStep path[kIndexMaxLevels] = {};
  _IndexHeader header = {};
  plat::BlockFile file;
  // No block has changed since the last insertion set the path, so every entry
  // offset in it still starts an entry of its block: a search may start there.
  bool path_fresh = false;

  IndexFileT() = default;
  ~IndexFileT();
  IndexFileT(const IndexFileT&) = delete;
  IndexFileT& operator=(const IndexFileT&) = delete;
};

using _IndexEntry = IndexEntryT<IndexMailerVariant>;
using _IndexFile = IndexFileT<IndexMailerVariant>;

// Opens an existing index and positions before its first key. 1, or 0 on failure.
template <class V> int idx_open_tree(const char* path, IndexFileT<V>* file, int duplicates);
// Creates (or truncates) the file as an empty tree. 1, or 0 on failure.
template <class V> int idx_create_tree(const char* path, IndexFileT<V>* file, int duplicates);
// Writes what is pending, forgets the file's cached blocks and closes it.
template <class V> int idx_close_tree(IndexFileT<V>* file);
// Positions at the first key not smaller than entry's key and copies that entry:
// 1 exact (the first of equal keys), 0 a greater key, -2 none (or error flag).
template <class V> int idx_seek(IndexEntryT<V>* entry, IndexFileT<V>* file);
// Steps to the next key: 1, or -2 at the end (or error flag).
template <class V> int idx_next(IndexEntryT<V>* entry, IndexFileT<V>* file);
// Steps to the previous key: 1, or -2 before the first (or error flag).
template <class V> int idx_prev(IndexEntryT<V>* entry, IndexFileT<V>* file);
// Inserts the key with its record position before any equal keys. 1; 0 when the
// key is present and duplicates are not allowed, or the tree is full.
template <class V> int idx_insert(IndexEntryT<V>* entry, IndexFileT<V>* file);
// Removes the entry with the same key and record position: 1, or 0 when none.
template <class V> int idx_delete(IndexEntryT<V>* entry, IndexFileT<V>* file);

// The mailer's error flag, and its reset for tests: the library's state
// otherwise lives for the whole run.
bool idx_error_flag();
void idx_reset_library_for_tests();

#define QZ_INDEX_DECLARE_VARIANT(V)                                                \
  extern template struct IndexFileT<V>;                                            \
  extern template int idx_open_tree<V>(const char*, IndexFileT<V>*, int);          \
  extern template int idx_create_tree<V>(const char*, IndexFileT<V>*, int);        \
  extern template int idx_close_tree<V>(IndexFileT<V>*);                           \
  extern template int idx_seek<V>(IndexEntryT<V>*, IndexFileT<V>*);                \
  extern template int idx_next<V>(IndexEntryT<V>*, IndexFileT<V>*);                \
  extern template int idx_prev<V>(IndexEntryT<V>*, IndexFileT<V>*);                \
  extern template int idx_insert<V>(IndexEntryT<V>*, IndexFileT<V>*);              \
  extern template int idx_delete<V>(IndexEntryT<V>*, IndexFileT<V>*);

QZ_INDEX_DECLARE_VARIANT(IndexMailerVariant)
QZ_INDEX_DECLARE_VARIANT(IndexCompilerVariant)
