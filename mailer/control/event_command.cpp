/*
 * Starts the command stored for an event: the slot at the event's index is read from the line's
 * command file and its text handed to run_program, which does not wait for it.
 */
#include <cstdio>
#include <string>

#include "mailer/core/config.h"
#include "layouts/event_record.h"
#include "mailer/control/execcmd.h"
#include "mailer/core/globals.h"
#include "layouts/line_files.h"
#include "platform/abort.h"
#include "platform/file_ptr.h"
#include "platform/paths.h"

void run_event_command(int index) {
  if (index < 0) plat::assertion_failed("Offset >= 0", __FILE__, __LINE__);
  std::string path = line_file_name(LineFile::commands, cfg.main_path, task_number);
  _CmdEvtSlot slot{};
  {
    plat::FilePtr f(plat::fopen_ci(path, "rb"));
    if (!f) return;
    // A slot beyond the end of the file, or one read only in part, is zeroed, so that no half-read
    // command is started.
    if (std::fseek(f.get(), static_cast<long>(sizeof slot) * index, SEEK_SET) != 0 ||
        std::fread(&slot, sizeof slot, 1, f.get()) != 1)
      slot = _CmdEvtSlot{};
  }
  // A slot may fill its field to the end.
  slot.command[sizeof slot.command - 1] = 0;
  run_program(slot.command, 0, 1, RUN_NO_WAIT | RUN_FULL_SCREEN);
}
