// Starting another program in the foreground and waiting for it, and the
// current directory around it.
#pragma once
#include <string>
#include <string_view>

namespace plat {

// Runs the program (a name as the system spells it, found without regard to
// case) with no arguments on this terminal and waits for its end. The full
// screen is left first; the next drawing brings it back. Returns the program's
// exit code, or -1 with errno when it cannot be started.
int run_program_and_wait(std::string_view program);

// The current directory; "" when it cannot be learnt.
std::string current_dir();
// 0 on success, -1 with errno.
int change_dir(const std::string& dir);

}  // namespace plat
