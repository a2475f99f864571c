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

#include "mailer/control/up_calls_install.h"
#include "mailer/core/exception.h"

namespace {

// Read from a variable, so that the compiler cannot see the address.
volatile std::uintptr_t target = 0;

// The faults are what the rig is for: the sanitizers of a checked build must let
// them reach the handler rather than stop the program themselves.
__attribute__((no_sanitize("address", "undefined"))) void store_at(std::uintptr_t address) {
  *reinterpret_cast<volatile int*>(address) = 1;
}

__attribute__((no_sanitize("address", "undefined"))) int load_from(std::uintptr_t address) {
  return *reinterpret_cast<volatile int*>(address);
}

int usage() {
  std::fprintf(stderr, "usage: qzfault write|read ADDRESS | thread | wait\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  install_up_calls();
  if (argc < 2) return usage();
  install_exception_handler();
  const char* mode = argv[1];
  if (argc > 2) target = static_cast<std::uintptr_t>(std::strtoull(argv[2], nullptr, 0));
  if (std::strcmp(mode, "write") == 0) {
    store_at(target);
  } else if (std::strcmp(mode, "read") == 0) {
    int v = load_from(target);
    std::printf("read %d\n", v);
  } else if (std::strcmp(mode, "thread") == 0) {
    std::thread t([] { store_at(target); });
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
