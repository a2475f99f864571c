#include "platform/process.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/paths.h"
#include "platform/screen.h"

extern char** environ;

namespace plat {

int run_program_and_wait(std::string_view program) {
  std::string path;
  if (!resolve(program, path)) return -1;
  if (::access(path.c_str(), X_OK) != 0) return -1;
  screen_suspend();
  char* argv[] = {path.data(), nullptr};
  pid_t pid = 0;
  int r = ::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ);
  if (r != 0) {
    errno = r;
    return -1;
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string current_dir() {
  char buf[PATH_MAX];
  if (!::getcwd(buf, sizeof buf)) return std::string();
  return buf;
}

int change_dir(const std::string& dir) { return ::chdir(dir.c_str()); }

}  // namespace plat
