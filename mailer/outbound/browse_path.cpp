// The browse path: which level is shown, its index-key prefix and its title,
// and the steps between levels.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "mailer/core/config.h"
#include "mailer/core/address.h"
#include "mailer/outbound/browse_state.h"
#include "mailer/outbound/nodelist_browser.h"
#include "support/lang.h"

// Keeps the browser's position as text whose last character selects the level: empty lists the
// zones, "2:" the nets of zone 2, "2:5020/" its nodes, "2:5020/20." the points. path_descend
// appends one part and path_ascend cuts one off; level_prefix and level_title derive key and
// heading from the same text. The initial "0" is no level: prefix and title are empty, and neither
// step leaves it.
char browse_path[kBrowsePathSize] = "0";

namespace {

char last_of_path() {
  const std::size_t n = std::strlen(browse_path);
  return n ? browse_path[n - 1] : 0;
}

struct PathParts {
  unsigned short zone = 0, net = 0, node = 0;
};

PathParts path_parts() {
  PathParts p;
  // Scanning stops where the path ends, so deeper parts stay 0: "2:5020/" gives 2, 5020, 0.
  std::sscanf(browse_path, "%hu:%hu/%hu", &p.zone, &p.net, &p.node);
  return p;
}

bool append(const char* text) {
  // Equality is refused too, as the NUL needs a byte; a step that does not fit leaves the path
  // unchanged.
  if (std::strlen(browse_path) + std::strlen(text) >= sizeof browse_path) return false;
  std::strcat(browse_path, text);
  return true;
}

}  // namespace

std::string level_prefix() {
  const PathParts p = path_parts();
  char key[40];
  switch (last_of_path()) {
    case 0:
      return "Z";
    case ':':
      std::snprintf(key, sizeof key, "O%05hu", p.zone);
      return key;
    case '/':
      // Five digits hold any unsigned short, so keys have a fixed width: "2:5020/" gives
      // "N00002:05020".
      std::snprintf(key, sizeof key, "N%05hu:%05hu", p.zone, p.net);
      return key;
    case '.':
      std::snprintf(key, sizeof key, "P%05hu:%05hu/%05hu", p.zone, p.net, p.node);
      return key;
    default:
      return "";
  }
}

std::string level_title() {
  const PathParts p = path_parts();
  char title[200] = "";
  if (std::strcmp(browse_path, "0") == 0) return title;
  switch (last_of_path()) {
    case 0:
      std::snprintf(title, sizeof title, "%s", GetResource("LOOKZONAS"));
      break;
    case ':':
      std::snprintf(title, sizeof title, GetResource("NETSINZONE"), p.zone);
      break;
    case '/':
      std::snprintf(title, sizeof title, GetResource("NODESINNET"), p.zone, p.net);
      break;
    case '.':
      std::snprintf(title, sizeof title, GetResource("POINTSINNODE"), p.zone, p.net, p.node);
      break;
    default:
      break;
  }
  return title;
}

// Takes only the part below the current level, without comparing the higher ones to the path: at
// "2:", the address "2:5020/20" appends "5020/".
int path_descend(const char* address) {
  unsigned zone = 0, net = 0, node = 0, point = 0;
  std::sscanf(addr_normalize(address), "%u:%u/%u.%u", &zone, &net, &node, &point);
  char step[24];
  switch (last_of_path()) {
    case 0:
      std::snprintf(step, sizeof step, "%u:", zone);
      break;
    case ':':
      std::snprintf(step, sizeof step, "%u/", net);
      break;
    case '/':
      std::snprintf(step, sizeof step, "%u.", node);
      break;
    default:
      return 0;
  }
  return append(step) ? 1 : 0;
}

int path_ascend() {
  char* cut = nullptr;
  switch (last_of_path()) {
    case '.':
      // The earlier separator stays as the new level mark: "2:5020/20." becomes "2:5020/".
      cut = std::strrchr(browse_path, '/');
      break;
    case '/':
      cut = std::strrchr(browse_path, ':');
      break;
    case ':':
      browse_path[0] = 0;
      return 1;
    default:
      return 0;
  }
  if (!cut) return 0;
  cut[1] = 0;
  return 1;
}

// The character before "?" marks where the completed address is cut, so "2:5020/?" gives "2:5020/"
// and "/?" the main net's nodes. The next call overwrites the result.
const char* browse_start_level(const char* text) {
  static char path[kBrowsePathSize];
  const char* mark = text ? std::strchr(text, '?') : nullptr;
  if (!mark || mark == text) return nullptr;
  char address[kAddrTextSize];
  std::snprintf(address, sizeof address, "%s", addr_normalize(text));
  const char* at = std::strchr(address, mark[-1]);
  if (!at) return nullptr;
  const std::size_t n = std::min(static_cast<std::size_t>(at - address) + 1, sizeof path - 1);
  std::memcpy(path, address, n);
  path[n] = 0;
  return path;
}
