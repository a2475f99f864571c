// Which file a control line names, and compiling one list file.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "nodecomp/compiler.h"
#include "nodecomp/linebuf.h"
#include "platform/console.h"
#include "platform/paths.h"

namespace nc {
namespace {

std::string base_name(const std::string& path) {
  size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// An extension read as a decimal number; one that is not a number counts 0.
long extension_value(const std::string& name) {
  size_t dot = name.rfind('.');
  return dot == std::string::npos ? 0 : std::atol(name.c_str() + dot + 1);
}

}  // namespace

bool find_list_file(const std::string& joined, const char* name, std::string& path,
                    std::string& map_name) {
  std::vector<plat::DirEntry> found = plat::find_files(joined);
  if (found.empty()) {
    char msg[600];
    std::snprintf(msg, sizeof msg, "? Unable to find '%s'\n", joined.c_str());
    plat::console_write(msg);
    return false;
  }
  long newest = 0;
  for (const plat::DirEntry& d : found) newest = std::max(newest, extension_value(d.name));
  path = joined;
  if (std::strstr(name, ".*") || std::strstr(name, ".?")) {
    // The newest daily list: the highest number among the extensions.
    char ext[16];
    std::snprintf(ext, sizeof ext, ".%03hu", static_cast<unsigned short>(newest));
    path = joined.substr(0, joined.rfind('.')) + ext;
  }
  // The map names the file as it is spelt on disk.
  std::string real;
  map_name = base_name(plat::file_exists(path) && plat::resolve(path, real) ? real : path);
  return true;
}

void compile_list(CompileRun& run, const std::string& path, const std::string& map_name,
                  bool point_list, std::uint16_t zone, std::uint16_t net, std::uint16_t node) {
  char msg[700];
  if (run.pass == 0 && run.file_map)
    std::fprintf(run.file_map.get(), "%s %hu\n", map_name.c_str(), run.file_number);
  if (point_list) {
    std::snprintf(msg, sizeof msg, "\xfe Compiling %s...\r\n", path.c_str());
    plat::console_write(msg);
  }
  FilePtr f(plat::fopen_ci(path, "rb"));
  if (!f) {
    std::snprintf(msg, sizeof msg,
                  point_list ? "? Unable to open '%s' for reading\n"
                             : "? Unable to open '%s' for reading\r\n",
                  path.c_str());
    plat::console_write(msg);
    return;
  }
  if (point_list) {
    if (zone) run.zone = zone;
    if (net) run.net = net;
    if (node) run.boss = node;
  } else {
    if (std::setvbuf(f.get(), nullptr, _IOFBF, 1024) != 0) plat::console_write("Error!");
    if (zone) run.zone = zone;
  }
  LineBuf lines(f.get());
  // Counted wider than the message's 16 bits, so a very large list shows its count.
  unsigned systems = 0;
  for (;;) {
    int r = point_list ? read_pointlist_line(run, lines) : read_nodelist_line(run, lines);
    if (r == 0) break;
    if (r == 1 && run.entry.address[0]) {
      if (!run.quiet) {
        // A line for every entry: put together without snprintf.
        char* p = msg;
        if (run.pass == 0) {
          p = put_decimal(stpcpy(p, "\xfe Adding Zone: "), run.zone, 0);
          p = put_decimal(stpcpy(p, ", Net: "), run.net, 0);
          stpcpy(p, "          \r");
        } else {
          stpcpy(stpcpy(stpcpy(p, "\xfe Adding "), run.entry.address), "       \r");
        }
        plat::console_put(msg);
      }
      if (add_keys(run)) ++systems;
    }
    if (run.keys.waiting && run.keys.waiting() && run.keys.read() == 27) {
      plat::console_write("\r\n\xfe Aborted!\r\n");
      break;
    }
  }
  std::snprintf(msg, sizeof msg,
                point_list ? "\xfe Added %s ( %u systems )                        \r\n"
                           : "\xfe Added %s ( %u systems )                  \r\n",
                path.c_str(), systems);
  plat::console_write(msg);
}

}  // namespace nc
