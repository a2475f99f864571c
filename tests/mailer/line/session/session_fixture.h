// What the session tests share: the line in memory with a Zmodem peer on it, the
// fake clock, a scratch tree of configured folders, a task list, the log read
// back from a file.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "mailer/core/config.h"
#include "mailer/core/daily_stats.h"
#include "mailer/core/globals.h"
#include "mailer/core/log.h"
#include "mailer/control/read_config.h"
#include "mailer/control/startup.h"
#include "mailer/core/line_state.h"
#include "mailer/line/remote_info.h"
#include "mailer/line/session_transfer.h"
#include "mailer/line/zmodem.h"
#include "mailer/outbound/getphone.h"
#include "mailer/outbound/msg.h"
#include "mailer/outbound/task_list.h"
#include "platform/clock.h"
#include "platform/file_ptr.h"
#include "platform/keyboard.h"
#include "platform/process.h"
#include "platform/screen.h"
#include "support/lang.h"
#include "zpeer.h"

namespace session_test {

namespace fs = std::filesystem;

// The programs the runner would have started, as the recorder notes them.
inline std::vector<std::string> programs_started;

inline Bytes bytes_of(std::size_t n, unsigned seed = 1) {
  Bytes b(n);
  std::uint32_t x = seed * 2654435761u + 1;
  for (auto& c : b) {
    x = x * 1103515245u + 12345u;
    c = static_cast<std::uint8_t>(x >> 16);
  }
  return b;
}

inline std::string text_of(const Bytes& b) { return std::string(b.begin(), b.end()); }

inline Bytes read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline void write_bytes(const fs::path& p, const Bytes& b) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

inline void write_text(const fs::path& p, const std::string& s) {
  write_bytes(p, Bytes(s.begin(), s.end()));
}

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_line = &line;
    ASSERT_EQ(LoadResource(QZ_SOURCE_DIR "/lang/TSRON.LNG"), 0);
    std::snprintf(product_title, sizeof product_title, "Tessaron/2+");
    plat::use_headless_screen(80, 25);
    plat::key_flush();
    clock.set_local(2026, 12, 17, 4, 13, 36);
    // Configured paths hold 49 characters at most: a short private folder.
    char tmpl[] = "/tmp/qzsXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root = tmpl;
    for (const char* d : {"in", "sec", "net", "pkt", "flags", "pub", "out"})
      fs::create_directories(root / d);
    cfg = _SetupConfig{};
    set_default_config(cfg);
    set_default_modem_block(modem_block);
    modem_block.max_rate = 33600;
    modem_block.command_pause = 0;
    for (auto& e : event_table) e = _EventRecord{};
    set_base_event(event_table[0]);
    event_table[0].letter = 'A';
    set_main("2:999/2");
    set_dir(cfg.main_path, "");
    set_dir(cfg.inbound_dir, "in");
    set_dir(cfg.secure_inbound_dir, "sec");
    set_dir(cfg.netmail_dir, "net");
    set_dir(cfg.packets_dir, "pkt");
    set_dir(cfg.flag_dir, "flags");
    set_line_number(nullptr);
    free_password_list();
    options = _Options{};
    remote = _RemoteInfo{};
    std::snprintf(remote.addresses, sizeof remote.addresses, "2:999/1");
    std::snprintf(remote.main_address, sizeof remote.main_address, "2:999/1");
    remote.protocol = 'Z';
    connect_rate = 33600;
    session_direction = 2;
    session_start = clock.epoch();
    transfer_abort = transfer_skip = 0;
    std::snprintf(receive_directory, sizeof receive_directory, "%s", cfg.inbound_dir);
    free_phone_tables();
    programs_started.clear();
    // The day's counters and the last callers are booked afresh by each test.
    today_record = _TodayRecord{};
    lastin_record = _LastSessionRecord{};
    lastout_record = _LastSessionRecord{};
    lastin_present = lastout_present = false;
    tasks = &task_list;
    // The log in the scratch folder, every marker.
    std::snprintf(cfg.log_file, sizeof cfg.log_file, "%s", (root / "QZ.LOG").string().c_str());
    cfg.log_mask = 0x8000;
  }

  void TearDown() override {
    send_file(nullptr, PROTO_END_BATCH);
    log_close();
    tasks = nullptr;
    fake_line = nullptr;
    free_password_list();
    free_phone_tables();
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
  // A manual number of QZNC.CTL: the look-up finds the system by it.
  void phone(const char* address, const char* number) {
    std::ofstream ctl(root / "QZNC.CTL", std::ios::app);
    ctl << "Phone " << address << " " << number << "\r\n";
    free_phone_tables();
  }
  // The program the last received-mail hook started; "" none.
  std::string started() const {
    for (auto it = programs_started.rbegin(); it != programs_started.rend(); ++it)
      if (it->rfind("run_program ", 0) == 0) return it->substr(12);
    return "";
  }
  void set_password(const char* address, const char* password,
                    std::uint16_t permissions = 0x3F) {
    auto* item = new _PasswordItem{};
    std::snprintf(item->address, sizeof item->address, "%s", address);
    std::snprintf(item->password, sizeof item->password, "%s", password);
    item->permissions = permissions;
    item->next = password_list;
    password_list = item;
  }

  // The log as "marker text" lines, the times taken out.
  std::string log() {
    log_close();
    std::ifstream f(root / "QZ.LOG", std::ios::binary);
    std::string out;
    for (std::string l; std::getline(f, l);) {
      if (l.size() > 12 && l[1] == ' ' && l[4] == ':' && l[7] == ':') l.erase(1, 10);
      out += l + '\n';
    }
    return out;
  }
  bool logged(const std::string& part) { return log().find(part) != std::string::npos; }

  // A stored message of ours; its number.
  long store(const char* dest, _MsgAttr attr, const std::string& text,
             const std::string& subject = "Hello") {
    long n = msg_next_number(cfg.netmail_dir);
    std::string path = std::string(cfg.netmail_dir) + std::to_string(n) + ".MSG";
    plat::FilePtr f = msg_write_header(path, cfg.main_address, dest, "Alice A", "Bob B",
                                       subject.c_str(), attr);
    EXPECT_TRUE(f);
    std::fwrite(text.data(), 1, text.size(), f.get());
    return n;
  }
  fs::path message(long n) const { return root / "net" / (std::to_string(n) + ".MSG"); }
  std::uint16_t attributes(long n) const {
    Bytes b = read_bytes(message(n));
    return b.size() >= 190 ? static_cast<std::uint16_t>(b[186] | (b[187] << 8)) : 0;
  }
  std::vector<std::string> names(const _EntryList& list) const {
    std::vector<std::string> v;
    for (const _TaskEntry* e = list.Head(); e; e = e->next) v.push_back(e->name.get());
    return v;
  }

  FakeLine line;
  ZPeer peer{line};
  plat::FakeClock clock;
  plat::ScopedClock scoped{clock};
  fs::path root;
  TaskList task_list;
  // Programs the runner would start are noted in `called`, not started: a command
  // for the command processor as it stands.
  plat::ScopedProgramStarter starter{[](const plat::ProgramStart& s, plat::ProgramEnd&) {
    std::string what = "run_program ";
    if (s.args.size() == 2 && s.args[0] == "-c") what += s.args[1];
    else what += s.program;
    programs_started.push_back(what);
    return 0;
  }};
};

}  // namespace session_test
