/*
 * Sorts the names listed in the line's Fileinfo file into three flags, then deletes the list so
 * that the next call does not count it again. set_line_number must have run first, as it fills the
 * extension used here.
 */
#include "mailer/core/fileinfo.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "mailer/core/config.h"
#include "mailer/core/globals.h"
#include "mailer/core/log.h"
#include "platform/paths.h"

namespace {

const char* const kEchomailDays[] = {".MO", ".TU", ".WE", ".TH", ".FR", ".SA", ".SU"};

// One line of the file, without its line end, whatever its length.
bool read_line(FILE* f, std::string& line) {
  line.clear();
  int c;
  while ((c = std::fgetc(f)) != EOF) {
    if (c == '\n') return true;
    line += static_cast<char>(c);
  }
  // Text at the end of the file without a final newline still counts as a line.
  return !line.empty();
}

}  // namespace

int read_fileinfo() {
  std::string name = std::string(cfg.packets_dir) + "Fileinfo." + task_ext[EXT_NOW];
  FILE* f = plat::fopen_ci(name, "r");
  if (!f) return 0;
  int packet = 0, echomail = 0, other = 0;
  std::string line;
  while (read_line(f, line)) {
    if (line.empty()) continue;  // names no file
    for (char& c : line) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (line.find(".PKT") != std::string::npos) {
      packet = 1;
      continue;
    }
    bool echo = false;
    for (const char* day : kEchomailDays)
      if (line.find(day) != std::string::npos) echo = true;
    // A name with .REQ and no day extension raises no flag.
    if (echo)
      echomail = 1;
    else if (line.find(".REQ") == std::string::npos)
      other = 1;
  }
  std::fclose(f);
  if (plat::unlink_ci(name) != 0) {
    char buf[256];
    std::snprintf(buf, sizeof buf, "Error deleting %s: %s", name.c_str(), std::strerror(errno));
    log_line(buf, '?');
  }
  // A packet and an unrelated file give 1 + 4 = 5.
  return packet + 2 * echomail + 4 * other;
}
