// STAND-INS for the session driver, which other work owns and which has not
// landed yet: the placed call, the booking of a failed one and the received-mail
// hooks. Each does the least the call scheduler needs; when the real one lands,
// the scheduler switches to it and the stand-in goes.
#pragma once

struct _Task;

namespace standin {

// Set when a placed call starts, cleared when one of its transfers failed.
extern bool outgoing_session;
// No dialler yet: the call is abandoned (0).
int do_task();
// Puts the task on hold.
void failed_call(_Task* task);
// No hooks are run.
void run_mail_hooks(int received, int unpacked);

}  // namespace standin
