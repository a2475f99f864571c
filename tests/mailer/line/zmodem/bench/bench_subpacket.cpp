// Timing, not a test: the CPU a sender spends on each MB of data subpackets (escaping,
// check, the keyboard looks and the window's lamp) and on the window's calls of each
// block, over a line in memory, so that no system call is counted.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <vector>

#include "../fake_line.h"
#include "mailer/control/read_config.h"
#include "mailer/core/config.h"
#include "mailer/line/transfer_window.h"
#include "mailer/line/zmodem.h"
#include "platform/screen.h"
#include "support/lang.h"

namespace {

// The program's CPU time: with the line in memory there are no system calls to count.
double cpu_seconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

}  // namespace

int main(int argc, char** argv) {
  const long megabytes = argc > 1 ? std::atol(argv[1]) : 64;
  if (megabytes <= 0) {
    std::fprintf(stderr, "usage: bench_subpacket [MEGABYTES]\n");
    return 2;
  }
  FakeLine line;
  fake_line = &line;
  set_default_config(cfg);
  LoadResource(QZ_SOURCE_DIR "/lang/TSRON.LNG");
  plat::use_headless_screen(80, 25);

  const std::size_t size = static_cast<std::size_t>(megabytes) << 20;
  std::vector<std::uint8_t> data(size);
  std::mt19937 random(2026);
  for (auto& b : data) b = static_cast<std::uint8_t>(random());
  line.output.reserve(2 * kZmodemMaxBlock + 16);

  classZmodem z(0);
  // Files of 1 MB, as in the line benchmark.
  constexpr std::size_t kFile = 1 << 20;
  trw_show_size(std::to_string(kFile).c_str());
  std::printf("%ld MB of random data, CPU seconds a MB\n", megabytes);
  std::printf("check   block  subpackets  window calls\n");
  for (bool crc32 : {true, false}) {
    for (std::size_t block : {1024u, 8192u}) {
      z.set_send_crc32(crc32);
      double start = cpu_seconds();
      for (std::size_t at = 0; at + block <= size; at += block) {
        line.output.clear();
        z.SendDataFrame(data.data() + at, static_cast<short>(block), ZCRCG);
      }
      const double frames = (cpu_seconds() - start) / static_cast<double>(megabytes);
      // What the sender asks of the window after each block.
      start = cpu_seconds();
      for (std::size_t at = 0; at + block <= size; at += block) {
        trw_show_progress(static_cast<long>(at % kFile + block), static_cast<long>(block));
        trw_set_cps(11000);
        trw_show_time_left("1:23");
      }
      const double window = (cpu_seconds() - start) / static_cast<double>(megabytes);
      std::printf("CRC-%-2d %6zu  %10.4f  %12.4f\n", crc32 ? 32 : 16, block, frames, window);
    }
  }
  return 0;
}
