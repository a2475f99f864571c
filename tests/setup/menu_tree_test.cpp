// The menu bar and its pull-downs: moving sideways between them, and leaving.
#include "platform/process.h"
#include "setup/screens.h"
#include "setup/setup_boxes.h"
#include "setup/setup_program.h"
#include "setup_fixture.h"

namespace {

using MenuTreeTest = SetupTest;
using ::testing::ExitedWithCode;

// A step that reports on the standard error stream whether the screen shows the
// text, then pushes keys (death tests see only what the child printed).
std::function<void()> expect_then(const std::string& text, const char* tag,
                                  std::vector<std::uint16_t> next) {
  return [=] {
    std::string screen;
    for (int r = 0; r < plat::screen().rows(); ++r) screen += plat::screen().text(r) + "\n";
    if (screen.find(text) != std::string::npos) std::fprintf(stderr, "[%s]\n", tag);
    for (auto k : next) plat::key_push(k);
  };
}

TEST_F(MenuTreeTest, SidewaysBetweenPullDownsWrapsAroundTheBar) {
  // From Paths, Left wraps to Exit; Right in Exit wraps to Paths; Left in
  // Paths opens Exit again; Esc closes it, Esc on the bar leaves.
  keys({plat::kKeyLeft, plat::kKeyEnter});
  clock.then(expect_then(" Save and exit", "exit open", {plat::kKeyRight}));
  clock.then(expect_then(" Paths ", "paths open", {plat::kKeyLeft}));
  clock.then(expect_then(" Save and exit", "exit again", {plat::kKeyEscape, plat::kKeyEscape}));
  clock.then(expect_then("Save changes? (y/n/Esc)", "asked", {'n'}));
  EXPECT_EXIT(run_menu_bar(), ExitedWithCode(0),
              "exit open(.|\n)*paths open(.|\n)*exit again(.|\n)*asked");
}

TEST_F(MenuTreeTest, EscapeAtTheSaveQuestionKeepsTheBarRunning) {
  keys({plat::kKeyEscape});
  clock.then(expect_then("Save changes? (y/n/Esc)", "asked", {plat::kKeyEscape}));
  // Back on the bar: open General and its Users screen.
  clock.then([] { keys({plat::kKeyRight, plat::kKeyEnter}); });
  clock.then(expect_then(" Task number", "general open", {plat::kKeyEscape, plat::kKeyEscape}));
  clock.then(expect_then("Save changes? (y/n/Esc)", "asked again", {'n'}));
  EXPECT_EXIT(run_menu_bar(), ExitedWithCode(0), "asked(.|\n)*general open(.|\n)*asked again");
}

TEST_F(MenuTreeTest, ExitPullDownClosesWhenSaveAndExitComesBack) {
  keys({plat::kKeyLeft, plat::kKeyEnter, plat::kKeyEnter});  // Exit, Save and exit
  clock.then(expect_then("Save changes? (y/n/Esc)", "asked", {plat::kKeyEscape}));
  // The pull-down closed: the bar shows without it.
  clock.then(expect_then(" Exit ", "bar", {}));
  clock.then([] {
    std::string screen;
    for (int r = 0; r < plat::screen().rows(); ++r) screen += plat::screen().text(r);
    if (screen.find("Save and exit") == std::string::npos) std::fputs("[closed]\n", stderr);
    plat::key_push(plat::kKeyEscape);
  });
  clock.then(expect_then("Save changes?", "asked again", {'n'}));
  EXPECT_EXIT(run_menu_bar(), ExitedWithCode(0), "asked(.|\n)*closed(.|\n)*asked again");
}

// The shell of the Exit pull-down runs COMSPEC, or /bin/sh without it.
TEST_F(MenuTreeTest, ShellRunsTheCommandProcessor) {
  struct Case {
    const char* comspec;  // null: not set
    const char* runs;
  } cases[] = {{nullptr, "/bin/sh"}, {"/bin/true", "/bin/true"}};
  for (const Case& c : cases) {
    EXPECT_EXIT(
        {
          if (c.comspec)
            setenv("COMSPEC", c.comspec, 1);
          else
            unsetenv("COMSPEC");
          plat::ScopedProgramStarter recorder([](const plat::ProgramStart& s, plat::ProgramEnd&) {
            std::fprintf(stderr, "[ran %s]\n", s.program.c_str());
            return 0;
          });
          keys({plat::kKeyLeft, plat::kKeyEnter, plat::kKeyDown, plat::kKeyEnter});
          clock.then(expect_then(" Save and exit", "back", {plat::kKeyEscape, plat::kKeyEscape}));
          clock.then(expect_then("Save changes? (y/n/Esc)", "asked", {'n'}));
          run_menu_bar();
        },
        ExitedWithCode(0), std::string("ran ") + c.runs + "\\](.|\n)*back(.|\n)*asked")
        << (c.comspec ? c.comspec : "unset");
  }
}

TEST_F(MenuTreeTest, InformationBox) {
  clock.then([&] {
    EXPECT_TRUE(on_screen("Tessaron /2 1.03g"));
    EXPECT_TRUE(on_screen("Press any key to continue."));
    EXPECT_TRUE(on_screen(" Information "));
    keys({'x'});
  });
  std::string before = screen_text();
  information_box();
  EXPECT_TRUE(clock.done());
  EXPECT_EQ(screen_text(), before);
}

}  // namespace
