// Interim values: the defaults of a new configuration.
#include "mailer/control/config_view.h"

#include <cstdio>

namespace {

char log_file[101] = "";
std::uint16_t log_mask = 0x7F;
char packets_dir[101] = "";
int address[4] = {0, 0, 0, 0};
const std::uint16_t colours[30] = {
    0x1E, 0x1D, 0x1F, 0x1F, 0x1F, 0x07, 0x0E, 0x07, 0x02, 0x1F, 0x07, 0x07, 0x07, 0x07, 0x07,
    0x03, 0x0E, 0x1F, 0x1F, 0x07, 0x4E, 0x71, 0x0E, 0x1F, 0x0C, 0x07, 0x0A, 0x00, 0x8A, 0x0E,
};

}  // namespace

// Callers get the buffer itself, not a copy: a later cfg_set_log changes the text behind a pointer
// they kept.
const char* cfg_log_file() { return log_file; }
std::uint16_t cfg_log_mask() { return log_mask; }
// Numbers outside 0..29 give 0x07 instead of reading past the table; cfg_colour(18) gives 0x1F.
std::uint16_t cfg_colour(int n) { return (n >= 0 && n < 30) ? colours[n] : 0x07; }
const char* cfg_packets_dir() { return packets_dir; }

void cfg_main_address(int& zone, int& net, int& node, int& point) {
  zone = address[0];
  net = address[1];
  node = address[2];
  point = address[3];
}

void cfg_set_log(const char* file, std::uint16_t mask) {
  // Names longer than 100 characters are cut; file must not be null.
  std::snprintf(log_file, sizeof log_file, "%s", file);
  log_mask = mask;
}

// The separator at the end must already be in dir, as none is added here.
void cfg_set_packets_dir(const char* dir) { std::snprintf(packets_dir, sizeof packets_dir, "%s", dir); }

void cfg_set_main_address(int zone, int net, int node, int point) {
  address[0] = zone;
  address[1] = net;
  address[2] = node;
  address[3] = point;
}
