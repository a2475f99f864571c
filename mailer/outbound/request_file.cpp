#include "mailer/outbound/request_file.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "mailer/core/config.h"
#include "mailer/core/log.h"
#include "mailer/outbound/task_list.h"
#include "platform/file_ptr.h"
#include "platform/file_save.h"
#include "platform/paths.h"

namespace {

constexpr std::size_t kLineMax = 126;  // characters of a name with its password
constexpr int kRequestFileMode = 0600;  // request passwords

// Adds the lines to the file whole or not at all: the old file and the new lines
// go to a file beside it, which then takes its name. A half-written list would be
// sent, and its requests booked as gone out.
bool append_whole(const char* path, const std::string& lines) {
  std::string text;
  if (plat::file_exists(path)) {
    plat::FilePtr f(plat::fopen_ci(path, "rb"));
    if (!f) return false;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) text.append(buf, n);
    if (std::ferror(f.get())) return false;
  }
  text += lines;
  return plat::save_file_whole(path, text.data(), text.size(), kRequestFileMode);
}

// Request files travel to other systems, which read DOS text lines.
const char* append_requests(const char* address, const std::string& lines) {
  const char* path = request_file_name(address);
  if (!append_whole(path, lines)) {
    log_line("FillReqFile(): Unable to create file.", '?');
    return nullptr;
  }
  return path;
}

}  // namespace

const char* request_file_name(const char* address) {
  static char path[128];
  unsigned short zone = 0, net = 0, node = 0;
  std::sscanf(address ? address : "", "%hu:%hu/%hu", &zone, &net, &node);
  std::snprintf(path, sizeof path, "%s%04X%04X.REQ", cfg.packets_dir, unsigned{net}, unsigned{node});
  return path;
}

const char* FillReqFile(const char* address, const char* line) {
  return append_requests(address, std::string(line) + "\r\n");
}

const char* build_request_file() {
  if (!tasks || !tasks->Current()) return nullptr;
  const char* address = tasks->Current()->address;
  std::string lines;
  for (const char* name = tasks->LastRequest(); name; name = tasks->PrevRequestName()) {
    char line[kLineMax + 1];
    const char* bang = name[0] ? std::strchr(name + 1, '!') : nullptr;
    if (bang) {
      std::snprintf(line, sizeof line, "%.*s !%s", static_cast<int>(bang - name), name, bang + 1);
    } else if (const char* next = tasks->RequestNameBefore(); next && next[0] == '!') {
      std::snprintf(line, sizeof line, "%s %s", name, next);
      tasks->PrevRequestName();
    } else {
      std::snprintf(line, sizeof line, "%s", name);
    }
    lines += std::string(line) + "\r\n";
  }
  if (lines.empty()) return nullptr;
  return append_requests(address, lines);
}
