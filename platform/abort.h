// The abnormal end of a program: a failed internal check or a library's fatal
// error. Exit code 3, as an abort gives.
#pragma once

namespace plat {

// Restores the terminal, prints "Abnormal program termination" on the standard
// error stream and ends the process with exit code 3.
[[noreturn]] void abnormal_end();

// Prints "Assertion failed: <expr>, file <file>, line <line>" and ends abnormally.
[[noreturn]] void assertion_failed(const char* expr, const char* file, int line);

}  // namespace plat

// A check that stays in release builds.
#define QZ_ASSERT(expr) \
  ((expr) ? static_cast<void>(0) : ::plat::assertion_failed(#expr, __FILE__, __LINE__))
