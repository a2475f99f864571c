/*
 * Completes a typed address from the main address in setup_cfg and writes it back in full form.
 * parse_address_mask peels off zone, net, node and point from the left, expand_address_mask prints
 * the parts into one static buffer, and accepted_address decides whether that text may replace the
 * typed one.
 */
#include "setup/address_mask.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "setup/setup_state.h"

namespace {

std::int16_t number(const std::string& text) {
  // Text without digits gives 0, and larger numbers keep their low 16 bits: 70000 becomes 4464.
  return static_cast<std::int16_t>(std::strtol(text.c_str(), nullptr, 10));
}

std::string part(std::int16_t value) { return value == -1 ? "*" : std::to_string(value); }

}  // namespace

void parse_address_mask(const char* text, std::int16_t& zone, std::int16_t& net,
                        std::int16_t& node, std::int16_t& point) {
  std::string rest = text ? text : "";
  zone = static_cast<std::int16_t>(setup_cfg.main_zone);
  net = static_cast<std::int16_t>(setup_cfg.main_net);
  node = static_cast<std::int16_t>(setup_cfg.main_node);
  point = 0;
  std::size_t colon = rest.find(':');
  std::string zone_text = colon == std::string::npos ? rest : rest.substr(0, colon);
  if (!zone_text.empty() && zone_text[0] == '*') {
    zone = net = node = point = -1;
    return;
  }
  if (colon != std::string::npos) {
    zone = number(zone_text);
    rest.erase(0, colon + 1);
  }
  std::size_t slash = rest.find('/');
  if (slash != std::string::npos) {
    std::string net_text = rest.substr(0, slash);
    if (!net_text.empty() && net_text[0] == '*') {
      net = node = point = -1;
      return;
    }
    net = number(net_text);
    rest.erase(0, slash + 1);
  }
  std::size_t dot = rest.find('.');
  std::string node_text = dot == std::string::npos ? rest : rest.substr(0, dot);
  if (!node_text.empty() && node_text[0] == '*') {
    node = point = -1;
    return;
  }
  if (dot == std::string::npos) {
    node = number(node_text);
    return;
  }
  // With main address 2:5020/1042, ".7" keeps the main node and gives 2:5020/1042.7.
  if (!node_text.empty()) node = number(node_text);
  std::string point_text = rest.substr(dot + 1);
  point = !point_text.empty() && point_text[0] == '*' ? -1 : number(point_text);
}

const char* expand_address_mask(const char* text) {
  // Four parts of at most six characters and three separators make 27, well within the buffer.
  static char expansion[64];
  const char* t = text ? text : "";
  short zone = static_cast<short>(setup_cfg.main_zone);
  short net = static_cast<short>(setup_cfg.main_net);
  short node = static_cast<short>(setup_cfg.main_node);
  if (strcasecmp(t, "MYZONE") == 0) {
    std::snprintf(expansion, sizeof expansion, "%hd:*/*.*", zone);
  } else if (strcasecmp(t, "MYNET") == 0) {
    std::snprintf(expansion, sizeof expansion, "%hd:%hd/*.*", zone, net);
  } else if (strcasecmp(t, "MYPOINTS") == 0) {
    std::snprintf(expansion, sizeof expansion, "%hd:%hd/%hd.*", zone, net, node);
  } else {
    std::int16_t z, n, f, p;
    parse_address_mask(t, z, n, f, p);
    std::snprintf(expansion, sizeof expansion, "%s:%s/%s.%s", part(z).c_str(), part(n).c_str(),
                  part(f).c_str(), part(p).c_str());
  }
  return expansion;
}

// why: 16-bit parts can give an expansion longer than the record's address
// field; such a text is refused rather than stored cut.
const char* accepted_address(const char* typed) {
  if (!typed || !typed[0]) return nullptr;
  const char* e = expand_address_mask(typed);
  // With main zone 2, "5020/77" lies within "2:5020/77.0" and passes; "5020/077" does not and is
  // refused.
  if (!std::strstr(e, typed) || std::strlen(e) > kAddressTextMax) return nullptr;
  return e;
}
