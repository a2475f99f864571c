// Faults and break signals of the process, delivered to one handler as a report.
// Access violations (SIGSEGV, SIGBUS) are reported for the main thread only;
// Ctrl-C is SIGINT, Ctrl-Break is SIGQUIT (Ctrl-\), a kill request is SIGTERM.
#pragma once
#include <cstdint>

namespace plat {

enum class ExceptionKind { access_violation, signal, other };

// Signal numbers of the report.
constexpr unsigned kSignalCtrlC = 1;
constexpr unsigned kSignalKill = 3;
constexpr unsigned kSignalCtrlBreak = 4;

constexpr std::uintptr_t kUnknownAddress = ~static_cast<std::uintptr_t>(0);

struct ExceptionReport {
  ExceptionKind kind = ExceptionKind::other;
  // Access violations: 1 read, 2 write, 0 unknown; the address that faulted
  // (kUnknownAddress when the system gives none, as for a fault sent by kill).
  int access = 0;
  std::uintptr_t address = kUnknownAddress;
  // Signals: kSignalCtrlC, kSignalCtrlBreak or kSignalKill.
  unsigned signal = 0;
};

// The registers at the fault, as far as the processor has them.
struct ContextRecord {
  bool control = false;  // code and stack segment, instruction and stack pointer
  bool integer = false;  // the six general registers
  char prefix = 'E';     // register names: EAX on 32 bits, RAX on 64
  int digits = 8;        // hexadecimal digits of a register
  std::uint16_t cs = 0, ss = 0;
  std::uint64_t ip = 0, sp = 0;
  std::uint64_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0;
};

enum class ExceptionAnswer {
  continue_search,     // the system's own handling: the process ends as it would
  continue_execution,  // the handler dealt with it
};

using ExceptionHandler = ExceptionAnswer (*)(const ExceptionReport& report,
                                             const ContextRecord* context);

// Routes the faults and signals to the handler from now on (the calling thread
// is the main thread); null gives them back to the system.
void set_exception_handler(ExceptionHandler handler);

// Holds Ctrl-C, Ctrl-Break and kill requests off the calling thread: they wait
// until the thread ends (the port reader; a stop that runs its course).
void hold_break_signals();

// Ctrl-C, Ctrl-Break and kill requests are ignored from now on (orderly exits).
void ignore_break_signals();

// A report file appended to from a fault handler: the system calls alone, no
// buffers, nothing allocated. The name is found without regard to case; when it
// cannot be opened, the text goes to the console instead.
class FaultReport {
 public:
  explicit FaultReport(const char* name);
  ~FaultReport();
  FaultReport(const FaultReport&) = delete;
  FaultReport& operator=(const FaultReport&) = delete;
  // Writes the whole text (what the system takes of it).
  void put(const char* text);

 private:
  int fd_;
};

// Ends the process at once with the code, without clean-up (after a fault).
[[noreturn]] void end_process_now(int code);

}  // namespace plat
