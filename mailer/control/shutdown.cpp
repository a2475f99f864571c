/*
 * Holds the two orderly ways out of the program, which close the node index, the tasks, the
 * screen, the log and the pipe before freeing the globals. quit ends in every case and also deals
 * with the modem and the port, while exit_errorlevel returns for low values and leaves the line
 * alone. Both clamp the errorlevel before log_close, since clamping may write to the log.
 */
#include <cstdio>
#include <cstdlib>

#include "mailer/core/config.h"
#include "mailer/core/daily_stats.h"
#include "mailer/control/eventos.h"
#include "mailer/core/exception.h"
#include "mailer/core/globals.h"
#include "mailer/core/log.h"
#include "mailer/control/main_screen.h"
#include "mailer/control/read_config.h"
#include "mailer/control/startup.h"
#include "mailer/line/com.h"
#include "mailer/line/modem.h"
#include "mailer/outbound/getphone.h"
#include "mailer/outbound/routes.h"
#include "mailer/outbound/task_list.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/signals.h"
#include "support/lang.h"

int clamp_errorlevel(int errorlevel) {
  if (errorlevel >= 0 && errorlevel <= 255) return errorlevel;
  char buf[96];
  std::snprintf(buf, sizeof buf, "Errorlevel %d exceeds 255; exiting with 255", errorlevel);
  log_line(buf, '?');
  return 255;
}

namespace {

// The current event's routing lists and route targets.
void free_event_routes() {
  Eventos::libera();
  FreeRoutes();
}

}  // namespace

// Pointers are set to null after deletion, so the tests in quit and exit_errorlevel stay valid.
// The index must be closed before this, as closing needs node_index.
void free_globals() {
  free_phone_tables();
  delete node_index;
  node_index = nullptr;
  delete tasks;
  tasks = nullptr;
  delete[] gbuf;
  gbuf = nullptr;
  delete[] modem_line;
  modem_line = nullptr;
  free_password_list();
}

void quit(int errorlevel) {
  errorlevel = clamp_errorlevel(errorlevel);
  load_daily_stats();
  if (node_index) idx_close_tree(node_index);
  if (tasks) tasks->DeleteAll();
  // An exit to a batch file leaves the line busy; the operator's exit frees it.
  if (modem_block.offline[0] && errorlevel != 0) modem_command(modem_block.offline);
  else dtr_off();
  deinit_drv();
  destroy_main_screen();
  free_event_routes();
  log_close();
  plat::key_flush();
  plat::console_goto(1, 11);
  remove_exception_handler();
  plat::ignore_break_signals();
  if (cleanup_hook) cleanup_hook();
  pipe_close();
  free_globals();
  std::exit(errorlevel);
}

void exit_errorlevel(int errorlevel) {
  load_daily_stats();
  if (errorlevel < 32) return;
  char buf[96];
  std::snprintf(buf, sizeof buf, GetResource("EXITERRORLEVEL"), errorlevel);
  log_line(buf, '+');
  // Clamped only after the log line above, so an errorlevel of 300 is logged as 300 and leaves as
  // 255.
  errorlevel = clamp_errorlevel(errorlevel);
  if (node_index) idx_close_tree(node_index);
  if (tasks) tasks->DeleteAll();
  destroy_main_screen();
  free_event_routes();
  log_close();
  plat::key_flush();
  plat::console_goto(1, 4);
  pipe_close();
  free_globals();
  if (cleanup_hook) cleanup_hook();
  remove_exception_handler();
  std::exit(errorlevel);
}
