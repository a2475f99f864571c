/*
 * Checks that DOS-style names, in any case and with either separator, find the right files on a
 * case-sensitive file system. Most tests build a small tree in a temporary folder, ask for its
 * files under other spellings, and compare the answer with the spelling on disk. The same look-up
 * is then tested beneath opening, renaming, deleting and listing, along with the refusals: drive
 * letters, links, FIFOs and devices. Pattern matching is tested on its own, without files.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/file_ptr.h"

namespace fs = std::filesystem;

namespace {

class PathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A folder of this test's own: the same test may run in two processes at once.
    char tmpl[] = "/tmp/qzpathsXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root = tmpl;
    fs::create_directories(root / "Mail" / "InBound");
    std::ofstream(root / "Mail" / "InBound" / "Setup.Qz") << "x";
    std::ofstream(root / "Mail" / "readme") << "r";
  }
  void TearDown() override { fs::remove_all(root); }
  // Joined as plain text so that backslashes, doubled slashes and case reach the code under test
  // untouched. The path operator / would drop the root as soon as the tail began with a slash.
  std::string r(const std::string& tail) { return root.string() + tail; }
  fs::path root;
};

TEST_F(PathsTest, ResolvesWithoutRegardToCaseAndEitherSeparator) {
  std::string out;
  ASSERT_TRUE(plat::resolve(r("\\MAIL\\inbound\\SETUP.QZ"), out));
  EXPECT_EQ(out, r("/Mail/InBound/Setup.Qz"));
  FILE* f = plat::fopen_ci(r("/mail/INBOUND/setup.qz"), "r");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_TRUE(plat::file_exists(r("/MAIL/README")));
  EXPECT_TRUE(plat::dir_exists(r("/mail/inbound/")));
  // The same path passes as a directory just above; a folder must not count as a file.
  EXPECT_FALSE(plat::file_exists(r("/mail/inbound/")));
}

// The folder now holds both readme and README. The last part is matched exactly in each look-up,
// while /mail still has to be found as Mail.
TEST_F(PathsTest, ExactSpellingWinsOverAnotherCase) {
  std::ofstream(root / "Mail" / "README") << "upper";
  std::string out;
  ASSERT_TRUE(plat::resolve(r("/mail/readme"), out));
  EXPECT_EQ(out, r("/Mail/readme"));
  ASSERT_TRUE(plat::resolve(r("/mail/README"), out));
  EXPECT_EQ(out, r("/Mail/README"));
}

// A name that stands as spelled is given as the part by part look-up gives it.
TEST_F(PathsTest, AnExactNameComesBackAsALookUpPartByPartGivesIt) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"/Mail//InBound/Setup.Qz", "/Mail/InBound/Setup.Qz"},
      {"\\Mail\\InBound\\", "/Mail/InBound/"},
      {"/Mail/./readme", "/Mail/./readme"},
      {"/Mail/InBound/../readme", "/Mail/InBound/../readme"},
  };
  // Doubled separators shrink to one and backslashes turn round, but a trailing separator and the
  // parts . and .. stay. Taking the shortcut for an exact name must not change any of this.
  for (const Case& c : cases) {
    std::string out;
    ASSERT_TRUE(plat::resolve(r(c.in), out)) << c.in;
    EXPECT_EQ(out, r(c.out)) << c.in;
  }
}

// A run over many names of a folder reads it once; a name the reading did not
// see is still found as resolve() finds it, and a missing one keeps its spelling.
TEST_F(PathsTest, FolderNamesReadTheFolderOnceForManyNames) {
  std::ofstream(root / "Mail" / "InBound" / "b.msg") << "b";
  plat::FolderNames names(r("/MAIL/inbound"));
  // Written after the names object was made, to stand for a file that arrives during a run.
  std::ofstream(root / "Mail" / "InBound" / "late.msg") << "l";
  struct Case {
    const char* name;
    const char* found;
  } cases[] = {
      {"SETUP.QZ", "/Mail/InBound/Setup.Qz"},
      {"B.MSG", "/Mail/InBound/b.msg"},
      {"b.msg", "/Mail/InBound/b.msg"},
      {"LATE.MSG", "/Mail/InBound/late.msg"},
      {"NEW.MSG", "/Mail/InBound/NEW.MSG"},
  };
  for (const Case& c : cases) {
    std::string out;
    // Resolving succeeds even for NEW.MSG, which does not exist: the folder part takes its
    // spelling on disk and the name stays as asked, ready for creating the file.
    ASSERT_TRUE(names.resolve(c.name, out)) << c.name;
    EXPECT_EQ(out, r(c.found)) << c.name;
  }
  for (const Case& c : cases) {
    std::string path;
    plat::FilePtr f(names.fopen(c.name, "rb", path));
    // Only the missing file fails to open, yet its path is filled in like the others, so a caller
    // can still name it in a message.
    EXPECT_EQ(f != nullptr, std::string(c.name) != "NEW.MSG") << c.name;
    EXPECT_EQ(path, r(c.found)) << c.name;
  }
  // Ten look-ups went before, five by resolve and five by fopen, two of them for a name that is
  // not there, and still the folder was read once.
  EXPECT_EQ(names.readings(), 1);
  plat::FolderNames drive("C:\\MAIL");
  std::string out;
  EXPECT_FALSE(drive.resolve("A.MSG", out));
  EXPECT_EQ(drive.fopen("A.MSG", "rb", out), nullptr);
}

// Only the existing part of the path takes the spelling on disk: /MAIL/inbound becomes
// Mail/InBound, while NEW.PKT is kept as given.
TEST_F(PathsTest, NewFilesAreCreatedAsSpelled) {
  FILE* f = plat::fopen_ci(r("/MAIL/inbound/NEW.PKT"), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_TRUE(fs::exists(root / "Mail" / "InBound" / "NEW.PKT"));
}

TEST_F(PathsTest, DrivePrefixIsRefused) {
  std::string out;
  errno = 0;
  EXPECT_FALSE(plat::resolve("C:\\MAIL\\", out));
  EXPECT_EQ(errno, EINVAL);
  // Mode "w" would create a file, so without the refusal a file literally named c:\x.txt, or
  // something like it, could appear in the current directory.
  EXPECT_EQ(plat::fopen_ci("c:\\x.txt", "w"), nullptr);
  EXPECT_NE(plat::path_error("C:\\MAIL\\").find("drive"), std::string::npos);
}

TEST_F(PathsTest, RenameNoReplaceKeepsAnExistingTarget) {
  std::ofstream(root / "a") << "a";
  std::ofstream(root / "b") << "b";
  // /B finds the existing b, so the target counts as taken although no file is spelled that way.
  // Both files must survive for the renames below to work.
  EXPECT_EQ(plat::rename_noreplace_ci(r("/A"), r("/B")), -1);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(plat::rename_noreplace_ci(r("/A"), r("/C")), 0);
  EXPECT_TRUE(fs::exists(root / "C"));
  // Unlike the call above, this one succeeds although /B again finds the existing b.
  EXPECT_EQ(plat::rename_ci(r("/c"), r("/B")), 0);
  EXPECT_EQ(plat::unlink_ci(r("/b")), 0);
  EXPECT_FALSE(fs::exists(root / "b"));
}

// Files written from outside input never go through a link; real paths see through them.
TEST_F(PathsTest, LinksAreNotFollowedForReceivedFiles) {
  // The contents are read back at the end: an open with "wb" that went through the link would have
  // emptied this file, and "ab" could have added to it.
  std::ofstream(root / "target") << "keep";
  fs::create_symlink(root / "target", root / "Mail" / "link");
  for (const char* mode : {"wb", "ab", "wbx"}) {
    SCOPED_TRACE(mode);
    EXPECT_EQ(plat::fopen_nofollow_ci(r("/mail/LINK"), mode), nullptr);
  }
  EXPECT_EQ(plat::touch_nofollow_ci(r("/mail/link")), -1);
  EXPECT_FALSE(plat::plain_file_exists(r("/mail/link")));
  EXPECT_TRUE(plat::plain_file_exists(r("/mail/README")));
  std::ifstream in(root / "target");
  std::string text;
  in >> text;
  EXPECT_EQ(text, "keep");

  FILE* f = plat::fopen_nofollow_ci(r("/mail/NEW"), "wbx");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  // The file on disk is NEW, so exclusive creation is refused for a name that differs from an
  // existing one only in case.
  EXPECT_EQ(plat::fopen_nofollow_ci(r("/mail/new"), "wbx"), nullptr);
  EXPECT_EQ(plat::touch_nofollow_ci(r("/mail/new")), 0);
  std::string real;
  ASSERT_TRUE(plat::real_path(r("/mail/link"), real));
  // Both sides are canonical, so the comparison holds even where the temporary folder is itself
  // reached through a link.
  EXPECT_EQ(real, fs::canonical(root / "target").string());
}

TEST(WildMatch, DosPatterns) {
  struct {
    const char* pattern;
    const char* name;
    bool match;
  } const cases[] = {
      {"*.*", "anything", true},       {"*.*", "a.b.c", true},
      {"*.MSG", "12.msg", true},       {"*.msg", "12.MSG", true},
      {"*.MSG", "12.MSGX", false},     {"?ZEXIT.*", "QZEXIT.003", true},
      {"?ZEXIT.*", "QZEXIT", true},    {"?ZEXIT.*", "ZEXIT", false},
      {"NODELIST.???", "nodelist.365", true}, {"NODELIST.???", "nodelist.36", false},
      {"*", "x", true},                {"A*B", "AxxB", true},
      {"A*B", "AxxC", false},          {"*A*B*C", "xxAyyBzzC", true},
      {"A?C*", "ABCDE", true},         {"a*b*c", "aXbYbZ", false},
      // Patterns that made a backtracking matcher run for minutes.
      {"****************************************#", "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", false},
      {"*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.name);
    EXPECT_EQ(plat::wild_match(c.pattern, c.name), c.match);
  }
}

TEST(WildMatch, FlagsForOtherUsers) {
  const auto match = [](const char* pattern, const char* name, plat::WildFlags flags) {
    return plat::wild(pattern, pattern + std::strlen(pattern), name, name + std::strlen(name), flags);
  };
  EXPECT_FALSE(match("AB", "ab", plat::kWildExactCase));
  EXPECT_TRUE(match("AB", "ab", plat::kWildDos));
  EXPECT_TRUE(match("AB??", "AB", plat::kWildShortTail));
  EXPECT_FALSE(match("AB??", "AB", plat::kWildDos));
  EXPECT_FALSE(match("A?B", "A", plat::kWildShortTail));
  // A matcher that called itself once for each star would go 5000 levels deep here, and one that
  // tried every split would not finish.
  const std::string many(5000, '*');
  EXPECT_FALSE(match((many + "#").c_str(), std::string(5000, 'x').c_str(), plat::kWildDos));
}

TEST_F(PathsTest, FindFilesByPattern) {
  std::ofstream(root / "Mail" / "1.MSG") << "1";
  std::ofstream(root / "Mail" / "2.msg") << "22";
  auto v = plat::find_files(r("\\MAIL\\*.Msg"));
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0].name, "1.MSG");
  EXPECT_EQ(v[1].size, 2);
  EXPECT_EQ(v[1].path, r("/Mail/2.msg"));
  // The three are 1.MSG, 2.msg and readme, which has no dot but still matches; asking for
  // directories adds InBound.
  EXPECT_EQ(plat::find_files(r("/mail/*.*")).size(), 3u);  // the folder itself is left out
  EXPECT_EQ(plat::find_files(r("/mail/*.*"), true).size(), 4u);
}

// Dot-files only for a pattern that asks for them by its leading dot; only
// regular files (and directories when asked for), never a FIFO or a device.
TEST_F(PathsTest, FindFilesLeavesOutDotFilesAndSpecialFiles) {
  std::ofstream(root / "Mail" / "1.msg") << "1";
  std::ofstream(root / "Mail" / ".3.msg") << "3";
  std::ofstream(root / "Mail" / ".htpasswd") << "h";
  ASSERT_EQ(::mkfifo(r("/Mail/PIPE.msg").c_str(), 0600), 0);
  // The link itself is harmless to list, but what it leads to is a device, and that decides.
  fs::create_symlink("/dev/null", root / "Mail" / "NULL.msg");
  const struct {
    const char* pattern;
    bool with_dirs;
    std::vector<std::string> names;
  } cases[] = {
      {"/mail/*.msg", false, {"1.msg"}},
      {"/mail/?3.msg", false, {}},
      {"/mail/.3.MSG", false, {".3.msg"}},
      {"/mail/.*.msg", false, {".3.msg"}},
      {"/mail/.*", false, {".3.msg", ".htpasswd"}},
      {"/mail/.h*", false, {".htpasswd"}},
      {"/mail/*", true, {"1.msg", "InBound", "readme"}},
      {"/mail/.", true, {}},
      {"/mail/..", true, {}},
      {"/mail/pipe.msg", false, {}},
      {"/mail/null.msg", false, {}},
  };
  // The vectors are compared whole, so the order of the names is checked too. ?3.msg would fit
  // .3.msg letter by letter, but a wildcard does not ask for the leading dot, and so nothing is
  // found. The entries . and .. are not listed even when directories are wanted.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    std::vector<std::string> names;
    for (const plat::DirEntry& e : plat::find_files(r(c.pattern), c.with_dirs)) names.push_back(e.name);
    EXPECT_EQ(names, c.names);
  }
}

// A FIFO without a writer is refused at once instead of being waited on.
TEST_F(PathsTest, OpeningOnlyRegularFiles) {
  ASSERT_EQ(::mkfifo(r("/Mail/PIPE").c_str(), 0600), 0);
  fs::create_symlink("/dev/null", root / "Mail" / "NULL");
  const struct {
    const char* path;
    int error;  // 0: opened
  } cases[] = {
      {"/mail/README", 0}, {"/mail/pipe", EINVAL}, {"/mail/null", EINVAL},
      {"/mail/inbound", EISDIR}, {"/mail/none", ENOENT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Cleared for each row, so that an error left by the row before cannot satisfy the check.
    errno = 0;
    plat::FilePtr f(plat::fopen_regular_ci(r(c.path)));
    if (c.error) {
      EXPECT_EQ(f, nullptr);
      EXPECT_EQ(errno, c.error);
      continue;
    }
    ASSERT_NE(f, nullptr);
    // The fixture's readme holds the single letter r, so the second read has to meet the end of
    // the file.
    EXPECT_EQ(std::fgetc(f.get()), 'r');
    EXPECT_EQ(std::fgetc(f.get()), EOF);  // read as a blocking stream to its end
  }
}

}  // namespace
