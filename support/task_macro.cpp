/*
 * Cuts a configured path at its first "$TASK$" token and rejoins it around the line number, which
 * stays empty for 0 or below.
 */
#include "support/task_macro.h"

#include <cstdio>
#include <cstring>
#include <string>

void expand_task_token(char* path, std::size_t size, int line_number) {
  if (size == 0) return;
  char* at = std::strstr(path, "$TASK$");
  if (!at) return;
  char num[16] = "";
  if (line_number > 0) std::snprintf(num, sizeof num, "%d", line_number);
  // The result is built in a string of its own because at points into path, which the next line
  // overwrites; 6 is the length of the token.
  std::string text = std::string(path, at) + num + (at + 6);
  std::snprintf(path, size, "%s", text.c_str());
}
