// STAND-INS for routines that the flag files, the waiting-screen keyboard, the
// operator menu and its actions call and that other work owns. Screens that are
// not built yet show a "not available" box. When the real one lands, its
// callers switch to it and the stand-in goes.
#pragma once

namespace standin {

// Nodelist look-up: drops its open files and tables (nothing is held here).
void free_phone_tables();

}  // namespace standin
