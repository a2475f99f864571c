// Threads and events: what a second thread of the mailer needs of the system.
#pragma once
#include <condition_variable>
#include <mutex>

namespace plat {

// An event semaphore: posted or reset; waiting on a posted one returns at once.
class EventSem {
 public:
  explicit EventSem(bool posted = false) : posted_(posted) {}
  void post();
  void reset();
  // Waits until posted or timeout_ms pass (-1: without limit). True when posted.
  bool wait(int timeout_ms);
  bool posted();

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool posted_;
};

// Sleeps on the system's clock, never on a test's clock: for threads other than
// the main one, which must not move the time the main thread's deadlines read.
void thread_sleep_ms(unsigned ms);

// Raises the calling thread's scheduling priority. 0, or the system's error number.
int raise_thread_priority();

}  // namespace plat
