// STAND-INS for the routines that the main cycle and the information panel call
// and that other work owns: the event commands.
// Each does the least its callers need; when the real one lands, its callers
// switch to it and the stand-in goes.
#pragma once

namespace standin {

// Event commands: nothing is started; the last event index asked for is kept
// (-1 before any).
extern int last_event_command;
void run_event_command(int index);

}  // namespace standin
