// Reads and writes at a position of an open file, one call each, without moving
// a shared file position.
#pragma once
#include <cstddef>
#include <cstdio>

namespace plat {

// True only when all n bytes were read (or written).
bool read_at(std::FILE* f, long pos, void* buf, std::size_t n);
bool write_at(std::FILE* f, long pos, const void* buf, std::size_t n);
// The file's size in bytes; -1 on error.
long file_size(std::FILE* f);

}  // namespace plat
