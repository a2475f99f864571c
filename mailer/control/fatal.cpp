// Interim: the full routine (port down, timed box, screen restored, tune) lands
// with the window library; until then the text goes to the console and the log.
#include "mailer/control/fatal.h"

#include <cstdlib>
#include <string>

#include "mailer/control/log.h"
#include "platform/console.h"

void fatal_error(const char* text, int code) {
  plat::console_write((std::string(text) + "\n").c_str());
  log_line(text, static_cast<char>(code));
  std::exit(code);
}
