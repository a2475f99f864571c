/*
 * Puts the current line number into a path's task token.
 */
#include "setup/setup_program.h"
#include "setup/setup_state.h"
#include "support/task_macro.h"

void expand_task_macro(char* path, std::size_t size) {
  if (!path) return;
  expand_task_token(path, size, static_cast<int>(line_number));
}
