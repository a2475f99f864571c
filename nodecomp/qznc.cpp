// qznc: the nodelist compiler.
#include "nodecomp/compiler.h"
#include "platform/console_keys.h"

int main(int argc, char** argv) {
  // fatal() ends through exit(), which skips this destructor; the atexit hook restores the
  // terminal then.
  plat::ConsoleKeyMode keys_mode;
  return nc::qznc_main(argc, argv, {plat::console_key_waiting, plat::console_read_key});
}
