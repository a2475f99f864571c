// Formatted output into a window.
#include <cstdarg>
#include <cstdio>

#include "platform/abort.h"
#include "ventanas/ventana.h"

int ventana::w_printfw(const char* format, ...) {
  char buffer[256];
  va_list ap;
  va_start(ap, format);
  int cnt = std::vsnprintf(buffer, sizeof buffer, format, ap);
  va_end(ap);
  w_putsw(buffer);
  // Callers keep their texts short; a long one is a programming error.
  QZ_ASSERT(cnt < 128);
  return cnt;
}
