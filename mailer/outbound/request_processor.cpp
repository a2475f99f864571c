#include "mailer/outbound/request_processor.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "mailer/core/config.h"
#include "mailer/core/schedule.h"
#include "mailer/core/globals.h"
#include "mailer/core/log.h"
#include "mailer/core/remote_record.h"
#include "mailer/core/log_fmt.h"
#include "mailer/outbound/task_list.h"
#include "mailer/core/up_calls.h"
#include "platform/file_ptr.h"
#include "platform/file_save.h"
#include "platform/paths.h"
#include "support/lang.h"

namespace {

constexpr std::size_t kLongCommand = 118;  // characters old programs take on their line
constexpr std::size_t kAnswerLine = 127;   // characters of a line of the F. file
constexpr int kSecretMode = 0600;

struct Numbers {
  unsigned short zone = 0, net = 0, node = 0, point = 0;
};

// The remote's main address: the one its identity logged, else the first of its
// list.
Numbers main_numbers() {
  std::string text(remote.main_address, strnlen(remote.main_address, sizeof remote.main_address));
  if (text.empty()) {
    text.assign(remote.addresses, strnlen(remote.addresses, sizeof remote.addresses));
    text = text.substr(0, text.find(' '));
  }
  Numbers n;
  std::sscanf(text.c_str(), "%hu:%hu/%hu.%hu", &n.zone, &n.net, &n.node, &n.point);
  return n;
}

std::string line_file(const char* dir, char kind, int ext) {
  char path[300];
  std::snprintf(path, sizeof path, "%s%c.%3.3s", dir, kind, task_ext[ext]);
  return path;
}

// A text of the remote record into a length-prefixed field, cut to its size less
// one, blanks as '_' when asked.
template <std::size_t N, std::size_t M>
void put_text(char (&field)[N], const char (&text)[M], bool underscores) {
  char buf[N] = {};
  std::memcpy(buf, text, strnlen(text, std::min(N - 1, M)));
  if (underscores) blanks_to_underscores(buf);
  to_length_prefixed(buf);
  std::memcpy(field, buf, N);
}

// The sysop's name as one harmless word: blanks as '_', without the characters
// that command processors give a meaning to.
std::string sysop_word() {
  std::string out;
  for (const char* p = remote.sysop; p < remote.sysop + sizeof remote.sysop && *p; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c < ' ' || c == 0x7F || std::strchr("&|<>^()%\"", c)) continue;
    out += c == ' ' ? '_' : static_cast<char>(c);
  }
  return out;
}

// A value the command processor takes as it stands, whatever it holds.
std::string shell_quoted(const std::string& value) {
  std::string out = "'";
  for (char c : value) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The macros of one hand-off; the minutes to the next events are found once.
class Expander {
 public:
  explicit Expander(std::string request) : request_(std::move(request)) {}

  std::string expand(const char* configured, bool quoted, bool log) {
    std::string out;
    for (const char* p = configured; *p; ++p) {
      if (p[0] != '=' || !std::isalpha(static_cast<unsigned char>(p[1]))) {
        out += *p;
        continue;
      }
      const char letter = *++p;
      std::optional<std::string> value = macro(letter);
      if (!value) {
        if (log) log_fmt('?', GetResource("MACRONOTDEFINED"), letter);
        out += '=';
        out += letter;
        continue;
      }
      out += quoted ? shell_quoted(*value) : *value;
    }
    return out;
  }

 private:
  std::optional<std::string> macro(char letter) {
    const Numbers n = main_numbers();
    char text[64];
    switch (letter) {
      case 'A':
        std::snprintf(text, sizeof text, "%hu:%hu/%hu.%hu", n.zone, n.net, n.node, n.point);
        return text;
      case 'B':
        std::snprintf(text, sizeof text, "%ld", static_cast<long>(connect_rate));
        return text;
      case 'C': return "0";
      case 'D': return "INBOUND";
      case 'F': return line_file(cfg.main_path, 'R', EXT_RQP);
      case 'G':
        if (!no_users_) no_users_ = minutes_to_no_users();
        return std::to_string(*no_users_);
      case 'H':
        if (!blocked_) {
          std::snprintf(text, sizeof text, "%hu:%hu/%hu.%hu", n.zone, n.net, n.node, n.point);
          blocked_ = minutes_to_request_block(text);
        }
        return std::to_string(*blocked_);
      case 'O': return sysop_word();
      case 'R': return request_;
      case 'T': return line_file(cfg.packets_dir, 'F', EXT_FRS);
      case 'W': return remote.listed ? "LISTED" : "UNLISTED";
      case 'X': return remote.password_protected ? "SECURE" : "UNSECURE";
      case 'Z': {
        const std::string type(remote.handshake, strnlen(remote.handshake, sizeof remote.handshake));
        return type == "EMSI" ? "EMSI" : type.rfind("FTS-006", 0) == 0 ? "WAZOO" : "OTHER";
      }
      default: return std::nullopt;
    }
  }

  std::string request_;
  std::optional<int> no_users_, blocked_;
};

// The received request file for the first of our addresses that has one.
std::string received_request() {
  if (const char* found = up_calls.find_request_file(cfg.main_address)) return found;
  for (const char* aka : cfg.aka)
    if (aka[0])
      if (const char* found = up_calls.find_request_file(aka)) return found;
  return "";
}

bool write_info(const std::string& path) {
  _RequestInfo info{};
  put_text(info.system_name, remote.system_name, true);
  put_text(info.sysop_name, remote.sysop, true);
  put_text(info.location, remote.city, true);
  put_text(info.phone, remote.phone, true);
  info.connect_rate = connect_rate;
  put_text(info.flags, remote.flags, false);
  const Numbers n = main_numbers();
  info.zone = n.zone;
  info.net = n.net;
  info.node = n.node;
  info.point = n.point;
  put_text(info.transaction, remote.remote_trx, false);
  put_text(info.serial, remote.mailer_serial, false);
  // A password the session did not check is no credential: the processor gets
  // one only for a protected session.
  if (remote.password_protected) put_text(info.password, remote.password, false);
  const std::uint16_t count = 1;
  const _RequestAddress address{n.zone, n.net, n.node, n.point, 0};
  std::string bytes(reinterpret_cast<const char*>(&info), sizeof info);
  bytes.append(reinterpret_cast<const char*>(&count), sizeof count);
  bytes.append(reinterpret_cast<const char*>(&address), sizeof address);
  // The file holds the session password: for the owner only. A processor run
  // on a file that is not whole would serve the wrong remote, or none.
  if (!plat::save_file_whole(path, bytes.data(), bytes.size(), kSecretMode)) {
    const int e = errno;
    log_fmt('?', "Unable to create %s", path.c_str());
    log_fmt('?', "Request processor not run: %s", std::strerror(e));
    return false;
  }
  return true;
}

void run_processor(Expander& expander) {
  const std::string plain = expander.expand(cfg.request_processor, false, true);
  if (plain.size() > kLongCommand)
    log_fmt('?', "Warning, command line is %d charslong , DOS programs may have problems",
            static_cast<int>(plain.size()));
  // Names from the remote must not reach a command processor as commands: when
  // the line goes to one, every value a macro put in is quoted.
  std::string program;
  std::vector<std::string> args;
  up_calls.split_command(plain.c_str(), program, args);
  const bool via_processor = args.size() == 2 && args[0] == "-c";
  const std::string command =
      via_processor ? expander.expand(cfg.request_processor, true, false) : plain;
  up_calls.run_program(command.c_str(), 0, 0, 0);
}

// Queues the files of the processor's answer for the remote.
void queue_answer(const std::string& path) {
  errno = 0;
  plat::FilePtr f(plat::fopen_ci(path, "r"));
  if (!f) {
    const int e = errno;
    log_fmt('?', "Error %d opening %s: %s", e, path.c_str(), std::strerror(e));
    return;
  }
  char text[64];
  const Numbers n = main_numbers();
  std::snprintf(text, sizeof text, "%hu:%hu/%hu.%hu", n.zone, n.net, n.node, n.point);
  if (tasks && tasks->Find(text, 1)) {
    tasks->SetFlags(TASK_HOLD);
    tasks->ClearFlags(TASK_POLL | TASK_CRASH);
    char line[kAnswerLine + 2];
    while (std::fgets(line, sizeof line, f.get())) {
      // A line is taken only with its line end; the rest of a longer one is cut.
      if (!std::strchr(line, '\n')) {
        int c;
        while ((c = std::fgetc(f.get())) != EOF && c != '\n') {
        }
        if (c == EOF) break;
      }
      line[std::strcspn(line, "\n;")] = 0;
      line[std::strcspn(line, "\r")] = 0;
      if (!line[0] || !line[1]) continue;
      // One file a line, blanks inside the name and all; blanks around it are none
      // of the name's.
      char* name = line + 1 + std::strspn(line + 1, " \t");
      std::size_t end = std::strlen(name);
      while (end > 0 && (name[end - 1] == ' ' || name[end - 1] == '\t')) name[--end] = 0;
      if (*name && tasks->Find(text, 1))
        tasks->AddFile(file_list_word(name).c_str(), line[0] == '-' ? 2 : 0, 0, 0);
    }
  }
  f.reset();
  plat::unlink_ci(path);
}

}  // namespace

std::string request_command_line(const char* configured, bool quoted) {
  Expander expander(received_request());
  return expander.expand(configured ? configured : "", quoted, true);
}

void blanks_to_underscores(char* text) {
  for (; text && *text; ++text)
    if (*text == ' ') *text = '_';
}

void to_length_prefixed(char* text) {
  if (!text) return;
  const std::size_t length = std::strlen(text);
  std::memmove(text + 1, text, length);
  text[0] = static_cast<char>(static_cast<unsigned char>(length));
}

char* strtok_keep(char* text, const char* delimiters, char** position) {
  static char* internal = nullptr;
  char*& at = position ? *position : internal;
  if (text) at = text;
  if (!at || !delimiters) return nullptr;
  at += std::strspn(at, delimiters);
  if (!*at) {
    at = nullptr;
    return nullptr;
  }
  char* word = at;
  at += std::strcspn(at, delimiters);
  if (*at) *at++ = 0;
  else at = nullptr;
  return word;
}

void call_request_processor() {
  const std::string request = received_request();
  if (request.empty()) return;
  const std::string info = line_file(cfg.main_path, 'R', EXT_RQP);
  if (!write_info(info)) return;
  Expander expander(request);
  run_processor(expander);
  plat::unlink_ci(info);
  plat::unlink_ci(request);
  queue_answer(line_file(cfg.packets_dir, 'F', EXT_FRS));
}
