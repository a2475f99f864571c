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
  // Set while a key that ended a wait has not been read.
  static bool key_unread = false;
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
  pollfd p[2];
  nfds_t n = 0;
  const int news = news_fd();
  if (news >= 0) p[n++] = {news, POLLIN, 0};
  if (keyboard_is_terminal()) {
    if (key_unread) key_unread = readable(STDIN_FILENO);
    // A loop that reads a key a turn comes back for the next after 1 ms.
    if (key_unread && ms > 1) ms = 1;
    if (!key_unread) p[n++] = {STDIN_FILENO, POLLIN, 0};
  }
  const int r = ::poll(p, n, static_cast<int>(ms));
  if (r <= 0) return;
  for (nfds_t i = 0; i < n; ++i) {
    if (!(p[i].revents & POLLIN)) continue;
    if (p[i].fd == news) {
      std::uint64_t v;
      ssize_t k = ::read(news, &v, sizeof v);
      (void)k;
    } else {
      key_unread = true;
    }
  }
}

}  // namespace plat
