// qzanswer: a test rig for the line code until the main cycle and the dialler
// exist. It reads the configuration of $QZ like the mailer, opens the line's port
// and then either answers calls or places one:
//
//   qzanswer answer [CALLS]        waits for the rings, answers, greets the caller;
//                                  CALLS calls one after the other (default 1)
//   qzanswer call NUMBER ADDRESS   dials and runs the calling-side handshake with
//                                  ADDRESS as the called node
//   qzanswer task ADDRESS [MESSAGE...] [FILE...]
//                                  places a mail call for a task of ADDRESS that holds
//                                  the stored messages (numbers) and files (paths);
//                                  the number comes from the nodelist or QZNC.CTL
//
// Exit code: the last answer's result, or 1 when the call's handshake was accepted,
// or the session result of the task's call; 4 when no call came or no connection
// was made; 33 or 63 when the port or the configuration is missing.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mailer/core/log.h"
#include "mailer/control/startup.h"
#include "mailer/line/answer.h"
#include "mailer/line/call_handshake.h"
#include "mailer/line/com.h"
#include "mailer/line/dotask.h"
#include "mailer/core/line_state.h"
#include "mailer/line/remote_info.h"
#include "mailer/core/address.h"
#include "mailer/outbound/task_list.h"
#include "tools/line_rig/line_rig.h"

namespace {

int answer(LineRig& rig, int calls) {
  int result = 4;
  for (int i = 0; i < calls; ++i) {
    if (!rig.wait_for_call()) return 4;
    send_answer();
    result = answer_call();
    cuelga();
    rig.log_result("answer", result);
  }
  return result;
}

int call(LineRig& rig, const char* number, const char* address) {
  if (!rig.dial(number)) return 4;
  set_called_address(address);
  int result = call_handshake();
  char text[96];
  std::snprintf(text, sizeof text, "qzanswer: handshake %s (%s)", result ? "completed" : "failed",
                remote.handshake);
  log_line(text, result ? '+' : '?');
  cuelga();
  return result;
}

int task(const LineRig& rig, const char* address, int count, char** items) {
  TaskList list;
  tasks = &list;
  list.NewTask(addr_normalize(address));
  for (int i = 0; i < count; ++i) {
    if (std::strchr(items[i], '/'))
      list.AddFile(file_list_word(items[i]).c_str(), 0, 0, 0);
    else
      list.AddMessage(items[i], 0, 0, 0);
  }
  set_called_address(address);
  session_direction = 1;
  create_insess_flag();
  int result = do_task();
  delete_insess_flag();
  rig.log_result("task", result);
  tasks = nullptr;
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: qzanswer answer [CALLS] | call NUMBER ADDRESS | task ADDRESS [ITEM...]\n");
    return 2;
  }
  LineRig rig("qzanswer");
  if (!rig.configure()) return 63;
  if (!rig.open_port()) return 33;
  if (std::strcmp(argv[1], "answer") == 0) return answer(rig, argc > 2 ? std::atoi(argv[2]) : 1);
  if (std::strcmp(argv[1], "call") == 0 && argc > 3) return call(rig, argv[2], argv[3]);
  if (std::strcmp(argv[1], "task") == 0 && argc > 2) return task(rig, argv[2], argc - 3, argv + 3);
  return 2;
}
