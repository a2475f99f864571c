/*
 * Gives threads a resettable event, a real-time sleep and a priority raise. A flag under a mutex
 * carries the event: post sets it and wakes all waiters, and it stays set until reset, since wait
 * does not consume it.
 */
#include "platform/thread.h"

#include <cerrno>
#include <chrono>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace plat {

void EventSem::post() {
  {
    std::lock_guard<std::mutex> l(m_);
    posted_ = true;
  }
  cv_.notify_all();
}

void EventSem::reset() {
  std::lock_guard<std::mutex> l(m_);
  posted_ = false;
}

bool EventSem::wait(int timeout_ms) {
  std::unique_lock<std::mutex> l(m_);
  if (timeout_ms < 0) {
    cv_.wait(l, [this] { return posted_; });
    return true;
  }
  // The predicate absorbs spurious wake-ups; false means the flag was still unset at the deadline.
  return cv_.wait_for(l, std::chrono::milliseconds(timeout_ms), [this] { return posted_; });
}

bool EventSem::posted() {
  std::lock_guard<std::mutex> l(m_);
  return posted_;
}

void thread_sleep_ms(unsigned ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

int raise_thread_priority() {
  // A nice value per thread: Linux keeps one for each thread id.
  if (setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), -10) != 0) return errno;
  return 0;
}

}  // namespace plat
