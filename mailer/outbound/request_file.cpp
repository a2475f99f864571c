#include "mailer/outbound/request_file.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "mailer/control/config.h"
#include "mailer/control/log.h"
#include "mailer/outbound/task_list.h"
#include "platform/file_ptr.h"
#include "platform/paths.h"

namespace {

constexpr std::size_t kLineMax = 126;  // characters of a name with its password

}  // namespace

const char* request_file_name(const char* address) {
  static char path[128];
  unsigned short zone = 0, net = 0, node = 0;
  std::sscanf(address ? address : "", "%hu:%hu/%hu", &zone, &net, &node);
  std::snprintf(path, sizeof path, "%s%04X%04X.REQ", cfg.packets_dir, unsigned{net}, unsigned{node});
  return path;
}

const char* FillReqFile(const char* address, const char* line) {
  const char* path = request_file_name(address);
  plat::FilePtr f(plat::fopen_ci(path, "ab"));
  if (!f) {
    log_line("FillReqFile(): Unable to create file.", '?');
    return path;
  }
  // Request files travel to other systems, which read DOS text lines.
  std::fprintf(f.get(), "%s\r\n", line);
  return path;
}

const char* build_request_file() {
  if (!tasks || !tasks->Current()) return nullptr;
  const char* address = tasks->Current()->address;
  const char* path = nullptr;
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
    path = FillReqFile(address, line);
  }
  return path;
}
