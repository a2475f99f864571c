#include "platform/process.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "platform/paths.h"
#include "platform/screen.h"

extern char** environ;

namespace plat {
namespace {

// What a child reports through its pipe before it becomes the program.
struct ChildReport {
  int pid;    // the program's process (the background start reports it)
  int error;  // errno of the step that failed; 0 for none
};

// Signals whose handling or ignoring is ours, not the program's.
constexpr int kResetSignals[] = {SIGINT,  SIGQUIT, SIGTERM, SIGHUP,  SIGPIPE,
                                 SIGTTIN, SIGTTOU, SIGTSTP, SIGCHLD, SIGALRM};

// The descriptor of our controlling terminal when we are its foreground job.
int foreground_terminal() {
  if (!isatty(STDIN_FILENO)) return -1;
  return tcgetpgrp(STDIN_FILENO) == getpgrp() ? STDIN_FILENO : -1;
}

// Gives the terminal to a process group; SIGTTOU would stop a caller that is
// not (or no longer) in the foreground.
void give_terminal(int tty, pid_t group) {
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGTTOU);
  sigprocmask(SIG_BLOCK, &block, &old);
  tcsetpgrp(tty, group);
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

bool ends_with_ci(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() &&
         strncasecmp(s.data() + s.size() - tail.size(), tail.data(), tail.size()) == 0;
}

bool runnable_file(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The name in a directory, case ignored, when it may be run.
bool find_in(const std::string& dir, std::string_view name, std::string& out) {
  std::string candidate = dir;
  if (!candidate.empty() && candidate.back() != '/') candidate += '/';
  candidate.append(name);
  std::string found;
  if (!resolve(candidate, found) || !runnable_file(found)) return false;
  out = found;
  return true;
}

// Everything below runs in the child between fork and exec: system calls only.
[[noreturn]] void child_fail(int report_fd, int error) {
  ChildReport r{0, error};
  ssize_t n = ::write(report_fd, &r, sizeof r);
  (void)n;
  _exit(127);
}

void child_mark_descriptors(int keep, int report_fd, long limit) {
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
    for (long fd = 3; fd < limit; ++fd) ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
  }
  if (keep >= 0) {
    if (::fcntl(keep, F_SETFD, 0) != 0) child_fail(report_fd, errno);
    int fl = ::fcntl(keep, F_GETFL);
    if (fl >= 0 && (fl & O_NONBLOCK)) ::fcntl(keep, F_SETFL, fl & ~O_NONBLOCK);
  }
}

void child_reset_signals() {
  struct sigaction dfl{};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  for (int s : kResetSignals) ::sigaction(s, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

void child_without_terminal(int report_fd) {
  if (::setsid() < 0) child_fail(report_fd, errno);
  int null_fd = ::open("/dev/null", O_RDWR);
  if (null_fd < 0) child_fail(report_fd, errno);
  for (int fd = 0; fd < 3; ++fd)
    if (null_fd != fd && ::dup2(null_fd, fd) < 0) child_fail(report_fd, errno);
  if (null_fd > 2) ::close(null_fd);
}

// The argument vector as exec takes it; the strings stay owned by the caller.
std::vector<char*> argv_of(const std::string& program, const std::vector<std::string>& args,
                           std::string& arg0) {
  arg0 = program;
  std::vector<char*> v;
  v.push_back(arg0.data());
  for (const std::string& a : args) v.push_back(const_cast<char*>(a.c_str()));
  v.push_back(nullptr);
  return v;
}

// Reads the reports until every writer has gone (exec closes the pipe).
void read_reports(int fd, ChildReport& out) {
  ChildReport r{};
  for (;;) {
    ssize_t n = ::read(fd, &r, sizeof r);
    if (n < 0 && errno == EINTR) continue;
    if (n != static_cast<ssize_t>(sizeof r)) break;
    if (r.pid) out.pid = r.pid;
    if (r.error) out.error = r.error;
  }
}

int wait_for(pid_t pid, int tty) {
  int status = 0;
  for (;;) {
    // Without a terminal to give, a program that stops waits for whoever stopped it.
    pid_t r = ::waitpid(pid, &status, tty >= 0 ? WUNTRACED : 0);
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (WIFSTOPPED(status)) {
      // Stopped from its terminal (Ctrl-Z): nothing here would continue it later.
      give_terminal(tty, pid);
      ::kill(pid, SIGCONT);
      continue;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  }
}

ProgramStarter& starter() {
  static ProgramStarter f;
  return f;
}

}  // namespace

void set_program_starter(ProgramStarter f) { starter() = std::move(f); }

int start_program(const ProgramStart& start, ProgramEnd& end) {
  end = ProgramEnd{};
  if (starter()) return starter()(start, end);
  const bool detached = start.background || !start.wait;
  const bool on_terminal = !detached;
  std::string arg0;
  std::vector<char*> argv = argv_of(start.program, start.args, arg0);
  char** envp = environ;
  rlimit rl{};
  long limit = (::getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur < 65536)
                   ? static_cast<long>(rl.rlim_cur)
                   : 65536;

  int pipe_fd[2];
  if (::pipe2(pipe_fd, O_CLOEXEC) != 0) {
    end.error = errno;
    return -1;
  }
  // The program gets the inherited descriptor in blocking mode; ours comes back.
  const int inherited_flags = start.inherit_fd >= 0 ? ::fcntl(start.inherit_fd, F_GETFL) : -1;
  const int tty = on_terminal ? foreground_terminal() : -1;
  if (on_terminal) {
    screen_suspend();
    std::fflush(nullptr);
  }

  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipe_fd[0]);
    const int report = pipe_fd[1];
    if (detached) {
      child_without_terminal(report);
      // A second generation that nobody waits for is taken over by the system,
      // which reaps it: no zombie is left behind.
      pid_t grandchild = ::fork();
      if (grandchild < 0) child_fail(report, errno);
      if (grandchild > 0) {
        ChildReport r{grandchild, 0};
        ssize_t n = ::write(report, &r, sizeof r);
        (void)n;
        _exit(0);
      }
    } else if (tty >= 0) {
      ::setpgid(0, 0);
      give_terminal(tty, ::getpid());
    }
    child_mark_descriptors(start.inherit_fd, report, limit);
    child_reset_signals();
    ::execve(argv[0], argv.data(), envp);
    child_fail(report, errno);
  }
  ::close(pipe_fd[1]);
  if (pid < 0) {
    end.error = errno;
    ::close(pipe_fd[0]);
    if (on_terminal) screen_resume();
    return -1;
  }
  if (!detached && tty >= 0) {
    // Both sides set the group: whichever comes first, the program never reads
    // the terminal from the background.
    ::setpgid(pid, pid);
    give_terminal(tty, pid);
  }
  ChildReport report{};
  read_reports(pipe_fd[0], report);
  ::close(pipe_fd[0]);

  int code = -1;
  if (detached) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    end.pid = report.pid;
  } else {
    end.pid = pid;
    code = wait_for(pid, tty);
    if (tty >= 0) give_terminal(tty, ::getpgrp());
    if (inherited_flags >= 0) ::fcntl(start.inherit_fd, F_SETFL, inherited_flags);
    screen_resume();
  }
  if (report.error) {
    end.error = report.error;
    return -1;
  }
  end.exit_code = detached ? 0 : code;
  return 0;
}

std::string find_program(std::string_view name) {
  std::string_view bare = name;
  if (ends_with_ci(name, ".exe") || ends_with_ci(name, ".com")) bare = name.substr(0, name.size() - 4);
  std::string out;
  if (!bare.empty()) {
    if (bare.find_first_of("/\\") != std::string_view::npos) {
      if (find_in("", bare, out) || find_in("", name, out)) return out;
    } else {
      std::vector<std::string> dirs{program_dir()};
      const char* path = std::getenv("PATH");
      std::string_view rest = path ? path : "";
      while (!rest.empty()) {
        std::size_t colon = rest.find(':');
        std::string_view d = rest.substr(0, colon);
        if (!d.empty()) dirs.emplace_back(d);
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
      }
      for (const std::string& d : dirs)
        if (!d.empty() && (find_in(d, bare, out) || find_in(d, name, out))) return out;
    }
  }
  errno = ENOENT;
  return "";
}

std::string command_processor() {
  const char* comspec = std::getenv("COMSPEC");
  return comspec && *comspec ? comspec : "/bin/sh";
}

bool set_runnable(std::string_view path) {
  std::string p;
  if (!resolve(path, p)) return false;
  struct stat st{};
  if (::stat(p.c_str(), &st) != 0) return false;
  mode_t mode = st.st_mode & 07777;
  return ::chmod(p.c_str(), mode | ((mode & 0444) >> 2)) == 0;
}

int run_program_and_wait(std::string_view program) {
  ProgramStart s;
  s.program = find_program(program);
  if (s.program.empty()) return -1;
  ProgramEnd e;
  if (start_program(s, e) != 0) {
    errno = e.error;
    return -1;
  }
  return e.exit_code;
}

std::string current_dir() {
  char buf[PATH_MAX];
  if (!::getcwd(buf, sizeof buf)) return std::string();
  return buf;
}

int change_dir(const std::string& dir) { return ::chdir(dir.c_str()); }

namespace {

// The fields of the process's status after its command's name, which may hold
// blanks and parentheses; empty when it cannot be read.
std::string status_fields(long pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
  std::FILE* f = std::fopen(path, "r");
  if (!f) return {};
  char buf[1024];
  const std::size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  buf[n] = 0;
  const char* p = std::strrchr(buf, ')');
  return p ? std::string(p + 1) : std::string();
}

// The state letter of the process ('R', 'S', 'Z'...); 0 when it cannot be learnt.
char process_state(long pid) {
  char state = 0;
  return std::sscanf(status_fields(pid).c_str(), " %c", &state) == 1 ? state : 0;
}

// Seconds since 1970 at which the process started; 0 when it cannot be learnt.
std::time_t process_start(long pid) {
  const std::string fields = status_fields(pid);
  if (fields.empty()) return 0;
  unsigned long long ticks = 0;
  // After the name: state, then fields 4 to 21, then the start time (field 22).
  if (std::sscanf(fields.c_str(), " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %*d %*d %llu",
                  &ticks) != 1)
    return 0;
  std::FILE* s = std::fopen("/proc/stat", "r");
  if (!s) return 0;
  char line[256];
  long long boot = 0;
  while (std::fgets(line, sizeof line, s))
    if (std::sscanf(line, "btime %lld", &boot) == 1) break;
  std::fclose(s);
  const long hz = ::sysconf(_SC_CLK_TCK);
  if (boot <= 0 || hz <= 0) return 0;
  return static_cast<std::time_t>(boot + static_cast<long long>(ticks / static_cast<unsigned long long>(hz)));
}

}  // namespace

bool process_running(long pid, std::time_t running_at) {
  if (pid <= 0 || pid > INT_MAX) return false;
  if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) return false;
  // Killed but not yet reaped by its parent: it holds nothing any more.
  const char state = process_state(pid);
  if (state == 'Z' || state == 'X') return false;
  if (running_at == 0) return true;
  // The boot time is whole seconds: a start within that of the time still counts.
  constexpr std::time_t kSlack = 2;
  const std::time_t start = process_start(pid);
  return start == 0 || start <= running_at + kSlack;
}

long own_pid() { return static_cast<long>(::getpid()); }

}  // namespace plat
