// Named pipes served by a monitor program: a FIFO of the pipe's name in the
// user's run-time directory ($XDG_RUNTIME_DIR, else /tmp). The monitor creates
// it; a writer never creates it and never waits for a reader.
#pragma once
#include <cstddef>
#include <string>

namespace plat {

// Where the pipe of that name lives.
std::string fifo_path(const char* name);

// Opens the pipe for writing without waiting; -1 when it does not exist, has no
// reader, or is not a FIFO of this user.
int fifo_open_write(const char* name);

// Writes all of it in one write (texts of up to 4096 bytes pass whole); the
// bytes written, or -1 when the write fails (no reader left, pipe full).
long fifo_write(int fd, const void* data, std::size_t size);

void fifo_close(int fd);

}  // namespace plat
