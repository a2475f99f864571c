// The "$TASK$" token of configured paths, shared by the mailer and the compiler.
#pragma once
#include <cstddef>

// Replaces the first "$TASK$" in a text held in size bytes by the line number
// (above 0), or removes it; a result that would not fit is cut.
void expand_task_token(char* path, std::size_t size, int line_number);
