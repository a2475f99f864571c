// Sleeping until something may have changed: a waiting program sleeps in the kernel
// until a thread of its own posts news (bytes from the line), a key comes from the
// terminal, or its time is up, instead of looking again every millisecond.
#pragma once
#include <cstdint>

namespace plat {

// Says that something may have changed; any thread may call it.
void post_news();

// A look the wait takes first: true (bytes received and not yet taken) ends it
// at once. Only the next wait after such an end sleeps up to 1 ms instead, so a
// loop that leaves bytes where they are does not spin. nullptr: no look.
void set_news_pending(bool (*pending)());

// Sleeps until news is posted, the terminal on standard input has input, or ms
// pass. News posted while nobody waited ends the next wait at once. A key left
// unread ends only one wait: later waits last at most 1 ms, without watching the
// keyboard, until it has been read, so that a loop that does not read keys does
// not spin and one that reads a key a turn takes the next soon.
// Called by the system clock's wait_news (platform/clock.h), which tests replace.
void wait_for_news(std::uint32_t ms);

// Sleeps until fd takes bytes, a key comes from the terminal on standard input
// (as above), or ms pass; true when fd is writable (or failed, for the write to
// tell). A writer whose queue is full sleeps here, so a key such as Escape is
// not left waiting behind the line.
bool wait_room_or_key(int fd, std::uint32_t ms);

}  // namespace plat
