/*
 * Passes byte strings through LineBuf by way of temporary files and compares offsets and text with
 * a simple model that searches the whole string for line feeds. The first test reads lines as C
 * strings, the second by their told length, and the last opens files by name.
 */
#include "nodecomp/linebuf.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

using Lines = std::vector<std::pair<long, std::string>>;

// The rewind matters, as the file position is at the end after writing. The reader's scope ends
// before fclose, so it never outlives the file it was lent.
Lines read_all(const std::string& data) {
  std::FILE* f = tmpfile();
  std::fwrite(data.data(), 1, data.size(), f);
  std::rewind(f);
  Lines out;
  {
    nc::LineBuf lb(f);
    long off = -1;
    while (const char* l = lb.GetLine(&off)) out.emplace_back(off, l);
  }
  std::fclose(f);
  return out;
}

// What the reader must give: every line that ends in a line feed, its offset,
// and its text cut to 254 characters.
Lines expected(const std::string& data) {
  // For "a\nbb\nlast" this gives (0, "a") and (2, "bb"); the rest has no line feed and is dropped.
  // A carriage return stays in the text and counts towards the 254.
  Lines out;
  size_t pos = 0;
  for (size_t lf; (lf = data.find('\n', pos)) != std::string::npos; pos = lf + 1)
    out.emplace_back(static_cast<long>(pos), data.substr(pos, std::min<size_t>(lf - pos, 254)));
  return out;
}

TEST(LineBuf, GivesLinesWithTheirOffsets) {
  std::string varied;
  // Lengths run from 0 to 89, so line ends fall at ever different places.
  for (int i = 0; i < 3000; ++i) varied += std::string(static_cast<size_t>(i * 37 % 90), 'a' + i % 26) + "\r\n";
  // The first line feed is the last byte of the first 1024, and the second lies at offset 2048,
  // just past the next 1024.
  std::string window_edge = std::string(1023, 'x') + "\n" + std::string(1024, 'y') + "\nz\n";
  std::string long_lines = "first\r\n" + std::string(300, 'L') + "\r\n" + std::string(5000, 'M') +
                           "\r\nafter\r\n" + std::string(2048, 'N') + "\n";
  struct Case {
    const char* what;
    std::string data;
  };
  for (const Case& c : {Case{"empty", ""},
                        Case{"crlf kept", "a\r\nbb\r\n"},
                        Case{"last line without line feed", "a\nbb\nlast"},
                        Case{"end-of-file mark only", "\x1a"},
                        Case{"short list", "Zone,2,Z,L,S,P,300,CM\r\n,5,N,L,S,P,300,CM\r\n\x1a"},
                        Case{"many lines across windows", varied},
                        Case{"lines at the window's edge", window_edge},
                        Case{"lines longer than the buffer and the window", long_lines},
                        Case{"long last line without line feed", "ok\n" + std::string(3000, 'q')}}) {
    EXPECT_EQ(read_all(c.data), expected(c.data)) << c.what;
  }
}

// The length it tells covers the whole line, a NUL in it too, and a cut line.
TEST(LineBuf, TellsEachLinesLength) {
  // The count of 14 is needed, as a plain literal would end at the NUL.
  std::string data = std::string("a\r\n\nwith\0nul\r\n", 14) + std::string(300, 'L') + "\nx\n" +
                     std::string(1500, 'M') + "\r\nend\n";
  std::FILE* f = tmpfile();
  std::fwrite(data.data(), 1, data.size(), f);
  std::rewind(f);
  Lines got;
  {
    nc::LineBuf lb(f);
    long off = -1;
    while (const char* l = lb.GetLine(&off)) got.emplace_back(off, std::string(l, static_cast<size_t>(lb.length())));
  }
  std::fclose(f);
  EXPECT_EQ(got, expected(data));
}

// A file that cannot be opened gives no lines, just as an exhausted one does.
TEST(LineBuf, OwnsTheFileItOpens) {
  char name[] = "/tmp/qzlbXXXXXX";
  int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "one\ntwo\n", 8), 8);
  close(fd);
  {
    nc::LineBuf lb(name);
    long off;
    ASSERT_STREQ(lb.GetLine(&off), "one");
    ASSERT_STREQ(lb.GetLine(&off), "two");
    // "one" and its line feed take four bytes.
    EXPECT_EQ(off, 4);
    EXPECT_EQ(lb.GetLine(&off), nullptr);
  }
  unlink(name);
  nc::LineBuf missing("/nonexistent/NODELIST.001");
  long off;
  EXPECT_EQ(missing.GetLine(&off), nullptr);
}

}  // namespace
