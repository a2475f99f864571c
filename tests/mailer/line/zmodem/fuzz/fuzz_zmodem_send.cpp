// Any bytes from the receiver to the Zmodem sender: its ZRINIT, its answers to the
// file offer, positions, acknowledgements and the closing exchange. The pieces of
// the input arrive one at a time, each when the sender finds the line empty.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fake_line.h"
#include "mailer/core/config.h"
#include "mailer/core/globals.h"
#include "mailer/control/startup.h"
#include "mailer/line/zmodem.h"
#include "platform/clock.h"
#include "platform/screen.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static plat::FakeClock clock;
  static const std::string file = [] {
    plat::set_clock(&clock);
    plat::use_headless_screen(80, 25);
    set_default_config(cfg);
    set_line_number("3");
    connect_rate = 33600;
    std::string path = fuzz::scratch() + "OUT.DAT";
    std::string content;
    for (int i = 0; i < 3000; ++i) content += static_cast<char>(i * 7);
    fuzz::write_file(path, content);
    return path;
  }();
  const std::vector<std::string_view> replies = fuzz::pieces(data, size);
  std::size_t next = 0;
  static FakeLine line;
  line = FakeLine{};
  line.on_starve = [&] {
    if (next < replies.size()) {
      const std::string_view r = replies[next++];
      line.input.insert(line.input.end(), r.begin(), r.end());
    }
  };
  fake_line = &line;
  transfer_abort = transfer_skip = 0;
  {
    classZmodem z(0);
    z.Send(file.c_str(), 1, 0);
    z.Send("", 0, 1);
  }
  line.on_starve = nullptr;
  fake_line = nullptr;
  return 0;
}
