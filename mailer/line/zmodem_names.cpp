// Where a received file goes: its name, the skip list, resumes and unique names.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <limits>
#include <string>
#include <strings.h>

#include "mailer/core/address.h"
#include "mailer/core/config.h"
#include "mailer/core/globals.h"
#include "mailer/core/log.h"
#include "mailer/core/log_fmt.h"
#include "platform/clock.h"
#include "platform/exclusive_file.h"
#include "platform/file_io.h"
#include "mailer/line/com.h"
#include "mailer/line/zmodem.h"
#include "mailer/line/zmodem_internal.h"
#include "platform/paths.h"
#include "support/lang.h"

namespace {

// Names tried for one file before it is given up.
constexpr int kMaxNameTries = 1000;
// The longest name kept: its partial file's name adds 12 characters before and up
// to 21 after, and the file system takes 255.
constexpr std::size_t kLongestName = 200;

const char* packet_ext() { return task_ext[EXT_PKT][0] ? task_ext[EXT_PKT] : "PKT"; }
const char* request_ext() { return task_ext[EXT_REQ][0] ? task_ext[EXT_REQ] : "REQ"; }

// Index of the first character of the file name in a path.
std::size_t name_start(const char* path) {
  std::size_t start = 0;
  for (std::size_t i = 0; path[i]; ++i)
    if (path[i] == '\\' || path[i] == '/') start = i + 1;
  return start;
}

// The extension of the path's file name (after its last '.'), or "".
const char* extension_of(const char* path) {
  const char* name = path + name_start(path);
  const char* dot = std::strrchr(name, '.');
  return dot ? dot + 1 : "";
}

bool same_ci(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (std::toupper(static_cast<unsigned char>(*a)) != std::toupper(static_cast<unsigned char>(*b)))
      return false;
  return *a == *b;
}

void upper(char* s) {
  for (; *s; ++s) *s = static_cast<char>(std::toupper(static_cast<unsigned char>(*s)));
}

// The next name for a packet whose name is taken: the character before the '.' counts
// up through 0-9 and A-Z; once it is Z the one before it counts. False when none is left.
bool bump_packet_name(char* path) {
  const std::size_t start = name_start(path);
  char* dot = std::strrchr(path + start, '.');
  if (!dot) return false;
  for (char* p = dot - 1; p >= path + start; --p) {
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    if (c == 'Z') continue;
    if (c == '9')
      *p = 'A';
    else if ((c >= '0' && c < '9') || (c >= 'A' && c < 'Z'))
      *p = static_cast<char>(c + 1);
    else
      *p = '0';
    return true;
  }
  return false;
}

// The size the sender declares, a decimal number; false when there is none. A
// sign, an overflow or a size no file can have leaves it unknown (-1): the space
// is then checked as the data comes.
bool declared_size(const char*& text, long& size) {
  const char* p = text + std::strspn(text, " \t");
  const char* digits = p + (*p == '-' || *p == '+' ? 1 : 0);
  if (*digits < '0' || *digits > '9') return false;
  constexpr std::uint64_t kLargest = std::numeric_limits<long>::max() - kZmodemSpareBytes;
  std::uint64_t value = 0;
  bool fits = digits == p;
  for (; *digits >= '0' && *digits <= '9'; ++digits) {
    const auto d = static_cast<unsigned>(*digits - '0');
    if (value > (kLargest - d) / 10) fits = false;
    if (fits) value = value * 10 + d;
  }
  size = fits ? static_cast<long>(value) : -1;
  text = digits;
  return true;
}

std::string printable(const char* name) {
  std::string s;
  for (const char* p = name; *p && s.size() < 80; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    s += (c < 0x20 || (c >= 0x7F && c <= 0x9F)) ? '?' : static_cast<char>(c);
  }
  return s;
}

}  // namespace

// A file name from the remote becomes a path only when it names a file of its own.
// Control bytes of either set (C0, DEL, C1) and a lone blank cannot be a name; other
// bytes above 0x7F are letters of the sender's code page and stay.
bool classZmodem::good_file_name(const char* name) {
  if (!*name || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0 ||
      std::strcmp(name, " ") == 0 || zmodem_is_marker_name(name))
    return false;
  for (const char* p = name; *p; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;
  }
  return true;
}

namespace {

constexpr const char kMarkerPrefix[] = ".qz-partial.";

// Names the mailer gives files of its own work, in the inbound or in folders an
// inbound may share: the unpacker's packet in work and its packets set aside, the
// in-session and rescan flags, the received-files lists, the message cache, the
// event and poll flags, the per-address markers and the history's temporary file.
constexpr const char* kWorkNames[] = {
    "*.UNP",      "*.BAD",      "QZINSESS.*", "QZRESCAN.*",   "FILEINFO.*",
    "MSGCACH.QZ", "$$*",        "????????.`??", "XXBOUND.TMP",
};

// Ordinary files are never replaced; a packet keeps its extension; a request of an
// earlier attempt is replaced, as the request processor looks for it by name.
enum class Kind { file, packet, request };

Kind kind_of(const char* path) {
  const char* ext = extension_of(path);
  if (same_ci(ext, packet_ext()) || same_ci(ext, "PKT")) return Kind::packet;
  if (same_ci(ext, request_ext())) return Kind::request;
  return Kind::file;
}

long age_limit_seconds() { return static_cast<long>(kPartialKeepDays) * 24 * 60 * 60; }

}  // namespace

std::string zmodem_marker_path(const char* path) {
  const std::size_t start = name_start(path);
  return std::string(path, start) + kMarkerPrefix + (path + start);
}

// The ':' cannot come from a sender (a name ends at it), so no marker of the older
// kind and no other partial file has this name.
std::string zmodem_partial_path(const char* path, long declared_size, const std::string& owner) {
  std::string p =
      zmodem_marker_path(path) + ":" + std::to_string(declared_size < 0 ? -1 : declared_size);
  if (!owner.empty()) p += ":" + owner;
  return p;
}

bool zmodem_is_marker_name(const char* name) {
  return strncasecmp(name, kMarkerPrefix, sizeof kMarkerPrefix - 1) == 0;
}

bool zmodem_is_work_name(const char* name) {
  if (zmodem_is_marker_name(name)) return true;
  for (const char* pattern : kWorkNames)
    if (plat::wild_match(pattern, name)) return true;
  return false;
}

void zmodem_remove_stale_partials(const char* folder) {
  if (!folder || !*folder) return;
  const std::time_t now = plat::clock().epoch();
  for (const plat::DirEntry& e : plat::find_files(std::string(folder) + kMarkerPrefix + "*")) {
    if (e.is_dir || now - e.mtime < age_limit_seconds()) continue;
    if (!plat::plain_file_exists(e.path)) continue;
    // A marker of the older kind stands for the file of its name beside it.
    if (e.name.find(':') == std::string::npos) {
      const std::string data = std::string(folder) + e.name.substr(sizeof kMarkerPrefix - 1);
      if (plat::plain_file_exists(data) && plat::unlink_ci(data) != 0) {
        log_fmt('?', "Unable to delete %.80s: %.50s", data.c_str(), std::strerror(errno));
        continue;
      }
    }
    if (plat::unlink_ci(e.path) != 0) {
      log_fmt('?', "Unable to delete %.80s: %.50s", e.path.c_str(), std::strerror(errno));
      continue;
    }
    log_fmt('*', "Removed %.80s: not resumed for %d days", e.path.c_str(), kPartialKeepDays);
  }
}

void classZmodem::set_partial_owner(const char* address) {
  NetAddress a;
  partial_owner_.clear();
  if (address && addr_parse(address, a))
    partial_owner_ = std::to_string(a.zone) + "." + std::to_string(a.net) + "." +
                     std::to_string(a.node) + "." + std::to_string(a.point);
}

// A sender that closed its batch without offering its cut packet again has put
// those messages in another packet: the part would only wait for the week's end.
void classZmodem::remove_unoffered_packet_partials() {
  if (partial_owner_.empty()) return;
  const std::string suffix = ":" + partial_owner_;
  const std::string folder(receive_directory, strnlen(receive_directory, kZmodemPathSize));
  for (const plat::DirEntry& e : plat::find_files(folder + kMarkerPrefix + "*" + suffix)) {
    if (e.is_dir || !plat::plain_file_exists(e.path)) continue;
    bool offered = false;
    for (const std::string& n : partials_offered_)
      if (strcasecmp(n.c_str(), e.name.c_str()) == 0) offered = true;
    const std::size_t colon = e.name.find(':');
    if (offered || colon == std::string::npos) continue;
    const std::string name = e.name.substr(sizeof kMarkerPrefix - 1, colon - (sizeof kMarkerPrefix - 1));
    if (kind_of(name.c_str()) != Kind::packet) continue;
    if (plat::unlink_ci(e.path) != 0) {
      log_fmt('?', "Unable to delete %.80s: %.50s", e.path.c_str(), std::strerror(errno));
      continue;
    }
    log_fmt('*', "Removed %.80s: its sender sent its mail in another packet", e.path.c_str());
  }
}

// Opens the partial file of the offered file, taking over one of the older kind:
// 0 new, 9 resumed from its size, -1 it cannot be opened.
short classZmodem::open_partial() {
  const char* path = file_path_.get();
  partial_path_ = zmodem_partial_path(path, file_size_, partial_owner_);
  partials_offered_.push_back(partial_path_.substr(name_start(partial_path_.c_str())));
  const std::string marker = zmodem_marker_path(path);
  if (!plat::plain_file_exists(partial_path_) && plat::plain_file_exists(marker) &&
      plat::plain_file_exists(path)) {
    plat::FileInfo old;
    if (plat::file_info(path, old) && (file_size_ < 0 || old.size <= file_size_) &&
        plat::rename_noreplace_ci(path, partial_path_) == 0 && plat::unlink_ci(marker) != 0)
      log_fmt('?', "Unable to delete %.80s: %.50s", marker.c_str(), std::strerror(errno));
  }
  plat::FileInfo have;
  // Longer than its file can be: not a part of it.
  if (plat::file_info(partial_path_, have) && file_size_ >= 0 && have.size > file_size_ &&
      plat::plain_file_exists(partial_path_) && plat::unlink_ci(partial_path_) != 0) {
    error(GetResource("UNABLETOOPEN"), partial_path_.c_str(), std::strerror(errno));
    return -1;
  }
  file_.reset(plat::fopen_nofollow_ci(partial_path_, "ab"));
  if (!file_ && errno == ENOENT) file_.reset(plat::fopen_nofollow_ci(partial_path_, "wbx"));
  if (!file_ && errno == EEXIST) file_.reset(plat::fopen_nofollow_ci(partial_path_, "ab"));
  if (!file_) {
    error(GetResource("UNABLETOOPEN"), partial_path_.c_str(),
          plat::path_error(partial_path_).c_str());
    return -1;
  }
  // Another line receiving the same file holds it.
  if (!plat::take_open_file(file_.get(), partial_path_)) {
    file_.reset();
    zlog("%.80s is being received on another line", path);
    return -1;
  }
  std::setvbuf(file_.get(), nullptr, _IONBF, 0);
  const long size = plat::file_size(file_.get());
  if (size < 0) {
    file_.reset();
    error(GetResource("UNABLETOOPEN"), partial_path_.c_str(), std::strerror(errno));
    return -1;
  }
  if (size == 0) return 0;
  zlog(GetResource("ZRESUMING"), size);
  header_pos_ = start_pos_ = size;
  return 9;
}

// The partial file, whole now, takes its name: a free one for a file or a packet,
// the offered one for a request. False (logged) when it cannot.
bool classZmodem::finish_received_file() {
  char* path = file_path_.get();
  const Kind kind = kind_of(path);
  char target[kZmodemPathSize];
  std::snprintf(target, sizeof target, "%s", path);
  if (kind == Kind::packet) {
    char* dot = std::strrchr(target + name_start(target), '.');
    std::snprintf(dot, sizeof target - static_cast<std::size_t>(dot - target), ".PKT");
  }
  bool renamed = false;
  for (int tries = 0;; ++tries) {
    if (!zmodem_is_work_name(target + name_start(target))) {
      const int r = kind == Kind::request ? plat::rename_ci(partial_path_, target)
                                          : plat::rename_noreplace_ci(partial_path_, target);
      if (r == 0) {
        renamed = true;
        break;
      }
      if (kind == Kind::request || errno != EEXIST) break;
    }
    if (tries >= kMaxNameTries ||
        !(kind == Kind::packet ? bump_packet_name(target) : IncrementName(target) != 0)) {
      errno = EEXIST;
      break;
    }
  }
  if (!renamed) {
    const int e = errno;
    error("Unable to rename %.80s: %.50s", partial_path_.c_str(), std::strerror(e));
    return false;
  }
  // A marker of the older kind under the new name stands for nothing now; left, it
  // would take the file with it when it grows old.
  const std::string marker = zmodem_marker_path(target);
  if (plat::plain_file_exists(marker) && plat::unlink_ci(marker) != 0)
    log_fmt('?', "Unable to delete %.80s: %.50s", marker.c_str(), std::strerror(errno));
  if (std::strcmp(target, path) != 0 && kind != Kind::packet) zlog("%s --> %s", path, target);
  std::snprintf(path, kZmodemPathSize, "%s", target);
  partial_path_.clear();
  set_received_time();
  return true;
}

short classZmodem::OpenInputFile(const std::uint8_t* information) {
  if (!m_dcd()) return -1;
  const auto* info = reinterpret_cast<const char*>(information);
  char* path = file_path_.get();
  partial_path_.clear();

  // Only the base name counts: a sender's directories are no business of ours.
  const char* name = info;
  for (const char* p = info; *p; ++p)
    if (*p == '\\' || *p == '/' || *p == ':') name = p + 1;
  if (!good_file_name(name)) {
    file_time_ = 0;
    path[0] = '\0';
    zlog(GetResource("ZBADNAME"), printable(info).c_str());
    return 5;
  }
  // A name of the mailer's own work comes in under another one.
  std::string own(name);
  if (zmodem_is_work_name(own.c_str())) {
    own.back() = '_';
    if (zmodem_is_work_name(own.c_str())) own = std::string("_") + name;
    zlog("%.60s is a name of the mailer's own; received as %.60s", printable(name).c_str(),
         printable(own.c_str()).c_str());
    if (zmodem_is_work_name(own.c_str())) {
      file_time_ = 0;
      path[0] = '\0';
      return 5;
    }
  }
  // A name that would make the path, or its partial file's name, too long is cut to fit.
  if (own.size() > kLongestName) own.resize(kLongestName);
  std::string full = std::string(receive_directory, strnlen(receive_directory, kZmodemPathSize)) + own;
  full.resize(std::min<std::size_t>(full.size(), kZmodemPathSize - 1));
  std::memcpy(path, full.c_str(), full.size() + 1);

  const char* numbers = info + std::strlen(info) + 1;
  const char* rest = numbers;
  // The size is a limit: one the sender did not declare for this file is unknown.
  file_size_ = -1;
  if (declared_size(rest, file_size_)) {
    unsigned long time = 0;
    if (std::sscanf(rest, "%lo", &time) == 1) file_time_ = static_cast<long>(time);
  }

  const std::int64_t free_bytes = inbound_free_bytes();
  if (free_bytes >= 0 && file_size_ >= 0 && file_size_ + kZmodemSpareBytes > free_bytes) {
    zlog(GetResource("ZDISKFULL"), path, file_size_, static_cast<long>(free_bytes));
    return -1;
  }

  // Upper case for the name only; the directory is the operator's.
  char* file_name = path + name_start(path);
  if (char* dot = std::strrchr(file_name, '.')) {
    upper(file_name);
    const std::size_t left = kZmodemPathSize - static_cast<std::size_t>(dot + 1 - path);
    if (std::strcmp(dot + 1, "PKT") == 0)
      std::snprintf(dot + 1, left, "%s", packet_ext());
    else if (std::strcmp(dot + 1, "REQ") == 0)
      std::snprintf(dot + 1, left, "%s", request_ext());
  }
  zlog(GetResource("ZRECEIVINGFILE"), path, file_size_, static_cast<long>(free_bytes / 1024));

  close_file();
  if (MustSkip(path)) {
    file_time_ = 0;
    zlog(GetResource("SKIP"), path);
    return 5;
  }
  plat::FileInfo fi;
  if (plat::file_info(path, fi) && (fi.is_device || fi.is_dir)) {
    file_time_ = 0;
    zlog(GetResource("SKIP"), path);
    return 5;
  }

  // A file that came in whole before, under its name or a numbered one, is not
  // taken again. A packet of the line and a request always are.
  const char* ext = extension_of(path);
  const bool line_packet = same_ci(ext, packet_ext()) && !same_ci(packet_ext(), "PKT");
  const bool packet = same_ci(ext, packet_ext());
  if (!line_packet && !same_ci(ext, request_ext())) {
    char probe[kZmodemPathSize];
    std::snprintf(probe, sizeof probe, "%s", path);
    for (int tries = 0; tries <= kMaxNameTries && !NoExiste(probe); ++tries) {
      if (ComparaFicheros(probe, file_size_, file_time_) == 3) {
        zlog(GetResource("SKIP"), probe);
        return 5;
      }
      if (!(packet ? bump_packet_name(probe) : IncrementName(probe))) break;
    }
  }
  return open_partial();
}

short classZmodem::ComparaFicheros(const char* path, long size, long time) {
  long have_size = 0, have_time = 0;
  if (!stat_local(path, have_size, have_time)) return 4;
  if (have_time != time) return 2;
  if (have_size == size) return 3;
  if (size > have_size) return 1;
  return 2;
}

bool classZmodem::NoExiste(const char* path) {
  long size = 0, time = 0;
  return path && *path && !stat_local(path, size, time);
}

short classZmodem::IncrementName(char* path) {
  const std::size_t len = std::strlen(path);
  if (len == 0) return 0;
  if (!std::strchr(path + name_start(path), '.')) {
    if (len + 4 < kZmodemPathSize) std::strcat(path, ".000");
    return 1;
  }
  std::size_t i = len;
  for (int k = 0; k < 3 && i > 0; ++k) {
    char& c = path[--i];
    if (c < '0' || c > '9') c = '0';
    if (c == '9') {
      c = '0';
      continue;
    }
    ++c;
    break;
  }
  return 1;
}

short classZmodem::BuscaLetra(const char* text, char letter) {
  const char* p = std::strchr(text, letter);
  return p && letter ? static_cast<short>(p - text) : -1;
}

short classZmodem::BuscaCadena(char* text, char* mask) {
  upper(text);
  upper(mask);
  return plat::wild(mask, mask + std::strlen(mask), text, text + std::strlen(text),
                    plat::kWildShortTail)
             ? 1
             : 0;
}

short classZmodem::MustSkip(const char* path) {
  if (!path || !*path) return 0;
  const char* name = path;
  for (const char* p = path; *p; ++p)
    if (*p == '\\' || *p == '/') name = p + 1;
  if (name == path)
    if (const char* colon = std::strrchr(path, ':')) name = colon + 1;
  std::string file_name(name), file_ext;
  if (auto dot = file_name.find('.'); dot != std::string::npos) {
    file_ext = file_name.substr(dot + 1);
    file_name.resize(dot);
  }
  std::unique_ptr<FILE, FileCloser> list(
      plat::fopen_ci(std::string(cfg.main_path) + "SKIP.CTL", "r"));
  if (!list) return 0;
  char line[262];
  while (std::fgets(line, sizeof line, list.get())) {
    line[std::strcspn(line, "\r\n")] = '\0';
    if (char* semi = std::strchr(line, ';')) *semi = '\0';
    std::string mask_name(line), mask_ext;
    if (auto dot = mask_name.find('.'); dot != std::string::npos) {
      mask_ext = mask_name.substr(dot + 1);
      mask_name.resize(dot);
    }
    if (mask_name.empty()) continue;
    std::string fn = file_name, fe = file_ext;
    if (!BuscaCadena(fn.data(), mask_name.data())) continue;
    if (mask_ext.empty() || BuscaCadena(fe.data(), mask_ext.data())) return 1;
  }
  return 0;
}
