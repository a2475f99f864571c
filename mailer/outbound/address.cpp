// Interim: only the canonical form, which the configuration reader needs; the
// address module with masks and completion lands with its own work.
#include "mailer/outbound/address.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "mailer/control/config.h"

namespace {

// Builds zone:net/node.point text from a full or partial address. addr_normalize answers the
// keywords and a lone "." itself, refuses other text that starts with a letter, and passes the
// rest to completed. That drops everything from "@" on, splits at the separators and fills the
// gaps from cfg or with "*", so the main address must be set in cfg beforehand.
std::string completed(const char* input) {
  std::string text(input, strnlen(input, 125));
  if (auto at = text.find('@'); at != std::string::npos) text.resize(at);
  const auto npos = std::string::npos;
  auto colon = text.find(':');
  auto slash = text.find('/');
  auto dot = text.find('.');
  std::string zone, net, node, point;
  if (colon != npos) zone = text.substr(0, colon);
  if (colon != npos && slash != npos)
    net = text.substr(colon + 1, slash > colon ? slash - colon - 1 : 0);
  else if (slash != npos)
    net = text.substr(0, slash);
  else if (colon != npos)
    net = text.substr(colon + 1);
  if (dot != npos) point = text.substr(dot + 1);
  if (slash != npos) {
    auto end = text.find('.', slash + 1);
    node = text.substr(slash + 1, end == npos ? npos : end - slash - 1);
  } else if (dot != npos) {
    node = text.substr(0, dot);
  } else if (colon == npos) {
    node = text;
  }
  // Noted before the gaps are filled, because later defaults depend on what was given: "5020/"
  // gets node and point "*", while ".7" gets the main net and node.
  bool net_missing = net.empty();
  bool node_missing = node.empty();
  if (net_missing) net = !zone.empty() ? "*" : std::to_string(cfg.main_net);
  if (node_missing) node = net_missing ? std::to_string(cfg.main_node) : "*";
  if (point.empty()) point = (node_missing || node[0] == '*') ? "*" : "0";
  if (zone.empty()) {
    if (node[0] == '*' && net_missing)
      zone = net = node = point = "*";
    else
      zone = std::to_string(cfg.main_zone);
  }
  return zone + ":" + net + "/" + node + "." + point;
}

}  // namespace

// The next call clears the buffer before reading text, so copy a result first and never pass it
// back in.
const char* addr_normalize(const char* text) {
  static char result[130];
  result[0] = '\0';
  if (!text) return result;
  static const char* const keywords[] = {"MyZone", "MyNet", "MyPoints"};
  for (const char* k : keywords) {
    if (strcasecmp(text, k) == 0) {
      std::snprintf(result, sizeof result, "%s", k);
      return result;
    }
  }
  // Through completed, a lone "." would end in point "*" instead of 0.
  if (std::strcmp(text, ".") == 0) {
    std::snprintf(result, sizeof result, "%hu:%hu/%hu.0", cfg.main_zone, cfg.main_net,
                  cfg.main_node);
    return result;
  }
  if (std::isalpha(static_cast<unsigned char>(text[0]))) return result;
  std::snprintf(result, sizeof result, "%s", completed(text).c_str());
  return result;
}
