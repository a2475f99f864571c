// Test rig of the mailer's exception handler: installs it as start-up does,
// then faults or waits for a signal.
//   qzfault write ADDRESS   writes to the address (decimal or 0x...)
//   qzfault read ADDRESS    reads from it
//   qzfault thread          writes to address 0 on a second thread
//   qzfault wait            prints "ready" and waits for a signal
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "mailer/control/exception.h"

namespace {

// Read from a variable, so that the compiler cannot see the address.
volatile std::uintptr_t target = 0;

int usage() {
  std::fprintf(stderr, "usage: qzfault write|read ADDRESS | thread | wait\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  install_exception_handler();
  const char* mode = argv[1];
  if (argc > 2) target = static_cast<std::uintptr_t>(std::strtoull(argv[2], nullptr, 0));
  if (std::strcmp(mode, "write") == 0) {
    *reinterpret_cast<volatile int*>(target) = 1;
  } else if (std::strcmp(mode, "read") == 0) {
    int v = *reinterpret_cast<volatile int*>(target);
    std::printf("read %d\n", v);
  } else if (std::strcmp(mode, "thread") == 0) {
    std::thread t([] { *reinterpret_cast<volatile int*>(target) = 1; });
    t.join();
  } else if (std::strcmp(mode, "wait") == 0) {
    std::puts("ready");
    std::fflush(stdout);
    // Standard input stays open and silent: the read ends only with a signal.
    while (std::getchar() != EOF) {
    }
  } else {
    return usage();
  }
  return 0;
}
