// One pass over the control file QZNC.CTL: its Nodelist, Pointlist and Exclude
// lines; every other line belongs to other readers of the file.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "nodecomp/compiler.h"
#include "platform/console.h"
#include "support/control_lines.h"

namespace nc {
namespace {

constexpr int kLineMax = 259;

}  // namespace

void exclude_zones(CompileRun& run, char* words) {
  char msg[400];
  int marked = 0;
  while (char* w = ctl_next_word(&words)) {
    int zone = std::atoi(w);
    // The range keeps the index inside excluded; a word that does not start with a number gives 0
    // and is warned about too.
    if (zone >= 1 && zone <= 255) {
      run.excluded[zone] = true;
      ++marked;
    } else {
      std::snprintf(msg, sizeof msg, "\xfe Warning: Bad argument in EXCLUDE line: %s\n", w);
      plat::console_write(msg);
    }
  }
  std::snprintf(msg, sizeof msg, "\xfe Excluding zone%s ", marked == 1 ? "" : "s");
  // A string, because all 255 zones would take 912 characters, more than msg holds. Zones marked
  // by earlier Exclude lines are listed as well.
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
  while (ctl_read_line(control, line, sizeof line)) {
    ++line_number;
    // Everything from a semicolon on is dropped, so a line holding only a remark yields no keyword
    // and is passed over.
    line[std::strcspn(line, "\r\n;")] = 0;
    char* rest = line;
    char* keyword = ctl_next_word(&rest);
    if (!keyword) continue;
    bool nodelist = strcasecmp(keyword, "Nodelist") == 0;
    bool pointlist = strcasecmp(keyword, "Pointlist") == 0;
    if (strcasecmp(keyword, "Exclude") == 0) {
      exclude_zones(run, rest);
      continue;
    }
    if (!nodelist && !pointlist) continue;
    char* name = ctl_next_word(&rest);
    if (!name) {
      char msg[80];
      std::snprintf(msg, sizeof msg, "\xfe Error at line %hd ( short )\n", line_number);
      plat::console_write(msg);
      continue;
    }
    std::uint16_t zone = 0, net = 0, node = 0;
    // Parts that sscanf does not reach stay 0, which compile_list takes as not given: 2:341 gives
    // zone and net and leaves node 0.
    if (char* address = ctl_next_word(&rest)) std::sscanf(address, "%hu:%hu/%hu", &zone, &net, &node);
    std::string joined = expand_task(run.settings.nodelist_dir + name, run.task_number);
    std::string path, map_name;
    if (find_list_file(joined, name, path, map_name))
      compile_list(run, path, map_name, pointlist, zone, net, node);
    // Counts a named list even when its file was not found, so later lists keep their numbers:
    // with the second of three missing, the third is still 2.
    ++run.file_number;
  }
  return !std::ferror(control);
}

}  // namespace nc
