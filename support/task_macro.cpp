#include "support/task_macro.h"

#include <cstdio>
#include <cstring>

void expand_task_macro(char* path, int line_number) {
  char* at = std::strstr(path, "$TASK$");
  if (!at) return;
  char num[16] = "";
  // A longer number would overrun the caller's buffer; no line has one.
  if (line_number > 0 && line_number <= 999999) std::snprintf(num, sizeof num, "%d", line_number);
  size_t n = std::strlen(num);
  std::memmove(at + n, at + 6, std::strlen(at + 6) + 1);
  std::memcpy(at, num, n);
}
