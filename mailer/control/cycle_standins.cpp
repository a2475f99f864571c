// STAND-INS: see cycle_standins.h.
#include "mailer/control/cycle_standins.h"

#include <cstdint>

#include "mailer/control/config.h"
#include "mailer/control/eventos.h"
#include "mailer/outbound/task_list.h"
#include "platform/clock.h"

namespace standin {

std::time_t last_call_time = 0;

void set_last_call_time(std::time_t time) { last_call_time = time; }

int call_step() {
  if (event_table[::current_event()].no_calls == 1) return 0;
  std::time_t now = plat::clock().epoch();
  std::int16_t delay = static_cast<std::int16_t>(modem_block.call_delay);
  if (last_call_time && now < last_call_time + delay) return 0;
  last_call_time = now;
  // No session driver yet: a task that is due is left for later.
  if (tasks) tasks->PickNextCall(now);
  return 0;
}

}  // namespace standin
