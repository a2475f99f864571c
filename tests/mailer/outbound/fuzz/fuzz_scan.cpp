// Any bytes as a stored message read for the netmail cache, and as nodelist
// flags that may hold a call window.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "mailer/control/config.h"
#include "mailer/outbound/msg_cache.h"
#include "mailer/outbound/netmail_scan.h"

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
  count_words(text.c_str());
  return 0;
}
