// STAND-INS: see cycle_standins.h.
#include "mailer/control/cycle_standins.h"

namespace standin {

int last_event_command = -1;
void run_event_command(int index) { last_event_command = index; }

}  // namespace standin
