// One line of the two-process lock test: takes a lock again and again, and
// writes into a shared journal while it holds it.
//   lock_probe FLAGDIR LINE ROUNDS HOLD_MS JOURNAL
// Exit 0 when every take succeeded, 1 otherwise.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "mailer/core/config.h"
#include "mailer/core/globals.h"
#include "mailer/core/lock_file.h"
#include "mailer/control/startup.h"
#include "platform/clock.h"

namespace {

void journal(const char* path, const char* what, const char* line) {
  std::FILE* f = std::fopen(path, "a");
  if (!f) return;
  std::fprintf(f, "%s %s\n", what, line);
  std::fclose(f);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: lock_probe FLAGDIR LINE ROUNDS HOLD_MS JOURNAL\n");
    return 2;
  }
  std::snprintf(cfg.flag_dir, sizeof cfg.flag_dir, "%s", argv[1]);
  set_line_number(argv[2]);
  const int rounds = std::atoi(argv[3]);
  const auto hold_ms = static_cast<std::uint32_t>(std::atoi(argv[4]));
  int failed = 0;
  for (int i = 0; i < rounds; ++i) {
    if (!lock_semaphore(kLockShared)) {
      ++failed;
      continue;
    }
    journal(argv[5], "in", argv[2]);
    plat::clock().sleep_ms(hold_ms);
    journal(argv[5], "out", argv[2]);
    unlock_semaphore(kLockShared);
    // Leaves the other line a poll's time to look.
    plat::clock().sleep_ms(3 * hold_ms);
  }
  return failed ? 1 : 0;
}
