/*
 * Holds the far end of a pseudo-terminal in two ways: PtyModem offers a linked slave that other
 * programs open and close as they like, and PtyChild runs one program on a slave of its own. Both
 * put the line in raw mode, make the master non-blocking and pass results through io_result, so a
 * caller can wait in poll_items and then move bytes. The stop flag belongs to the whole process:
 * the signal handler sets it and stop_requested reads it.
 */
#include "platform/pty.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace plat {
namespace {

// Raw mode stops echo, translation and line buffering, so bytes pass unchanged; a speed other than
// B0 makes dtr() report true.
void make_raw(int fd, speed_t speed) {
  termios t{};
  if (tcgetattr(fd, &t) != 0) return;
  cfmakeraw(&t);
  t.c_cflag |= CLOCAL | CREAD;
  cfsetispeed(&t, speed);
  cfsetospeed(&t, speed);
  tcsetattr(fd, TCSANOW, &t);
}

void set_nonblocking(int fd) {
  int fl = fcntl(fd, F_GETFL);
  if (fl >= 0) fcntl(fd, F_SETFL, fl | O_NONBLOCK);
}

// A full or empty line and an interrupting signal become 0, so the caller tries again later; other
// failures keep errno.
long io_result(ssize_t r) {
  if (r >= 0) return static_cast<long>(r);
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 0;
  return -1;
}

std::atomic<bool> stop_flag{false};

void on_stop_signal(int) { stop_flag.store(true); }

}  // namespace

std::unique_ptr<PtyModem> PtyModem::create(const std::string& link, std::string& err) {
  std::unique_ptr<PtyModem> p(new PtyModem);
  p->master_ = posix_openpt(O_RDWR | O_NOCTTY);
  if (p->master_ < 0 || grantpt(p->master_) != 0 || unlockpt(p->master_) != 0) {
    err = std::string("posix_openpt: ") + std::strerror(errno);
    return nullptr;
  }
  char name[128];
  if (ptsname_r(p->master_, name, sizeof name) != 0) {
    err = std::string("ptsname: ") + std::strerror(errno);
    return nullptr;
  }
  p->slave_name_ = name;
  p->slave_ = ::open(name, O_RDONLY | O_NOCTTY);
  if (p->slave_ < 0) {
    err = std::string(name) + ": " + std::strerror(errno);
    return nullptr;
  }
  make_raw(p->slave_, B38400);
  set_nonblocking(p->master_);
  p->watch_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (p->watch_ < 0 || inotify_add_watch(p->watch_, name, IN_CLOSE_WRITE) < 0) {
    err = std::string("inotify: ") + std::strerror(errno);
    return nullptr;
  }
  p->set_carrier(false);

  struct stat st{};
  // lstat looks at the link itself, so a link whose old terminal is gone is found too; stat would
  // fail on it and symlink would then end with EEXIST.
  if (lstat(link.c_str(), &st) == 0) {
    // Only a link of an earlier run is ours to replace.
    if (!S_ISLNK(st.st_mode)) {
      err = link + ": exists and is not a symbolic link";
      return nullptr;
    }
    ::unlink(link.c_str());
  }
  if (::symlink(name, link.c_str()) != 0) {
    err = link + ": " + std::strerror(errno);
    return nullptr;
  }
  // Set only after symlink succeeded: on the earlier failures link_ stays empty and the destructor
  // leaves the path alone.
  p->link_ = link;
  return p;
}

PtyModem::~PtyModem() {
  if (!link_.empty()) {
    // Remove the link only while it still points at our pair.
    char target[256];
    ssize_t n = ::readlink(link_.c_str(), target, sizeof target - 1);
    if (n > 0) {
      target[n] = 0;
      if (slave_name_ == target) ::unlink(link_.c_str());
    }
  }
  if (watch_ >= 0) ::close(watch_);
  if (slave_ >= 0) ::close(slave_);
  if (master_ >= 0) ::close(master_);
}

long PtyModem::read(void* buf, std::size_t n) { return io_result(::read(master_, buf, n)); }

long PtyModem::write(const void* buf, std::size_t n) {
  return io_result(::write(master_, buf, n));
}

bool PtyModem::dtr() const {
  termios t{};
  // Termios requests on the master reach the slave's settings.
  if (tcgetattr(master_, &t) != 0) return true;
  return cfgetospeed(&t) != B0;
}

bool PtyModem::users_left(std::int64_t now_ms) {
  // inotify merges like events, so closes are not counted: after any close of
  // a writer we look whether the slave is still open anywhere but here. The
  // event comes before the terminal's own release, so we look again for a while.
  alignas(inotify_event) char buf[4096];
  while (::read(watch_, buf, sizeof buf) > 0) look_until_ms_ = now_ms + 1000;
  // A close seen at 5000 keeps the looks going up to 6000; a call at 6001 with no newer close
  // returns here.
  if (now_ms > look_until_ms_) return false;
  // Our own descriptor is read-only, so its close and open raise no event.
  ::close(slave_);
  // The master reports POLLHUP when no slave descriptor is open, which is why ours is closed just
  // before.
  pollfd p{master_, POLLIN, 0};
  bool left = ::poll(&p, 1, 0) == 1 && (p.revents & POLLHUP);
  slave_ = ::open(slave_name_.c_str(), O_RDONLY | O_NOCTTY);
  if (!left) return false;
  // Ends the looking, so that one departure is reported once.
  look_until_ms_ = -1;
  // What the last user never read is not there for the next one.
  if (slave_ >= 0) tcflush(slave_, TCIFLUSH);
  return true;
}

void PtyModem::set_carrier(bool on) {
  // The record is read first so that rows and columns already set survive a change of carrier.
  winsize ws{};
  ioctl(master_, TIOCGWINSZ, &ws);
  if (ws.ws_row == 0) ws.ws_row = 24;
  if (ws.ws_col == 0) ws.ws_col = 80;
  ws.ws_xpixel = on ? 1 : 0;
  ioctl(master_, TIOCSWINSZ, &ws);
}

std::unique_ptr<PtyChild> PtyChild::spawn(const std::vector<std::string>& argv,
                                          const std::string& cwd,
                                          const std::string& stderr_path, std::string& err) {
  if (argv.empty()) {
    err = "no program";
    return nullptr;
  }
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
    err = std::string("openpty: ") + std::strerror(errno);
    return nullptr;
  }
  make_raw(slave, B38400);
  int errfd = -1;
  if (!stderr_path.empty()) {
    errfd = ::open(stderr_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (errfd < 0) {
      err = stderr_path + ": " + std::strerror(errno);
      ::close(master);
      ::close(slave);
      return nullptr;
    }
  }
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  pid_t pid = fork();
  if (pid < 0) {
    err = std::string("fork: ") + std::strerror(errno);
    ::close(master);
    ::close(slave);
    if (errfd >= 0) ::close(errfd);
    return nullptr;
  }
  if (pid == 0) {
    // A new session makes the child leader of its own process group, which the kill(-pid_) calls
    // rely on, and TIOCSCTTY works only for a session leader.
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, 0);
    dup2(slave, 1);
    if (errfd >= 0) dup2(errfd, 2);
    // Drops the child's copies of master and slave; a master left open here would keep the line
    // from hanging up when the parent closes its own.
    closefrom(3);
    // An ignored signal stays ignored across exec, so a program started after install_stop_signals
    // would otherwise run with SIGPIPE ignored.
    signal(SIGPIPE, SIG_DFL);
    signal(SIGHUP, SIG_DFL);
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    execvp(args[0], args.data());
    _exit(127);
  }
  ::close(slave);
  if (errfd >= 0) ::close(errfd);
  set_nonblocking(master);
  std::unique_ptr<PtyChild> c(new PtyChild);
  c->master_ = master;
  c->pid_ = pid;
  return c;
}

PtyChild::~PtyChild() {
  hangup();
  if (reaped_ || pid_ <= 0) return;
  for (int i = 0; i < 50 && !ended(); ++i) usleep(10000);  // 10 ms, up to half a second
  if (!reaped_) {
    // The group kill fails while the child has not yet reached setsid, so pid_ itself is signalled
    // too.
    kill(-pid_, SIGKILL);
    kill(pid_, SIGKILL);
    int st;
    waitpid(pid_, &st, 0);
    reaped_ = true;
  }
}

long PtyChild::read(void* buf, std::size_t n) {
  if (master_ < 0) return -1;
  ssize_t r = ::read(master_, buf, n);
  // EIO: every descriptor of the program's side is closed.
  if (r == 0) return -1;
  return io_result(r);
}

long PtyChild::write(const void* buf, std::size_t n) {
  if (master_ < 0) return -1;
  return io_result(::write(master_, buf, n));
}

void PtyChild::hangup() {
  if (master_ < 0) return;
  ::close(master_);
  master_ = -1;
  if (!reaped_ && pid_ > 0) {
    kill(-pid_, SIGHUP);
    kill(pid_, SIGHUP);
  }
}

bool PtyChild::ended() {
  if (reaped_) return true;
  int st;
  pid_t r = waitpid(pid_, &st, WNOHANG);
  // ECHILD means no such child is left to wait for; it counts as ended, so that no later signal
  // goes to a reused id.
  if (r == pid_ || (r < 0 && errno == ECHILD)) reaped_ = true;
  return reaped_;
}

int poll_items(std::vector<PollItem>& items, int timeout_ms) {
  std::vector<pollfd> p(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    p[i].fd = items[i].fd;
    p[i].events = static_cast<short>((items[i].want_read ? POLLIN : 0) |
                                     (items[i].want_write ? POLLOUT : 0));
    p[i].revents = 0;
  }
  int r = ::poll(p.data(), p.size(), timeout_ms);
  if (r < 0) return errno == EINTR ? 0 : -1;
  for (std::size_t i = 0; i < items.size(); ++i) {
    short ev = p[i].revents;
    // poll reports hang-up and errors unasked, so an item that wants nothing can count in the
    // result while both its flags stay false.
    items[i].readable = items[i].want_read && (ev & (POLLIN | POLLHUP | POLLERR | POLLNVAL));
    items[i].writable = items[i].want_write && (ev & (POLLOUT | POLLERR));
  }
  return r;
}

void install_stop_signals() {
  struct sigaction sa{};
  // sa_flags stays 0, without SA_RESTART, so a blocking read is interrupted and its caller can
  // look at stop_requested.
  sa.sa_handler = on_stop_signal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

bool stop_requested() { return stop_flag.load(); }

}  // namespace plat
