#include "platform/file_save.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/exclusive_file.h"
#include "platform/paths.h"

namespace plat {
namespace {

std::string dir_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// Makes the directory's changes (renames, new names) last.
void sync_dir(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  // The changes are made; a directory that cannot be synced changes nothing of that.
  static_cast<void>(::fsync(fd));
  ::close(fd);
}

// The bytes as a new file of that exact name, on the disk when it returns true.
bool write_synced(const std::string& path, const std::string& bytes, int mode) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return false;
  bool ok = ::fchmod(fd, static_cast<mode_t>(mode)) == 0;
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (ok && left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) {
      p += n;
      left -= static_cast<std::size_t>(n);
    }
  }
  if (ok && ::fsync(fd) != 0) ok = false;
  const int e = errno;
  if (::close(fd) != 0 && ok) return false;
  errno = e;
  return ok;
}

// The journal appears whole or not at all: written beside it, then renamed.
bool write_journal(const std::string& journal, const std::string& text) {
  const std::string beside = journal + kBeingSaved;
  if (!write_synced(beside, text, 0644) || ::rename(beside.c_str(), journal.c_str()) != 0) {
    const int e = errno;
    ::unlink(beside.c_str());
    errno = e;
    return false;
  }
  sync_dir(dir_of(journal));
  return true;
}

// Removes the files written so far, then the journal that named them; a file
// that stays keeps the journal, and the next settle tries again.
void undo(const std::string& journal, const std::vector<std::string>& targets) {
  const int e = errno;
  bool removed = true;
  for (const std::string& t : targets)
    if (::unlink((t + kBeingSaved).c_str()) != 0 && errno != ENOENT) removed = false;
  if (removed) static_cast<void>(::unlink(journal.c_str()));
  errno = e;
}

// settle_file_set with the turn held and the name resolved.
void settle(const std::string& journal) {
  // A journal cut short while it was written: its change had not begun.
  ::unlink((journal + kBeingSaved).c_str());
  std::string text;
  {
    FILE* f = std::fopen(journal.c_str(), "rb");
    if (!f) return;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    std::fclose(f);
  }
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  const bool commit = !lines.empty() && lines[0] == "commit";
  bool done = true;
  std::vector<std::string> dirs;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string beside = lines[i] + kBeingSaved;
    // A file already renamed is missing beside its target: nothing to do for it.
    const int r = commit ? ::rename(beside.c_str(), lines[i].c_str()) : ::unlink(beside.c_str());
    if (r != 0 && errno != ENOENT) done = false;
    if (commit) dirs.push_back(dir_of(lines[i]));
  }
  for (const std::string& d : dirs) sync_dir(d);
  // A step that failed is tried again at the next settle.
  if (done) ::unlink(journal.c_str());
}

}  // namespace

bool save_file_whole(std::string_view path, const void* data, std::size_t size, int mode) {
  std::string target;
  if (!resolve(path, target)) return false;
  std::string tmp = target + ".XXXXXX";
  int fd = ::mkstemp(tmp.data());
  if (fd < 0) return false;
  bool ok = ::fchmod(fd, static_cast<mode_t>(mode)) == 0;
  const char* p = static_cast<const char*>(data);
  while (ok && size > 0) {
    ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) {
      p += n;
      size -= static_cast<std::size_t>(n);
    }
  }
  if (ok && ::fsync(fd) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
  if (ok && ::rename(tmp.c_str(), target.c_str()) != 0) ok = false;
  if (!ok) {
    int e = errno;
    ::unlink(tmp.c_str());
    errno = e;
  }
  return ok;
}

bool replace_with_file(std::string_view finished, std::string_view target) {
  std::string from, to;
  if (!resolve(finished, from) || !resolve(target, to)) return false;
  const int fd = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fsync(fd) == 0;
  const int e = errno;
  ::close(fd);
  if (!ok) {
    errno = e;
    return false;
  }
  if (::rename(from.c_str(), to.c_str()) != 0) return false;
  sync_dir(dir_of(to));
  return true;
}

bool save_file_set(std::string_view journal, const std::vector<FileToSave>& files,
                   std::string* failed, SaveStepHook hook) {
  int step = 0;
  auto at_step = [&] {
    if (hook) hook(++step);
  };
  auto fail = [&](std::string_view path) {
    if (failed) *failed = std::string(path);
    return false;
  };
  std::string journal_path;
  if (!resolve(journal, journal_path)) return fail(journal);
  DirectoryTurn turn(dir_of(journal_path));
  if (!turn.held()) return fail(journal);
  settle(journal_path);

  std::vector<std::string> targets;
  std::string list;
  for (const FileToSave& f : files) {
    std::string target;
    if (!resolve(f.path, target)) return fail(f.path);
    if (target.find('\n') != std::string::npos) {
      errno = EINVAL;
      return fail(f.path);
    }
    targets.push_back(target);
    list += target + "\n";
  }
  at_step();
  if (!write_journal(journal_path, "pending\n" + list)) return fail(journal);
  for (std::size_t i = 0; i < files.size(); ++i) {
    at_step();
    if (!write_synced(targets[i] + kBeingSaved, files[i].bytes, files[i].mode)) {
      undo(journal_path, targets);
      return fail(files[i].path);
    }
  }
  at_step();
  if (!write_journal(journal_path, "commit\n" + list)) {
    undo(journal_path, targets);
    return fail(journal);
  }
  std::vector<std::string> dirs;
  for (std::size_t i = 0; i < files.size(); ++i) {
    at_step();
    // The journal stays: the next settle tries the rest again.
    if (::rename((targets[i] + kBeingSaved).c_str(), targets[i].c_str()) != 0)
      return fail(files[i].path);
    dirs.push_back(dir_of(targets[i]));
  }
  for (const std::string& d : dirs) sync_dir(d);
  at_step();
  // Every file is in place: a journal that stays only costs the next settle a look.
  static_cast<void>(::unlink(journal_path.c_str()));
  return true;
}

void settle_file_set(std::string_view journal) {
  std::string journal_path;
  if (!resolve(journal, journal_path)) return;
  DirectoryTurn turn(dir_of(journal_path));
  if (!turn.held()) return;
  settle(journal_path);
}

}  // namespace plat
