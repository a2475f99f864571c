/*
 * Ends the process after a failed check; the assertion path prints its message, then joins the
 * common ending.
 */
#include "platform/abort.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/screen.h"

namespace plat {

void abnormal_end() {
  screen_close();
  // _exit() flushes no stdio buffers, so pending output has to go out here.
  std::fflush(nullptr);
  std::fputs("Abnormal program termination\n", stderr);
  std::fflush(stderr);
  _exit(3);
}

void assertion_failed(const char* expr, const char* file, int line) {
  screen_close();
  // The source's own name, without the build machine's folders.
  const char* slash = std::strrchr(file, '/');
  std::fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", expr, slash ? slash + 1 : file,
               line);
  abnormal_end();
}

}  // namespace plat
