/*
 * Swaps one of our own addresses into the main slot by zone and remembers its index, so that the
 * restore can repeat the same swap, which undoes it. The restore has to come before the next
 * use_zone_aka, which clears that record first.
 */
#include "mailer/core/zone_aka.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "mailer/core/config.h"
#include "mailer/core/log_fmt.h"
#include "support/lang.h"

namespace {

struct ZoneSwap {
  int asked = 0;
  int found = 0;
  int index = 0;  // the address swapped with the main address; 0 when none was
};
ZoneSwap zone_swap;

char* address_text(int i) { return i == 0 ? cfg.main_address : cfg.aka[i - 1]; }

// Stops at the first character that is no digit: "2:5020/1" gives 2.
int leading_number(const char* text) { return std::atoi(text); }

void swap_with_main(int i) {
  std::swap(cfg.main_address, cfg.aka[i - 1]);
  // domain[0] belongs to the main address, so domain[i] goes with aka[i - 1].
  std::swap(cfg.domain[0], cfg.domain[i]);
  // The log line prints the parsed numbers, so they have to follow the swapped text.
  parse_main_address(cfg);
}

void log_main_address(const char* key) {
  // A domain may fill its field to the end; without one the address ends at the point.
  char domain[kDomainSize + 2] = "";
  if (cfg.domain[0][0]) std::snprintf(domain, sizeof domain, "@%.*s", kDomainSize, cfg.domain[0]);
  log_fmt('-', GetResource(key), cfg.main_zone, cfg.main_net, cfg.main_node, cfg.main_point,
          domain);
}

}  // namespace

void use_zone_aka(const char* address) {
  zone_swap = ZoneSwap{};
  zone_swap.asked = leading_number(address);
  for (int i = 0; i <= kAkaCount; ++i) {
    const char* text = address_text(i);
    if (!text[0] || leading_number(text) != zone_swap.asked) continue;
    zone_swap.found = zone_swap.asked;
    if (i > 0) {
      swap_with_main(i);
      zone_swap.index = i;
    }
    log_main_address("USING_ADDRESS");
    return;
  }
}

void restore_main_aka() {
  if (zone_swap.index == 0) return;
  swap_with_main(zone_swap.index);
  zone_swap.index = 0;
  log_main_address("RESTORING_ADDRESS");
}
