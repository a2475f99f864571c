// The tests' own versions of the pickers of other work and of the nodelist.
#include <cstdio>
#include <cstring>

#include "mailer/control/config.h"
#include "mailer/outbound/dialog_standins.h"
#include "mailer/outbound/getphone.h"
#include "tests/mailer/outbound/dialogs/dialog_fixture.h"

std::function<int(const char*)> test_browse;
std::function<int(char*)> test_sysop_search;
std::vector<_NodeRecord> test_nodelist;

namespace standin {
int browse_by_address(const char* text) { return test_browse ? test_browse(text) : -1; }
int search_by_sysop(char* name) { return test_sysop_search ? test_sysop_search(name) : -1; }
}  // namespace standin

int get_phone(const char* address, char* dial, int) {
  node_record = _NodeRecord{};
  if (dial) dial[0] = 0;
  for (const _NodeRecord& n : test_nodelist) {
    if (!address || std::strcmp(n.address, address) != 0) continue;
    node_record = n;
    connect_rate = n.speed;
    if (dial) std::snprintf(dial, kDialSize, "%s", n.phone);
    return 1;
  }
  return 0;
}
