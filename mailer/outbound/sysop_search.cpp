// The sysop search: the sysop-name index's keys that hold a name, in a pick list.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "mailer/core/config.h"
#include "mailer/core/globals.h"
#include "mailer/outbound/browse_state.h"
#include "mailer/outbound/getphone.h"
#include "mailer/outbound/nodelist_browser.h"
#include "support/index_file.h"
#include "support/lang.h"

namespace {

struct NameKey {
  char sysop[IndexMailerVariant::kKeySize] = "";
  char address[IndexMailerVariant::kKeySize] = "";
};

// A key "sysop address"; true when its sysop part holds the name.
bool matching_key(const char* key, const char* name, NameKey& out) {
  out = NameKey{};
  std::sscanf(key, "%69s %69s", out.sysop, out.address);
  return std::strstr(out.sysop, name) != nullptr;
}

// The node record of one name key, and its pick-list line.
void add_name_item(const NameKey& k) {
  // The key's address is written five digits a part: show it as a node key's.
  const std::string address = node_display_address(("N" + std::string(k.address)).c_str());
  node_record = _NodeRecord{};
  if (!options.complete_lookup || !get_phone(address.c_str(), nullptr, 0)) {
    node_record = _NodeRecord{};
    std::snprintf(node_record.sysop, sizeof node_record.sysop, "%s", k.sysop);
    std::snprintf(node_record.address, sizeof node_record.address, "%s", address.c_str());
  }
  char text[160];
  std::snprintf(text, sizeof text, "%-30.30s %-25.25s %-20.20s",
                shown_list_text(node_record.sysop).c_str(), address.c_str(),
                shown_list_text(node_record.system_name).c_str());
  add_browse_item(text, address.c_str());
}

}  // namespace

int search_by_sysop(char* name) {
  node_record = _NodeRecord{};
  browse.hint = GetResource("ESCABORTSELECT");
  if (!name) return 0;
  for (char* p = name; *p; ++p)
    *p = *p == ' ' ? '_' : static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));

  _IndexFile names;
  const std::string path = std::string(cfg.nodelist_dir) + "QZNAMES.NDX";
  if (!idx_open_tree(path.c_str(), &names, 1)) return 0;
  _IndexEntry entry;
  std::snprintf(entry.key, sizeof entry.key, "%s", name);
  int r = idx_seek(&entry, &names);
  NameKey key;
  if (r < 0 || !matching_key(entry.key, name, key)) {
    idx_close_tree(&names);
    return 0;
  }
  std::snprintf(node_record.sysop, sizeof node_record.sysop, "%s", key.sysop);
  std::snprintf(node_record.address, sizeof node_record.address, "%s", key.address);

  int result = 0;
  if (open_browser()) {
    for (; r >= 0 && matching_key(entry.key, name, key); r = idx_next(&entry, &names))
      add_name_item(key);
    std::snprintf(browse_path, sizeof browse_path, "0");
    result = browse_screen();
  }
  idx_close_tree(&names);
  close_browser();
  return result;
}
