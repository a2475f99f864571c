// Starting other programs: always with an argument vector (a shell runs only when
// it is the program asked for), on this terminal or without one, waited for or
// not; and the current directory around them.
#pragma once
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

struct ProgramStart {
  std::string program;            // the file to run (find_program gives it)
  std::vector<std::string> args;  // its arguments; the program's name goes first by itself
  bool wait = true;
  // Without the terminal: standard input and output on /dev/null and a session
  // of its own, so that neither its output nor the terminal's signals meet the
  // full screen. A program that is not waited for always runs so: it cannot
  // share the terminal with the screen that goes on being drawn.
  bool background = false;
  // A descriptor the program receives open under the same number (a serial
  // port handed over), in blocking mode while a waited program runs; -1 for
  // none. Every other descriptor of ours above the standard three is closed for it.
  int inherit_fd = -1;
};

struct ProgramEnd {
  long pid = 0;
  int exit_code = 0;  // of a waited program: its code, or 128 + the signal that ended it
  int error = 0;      // errno when it could not be started
};

// Starts the program. A waited one on the terminal gets it as the foreground
// job: the full screen is left before and drawn anew after its end. 0 when it
// ran (or was started, when not waited for); -1 with end.error when it could
// not be started.
int start_program(const ProgramStart& start, ProgramEnd& end);

// Tests put a recorder in the place of the system's start; an empty function
// brings the system's back.
using ProgramStarter = std::function<int(const ProgramStart& start, ProgramEnd& end)>;
void set_program_starter(ProgramStarter starter);

class ScopedProgramStarter {
 public:
  explicit ScopedProgramStarter(ProgramStarter starter) { set_program_starter(std::move(starter)); }
  ~ScopedProgramStarter() { set_program_starter(nullptr); }
  ScopedProgramStarter(const ScopedProgramStarter&) = delete;
  ScopedProgramStarter& operator=(const ScopedProgramStarter&) = delete;
};

// The file of a program named as the system spells it ("QZSETUP.EXE"): ".EXE"
// or ".COM" dropped, case ignored; a name without a directory is looked for in
// this program's own directory, then along PATH. "" (errno ENOENT) when there
// is none that may be run.
std::string find_program(std::string_view name);

// The command processor: COMSPEC when set, else /bin/sh; it takes "-c" and a
// command, or the path of a batch file.
std::string command_processor();

// Lets the owner, group and others who may read the file also run it, so that
// a generated batch file can be started by name. False with errno.
bool set_runnable(std::string_view path);

// Runs the program (a name as the system spells it, found without regard to
// case) with no arguments on this terminal and waits for its end. The full
// screen is left first and drawn anew after. Returns the program's exit code,
// or -1 with errno when it cannot be started.
int run_program_and_wait(std::string_view program);

// True when a process with this id runs and may be the one that was running at
// the given time (seconds since 1970): a process started after it holds a
// reused id and is another one. A time of 0 asks only whether the id runs.
bool process_running(long pid, std::time_t running_at);

// This program's process id.
long own_pid();

// The current directory; "" when it cannot be learnt.
std::string current_dir();
// 0 on success, -1 with errno.
int change_dir(const std::string& dir);

}  // namespace plat
