#include "platform/signals.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/console.h"
#include "platform/paths.h"

namespace plat {
namespace {

ExceptionHandler current = nullptr;
pid_t main_tid = 0;

const int kFaults[] = {SIGSEGV, SIGBUS};
const int kBreaks[] = {SIGINT, SIGQUIT, SIGTERM};

// A fault from a stack overflow needs a stack of its own to be reported.
alignas(16) char alt_stack[64 * 1024];
bool alt_stack_set = false;

void fill_context(const ucontext_t* uc, ContextRecord& ctx) {
#if defined(__x86_64__)
  const greg_t* g = uc->uc_mcontext.gregs;
  ctx.prefix = 'R';
  ctx.digits = 16;
  ctx.control = true;
  ctx.cs = static_cast<std::uint16_t>(g[REG_CSGSFS] & 0xFFFF);
  ctx.ss = 0;  // flat 64-bit stack: no selector in the signal frame
  ctx.ip = static_cast<std::uint64_t>(g[REG_RIP]);
  ctx.sp = static_cast<std::uint64_t>(g[REG_RSP]);
  ctx.integer = true;
  ctx.ax = static_cast<std::uint64_t>(g[REG_RAX]);
  ctx.bx = static_cast<std::uint64_t>(g[REG_RBX]);
  ctx.cx = static_cast<std::uint64_t>(g[REG_RCX]);
  ctx.dx = static_cast<std::uint64_t>(g[REG_RDX]);
  ctx.si = static_cast<std::uint64_t>(g[REG_RSI]);
  ctx.di = static_cast<std::uint64_t>(g[REG_RDI]);
#elif defined(__i386__)
  const greg_t* g = uc->uc_mcontext.gregs;
  ctx.control = true;
  ctx.cs = static_cast<std::uint16_t>(g[REG_CS]);
  ctx.ss = static_cast<std::uint16_t>(g[REG_SS]);
  ctx.ip = static_cast<std::uint32_t>(g[REG_EIP]);
  ctx.sp = static_cast<std::uint32_t>(g[REG_ESP]);
  ctx.integer = true;
  ctx.ax = static_cast<std::uint32_t>(g[REG_EAX]);
  ctx.bx = static_cast<std::uint32_t>(g[REG_EBX]);
  ctx.cx = static_cast<std::uint32_t>(g[REG_ECX]);
  ctx.dx = static_cast<std::uint32_t>(g[REG_EDX]);
  ctx.si = static_cast<std::uint32_t>(g[REG_ESI]);
  ctx.di = static_cast<std::uint32_t>(g[REG_EDI]);
#else
  (void)uc;
  (void)ctx;
#endif
}

int access_kind(const ucontext_t* uc) {
#if defined(__x86_64__) || defined(__i386__)
  // Bit 1 of the page-fault error code tells a write from a read.
  return (uc->uc_mcontext.gregs[REG_ERR] & 2) ? 2 : 1;
#else
  (void)uc;
  return 0;
#endif
}

void restore_default(int sig) {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = SIG_DFL;
  sigemptyset(&sa.sa_mask);
  sigaction(sig, &sa, nullptr);
}

void on_signal(int sig, siginfo_t* info, void* uc_void) {
  ExceptionHandler h = current;
  const ucontext_t* uc = static_cast<const ucontext_t*>(uc_void);
  ExceptionReport report;
  ContextRecord ctx;
  const ContextRecord* ctx_ptr = nullptr;
  bool fault = sig == SIGSEGV || sig == SIGBUS;
  if (fault) {
    report.kind = ExceptionKind::access_violation;
    // A fault sent by another process has no address of its own.
    if (info && info->si_code > 0) {
      report.address = reinterpret_cast<std::uintptr_t>(info->si_addr);
      report.access = uc ? access_kind(uc) : 0;
    }
    if (uc) {
      fill_context(uc, ctx);
      ctx_ptr = &ctx;
    }
  } else {
    report.kind = ExceptionKind::signal;
    report.signal = sig == SIGINT ? kSignalCtrlC : sig == SIGQUIT ? kSignalCtrlBreak : kSignalKill;
  }
  // The handler serves the main thread; a fault elsewhere takes the default,
  // and a signal that reached another thread is handed on to the main one.
  bool on_main = static_cast<pid_t>(::syscall(SYS_gettid)) == main_tid;
  if (h && !on_main && !fault) {
    ::syscall(SYS_tgkill, ::getpid(), main_tid, sig);
    return;
  }
  ExceptionAnswer answer = ExceptionAnswer::continue_search;
  if (h && (on_main || !fault)) answer = h(report, ctx_ptr);
  if (answer == ExceptionAnswer::continue_execution) return;
  // The system's own handling: a fault repeats on return and ends the process
  // with its default action; a signal, or a fault that another process sent, is
  // raised again and taken once this handler has returned.
  restore_default(sig);
  if (!fault || !info || info->si_code <= 0) ::raise(sig);
}

void set_disposition(int sig, bool ours) {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  if (ours) {
    sa.sa_sigaction = on_signal;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    // While one report runs its course, the others wait.
    sigemptyset(&sa.sa_mask);
    for (int s : kFaults) sigaddset(&sa.sa_mask, s);
    for (int s : kBreaks) sigaddset(&sa.sa_mask, s);
  } else {
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
  }
  sigaction(sig, &sa, nullptr);
}

}  // namespace

void set_exception_handler(ExceptionHandler handler) {
  current = handler;
  if (handler) {
    main_tid = static_cast<pid_t>(::syscall(SYS_gettid));
    if (!alt_stack_set) {
      stack_t ss;
      std::memset(&ss, 0, sizeof ss);
      ss.ss_sp = alt_stack;
      ss.ss_size = sizeof alt_stack;
      alt_stack_set = sigaltstack(&ss, nullptr) == 0;
    }
  }
  for (int s : kFaults) set_disposition(s, handler != nullptr);
  for (int s : kBreaks) set_disposition(s, handler != nullptr);
}

void hold_break_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : kBreaks) sigaddset(&set, s);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void ignore_break_signals() {
  for (int s : kBreaks) {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = SIG_IGN;
    sigemptyset(&sa.sa_mask);
    sigaction(s, &sa, nullptr);
  }
}

void end_process_now(int code) { _exit(code); }

}  // namespace plat

namespace plat {

FaultReport::FaultReport(const char* name) : fd_(open_ci(name, O_WRONLY | O_APPEND | O_CREAT, 0644)) {}

FaultReport::~FaultReport() {
  if (fd_ >= 0) ::close(fd_);
}

void FaultReport::put(const char* text) {
  if (fd_ < 0) {
    console_write_raw(text);
    return;
  }
  size_t left = std::strlen(text);
  while (left > 0) {
    ssize_t n = ::write(fd_, text, left);
    if (n <= 0) return;
    text += n;
    left -= static_cast<size_t>(n);
  }
}

}  // namespace plat
