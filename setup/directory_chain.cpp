/*
 * Creates the directories along a path one after another, starting at the root, so that a whole
 * missing branch can be made in one call. The path is split into drive, root separator and names,
 * then built up again with a mkdir for each name. The user is told of a failure only for the last
 * directory, and the return value is 0 either way.
 */
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/paths.h"
#include "setup/setup_boxes.h"
#include "setup/setup_program.h"

namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

}  // namespace

int make_directory_chain(const char* path) {
  std::string text(path ? path : "", 0, 260);
  // The loop makes a directory only when it meets the separator after its name, so the path must
  // end in one.
  if (text.empty() || !is_separator(text.back())) text += '\\';
  std::string built;
  std::size_t colon = text.find(':');
  std::string rest = text;
  if (colon != std::string::npos) {
    built = std::string(colon > 0 ? text.substr(colon - 1, 1) : "") + ":";
    rest = text.substr(colon + 1);
  }
  char root = '\\';
  if (!rest.empty() && is_separator(rest[0])) {
    root = rest[0];
    rest.erase(0, 1);
  }
  built += root;
  std::size_t from = 0;
  while (from < rest.size()) {
    std::size_t end = rest.find_first_of("\\/", from);
    if (end == std::string::npos) break;
    built += rest.substr(from, end - from);
    bool last = end + 1 >= rest.size();
    // Failures further up are passed over, as those directories often exist already. For C:\QZ\IN
    // the calls are C:\QZ and then C:\QZ\IN, and only the second can bring up the notice.
    if (plat::mkdir_ci(built) != 0 && last) {
      std::string reason = system_error_text(built.c_str());
      char message[400];
      std::snprintf(message, sizeof message, "Error (%s): %s.", built.c_str(), reason.c_str());
      notice_box(message);
    }
    built += rest[end];
    from = end + 1;
  }
  return 0;
}
