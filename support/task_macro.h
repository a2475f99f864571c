// The "$TASK$" token of configured paths, shared by the mailer and the compiler.
#pragma once

// Replaces the first "$TASK$" by the line number (above 0), or removes it. The
// number is at most 6 digits, so the text never grows.
void expand_task_macro(char* path, int line_number);
