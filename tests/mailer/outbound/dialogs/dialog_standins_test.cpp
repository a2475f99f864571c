// The tests' own nodelist, nodelist pickers and file picker, which take the
// place of the mailer's (the program links with the first definition it finds).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "mailer/core/config.h"
#include "mailer/outbound/file_picker.h"
#include "mailer/outbound/getphone.h"
#include "mailer/outbound/nodelist_browser.h"
#include "platform/paths.h"
#include "tests/mailer/outbound/dialogs/dialog_fixture.h"

std::function<int(const char*)> test_browse;
std::function<int(char*)> test_sysop_search;
std::vector<_NodeRecord> test_nodelist;

int browse_by_address(const char* text) { return test_browse ? test_browse(text) : -1; }
int search_by_sysop(char* name) { return test_sysop_search ? test_sysop_search(name) : -1; }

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

// Every file that matches the mask is chosen, in the order of the names.
DList* select_files(const char* mask, unsigned long) {
  std::vector<plat::DirEntry> found = plat::find_files(mask ? mask : "");
  if (found.empty()) return nullptr;
  DList* list = CreaDList();
  for (const plat::DirEntry& e : found) {
    char* data = static_cast<char*>(std::malloc(e.path.size() + 1));
    std::memcpy(data, e.path.c_str(), e.path.size() + 1);
    list->AddItem(data, 1, e.path.c_str(), kSortTail);
  }
  return list;
}
