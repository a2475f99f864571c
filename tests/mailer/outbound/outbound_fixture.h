// Shared set-up of the outbound tests: a private folder tree, the configuration
// fields the outbound code reads, the language texts, a fixed clock, and a capture
// of the log.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "mailer/core/config.h"
#include "mailer/core/globals.h"
#include "mailer/core/log.h"
#include "mailer/control/read_config.h"
#include "mailer/core/line_state.h"
#include "mailer/line/remote_info.h"
#include "mailer/outbound/task_list.h"
#include "platform/clock.h"
#include "support/index_file.h"
#include "support/lang.h"

namespace qztest {

namespace fs = std::filesystem;

inline std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_file(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Names of the files in a folder, sorted.
inline std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> v;
  for (const auto& e : fs::directory_iterator(dir)) v.push_back(e.path().filename().string());
  std::sort(v.begin(), v.end());
  return v;
}

inline void put16(std::string& s, std::uint16_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>(v >> 8);
}

// A packet made by hand, so that tests can build what no writer of ours would.
struct PktBuilder {
  std::string bytes;
  explicit PktBuilder(std::uint16_t type = 2, std::uint16_t zone = 2, std::uint16_t net = 999,
                      std::uint16_t from_node = 2, std::uint16_t to_node = 1) {
    std::string h(58, '\0');
    auto at = [&h](int off, std::uint16_t v) {
      h[off] = static_cast<char>(v & 0xFF);
      h[off + 1] = static_cast<char>(v >> 8);
    };
    at(0, from_node);
    at(2, to_node);
    at(4, 2026);
    at(18, type);
    at(20, net);
    at(22, net);
    at(34, zone);
    at(36, zone);
    at(44, 1);
    at(46, zone);
    at(48, zone);
    bytes = h;
  }
  // A message; text is written as given, then its NUL unless terminate is false.
  PktBuilder& msg(const std::string& from, const std::string& to, const std::string& subject,
                  const std::string& text, std::uint16_t attr = 0,
                  const std::string& date = "17 Dec 26  04:13:36", std::uint16_t orig_net = 999,
                  std::uint16_t orig_node = 2, std::uint16_t dest_net = 999,
                  std::uint16_t dest_node = 1, bool terminate = true) {
    put16(bytes, 2);
    put16(bytes, orig_node);
    put16(bytes, dest_node);
    put16(bytes, orig_net);
    put16(bytes, dest_net);
    put16(bytes, attr);
    put16(bytes, 0);
    for (const std::string* s : {&date, &to, &from, &subject}) {
      bytes += *s;
      bytes += '\0';
    }
    bytes += text;
    if (terminate) bytes += '\0';
    return *this;
  }
  std::string end() const { return bytes + std::string(2, '\0'); }
};

class OutboundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(LoadResource(QZ_SOURCE_DIR "/lang/TSRON.LNG"), 0);
    std::snprintf(product_title, sizeof product_title, "Tessaron/2+");
    // Configured paths hold 49 characters at most: a short private folder.
    char tmpl[] = "/tmp/qzoXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root = tmpl;
    for (const char* d : {"in", "secure", "netmail", "packets"}) fs::create_directories(root / d);
    cfg = _SetupConfig{};
    set_default_config(cfg);
    set_main("2:999/1");
    set_dir(cfg.inbound_dir, "in");
    set_dir(cfg.secure_inbound_dir, "secure");
    set_dir(cfg.netmail_dir, "netmail");
    set_dir(cfg.packets_dir, "packets");
    clock.set_local(2026, 12, 17, 4, 13, 36);
    tasks = &task_list;
    session_direction = 2;
    free_password_list();
    remote = _RemoteInfo{};
    options = _Options{};
    // A failed open in an earlier test leaves the index library's sticky flag.
    idx_reset_library_for_tests();
  }
  void TearDown() override {
    tasks = nullptr;
    free_password_list();
    fs::remove_all(root);
    UnloadResource();
  }

  void set_main(const char* address) {
    std::snprintf(cfg.main_address, sizeof cfg.main_address, "%s", address);
    parse_main_address(cfg);
  }
  void set_dir(char* field, const char* name) {
    std::snprintf(field, 50, "%s/", (root / name).string().c_str());
  }
  fs::path netmail() const { return root / "netmail"; }
  fs::path inbound() const { return root / "in"; }

  // Log lines written while the capture runs, every marker, read back from a
  // log file in the scratch folder.
  void capture_log() {
    log_close();
    fs::remove(root / "QZ.LOG");
    std::snprintf(cfg.log_file, sizeof cfg.log_file, "%s", (root / "QZ.LOG").string().c_str());
    cfg.log_mask = 0x8000;
  }
  std::string captured_log() {
    log_close();
    std::ifstream f(root / "QZ.LOG", std::ios::binary);
    std::stringstream text;
    text << f.rdbuf();
    cfg.log_file[0] = 0;
    return text.str();
  }

  fs::path root;
  plat::FakeClock clock;
  plat::ScopedClock scoped{clock};
  TaskList task_list;
};

}  // namespace qztest
