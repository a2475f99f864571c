// STAND-INS for routines that the waiting-screen keyboard, the operator menu and
// its actions call and that other work owns: the job editor. It shows a "not
// available" box and is noted in `called`, so that tests see which routine an
// action reached. When the real one lands, its callers switch to it and the
// stand-in goes.
#pragma once
#include <string>
#include <vector>

namespace standin {

// The stand-ins called so far, each as its name and its main argument.
extern std::vector<std::string> called;

void job_editor();

}  // namespace standin
