/*
 * Looks the current node up in a table of fixed-size binary records and yields the modem string
 * and flags that apply to it. modem_manager_string describes the node from node_record, and
 * modem_manager_lookup reads the table named by modem_manager_file. The description and each
 * entry's match text are split into words, and an entry applies when all its words occur in the
 * description. The table is read to its end, so later matches override earlier ones.
 */
#include "mailer/line/modem_mgr.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "mailer/core/config.h"
#include "mailer/core/globals.h"
#include "mailer/core/short_address.h"
#include "mailer/outbound/node_record.h"
#include "platform/paths.h"

namespace {

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};

// Runs of separators give no empty words: "9600 , CM" split at blanks and commas gives "9600" and
// "CM".
std::vector<std::string> split(const std::string& text, const char* separators) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t j = text.find_first_of(separators, i);
    if (j == std::string::npos) j = text.size();
    if (j > i) words.push_back(text.substr(i, j - i));
    i = j + 1;
  }
  return words;
}

// Every item of the entry is one of the pieces, exactly and with case; an entry
// without items matches nothing.
bool entry_matches(const std::vector<std::string>& items, const std::vector<std::string>& pieces) {
  if (items.empty()) return false;
  for (const std::string& item : items) {
    bool found = false;
    for (const std::string& piece : pieces) {
      if (piece == item) {
        found = true;
        break;
      }
    }
    if (!found) return false;
  }
  return true;
}

}  // namespace

std::string modem_manager_file() {
  char name[128];
  if (task_number > 0) std::snprintf(name, sizeof name, "%sMODEM%02d.CNF", cfg.main_path, task_number);
  else std::snprintf(name, sizeof name, "%sMODEM.CNF", cfg.main_path);
  return name;
}

std::string modem_manager_lookup(const std::string& path, const char* description,
                                 std::uint32_t* flags) {
  std::string result;
  if (flags) *flags = 0;
  std::unique_ptr<FILE, FileCloser> f(plat::fopen_ci(path, "rb"));
  if (!f) return result;
  std::string node(description ? description : "");
  // Only the first line of the description counts; without a line end, npos keeps the whole text.
  node = node.substr(0, node.find_first_of("\r\n"));
  const std::vector<std::string> pieces = split(node, " ,");
  _ModemMgrEntry e;
  while (std::fread(&e, sizeof e, 1, f.get()) == 1) {
    if (e.flags & MODEMMGR_INACTIVE) continue;
    // Texts from the file are bounded by their fields whatever the file holds.
    std::string match(e.match, strnlen(e.match, sizeof e.match));
    if (!entry_matches(split(match, " "), pieces)) continue;
    std::string send(e.send, strnlen(e.send, sizeof e.send));
    // A matching entry with an empty string leaves the earlier string standing, while the flags
    // below are replaced by each match.
    if (!send.empty()) result = send;
    if (flags) *flags = e.flags;
  }
  return result;
}

// The result is overwritten by the next call, so a caller that needs it longer must copy it.
const char* modem_manager_string(int, std::uint32_t* flags) {
  static char result[sizeof(_ModemMgrEntry::send) + 1];
  char description[300];
  std::snprintf(description, sizeof description, "%lu %s %.80s",
                static_cast<unsigned long>(node_record.speed),
                short_address(node_record.address), node_record.flags);
  std::snprintf(result, sizeof result, "%s",
                modem_manager_lookup(modem_manager_file(), description, flags).c_str());
  return result;
}
