/*
 * Formats into a stack buffer of 127 characters and a NUL, then passes the text to log_line.
 */
#include "mailer/core/log_fmt.h"

#include <cstdarg>
#include <cstdio>

#include "mailer/core/log.h"

void log_fmt(char marker, const char* format, ...) {
  char line[128];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(line, sizeof line, format, ap);
  va_end(ap);
  log_line(line, marker);
}
