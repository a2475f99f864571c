// What the netmail benchmarks share: this system as 2:999/1 with its folders in a
// folder of the run's, and the text of every message they write.
#pragma once

#include <cstdio>
#include <filesystem>

#include "mailer/core/config.h"

namespace bench {

inline constexpr const char* kMessageText =
    "Hello,\r\n\r\nthis is a netmail message of a few lines, about as long as most "
    "are.\r\nIt has a second paragraph too.\r\n\r\nRegards\r\n";

inline void set_dir(char* field, const std::filesystem::path& p) {
  std::snprintf(field, 50, "%s/", p.string().c_str());
}

// The defaults, with the netmail, packet (and flag) and inbound folders given.
inline void configure(const std::filesystem::path& netmail, const std::filesystem::path& packets,
                      const std::filesystem::path& inbound) {
  set_default_config(cfg);
  std::snprintf(cfg.main_address, sizeof cfg.main_address, "2:999/1");
  parse_main_address(cfg);
  set_dir(cfg.netmail_dir, netmail);
  set_dir(cfg.packets_dir, packets);
  set_dir(cfg.flag_dir, packets);
  set_dir(cfg.inbound_dir, inbound);
  set_dir(cfg.secure_inbound_dir, inbound);
}

}  // namespace bench
