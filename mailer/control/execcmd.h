// Other programs started by the mailer: the program runner (setup program,
// nodelist compiler, netmail editor, command shell, function-key programs,
// event commands, the external request processor), the bulletin-board and fax
// hand-offs through their batch files, and the event commands of CMDEVT.QZ.
//
// On this system a batch file of the command processor is a shell script: the
// generated DOBBS.CMD and DOFAX.CMD keep their names, are made runnable, and are
// run by the command processor (COMSPEC, else /bin/sh). The operator's
// Exebbs.CMD and ExeFax.CMD are shell scripts too; they get the directory's own
// line of arguments, the last being the port's descriptor, open in the program.
#pragma once
#include <string>
#include <vector>

// Run flags (function-key slots keep them too).
constexpr int RUN_NO_WAIT = 0x04;      // no waiting; the line, the node index and the log untouched
constexpr int RUN_FULL_SCREEN = 0x08;  // a full-screen session: every program on the terminal is one

// Runs the command and returns when it has ended (at once with RUN_NO_WAIT). A
// command naming a ".exe" or ".com" program runs it directly (".EXE" dropped and
// case ignored: "QZNC.EXE /C" runs qznc from the mailer's directory or PATH with
// the argument /C); any other command goes to the command processor with "-c".
// Programs that are waited for run on the terminal unless the background flag
// is set; after them the configuration is read again.
void run_program(const char* command, int unused, int background, int flags);

// Starts the program with its arguments: 0 when it ran (or was started, with
// RUN_NO_WAIT); 1 when it could not be started (reported on the console when it
// was to have the terminal).
int start_session(const std::string& program, const std::vector<std::string>& parameters,
                  int background, int flags);

// Runs the event's command line from CMDEVT.QZ (CMDEVTnn.QZ on line nn) in the
// background without waiting; nothing when the file does not open.
void run_event_command(int index);

// The bulletin-board and fax batch files, in the flag directory.
void write_dobbs();
void write_dofax();
// 1 after the bulletin-board program has ended and the line is hung up.
int run_bbs();
// 1 after the fax program has ended; the line is left to the caller.
int run_fax();

// The name and the one line of a hand-off batch file for those values (line 0
// or below: the names without a number). The program the line calls is named as
// it lies on disk, in the form the command processor reads.
enum class Handoff { bbs, fax };
struct HandoffBatch {
  std::string path;
  std::string text;
};
HandoffBatch handoff_batch(Handoff kind, const std::string& dir, int line, long rate,
                           unsigned port, long minutes, unsigned long handle);

// How the runner splits a command: the program file (or the command processor)
// and its arguments. False, with the program's name in program, when a program
// named directly cannot be found.
bool split_command(const char* command, std::string& program, std::vector<std::string>& args);
