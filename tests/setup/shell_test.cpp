// The command shell of the Exit pull-down.
#include "setup/setup_program.h"
#include "setup_fixture.h"

namespace {

using ShellTest = SetupTest;

TEST_F(ShellTest, ProgramRunsAndTheScreenComesBack) {
  std::string before = screen_text();
  std::int64_t start = clock.now_ms();
  setup_shell("/bin/true");
  EXPECT_EQ(screen_text(), before);
  EXPECT_LT(clock.now_ms() - start, 100);  // no alarm
}

TEST_F(ShellTest, ProgramThatCannotStartSoundsTheAlarm) {
  std::string before = screen_text();
  std::int64_t start = clock.now_ms();
  setup_shell("C:\\COMMAND.COM");
  // Twice: 4 x (tone, pause), 2 x (pause, tone, pause), 130 ms, 4 x (tone, pause), 310 ms.
  EXPECT_EQ(clock.now_ms() - start, 2 * (4 * 160 + 2 * 240 + 130 + 4 * 160 + 310));
  EXPECT_EQ(screen_text(), before);
}

}  // namespace
