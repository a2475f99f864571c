// The lines of nodelists and point lists, turned into entries.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "nodecomp/compiler.h"
#include "nodecomp/linebuf.h"
#include "platform/console.h"

namespace nc {
namespace {

// Copies the text up to the next comma into out and returns what follows the
// comma, or nullptr when no comma follows.
const char* take_field(const char* p, char* out, size_t size) {
  const char* comma = std::strchr(p, ',');
  size_t n = comma ? static_cast<size_t>(comma - p) : std::strlen(p);
  if (n >= size) n = size - 1;
  std::memcpy(out, p, n);
  out[n] = 0;
  return comma ? comma + 1 : nullptr;
}

void clear_fields(NodeEntry& e) {
  e.system_name[0] = e.location[0] = e.sysop[0] = e.phone[0] = e.speed[0] = e.flags[0] = 0;
  e.address[0] = 0;
}

bool zone_excluded(const CompileRun& run) { return run.zone < 256 && run.excluded[run.zone]; }

// Copies a line of n characters from the line reader (at most 254) and cuts it
// at its carriage return (the reader leaves no line feed in it).
void copy_line(char (&dst)[256], const char* line, size_t n) {
  std::memcpy(dst, line, n + 1);
  if (void* cr = std::memchr(dst, '\r', n)) *static_cast<char*>(cr) = 0;
}

// Copies a text, cut to the destination's size.
void copy_text(char* dst, size_t size, const char* src) {
  size_t n = strnlen(src, size - 1);
  std::memcpy(dst, src, n);
  dst[n] = 0;
}

// Starts the run's entry afresh on the next line that holds something (neither
// empty nor a comment), copied into buf; false at the end of the list. Only
// nodelist lines may be indented.
bool start_entry(CompileRun& run, LineBuf& lines, bool indented, char (&buf)[256]) {
  if (run.zone == 0) run.zone = run.settings.main_zone;
  NodeEntry& e = run.entry;
  clear_fields(e);
  for (;;) {
    long off;
    const char* line = lines.GetLine(&off);
    if (!line) return false;
    const char* l = line;
    if (indented)
      while (*l == ' ') ++l;
    // A line that held only its carriage return is as empty as one without.
    if (*l == 0 || *l == '\r' || *l == ';') continue;
    copy_line(buf, l, static_cast<size_t>(lines.length() - (l - line)));
    e.offset = off;
    return true;
  }
}

}  // namespace

int read_nodelist_line(CompileRun& run, LineBuf& lines) {
  char buf[256];
  if (!start_entry(run, lines, true, buf)) return 0;
  NodeEntry& e = run.entry;
  char* comma = std::strchr(buf, ',');
  if (!comma) return 0;
  *comma = 0;
  const char* keyword = buf;
  const char* rest = comma + 1;
  char field[256];
  const char* after = take_field(rest, field, sizeof field);
  std::uint16_t number = static_cast<std::uint16_t>(std::atoi(field));

  e.type = 'N';
  e.status = '@';
  // Most lines are plain nodes, without a keyword to compare.
  const bool keyed = keyword[0] != 0;
  if (!keyed) {
  } else if (std::strcmp(keyword, "Region") == 0 || strcasecmp(keyword, "Host") == 0) {
    e.type = e.status = 'O';
    run.net = number;
    run.hub = 0;
    if (!after) return 1;
  } else if (strcasecmp(keyword, "Point") == 0) {
    plat::console_write("! POINT keyword in NODELIST is not supported\n");
    return 1;
  } else if (strcasecmp(keyword, "Zone") == 0) {
    e.type = e.status = 'Z';
    run.zone = run.net = number;
    run.hub = 0;
    if (!after) return 1;
  }
  if (zone_excluded(run)) return 2;
  if (!keyed) {
  } else if (strcasecmp(keyword, "Hub") == 0) {
    e.status = 'H';
    run.hub = number;
  } else if (strcasecmp(keyword, "Hold") == 0) {
    e.status = 'L';
  } else if (strcasecmp(keyword, "Pvt") == 0) {
    e.status = 'P';
  } else if (strcasecmp(keyword, "Down") == 0) {
    e.status = 'D';
  }
  e.number = (e.type == 'Z' || e.type == 'O') ? 0 : number;
  if (!after) return 1;
  char* const fields[] = {e.system_name, e.location, e.sysop, e.phone, e.speed};
  const char* p = after;
  for (char* f : fields) {
    p = take_field(p, f, sizeof e.system_name);
    if (!p) {
      clear_fields(e);
      return 1;
    }
  }
  copy_text(e.flags, sizeof e.flags, p);
  // Numbers above 32767 show as the negative 16-bit values they become.
  char* a = put_decimal(e.address, static_cast<short>(run.zone), 5);
  *a++ = ':';
  a = put_decimal(a, static_cast<short>(run.net), 5);
  *a++ = '/';
  put_decimal(a, static_cast<short>(e.number), 5);
  return 1;
}

int read_pointlist_line(CompileRun& run, LineBuf& lines) {
  char buf[256];
  if (!start_entry(run, lines, false, buf)) return 0;
  NodeEntry& e = run.entry;
  // Boss lines are read even in an excluded zone: the next one may leave it.
  size_t kwlen = std::strcspn(buf, ",");
  bool boss = kwlen == 4 && buf[4] == ',' && strncasecmp(buf, "Boss", 4) == 0;
  if (!boss && zone_excluded(run)) return 2;
  char* comma = std::strchr(buf, ',');
  if (!comma) return 0;
  const char* p = comma + 1;
  char field[256];
  if (boss) {
    take_field(p, field, sizeof field);
    if (std::strchr(field, ':'))
      std::sscanf(field, "%hu:%hu/%hu", &run.zone, &run.net, &run.boss);
    else
      std::sscanf(field, "%hu/%hu", &run.net, &run.boss);
    return 2;
  }
  p = take_field(p, field, sizeof field);
  std::uint16_t point = static_cast<std::uint16_t>(std::atoi(field));
  char* const fields[] = {e.system_name, e.location, e.sysop, e.phone};
  for (char* f : fields) {
    if (p) p = take_field(p, f, sizeof e.system_name);
  }
  if (!p) {
    clear_fields(e);
    char msg[400];
    std::snprintf(msg, sizeof msg, "\r\n\xfe Warning: Bad line at offset %ld: '%s'\r\n", e.offset, buf);
    plat::console_write(msg);
    return 1;
  }
  p = take_field(p, e.speed, sizeof e.speed);
  copy_text(e.flags, sizeof e.flags, p ? p : "");
  e.type = 'P';
  e.status = '#';
  e.number = point;
  run.hub = 0;
  char* a = put_decimal(e.address, run.zone, 5);
  *a++ = ':';
  a = put_decimal(a, run.net, 5);
  *a++ = '/';
  a = put_decimal(a, run.boss, 5);
  *a++ = '.';
  put_decimal(a, point, 5);
  return 1;
}

}  // namespace nc
