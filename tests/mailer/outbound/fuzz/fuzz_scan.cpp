// Any bytes as a stored message read for the netmail cache, as nodelist flags
// that may hold a call window, and as a list of file names.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "mailer/core/config.h"
#include "mailer/outbound/msg_cache.h"
#include "mailer/outbound/netmail_scan.h"
#include "mailer/outbound/task_list.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static std::string dir = [] {
    char tmpl[] = "/tmp/qzfuzzXXXXXX";
    std::string d = mkdtemp(tmpl) ? tmpl : "/tmp";
    std::snprintf(cfg.main_address, sizeof cfg.main_address, "2:999/1");
    parse_main_address(cfg);
    std::snprintf(cfg.netmail_dir, sizeof cfg.netmail_dir, "%s/", d.c_str());
    return d;
  }();
  if (std::FILE* f = std::fopen((dir + "/1.MSG").c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  _MsgCacheRecord record;
  bool sent = false;
  cache_read_message("1.MSG", static_cast<std::uint32_t>(size), record, sent);

  std::string text(reinterpret_cast<const char*>(data), size);
  int start = 0, end = 0;
  // A window always lies within the day.
  if (call_window_from_flags(text.c_str(), &start, &end) &&
      (start < 0 || start >= 1440 || end < 0 || end >= 1440))
    std::abort();
  // As many files queued as names counted, or an attach never gets its last file;
  // each name written as a word of a list reads back as it was.
  TaskList list;
  list.NewTask("2:999/2");
  list.AddFile(text.c_str(), 0, 0, 0);
  if (list.FileCount() != count_words(text.c_str())) std::abort();
  for (const char* n = list.ResetFiles(); n; n = list.NextFileName()) {
    std::string_view back;
    const std::string word = file_list_word(n);
    if (!next_file_name(word.c_str(), back) || back != n) std::abort();
  }
  return 0;
}
