// Any bytes as SKIP.CTL, the list of names that are never received, asked about
// offered names of several shapes.
#include <cstdint>
#include <cstdio>

#include "fake_line.h"
#include "mailer/core/config.h"
#include "mailer/control/startup.h"
#include "mailer/line/zmodem.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool once = [] {
    set_default_config(cfg);
    std::snprintf(cfg.main_path, sizeof cfg.main_path, "%s", fuzz::scratch().c_str());
    return true;
  }();
  (void)once;
  fuzz::write_file(fuzz::scratch() + "SKIP.CTL", fuzz::as_text(data, size));
  static FakeLine line;
  fake_line = &line;
  classZmodem z(1);
  for (const char* name : {"ARCHIVE.ZIP", "0000FFFF.PKT", "readme", "a.b.c", "C:\\DOS\\GAME.EXE",
                           "dir/sub/.hidden", "x:", "*.*", "????????.???"})
    z.MustSkip(name);
  fake_line = nullptr;
  return 0;
}
