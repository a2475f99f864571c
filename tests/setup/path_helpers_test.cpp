// "$TASK$", the directory check of the Paths screen and the chain of directories.
#include "setup/setup_boxes.h"
#include "setup/setup_program.h"
#include "setup_fixture.h"

namespace {

using PathHelpersTest = SetupTest;

TEST_F(PathHelpersTest, TaskToken) {
  struct Case {
    long line;
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {3, "C:\\OUT$TASK$\\", "C:\\OUT3\\"},
      {0, "C:\\OUT$TASK$\\", "C:\\OUT\\"},
      {12, "$TASK$\\A$TASK$", "12\\A$TASK$"},
      {5, "no token", "no token"},
  };
  for (const Case& c : cases) {
    line_number = c.line;
    char text[64];
    std::snprintf(text, sizeof text, "%s", c.in);
    expand_task_macro(text);
    EXPECT_STREQ(text, c.out) << c.in << " with line " << c.line;
  }
  // A null text must be accepted and left alone, even with a size given.
  expand_task_macro(nullptr, 10);
}

// The token is expanded only for the check, which looks at OUT3. The field itself keeps "$TASK$"
// and gains the closing slash, so the same setting still fits other line numbers.
TEST_F(PathHelpersTest, WritableDirectoryPassesAndKeepsItsToken) {
  std::filesystem::create_directory(path("OUT3"));
  line_number = 3;
  char field[50];
  std::snprintf(field, sizeof field, "%s/OUT$TASK$", dir.c_str());
  EXPECT_EQ(check_path_field(field, sizeof field), 1);
  EXPECT_EQ(std::string(field), dir + "/OUT$TASK$/");
  // The check must not leave this file behind in the directory.
  EXPECT_FALSE(exists("OUT3/setup.tm1"));
}

TEST_F(PathHelpersTest, RefusedFields) {
  char empty[50] = "";
  EXPECT_EQ(check_path_field(empty, sizeof empty), 0);
  EXPECT_EQ(check_path_field(nullptr, 0), 0);
  char longer[300];
  // The text has 241 characters, and the buffer would still have room for a separator. A refusal
  // must leave the text as it was, so its length is measured again afterwards.
  std::memset(longer, 'a', 241);
  longer[241] = 0;
  EXPECT_EQ(check_path_field(longer, sizeof longer), 0);
  EXPECT_EQ(std::strlen(longer), 241u);
}

TEST_F(PathHelpersTest, MissingDirectoryIsOfferedAndCreated) {
  char field[50];
  std::snprintf(field, sizeof field, "%s/a/b$TASK$ note", dir.c_str());
  line_number = 2;
  clock.then([&] {
    EXPECT_TRUE(on_screen("Not found " + dir + "/a/b2/"));
    EXPECT_TRUE(on_screen("Create?(y/n)"));
    // The question ignores 'x' and goes on waiting; a capital 'Y' counts as yes.
    keys({'x', 'Y'});
  });
  // The result is 0 although the directory now exists, and only the next call returns 1. The path
  // ends at the blank, so " note" stays in the field but is not part of the folder name b2.
  EXPECT_EQ(check_path_field(field, sizeof field), 0);
  EXPECT_TRUE(std::filesystem::is_directory(path("a/b2")));
  EXPECT_EQ(std::string(field), dir + "/a/b$TASK$ note/");
  EXPECT_EQ(check_path_field(field, sizeof field), 1);
}

// Names keep their case; a relative one is a folder of the main path, and
// without a main path that begins with / it is refused, never put at the root.
TEST_F(PathHelpersTest, RelativePathsBelongToTheMainPath) {
  std::filesystem::create_directory(path("Mail"));
  const std::string main = dir + "/";
  const struct {
    const char* typed;
    const char* base;
    int result;
    std::string field;
  } cases[] = {
      {"Mail", main.c_str(), 1, dir + "/Mail/"},
      {"Mail/", main.c_str(), 1, dir + "/Mail/"},
      {"Mail", dir.c_str(), 1, dir + "/Mail/"},  // a base without its separator
      {"Mail", "relative/", 0, "Mail"},
      {"Mail", nullptr, 0, "Mail"},
      {"Mail", "", 0, "Mail"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.typed) + " from " + (c.base ? c.base : "(none)"));
    char field[80];
    std::snprintf(field, sizeof field, "%s", c.typed);
    // Only a refused path brings up a message that waits for a key. The field then keeps the typed
    // text, without an added slash.
    if (c.result == 0)
      clock.then([&] {
        EXPECT_TRUE(on_screen("A relative path needs a main path that begins with /")) << screen_text();
        keys({' '});
      });
    EXPECT_EQ(check_path_field(field, sizeof field, c.base), c.result);
    EXPECT_EQ(std::string(field), c.field);
  }
  EXPECT_FALSE(std::filesystem::exists("/Mail"));
  EXPECT_FALSE(std::filesystem::exists("/MAIL"));
}

TEST_F(PathHelpersTest, TheOfferToCreateNamesTheRealFolder) {
  // The blank ends the path here too, so the folder offered and created is "New", below the main
  // path.
  char field[80] = "New Folder";
  const std::string main = dir + "/";
  clock.then([&] {
    EXPECT_TRUE(on_screen("Not found " + dir + "/New")) << screen_text();
    keys({'y'});
  });
  EXPECT_EQ(check_path_field(field, sizeof field, main.c_str()), 0);
  EXPECT_TRUE(std::filesystem::is_directory(path("New")));
}

TEST_F(PathHelpersTest, ChainCreatesEachLevelAndReportsTheLast) {
  // Backslashes count as separators, so this creates MAIL, then IN, then NEW, each inside the one
  // before.
  make_directory_chain((dir + "\\MAIL\\IN\\NEW").c_str());
  EXPECT_TRUE(std::filesystem::is_directory(path("MAIL/IN/NEW")));
  // An existing level is no error; a plain file in the way of the last is.
  write_file("MAIL/IN/FILE", "x", 1);
  clock.then([&] {
    EXPECT_TRUE(on_screen("Error (" + dir + "/MAIL/IN/FILE): File exists.")) << screen_text();
    keys({13});
  });
  // MAIL and IN already exist and are passed over in silence. The last level is a plain file, so
  // it is reported, without the closing slash.
  make_directory_chain((dir + "/MAIL/IN/FILE/").c_str());
  EXPECT_TRUE(clock.done());
}

}  // namespace
