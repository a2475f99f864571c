// Where a received file goes: its name, the skip list, resumes and unique names.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <limits>
#include <string>
#include <strings.h>

#include "mailer/core/config.h"
#include "mailer/core/globals.h"
#include "mailer/core/log.h"
#include "mailer/line/com.h"
#include "mailer/line/zmodem.h"
#include "mailer/line/zmodem_internal.h"
#include "platform/paths.h"
#include "support/lang.h"

namespace {

// Names tried for one file before it is given up.
constexpr int kMaxNameTries = 1000;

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

std::string marker_of(const char* path) {
  const std::size_t start = name_start(path);
  return std::string(path, start) + kMarkerPrefix + (path + start);
}

}  // namespace

bool zmodem_is_marker_name(const char* name) {
  return strncasecmp(name, kMarkerPrefix, sizeof kMarkerPrefix - 1) == 0;
}

void zmodem_mark_partial(const char* path, bool on) {
  const std::string marker = marker_of(path);
  if (on) {
    if (plat::touch_nofollow_ci(marker) == 0) return;
  } else if (plat::unlink_ci(marker) == 0 || errno == ENOENT) {
    return;
  }
  // Without its marker a partial file is merely never resumed.
  char text[160];
  std::snprintf(text, sizeof text, "Unable to %s %.80s: %.50s", on ? "create" : "delete",
                marker.c_str(), std::strerror(errno));
  log_line(text, '?');
}

bool zmodem_is_partial(const char* path) { return plat::plain_file_exists(marker_of(path)); }

// A completed packet that came in under the line's packet extension gets its own.
void zmodem_finish_packet(char* path) {
  const char* ext = packet_ext();
  if (!same_ci(extension_of(path), ext) || same_ci(ext, "PKT"))
    return;
  char target[kZmodemPathSize];
  std::snprintf(target, sizeof target, "%s", path);
  char* dot = std::strrchr(target + name_start(target), '.');
  std::snprintf(dot, sizeof target - static_cast<std::size_t>(dot - target), ".PKT");
  for (int tries = 0; tries < kMaxNameTries; ++tries) {
    if (plat::rename_noreplace_ci(path, target) == 0) {
      std::snprintf(path, kZmodemPathSize, "%s", target);
      return;
    }
    if (errno != EEXIST || !bump_packet_name(target)) break;
  }
  char text[128];
  std::snprintf(text, sizeof text, "Unable to rename %.50s: %.50s", path, std::strerror(errno));
  log_line(text, '?');
}

short classZmodem::OpenInputFile(const std::uint8_t* information) {
  if (!m_dcd()) return -1;
  const auto* info = reinterpret_cast<const char*>(information);
  char* path = file_path_.get();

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
  // A name that would make the path too long is cut to fit.
  std::string full = std::string(receive_directory, strnlen(receive_directory, kZmodemPathSize)) + name;
  full.resize(std::min<std::size_t>(full.size(), kZmodemPathSize - 1));
  std::memcpy(path, full.c_str(), full.size() + 1);

  const char* numbers = info + std::strlen(info) + 1;
  const char* rest = numbers;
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

  // Never through a link someone left in the inbound.
  auto create = [&](const char* mode) -> short {
    file_.reset(plat::fopen_nofollow_ci(path, mode));
    if (!file_) {
      error(GetResource("UNABLETOOPEN"), path, plat::path_error(path).c_str());
      return -1;
    }
    std::setvbuf(file_.get(), nullptr, _IONBF, 0);
    zmodem_mark_partial(path, true);
    return 0;
  };

  const char* ext = extension_of(path);
  const bool line_packet =
      same_ci(ext, packet_ext()) && !same_ci(packet_ext(), "PKT");
  const bool packet = same_ci(ext, packet_ext());
  // A packet or request of an earlier attempt is started again.
  if (line_packet || same_ci(ext, request_ext())) return create("wb");
  if (NoExiste(path)) return create("wbx");

  long have_size = 0, have_time = 0;
  if (stat_local(path, have_size, have_time) && have_size == file_size_ &&
      have_time == file_time_) {
    zlog(GetResource("SKIP"), path);
    return 5;
  }

  char remembered[kZmodemPathSize];
  std::snprintf(remembered, sizeof remembered, "%s", path);
  int tries = 0;
  while (!NoExiste(path)) {
    short compared = ComparaFicheros(path, file_size_, file_time_);
    // A file that was once complete is never written to again: only our own
    // partial files are resumed.
    if (compared == 1 && !zmodem_is_partial(path)) compared = 2;
    switch (compared) {
      case 1: {
        stat_local(path, have_size, have_time);
        zlog(GetResource("ZRESUMING"), have_size);
        file_.reset(plat::fopen_nofollow_ci(path, "ab"));
        if (!file_) {
          error(GetResource("UNABLETOOPEN"), path, plat::path_error(path).c_str());
          return 5;
        }
        std::setvbuf(file_.get(), nullptr, _IONBF, 0);
        header_pos_ = start_pos_ = have_size;
        std::fseek(file_.get(), have_size, SEEK_SET);
        return 9;
      }
      case 3:
        zlog(GetResource("SKIP"), path);
        return 5;
      default:
        // A waiting packet keeps its extension, or the tosser would not see the new one.
        if (++tries > kMaxNameTries || !(packet ? bump_packet_name(path) : IncrementName(path))) {
          file_time_ = 0;
          zlog(GetResource("SKIP"), path);
          return 5;
        }
        break;
    }
  }
  zlog("%s --> %s", remembered, path);
  return create("wbx");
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
