// The hand-offs of a call to the bulletin-board and fax programs: a one-line
// batch file in the flag directory, run by the command processor while the port
// stays open for the called program.
#include <cstdio>
#include <string>

#include "mailer/core/config.h"
#include "mailer/control/eventos.h"
#include "mailer/control/execcmd.h"
#include "mailer/core/globals.h"
#include "mailer/core/log.h"
#include "mailer/line/com.h"
#include "mailer/outbound/getphone.h"
#include "mailer/core/log_fmt.h"
#include "platform/console.h"
#include "platform/file_ptr.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "ventanas/ventana.h"

namespace {

constexpr int kBorderNone = 3;

struct HandoffNames {
  const char* batch;   // the file the mailer writes
  const char* called;  // the operator's file that it calls
  const char* loading; // shown while the program runs
};

const HandoffNames& names_of(Handoff kind) {
  static const HandoffNames bbs{"DOBBS", "Exebbs", "\r\nLoading BBS software......(%s %s)\r\n"};
  static const HandoffNames fax{"DOFAX", "ExeFax", "Loading FAX software......(%s %s)\r\n"};
  return kind == Handoff::bbs ? bbs : fax;
}

// "NAME.CMD", or "NAMEn.CMD" on line n.
std::string numbered(const char* name, int line) {
  char text[32];
  if (line > 0) std::snprintf(text, sizeof text, "%s%d.CMD", name, line);
  else std::snprintf(text, sizeof text, "%s.CMD", name);
  return text;
}

std::string flag_directory() { return cfg.flag_dir[0] ? cfg.flag_dir : cfg.main_path; }

// A path as one word of a command-processor line: quoted when the processor
// would read something in it (a blank above all) as its own.
std::string shell_word(const std::string& path) {
  bool plain = !path.empty();
  for (char c : path) {
    bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                std::string_view("/._-+,:@%=").find(c) != std::string_view::npos;
    if (!safe) plain = false;
  }
  if (plain) return path;
  std::string quoted = "'";
  for (char c : path) {
    if (c == '\'') quoted += "'\\''";
    else quoted += c;
  }
  return quoted + "'";
}

void write_batch(Handoff kind) {
  const int handle = comm_port_handle();
  HandoffBatch batch = handoff_batch(kind, flag_directory(), task_number,
                                     static_cast<long>(connect_rate),
                                     static_cast<unsigned>(modem_block.port) + 1u,
                                     minutes_to_no_users(),
                                     handle < 0 ? 0ul : static_cast<unsigned long>(handle));
  {
    plat::FilePtr f(plat::fopen_ci(batch.path, "wb"));
    if (!f) return;
    std::fwrite(batch.text.data(), 1, batch.text.size(), f.get());
  }
  plat::set_runnable(batch.path);
}

// Steps shared by both hand-offs from the paused reader to the program's end;
// the window is left shown for the caller to finish with.
int run_batch(Handoff kind, ventana& window) {
  const HandoffNames& names = names_of(kind);
  window.w_setshadow(0);
  window.w_setborder(kBorderNone);
  free_phone_tables();

  std::string batch = flag_directory() + numbered(names.batch, task_number);
  std::string on_disk;
  if (!plat::resolve(batch, on_disk)) on_disk = plat::slashes(batch);
  plat::ProgramStart start;
  start.program = plat::command_processor();
  start.args = {on_disk};
  start.inherit_fd = comm_port_handle();
  log_fmt('+', "Spawn: %s %s", start.program.c_str(), on_disk.c_str());
  log_close();

  char text[400];
  std::snprintf(text, sizeof text, names.loading, start.program.c_str(), on_disk.c_str());
  window.w_gotoxy(0, 0);
  window.w_putsw(text);
  window.w_showw(0, 0);
  // The program has the terminal: the same words go there.
  plat::console_write(text);

  plat::ProgramEnd end;
  return plat::start_program(start, end) == 0 ? end.exit_code : -1;
}

}  // namespace

HandoffBatch handoff_batch(Handoff kind, const std::string& dir, int line, long rate,
                           unsigned port, long minutes, unsigned long handle) {
  const HandoffNames& names = names_of(kind);
  HandoffBatch batch;
  batch.path = dir + numbered(names.batch, line);
  std::string called;
  if (!plat::resolve(dir + numbered(names.called, line), called))
    called = plat::slashes(dir + numbered(names.called, line));
  char values[96];
  std::snprintf(values, sizeof values, " %ld %u %ld %lu", rate, port, minutes, handle);
  batch.text = shell_word(called) + values;
  return batch;
}

void write_dobbs() { write_batch(Handoff::bbs); }
void write_dofax() { write_batch(Handoff::fax); }

int run_bbs() {
  comm_pause_reader();
  ventana window(ventana::w_getmaxcol(), ventana::w_getmaxfil(), nullptr, nullptr, 7);
  int code = run_batch(Handoff::bbs, window);
  window.w_hidew();
  log_fmt('-', "Return code=%d", code);
  comm_resume_reader();
  dtr_flash();
  cuelga();
  return 1;
}

int run_fax() {
  comm_pause_reader();
  ventana window(ventana::w_getmaxcol(), ventana::w_getmaxfil(), nullptr, nullptr, 7);
  int code = run_batch(Handoff::fax, window);
  comm_resume_reader();
  window.w_hidew();
  log_fmt('-', "Return code=%d", code);
  return 1;
}
