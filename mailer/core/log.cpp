#include "mailer/core/log.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "mailer/core/config.h"
#include "mailer/core/globals.h"
#include "mailer/core/screen_panels.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/paths.h"
#include "support/lang.h"
#include "ventanas/ventana.h"

namespace {

constexpr size_t kLongest = 128;   // longer texts are cut ...
constexpr size_t kCutTo = 127;     // ... to this length

FILE* log_file = nullptr;

struct MarkerBit {
  char marker;
  unsigned bit;
};

const MarkerBit kMarkerBits[] = {
    {'-', 0x0001}, {'=', 0x0002}, {'+', 0x0004}, {':', 0x0008},
    {'*', 0x0010}, {'$', 0x0020}, {'?', 0x0040}, {' ', 0x8000},
};
constexpr unsigned kEverything = 0x8000;

const char* const kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

void open_file() {
  const char* name = cfg.log_file;
  if (name[0]) log_file = plat::fopen_ci(name, "a");
}

// The printable prefix of a window line that holds exactly width printable
// characters; escapes with their byte count nothing.
void cut_printable(char* line, int width) {
  int printable = 0;
  for (char* p = line; *p; ++p) {
    if (*p == 27) {
      if (!p[1]) return;
      ++p;
      continue;
    }
    if (printable == width) {
      *p = 0;
      return;
    }
    ++printable;
  }
}

void to_window(const plat::LocalTime& t, const char* text, char marker) {
  if (!screen_ready || !log_window) return;
  // Each line starts on a row of its own; a cursor already at the start of a
  // row (the top-left corner at first) needs no new one.
  if (log_window->w_wherex() != 0) log_window->w_putsw("\r\n");
  char line[kLongest + 32];
  int text_colour = colour_table[CLR_LOG_TEXT] & 0xFF;
  int time_colour = colour_table[CLR_LOG_TIME] & 0xFF;
  std::snprintf(line, sizeof line, "\x1b%c %c\x1b%c %02d:%02d \x1b%c%s ", text_colour, marker,
                time_colour, t.hour, t.minute, text_colour, text);
  int width = log_window->w_sx();
  if (ventana::w_strlen(line) >= width) cut_printable(line, width);
  log_window->w_putsw(line);
  log_window->w_updatew();
}

// True when the marker's line goes to the log file under the mask.
bool log_marker_passes(char marker, unsigned mask) {
  if (mask & kEverything) return true;
  for (const MarkerBit& m : kMarkerBits)
    if (m.marker == marker) return (mask & m.bit) != 0;
  return true;
}

}  // namespace

void log_line(const char* text, char marker) {
  if (!log_file) open_file();
  // A line that goes nowhere costs no time of day and no formatting (an unpack
  // logs one for each message).
  const bool to_file = log_file && log_marker_passes(marker, cfg.log_mask);
  const bool to_pipe = pipe_ready();
  if (!to_file && !to_pipe && !(screen_ready && log_window)) return;
  plat::LocalTime t = plat::clock().local();
  // A copy: the caller's text stays as it is.
  char copy[kLongest + 1];
  size_t len = text ? std::strlen(text) : 0;
  if (len > kLongest) len = kCutTo;
  if (len) std::memcpy(copy, text, len);
  copy[len] = 0;
  for (size_t i = 0; i < len; ++i)
    if (static_cast<unsigned char>(copy[i]) < 32 || copy[i] == 127) copy[i] = ' ';
  if (to_file)
    std::fprintf(log_file, "%c %02d:%02d:%02d  %s\n", marker, t.hour, t.minute, t.second, copy);
  if (to_pipe) {
    char pipe_text[kLongest + 16];
    std::snprintf(pipe_text, sizeof pipe_text, " %c %02d:%02d %s ", marker, t.hour, t.minute,
                  copy);
    pipe_send(pipe_text);
  }
  to_window(t, copy, marker);
  if (log_file) std::fflush(log_file);
}

void log_close() {
  if (log_file) {
    std::fclose(log_file);
    log_file = nullptr;
  }
}

void open_log() {
  log_close();
  const char* name = cfg.log_file;
  open_file();
  if (!log_file) {
    if (name[0]) {
      int err = errno;
      char buf[512];
      std::snprintf(buf, sizeof buf, GetResource("ERROROPENLOG"), err, name, std::strerror(err));
      plat::console_write(buf);
    }
    return;
  }
  plat::LocalTime t = plat::clock().local();
  const char* weekday = kWeekdays[(t.wday % 7 + 7) % 7];
  const char* month = kMonths[(t.month + 11) % 12];
  if (task_number > 0)
    std::fprintf(log_file, "\n----------  %s %02d %s %02d, %s %1s.%-2s%-6s; TASK=%d\n", weekday,
                 t.day, month, t.year % 100, product_title, "1", "04", "", task_number);
  else
    std::fprintf(log_file, "\n----------  %s %02d %s %02d, %s %1s.%-2s%-6s\n", weekday, t.day,
                 month, t.year % 100, product_title, "1", "04", "");
  std::fflush(log_file);
}
