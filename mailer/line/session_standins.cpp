// STAND-INS: see session_standins.h.
#include "mailer/line/session_standins.h"

#include "mailer/outbound/task_list.h"

namespace standin {

bool outgoing_session = false;

int do_task() {
  outgoing_session = true;
  return 0;
}

// Hold is set while poll, timed and crash are cleared in one assignment; the other flag bits stay
// as they were. Null is ignored.
void failed_call(_Task* task) {
  if (!task) return;
  task->flags = static_cast<std::uint8_t>((task->flags | TASK_HOLD) &
                                          ~(TASK_POLL | TASK_TIMED | TASK_CRASH));
  task->not_before = 0;
}

void run_mail_hooks(int, int) {}

}  // namespace standin
