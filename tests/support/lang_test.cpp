/*
 * Writes small key/text files, loads them with LoadResource and reads the texts back through
 * GetResource. The loaded table is shared by the whole process, so the fixture unloads it after
 * each test, and tests that load several files unload between them. When a LangFormat table is
 * passed as well, the loader compares the conversions in each listed text with the argument kinds
 * its calls pass. A misfit gives result 3 and leaves nothing loaded, a null or unopenable path
 * gives 1, and success gives 0.
 */
#include "support/lang.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

class LangTest : public ::testing::Test {
 protected:
  // path_ is empty when a test wrote no file. Within one test write() yields the same name each
  // time, so later writes replace the earlier file and one removal is enough.
  void TearDown() override {
    UnloadResource();
    if (!path_.empty()) std::filesystem::remove(path_);
  }
  // A file of this process's own: the same test may run in two processes at once.
  std::string write(const std::string& body) {
    path_ = std::filesystem::temp_directory_path() /
            ("qzlang_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".lng");
    // Binary mode keeps the line ends as given. The temporary stream closes at the end of the
    // statement, so the file is complete before its path reaches LoadResource.
    std::ofstream(path_, std::ios::binary) << body;
    return path_.string();
  }
  std::filesystem::path path_;
};

// An empty answer means that no file is loaded; once one is, an unknown key comes back as its own
// name. A null key stays empty even then.
TEST_F(LangTest, LookupBeforeLoadIsEmptyAndMissingKeyIsItself) {
  EXPECT_STREQ(GetResource("INITMODEM"), "");
  ASSERT_EQ(LoadResource(write("A \"a\"\n").c_str()), 0);
  EXPECT_STREQ(GetResource("INITMODEM"), "INITMODEM");
  EXPECT_STREQ(GetResource(nullptr), "");
}

// The argument kinds of a format, as the loader reads them.
TEST(FormatKinds, OfEachConversion) {
  // Each argument is one letter, in order. A star takes an int of its own, so "%*d %.*s" yields i,
  // i, i, s, while "%%" takes nothing. Types shorter than int, as in %hu and %hhx, count as i.
  struct {
    const char* text;
    const char* kinds;  // nullptr: refused
  } const cases[] = {
      {"plain", ""},
      {"%s %d %ld %lld %hu %hhx %zu %c %p", "silLiizip"},
      {"%-5.2f %Lg %*d %.*s", "fDiiis"},
      {"100%% done: %s", "s"},
      {"%n", nullptr},
      {"%1$s", nullptr},
      {"%y", nullptr},
      {"ends in %", nullptr},
      {"%ls", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    char kinds[64];
    const bool ok = FormatKinds(c.text, kinds, sizeof kinds);
    EXPECT_EQ(ok, c.kinds != nullptr);
    if (ok && c.kinds) {
      EXPECT_STREQ(kinds, c.kinds);
    }
  }
}

// A text used as a format must ask for no other arguments than its calls pass;
// fewer are harmless.
TEST_F(LangTest, AFormatThatDoesNotFitItsCallIsRefused) {
  // The null key ends the table. "si" means a string, then an int: "%s" alone fits because it is a
  // leading part of that, while "%d" fails because it would read the string as a number.
  const LangFormat formats[] = {{"FMT", "si"}, {"ZERO", ""}, {nullptr, nullptr}};
  struct {
    const char* file;
    int result;
  } const cases[] = {
      {"FMT \"%s is %d\"\nOTHER \"%s%s%s\"\n", 0},
      {"FMT \"only %-10.10s\"\n", 0},
      {"FMT \"%s is %d%%\"\nZERO \"none\"\n", 0},
      {"FMT \"%s %s\"\n", 3},
      {"FMT \"%d\"\n", 3},
      {"FMT \"%s %d %d\"\n", 3},
      {"FMT \"%s %n\"\n", 3},
      {"ZERO \"%s\"\n", 3},
      {"FMT \"%s %d\"\nFMT \"%s %s %s\"\n", 3},  // either of the two may be looked up
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    testing::internal::CaptureStdout();
    EXPECT_EQ(LoadResource(write(c.file).c_str(), formats), c.result);
    const std::string out = testing::internal::GetCapturedStdout();
    if (c.result == 3) {
      EXPECT_NE(out.find("the text of "), std::string::npos) << out;
      EXPECT_TRUE(out.find(" FMT ") != std::string::npos || out.find(" ZERO ") != std::string::npos)
          << out;
      // A loaded table would answer with the text or the key itself, so the empty string shows
      // that the refused file left no table behind.
      EXPECT_STREQ(GetResource("FMT"), "") << "nothing is loaded";
    }
    // Each round starts without a table, so the empty lookup above cannot be answered from an
    // earlier round's file.
    UnloadResource();
  }
}

// The shipped files fit the tables written from the sources.
TEST_F(LangTest, TheShippedFilesFitTheirCalls) {
  EXPECT_EQ(LoadResource(QZ_SOURCE_DIR "/lang/TSRON.LNG", kMailerFormats), 0);
  UnloadResource();
  EXPECT_EQ(LoadResource(QZ_SOURCE_DIR "/lang/LANGUAGE.LNG", kSetupFormats), 0);
  int n = 0;
  // An empty format table would accept any file, so the count makes sure that the checks above
  // compared something.
  for (const LangFormat* f = kMailerFormats; f->key; ++f) ++n;
  EXPECT_GT(n, 100) << "the table holds the formats of the mailer";
}

TEST_F(LangTest, LoadFailures) {
  EXPECT_EQ(LoadResource(nullptr), 1);
  EXPECT_EQ(LoadResource("/nonexistent/dir/TSRON.LNG"), 1);
}

struct Case {
  const char* line;  // one line of the file
  const char* key;
  const char* text;  // nullptr: the key stays undefined
};

// The escapes and the quote rule, each as a line of a file and what its key yields.
const Case cases[] = {
    {"K1 \"plain text\"", "K1", "plain text"},
    {"  \tK2\t\"indented\"", "K2", "indented"},
    {"K3 \"say \"hi\" now\" trailing words", "K3", "say \"hi\" now"},
    {"K4 \"\"", "K4", ""},
    {"K5 no quote", "K5", nullptr},
    {"K6 \"one quote", "K6", nullptr},
    {"K7 \"two\\nlines\"", "K7", "two\nlines"},
    {"K8 \"\\x41\\x42\"", "K8", "AB"},
    {"K9 \"\\x41\\n\"", "K9", "A\n"},
    {"K10 \"a\\\\nb\"", "K10", "a\\\nb"},
    {"K11 \"closes\\x22", "K11", "closes"},
    {"K12 \"tab\\there\\r\"", "K12", "tab\there\r"},
    {"K13 \"other \\q stays\"", "K13", "other \\q stays"},
    {"k1 \"lower\"", "k1", "lower"},
};

// All cases share one file, so the refused lines K5 and K6 must not disturb those after them. The
// text runs from the first quote to the last, which keeps the inner quotes of K3. Escapes are
// replaced before the closing quote is sought, so the \x22 of K11 closes its text. In K10 the
// first of two backslashes stays and the second joins the n to make a line feed.
TEST_F(LangTest, LinesOfAFile) {
  std::string body;
  for (const Case& c : cases) body += std::string(c.line) + "\n";
  body += "\n   \t\n";  // blank lines are skipped silently
  ASSERT_EQ(LoadResource(write(body).c_str()), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_STREQ(GetResource(c.key), c.text ? c.text : c.key);
  }
  EXPECT_STREQ(GetResource("K1"), "plain text");
  EXPECT_STREQ(GetResource("k1"), "lower");
}

// The rest of the cut line must be skipped and not taken for a line of its own, or NEXT would not
// be read properly. LAST shows that the final line needs no line feed.
TEST_F(LangTest, LongLineIsCutAndTheNextOneRead) {
  std::string long_text(1500, 'x');
  std::string body = "LONG \"" + long_text + "\"\nNEXT \"after\"\nLAST \"no line end\"";
  testing::internal::CaptureStdout();
  ASSERT_EQ(LoadResource(write(body).c_str()), 0);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Warning: line 1 too long; truncated"), std::string::npos);
  // The closing quote lay beyond the first 1023 characters: the key has no text.
  EXPECT_STREQ(GetResource("LONG"), "LONG");
  EXPECT_STREQ(GetResource("NEXT"), "after");
  EXPECT_STREQ(GetResource("LAST"), "no line end");
}

// The closing quote is character 1007: six for the key, blank and opening quote, then 1000 of
// text. The cut therefore drops only trailing blanks.
TEST_F(LangTest, LongLineWithClosingQuoteInsideTheLimit) {
  std::string body = "LONG \"" + std::string(1000, 'y') + "\"" + std::string(600, ' ') + "\n";
  testing::internal::CaptureStdout();
  ASSERT_EQ(LoadResource(write(body).c_str()), 0);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(std::string(GetResource("LONG")), std::string(1000, 'y'));
}

// A bad line is reported by its number, counted from 1, but does not fail the load: the result is
// still 0 and the other keys work.
TEST_F(LangTest, ErrorLineIsReported) {
  testing::internal::CaptureStdout();
  ASSERT_EQ(LoadResource(write("GOOD \"g\"\nBAD only words\n").c_str()), 0);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Error in line 2, TOK=BAD, TEXT="), std::string::npos);
  EXPECT_STREQ(GetResource("GOOD"), "g");
}

// The keys are written in falling order, so a search by halving works only if the loader sorts
// them first. Steps of 37 reach both ends, KEY0 and KEY999.
TEST_F(LangTest, ManyKeysFoundByHalving) {
  std::string body;
  for (int i = 999; i >= 0; --i) body += "KEY" + std::to_string(i) + " \"v" + std::to_string(i) + "\"\n";
  ASSERT_EQ(LoadResource(write(body).c_str()), 0);
  for (int i = 0; i < 1000; i += 37) {
    std::string k = "KEY" + std::to_string(i);
    EXPECT_EQ(std::string(GetResource(k.c_str())), "v" + std::to_string(i));
  }
}

}  // namespace
