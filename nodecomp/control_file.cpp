// One pass over the control file QZNC.CTL: its Nodelist, Pointlist and Exclude
// lines; every other line belongs to other readers of the file.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "nodecomp/compiler.h"
#include "platform/console.h"

namespace nc {
namespace {

constexpr int kLineMax = 259;

// Reads one line of up to 259 characters; the rest of a longer line is skipped.
// False at the end of the file: a last line without a line end is not taken.
bool read_control_line(std::FILE* f, char* buf) {
  int n = 0;
  for (;;) {
    int c = std::fgetc(f);
    if (c == EOF) return false;
    if (c == '\n') break;
    if (n < kLineMax) buf[n++] = static_cast<char>(c);
  }
  buf[n] = 0;
  return true;
}

char* next_word(char** rest) {
  char* p = *rest + std::strspn(*rest, " \t");
  if (!*p) {
    *rest = p;
    return nullptr;
  }
  char* end = p + std::strcspn(p, " \t");
  if (*end) *end++ = 0;
  *rest = end;
  return p;
}

}  // namespace

void exclude_zones(CompileRun& run, char* words) {
  char msg[400];
  int marked = 0;
  while (char* w = next_word(&words)) {
    int zone = std::atoi(w);
    if (zone >= 1 && zone <= 255) {
      run.excluded[zone] = true;
      ++marked;
    } else {
      std::snprintf(msg, sizeof msg, "\xfe Warning: Bad argument in EXCLUDE line: %s\n", w);
      plat::console_write(msg);
    }
  }
  std::snprintf(msg, sizeof msg, "\xfe Excluding zone%s ", marked == 1 ? "" : "s");
  std::string text = msg;
  for (int z = 1; z < 256; ++z) {
    if (!run.excluded[z]) continue;
    std::snprintf(msg, sizeof msg, "%d ", z);
    text += msg;
  }
  text += "\n";
  plat::console_write(text.c_str());
}

bool run_pass(CompileRun& run, std::FILE* control) {
  std::rewind(control);
  run.file_number = 0;
  // Every pass starts where the first did: the main zone until a list sets one.
  run.zone = run.net = run.hub = run.boss = 0;
  char line[kLineMax + 1];
  short line_number = 0;
  while (read_control_line(control, line)) {
    ++line_number;
    line[std::strcspn(line, "\r\n;")] = 0;
    char* rest = line;
    char* keyword = next_word(&rest);
    if (!keyword) continue;
    bool nodelist = strcasecmp(keyword, "Nodelist") == 0;
    bool pointlist = strcasecmp(keyword, "Pointlist") == 0;
    if (strcasecmp(keyword, "Exclude") == 0) {
      exclude_zones(run, rest);
      continue;
    }
    if (!nodelist && !pointlist) continue;
    char* name = next_word(&rest);
    if (!name) {
      char msg[80];
      std::snprintf(msg, sizeof msg, "\xfe Error at line %hd ( short )\n", line_number);
      plat::console_write(msg);
      continue;
    }
    std::uint16_t zone = 0, net = 0, node = 0;
    if (char* address = next_word(&rest)) std::sscanf(address, "%hu:%hu/%hu", &zone, &net, &node);
    std::string joined = expand_task(run.settings.nodelist_dir + name, run.task_number);
    std::string path, map_name;
    if (find_list_file(joined, name, path, map_name))
      compile_list(run, path, map_name, pointlist, zone, net, node);
    ++run.file_number;
  }
  return !std::ferror(control);
}

}  // namespace nc
