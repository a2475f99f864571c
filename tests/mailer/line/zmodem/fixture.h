// What every Zmodem test needs: the fake line, the fake clock, a scratch directory.
#pragma once
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "fake_line.h"
#include "mailer/core/config.h"
#include "mailer/core/globals.h"
#include "mailer/line/zmodem.h"
#include "mailer/control/read_config.h"
#include "mailer/core/line_state.h"
#include "mailer/line/remote_info.h"
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "support/lang.h"
#include "wire.h"

class ZmodemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_line = &line;
    set_default_config(cfg);
    remote = _RemoteInfo{};
    connect_text[0] = '\0';
    session_direction = 0;
    session_start = 0;
    event_table[0].chat = 0;
    free_password_list();
    connect_rate = 33600;
    options = _Options{};
    transfer_abort = transfer_skip = 0;
    clock_.set_local(2026, 3, 1, 12, 0, 0);
    // A folder of this test's own: the same test may run in two processes at once.
    char tmpl[] = "/tmp/qz_zm_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    std::filesystem::create_directories(dir / "in");
    std::snprintf(cfg.main_path, sizeof cfg.main_path, "%s/", dir.c_str());
    std::snprintf(receive_directory, sizeof receive_directory, "%s/in/", dir.c_str());
    std::snprintf(task_ext[EXT_PKT], 8, "PKT");
    std::snprintf(task_ext[EXT_REQ], 8, "REQ");
    LoadResource(QZ_SOURCE_DIR "/lang/TSRON.LNG");
    plat::use_headless_screen(80, 25);
    plat::key_flush();
  }
  void TearDown() override {
    fake_line = nullptr;
    std::filesystem::remove_all(dir);
  }

  // Feeds the given chunks one by one, each when the previous one has been read.
  void script(std::vector<Bytes> chunks) {
    chunks_ = std::move(chunks);
    next_chunk_ = 0;
    line.on_starve = [this] {
      if (next_chunk_ < chunks_.size()) line.push(chunks_[next_chunk_++]);
    };
  }
  std::size_t chunks_left() const { return chunks_.size() - next_chunk_; }

  std::vector<wire::Event> sent() {
    wire::Reader r(&line.output);
    return r.all();
  }

  FakeLine line;
  plat::FakeClock clock_;
  plat::ScopedClock scoped_{clock_};
  std::filesystem::path dir;

 private:
  std::vector<Bytes> chunks_;
  std::size_t next_chunk_ = 0;
};
