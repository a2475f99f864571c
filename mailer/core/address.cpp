/*
 * Turns address text into the full zone:net/node.point form, matches it against masks and tells
 * whether it names this system. The text path fills missing parts from cfg and compares digit
 * strings with mask parts; the number path parses strictly into a NetAddress and compares values,
 * filling nothing in. The own-address test tries numbers first and completed text after that. Mask
 * matching expects an address that is already whole, which is why addr_in_list completes it first.
 * addr_normalize answers in one static buffer, so a result that must outlive the next call has to
 * be copied.
 */
#include "mailer/core/address.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "mailer/core/config.h"
#include "mailer/core/pattern_node.h"

namespace {

constexpr int kOwnAddresses = 21;  // the main address and 20 AKAs
constexpr std::size_t kMaskLength = 50;
constexpr std::size_t kMaskPart = 8;

// Index 0 is the main address, 1 to 20 are aka[0] to aka[19]. The pointer leads into cfg, and
// callers skip an empty entry.
const char* own_address(int i) {
  return i == 0 ? cfg.main_address : cfg.aka[i - 1];
}

bool is_keyword(const char* text, const char* keyword) { return strcasecmp(text, keyword) == 0; }

std::string decimal(unsigned v) { return std::to_string(v); }

// Compares a number with one part of a mask: '?' takes one digit, '*' ends the
// comparison with success.
bool part_matches(const std::string& mask, const std::string& digits) {
  std::size_t i = 0;
  for (; i < mask.size(); ++i) {
    // Tested before the length, so that '*' also stands for no digits at all: "50*" matches 50 as
    // well as 5020.
    if (mask[i] == '*') return true;
    if (i >= digits.size()) return false;
    if (mask[i] != '?' && mask[i] != digits[i]) return false;
  }
  // Digits left over are a mismatch: "50?" takes 501 but not 5020.
  return i == digits.size();
}

// The mask split from the right into zone, net, node, point.
void split_mask(const char* mask, std::string part[4]) {
  std::string text(mask, strnlen(mask, kMaskLength));
  const char seps[3] = {'.', '/', ':'};
  bool found = false;
  int i = 3;  // point, then node, then net
  for (; i >= 1; --i) {
    std::size_t at = text.rfind(seps[3 - i]);
    if (at != std::string::npos) {
      part[i] = text.substr(at + 1);
      text.erase(at);
      found = true;
      continue;
    }
    if (!found) {
      part[i] = "*";
      continue;
    }
    // The first separator missing after one was found takes what is left, and
    // everything to its left is open.
    part[i] = text.empty() ? "*" : text;
    for (int j = i - 1; j >= 0; --j) part[j] = "*";
    break;
  }
  // i reaches 0 only when the loop was not left by the break; after the break part[0] is already
  // "*". A mask without separators therefore names a zone: "2" matches all of zone 2.
  if (i == 0) part[0] = text;
  for (int k = 0; k < 4; ++k)
    if (part[k].size() > kMaskPart) part[k].resize(kMaskPart);
}

int plain_match(const char* mask, const char* address) {
  std::string part[4];
  split_mask(mask, part);
  unsigned num[4] = {0, 0, 0, 0};
  // Numbers the text lacks stay 0, so 2:5020/35 is matched as point 0. A partial address such as
  // "5020/7" would be read as zone 5020, so it must be completed before it gets here.
  int got = std::sscanf(address, "%u:%u/%u.%u", &num[0], &num[1], &num[2], &num[3]);
  for (int k = 3; k >= 0; --k) {
    // Text that is no address has no digits to match.
    std::string digits = got > 0 ? decimal(num[k]) : std::string();
    if (!part_matches(part[k], digits)) return 0;
  }
  return 1;
}

enum class Keyword { points, net, zone };

int keyword_match(Keyword kw, const char* address) {
  for (int i = 0; i < kOwnAddresses; ++i) {
    const char* own = own_address(i);
    if (!own[0]) continue;
    std::string mask(own);
    // A domain would end up inside the last part of the mask.
    if (std::size_t at = mask.find('@'); at != std::string::npos) mask.erase(at);
    switch (kw) {
      case Keyword::points: {
        std::size_t dot = mask.find('.');
        if (dot != std::string::npos) {
          // An own address that is itself a point has no points below it; this continue goes on to
          // the next own address.
          if (dot + 1 < mask.size() && mask[dot + 1] != '0') continue;
          mask.replace(dot, std::string::npos, ".*");
        } else if (mask.find('/') != std::string::npos) {
          mask += ".*";
        }
        break;
      }
      case Keyword::net: {
        std::size_t slash = mask.find('/');
        if (slash == std::string::npos) return 1;
        mask.replace(slash + 1, std::string::npos, "*");
        break;
      }
      case Keyword::zone: {
        std::size_t colon = mask.find(':');
        if (colon == std::string::npos) return 1;
        mask.replace(colon + 1, std::string::npos, "*");
        break;
      }
    }
    if (plain_match(mask.c_str(), address)) return 1;
  }
  return 0;
}

}  // namespace

void addr_complete(const char* text, char* out) {
  // The text is copied before anything is written, so text and out may be the same buffer. The cut
  // at 125 characters leaves room in out for the parts filled in.
  std::string t(text ? text : "", text ? strnlen(text, 125) : 0);
  if (std::size_t at = t.find('@'); at != std::string::npos) t.erase(at);

  const std::size_t npos = std::string::npos;
  std::size_t colon = t.find(':');
  std::size_t slash = t.find('/');
  std::size_t dot = t.find('.');
  std::string zone, net, node, point;
  if (colon != npos) zone = t.substr(0, colon);
  if (colon != npos && slash != npos)
    net = slash > colon ? t.substr(colon + 1, slash - colon - 1) : std::string();
  else if (slash != npos)
    net = t.substr(0, slash);
  else if (colon != npos)
    net = t.substr(colon + 1);
  if (dot != npos) point = t.substr(dot + 1);
  if (slash != npos) {
    std::size_t end = t.find('.', slash + 1);
    node = t.substr(slash + 1, end == npos ? npos : end - slash - 1);
  } else if (dot != npos) {
    node = t.substr(0, dot);
  } else if (colon == npos) {
    node = t;
  }

  // An empty part counts as missing.
  const bool zone_missing = zone.empty();
  // Noted before the parts are filled in, because the defaults below depend on what the text
  // itself left out.
  const bool net_missing = net.empty();
  const bool node_missing = node.empty();
  const auto& s = cfg;
  if (net_missing) net = zone_missing ? decimal(static_cast<std::uint16_t>(s.main_net)) : "*";
  if (node_missing)
    node = net_missing ? decimal(static_cast<std::uint16_t>(s.main_node)) : "*";
  if (point.empty()) point = (node_missing || node[0] == '*') ? "*" : "0";
  if (zone_missing) {
    // A lone "*" means every system, not every node of the main net, so all four parts are opened.
    if (node[0] == '*' && net_missing)
      zone = net = node = point = "*";
    else
      zone = decimal(static_cast<std::uint16_t>(s.main_zone));
  }
  std::snprintf(out, kAddrTextSize, "%s:%s/%s.%s", zone.c_str(), net.c_str(), node.c_str(),
                point.c_str());
}

const char* addr_normalize(const char* text) {
  static char buf[kAddrTextSize];
  if (!text) {
    buf[0] = 0;
    return buf;
  }
  // Keywords start with a letter, so they must be recognised before the test below turns such text
  // into "".
  if (is_keyword(text, "MyZone") || is_keyword(text, "MyNet") || is_keyword(text, "MyPoints")) {
    const char* canon = is_keyword(text, "MyZone")  ? "MyZone"
                        : is_keyword(text, "MyNet") ? "MyNet"
                                                    : "MyPoints";
    std::snprintf(buf, sizeof buf, "%s", canon);
  } else if (std::strcmp(text, ".") == 0) {
    const auto& s = cfg;
    std::snprintf(buf, sizeof buf, "%hu:%hu/%hu.0", static_cast<unsigned short>(s.main_zone),
                  static_cast<unsigned short>(s.main_net),
                  static_cast<unsigned short>(s.main_node));
  } else if (std::isalpha(static_cast<unsigned char>(text[0]))) {
    buf[0] = 0;
  } else {
    addr_complete(text, buf);
  }
  return buf;
}

namespace {

// A part of a canonical address that is a number of at most 16 bits.
bool numeric_part(const std::string& part) {
  // Five digits at most keep the sum small; the final comparison then refuses 65536 to 99999.
  if (part.empty() || part.size() > 5) return false;
  unsigned long value = 0;
  for (char c : part) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    value = value * 10 + static_cast<unsigned long>(c - '0');
  }
  return value <= 0xFFFF;
}

// Each separator is looked for after the one before it, so the lengths taken below cannot go
// negative. A "*" left by the completion fails as a part.
bool numeric_address(const char* canonical) {
  std::string t(canonical);
  const std::size_t colon = t.find(':');
  const std::size_t slash = t.find('/', colon == std::string::npos ? 0 : colon);
  const std::size_t dot = t.find('.', slash == std::string::npos ? 0 : slash);
  if (colon == std::string::npos || slash == std::string::npos || dot == std::string::npos)
    return false;
  return numeric_part(t.substr(0, colon)) && numeric_part(t.substr(colon + 1, slash - colon - 1)) &&
         numeric_part(t.substr(slash + 1, dot - slash - 1)) && numeric_part(t.substr(dot + 1));
}

}  // namespace

TypedAddress addr_typed(const char* text, char* out) {
  // Emptied first, so out holds "" for every result but address.
  out[0] = 0;
  std::string t = text ? text : "";
  const std::size_t first = t.find_first_not_of(' ');
  if (first == std::string::npos) return TypedAddress::invalid;
  t = t.substr(first, t.find_last_not_of(' ') - first + 1);
  const char lead = t[0];
  if (!std::isdigit(static_cast<unsigned char>(lead)) && lead != ':' && lead != '/' && lead != '.')
    return TypedAddress::name;
  char canonical[kAddrTextSize];
  std::snprintf(canonical, sizeof canonical, "%s", addr_normalize(t.c_str()));
  // "5020/" is completed to a node of "*" and "70000" to a node above 65535; both are refused
  // here.
  if (!numeric_address(canonical)) return TypedAddress::invalid;
  std::snprintf(out, kAddrTextSize, "%s", canonical);
  return TypedAddress::address;
}

int addressm(const char* mask, const char* address) {
  if (!mask || !address) return 0;
  // Keywords go first, since plain_match would take the word for a zone.
  if (is_keyword(mask, "MyPoints")) return keyword_match(Keyword::points, address);
  if (is_keyword(mask, "MyNet")) return keyword_match(Keyword::net, address);
  if (is_keyword(mask, "MyZone")) return keyword_match(Keyword::zone, address);
  return plain_match(mask, address);
}

int addr_in_mypoints(const char* address) { return addressm("MyPoints", address); }
int addr_in_mynet(const char* address) { return addressm("MyNet", address); }
int addr_in_myzone(const char* address) { return addressm("MyZone", address); }

int addr_in_list(const char* address, const _PatternNode* list) {
  if (!address || !list) return 0;
  char canon[kAddrTextSize];
  // Completed once for the whole list, into a copy of the shared buffer. Text starting with a
  // letter becomes "", which an all-open mask such as "*" still matches.
  std::snprintf(canon, sizeof canon, "%s", addr_normalize(address));
  for (const _PatternNode* p = list; p; p = p->next)
    if (addressm(p->text, canon)) return 1;
  return 0;
}

namespace {

// Digits up to the first character that is none; false when there are none or
// the value passes 65535.
bool parse_number(std::string_view text, std::size_t& at, std::uint16_t& out) {
  unsigned long value = 0;
  const std::size_t start = at;
  for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at) {
    value = value * 10 + static_cast<unsigned long>(text[at] - '0');
    // Checked at each digit, so a long run of digits cannot overflow the sum, while leading zeros
    // cost nothing.
    if (value > 0xFFFF) return false;
  }
  if (at == start) return false;
  out = static_cast<std::uint16_t>(value);
  return true;
}

bool domain_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
}

}  // namespace

bool addr_parse(std::string_view text, NetAddress& out) {
  // Filled locally and copied out only at the end, so a failed parse leaves the caller's value as
  // it was.
  NetAddress a;
  std::size_t at = 0;
  auto separator = [&](char c) {
    if (at >= text.size() || text[at] != c) return false;
    ++at;
    return true;
  };
  if (!parse_number(text, at, a.zone) || !separator(':') || !parse_number(text, at, a.net) ||
      !separator('/') || !parse_number(text, at, a.node))
    return false;
  // A '.' once taken demands a number: "2:5020/35." is false, not point 0.
  if (separator('.') && !parse_number(text, at, a.point)) return false;
  if (separator('@')) {
    const std::string_view domain = text.substr(at);
    if (domain.empty() || domain.size() >= sizeof a.domain) return false;
    for (char c : domain)
      if (!domain_char(c)) return false;
    // The size test left at least one byte of the zeroed field, which ends the text.
    std::memcpy(a.domain, domain.data(), domain.size());
    at = text.size();
  }
  if (at != text.size()) return false;
  out = a;
  return true;
}

bool addr_same(const NetAddress& a, const NetAddress& b) {
  return a.zone == b.zone && a.net == b.net && a.node == b.node && a.point == b.point;
}

bool addr_same_text(const char* a, const char* b) {
  NetAddress x, y;
  // Text that does not parse equals nothing, not even an identical text.
  return a && b && addr_parse(a, x) && addr_parse(b, y) && addr_same(x, y);
}

const char* addr_numbers(const NetAddress& a, bool point_always,
                         char (&out)[kAddrNumbersSize]) {
  char* p = out;
  // Four numbers of five digits and three separators make 23 characters; the last byte is kept for
  // the NUL, which to_chars does not write.
  char* const last = out + kAddrNumbersSize - 1;
  const std::uint16_t parts[] = {a.zone, a.net, a.node, a.point};
  const char after[] = {':', '/', '.'};
  for (int i = 0; i < 4; ++i) {
    if (i == 3 && a.point == 0 && !point_always) break;
    if (i > 0) *p++ = after[i - 1];
    p = std::to_chars(p, last, parts[i]).ptr;
  }
  *p = 0;
  return out;
}

std::string addr_format(const NetAddress& a, bool with_domain) {
  char numbers[kAddrNumbersSize];
  std::string text = addr_numbers(a, false, numbers);
  if (with_domain && a.domain[0]) text += std::string("@") + a.domain;
  return text;
}

bool addr_is_mine(const NetAddress& a) {
  for (int i = 0; i < kOwnAddresses; ++i) {
    const char* own = own_address(i);
    NetAddress mine;
    // Mostly written whole: completed only when not, as that is asked for each message.
    if (own[0] && (addr_parse(own, mine) || addr_parse(addr_normalize(own), mine)) &&
        addr_same(a, mine))
      return true;
  }
  return false;
}

// The number form ignores domain and leading zeros. Only text that does not parse reaches the
// loop, where addr_normalize rewrites its buffer, so address must not point into that buffer.
int addr_is_mine(const char* address) {
  if (!address) return 0;
  if (NetAddress a; addr_parse(address, a)) return addr_is_mine(a) ? 1 : 0;
  for (int i = 0; i < kOwnAddresses; ++i) {
    const char* own = own_address(i);
    if (!own[0]) continue;
    if (strcasecmp(address, addr_normalize(own)) == 0) return 1;
  }
  return 0;
}
