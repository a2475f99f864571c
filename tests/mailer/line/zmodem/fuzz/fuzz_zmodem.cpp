// Any bytes from the line to the Zmodem receiver: headers, subpackets, file offers.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "fake_line.h"
#include "mailer/core/config.h"
#include "mailer/core/globals.h"
#include "mailer/control/startup.h"
#include "mailer/line/zmodem.h"
#include "platform/clock.h"
#include "platform/screen.h"

// Gives one input to a new receiver as everything the line will deliver: no on_starve is set, so
// once the bytes are read the waits run out on the fake clock and not in real time.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static plat::FakeClock clock;
  static const std::filesystem::path dir = [] {
    plat::set_clock(&clock);
    plat::use_headless_screen(80, 25);
    set_default_config(cfg);
    set_line_number("3");
    connect_rate = 33600;
    auto d = std::filesystem::temp_directory_path() / "qz_fuzz_zmodem";
    std::filesystem::create_directories(d);
    return d;
  }();
  static FakeLine line;
  line = FakeLine{};
  fake_line = &line;
  line.input.assign(data, data + size);
  std::snprintf(receive_directory, sizeof receive_directory, "%s/", dir.c_str());
  std::snprintf(cfg.main_path, sizeof cfg.main_path, "%s/", dir.c_str());
  {
    classZmodem z(1);
    z.Receive(nullptr, nullptr);
  }
  // Files left by one input would count as existing or partial files for the next, so the folder
  // is emptied to make each input repeatable alone.
  for (const auto& e : std::filesystem::directory_iterator(dir))
    std::filesystem::remove_all(e.path());
  return 0;
}
