/*
 * Checks how the program starts and ends: reading the command line, deriving names from the line
 * number, and leaving with an errorlevel. The option tests go through one helper that resets the
 * global options, so each parse stands alone, and they check both the returned action and the
 * fields left behind. The line number tests read globals that set_line_number fills in. The exit
 * tests run the calls that end the process in a child and pass its log back through a file.
 */
#include "mailer/control/startup.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "mailer/core/config.h"
#include "mailer/core/globals.h"

namespace {

// The program name takes place 0 as in a real argv. No null pointer follows the last argument, so
// the reader has to go by the count.
OptionAction parse(std::vector<const char*> args) {
  options = _Options{};
  args.insert(args.begin(), "qzos2");
  return read_options(static_cast<int>(args.size()), const_cast<char**>(args.data()));
}

// The first character is skipped whatever it is: "xVersion" matches, while "Version" is compared
// as "ersion" and does not. The first argument that names an action wins, and switches such as
// -nounpack let the scan go on.
TEST(Options, ComparedFromTheSecondCharacterWithoutCase) {
  EXPECT_EQ(parse({"-version"}), OptionAction::version);
  EXPECT_EQ(parse({"/VERSION"}), OptionAction::version);
  EXPECT_EQ(parse({"xVersion"}), OptionAction::version);
  EXPECT_EQ(parse({"Version"}), OptionAction::run);
  EXPECT_EQ(parse({"-?"}), OptionAction::help);
  EXPECT_EQ(parse({"/term", "-?"}), OptionAction::terminal);
  // The Linux spellings are whole words, in lower case.
  EXPECT_EQ(parse({"--help"}), OptionAction::long_help);
  EXPECT_EQ(parse({"--version"}), OptionAction::long_version);
  EXPECT_EQ(parse({"-nounpack", "--version", "-?"}), OptionAction::long_version);
  EXPECT_EQ(parse({"--HELP"}), OptionAction::run);
  EXPECT_EQ(parse({"-nounpack", "-LOGFRAMES", "-bogus"}), OptionAction::run);
  EXPECT_TRUE(options.no_unpack);
  EXPECT_TRUE(options.log_frames);
  EXPECT_FALSE(options.emsi_debug);
}

TEST(Options, NumbersFromTheNextArgument) {
  parse({"-SpecialModem", "2"});
  EXPECT_EQ(options.special_modem, 2);
  parse({"-SpecialModem"});
  EXPECT_EQ(options.special_modem, 1);
  parse({"-maxlen", "2048"});
  EXPECT_EQ(options.max_block, 2048);
  parse({"-maxlen"});
  EXPECT_EQ(options.max_block, 0);
  // The number's argument is still looked at as an option.
  EXPECT_EQ(parse({"-SpecialModem", "-Version"}), OptionAction::version);
}

TEST(LineNumber, ExtensionsAndTaskMacro) {
  struct {
    const char* task;
    int number;
    const char* ext[5];
    const char* expanded;
  } const cases[] = {
      {nullptr, -1, {"PKT", "REQ", "NOW", "RQP", "FRS"}, "C:\\MAIL\\\\IN\\"},
      {"3", 3, {"P03", "R03", "003", "Q03", "F03"}, "C:\\MAIL\\3\\IN\\"},
      {"0", 0, {"PKT", "REQ", "NOW", "RQP", "FRS"}, "C:\\MAIL\\\\IN\\"},
      {"word", 0, {"PKT", "REQ", "NOW", "RQP", "FRS"}, "C:\\MAIL\\\\IN\\"},
      {"12", 12, {"P12", "R12", "012", "Q12", "F12"}, "C:\\MAIL\\12\\IN\\"},
  };
  // Only a number above zero counts as a task: 3 turns PKT into P03 and NOW into 003. Otherwise
  // the extensions stay plain and the macro becomes nothing, which leaves two backslashes in a
  // row.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.task ? c.task : "(unset)");
    set_line_number(c.task);
    EXPECT_EQ(task_number, c.number);
    for (int i = 0; i < EXT_COUNT; ++i) EXPECT_STREQ(task_ext[i], c.ext[i]);
    char path[64] = "C:\\MAIL\\$TASK$\\IN\\";
    expand_task_macro(path);
    EXPECT_STREQ(path, c.expanded);
  }
  char plain[32] = "C:\\MAIL\\IN\\";
  expand_task_macro(plain);
  EXPECT_STREQ(plain, "C:\\MAIL\\IN\\");
}

}  // namespace

namespace {

TEST(Exits, ErrorlevelBelow32ReturnsAndLargeOnesAreClamped) {
  exit_errorlevel(31);  // only refreshes and returns
  EXPECT_EXIT(exit_errorlevel(32), ::testing::ExitedWithCode(32), "");
  char log[] = "/tmp/qzexitlogXXXXXX";
  int fd = mkstemp(log);
  ASSERT_GE(fd, 0);
  std::snprintf(cfg.log_file, sizeof cfg.log_file, "%s", log);
  cfg.log_mask = 0x7F;
  // An exit status keeps only eight bits, so 256 would reach the parent as 0, hence the clamp to
  // 255.
  EXPECT_EXIT(exit_errorlevel(256), ::testing::ExitedWithCode(255), "");
  std::stringstream text;
  text << std::ifstream(log).rdbuf();
  EXPECT_NE(text.str().find("Errorlevel 256 exceeds 255"), std::string::npos) << text.str();
  // The log name is cleared before the file is removed, so the child of the last check has no log
  // to create again.
  cfg.log_file[0] = 0;
  std::remove(log);
  EXPECT_EXIT(quit(19), ::testing::ExitedWithCode(19), "");
}

}  // namespace
