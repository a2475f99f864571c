#include "platform/news.h"

#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace plat {
namespace {

// The counter that news raises and a wait takes back to zero; -1 when the system
// gave none, and waits are plain sleeps.
int news_fd() {
  static const int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  return fd;
}

bool keyboard_is_terminal() {
  static const bool tty = isatty(STDIN_FILENO) == 1;
  return tty;
}

bool readable(int fd) {
  pollfd p = {fd, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

bool (*pending_check)() = nullptr;

// Set while a key that ended a wait has not been read.
bool key_unread = false;

// Polls fds[0..n) and, unless a key is left unread, the keyboard; notes a key
// that ended it. The count poll gave, with fds' results filled in. hurry: with a
// key left unread, wait at most 1 ms.
int poll_with_keyboard(pollfd* fds, nfds_t n, std::uint32_t ms, bool hurry) {
  pollfd p[3];
  for (nfds_t i = 0; i < n; ++i) p[i] = fds[i];
  nfds_t all = n;
  if (keyboard_is_terminal()) {
    if (key_unread) key_unread = readable(STDIN_FILENO);
    // A loop that reads a key a turn comes back for the next after 1 ms.
    if (hurry && key_unread && ms > 1) ms = 1;
    if (!key_unread) p[all++] = {STDIN_FILENO, POLLIN, 0};
  }
  const int r = ::poll(p, all, static_cast<int>(ms));
  if (r <= 0) return r;
  for (nfds_t i = 0; i < n; ++i) fds[i].revents = p[i].revents;
  if (all > n && (p[n].revents & POLLIN)) key_unread = true;
  return r;
}

void take_news(int fd) {
  std::uint64_t v;
  ssize_t k = ::read(fd, &v, sizeof v);
  (void)k;
}

}  // namespace

void set_news_pending(bool (*pending)()) { pending_check = pending; }

void post_news() {
  const int fd = news_fd();
  if (fd < 0) return;
  std::uint64_t one = 1;
  // A full counter already says what this would.
  ssize_t k = ::write(fd, &one, sizeof one);
  (void)k;
}

void wait_for_news(std::uint32_t ms) {
  // Set when the last wait ended at once for what was pending.
  static bool ended_pending = false;
  if (pending_check && pending_check()) {
    if (!ended_pending) {
      ended_pending = true;
      return;
    }
    if (ms > 1) ms = 1;
  } else {
    ended_pending = false;
  }
  pollfd p[1];
  nfds_t n = 0;
  const int news = news_fd();
  if (news >= 0) p[n++] = {news, POLLIN, 0};
  if (poll_with_keyboard(p, n, ms, true) > 0 && n > 0 && (p[0].revents & POLLIN)) take_news(news);
}

bool wait_room_or_key(int fd, std::uint32_t ms) {
  pollfd p[1] = {{fd, POLLOUT, 0}};
  // A key nobody reads here must not turn the wait into a spin.
  return poll_with_keyboard(p, 1, ms, false) > 0 && (p[0].revents & (POLLOUT | POLLERR | POLLHUP)) != 0;
}

}  // namespace plat
