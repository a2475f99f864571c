/*
 * Checks how the requests queued for a system become a .REQ text file, and tests two helpers: a
 * reader of key and value lines and a string splitter. The tests make a task with
 * task_list.Find(address, 1), which also leaves it as the cursor task, queue words with AddRequest
 * and then call build_request_file, which works on that cursor. What was written is read back from
 * packets(). A null path means that there was nothing to write or that the write failed.
 */
#include "mailer/outbound/request_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "mailer/outbound/key_file.h"
#include "tests/file_size_limit.h"
#include "tests/mailer/outbound/outbound_fixture.h"

namespace qztest {
namespace {

class RequestFile : public OutboundTest {
 protected:
  fs::path packets() const { return root / "packets"; }
};

// A word that starts with ! joins the name before it in the same request, so NEWFILES and !secret
// share a line, and SECRET.ZIP!pw is parted by a blank. The !lonely that opens a request has no
// name before it and gets a line of its own.
TEST_F(RequestFile, OneLinePerRequestOldestFirst) {
  task_list.Find("2:999/1", 1);
  task_list.AddRequest("FILES NEWFILES !secret", 0);
  task_list.AddRequest("SECRET.ZIP!pw", 0);
  task_list.AddRequest("!lonely LAST", 0);
  const char* path = build_request_file();
  ASSERT_NE(path, nullptr);
  // The name is the net and the node as four hex digits each: 999 is 03E7 and 1 is 0001.
  EXPECT_EQ(std::string(path), (packets() / "03E70001.REQ").string());
  EXPECT_EQ(read_file(path),
            "FILES\r\nNEWFILES !secret\r\nSECRET.ZIP !pw\r\n!lonely\r\nLAST\r\n");
}

TEST_F(RequestFile, NamesLeaveOutZoneAndPoint) {
  EXPECT_EQ(std::string(request_file_name("7:70/7")), (packets() / "00460007.REQ").string());
  EXPECT_EQ(std::string(request_file_name("7:70/7.1")), (packets() / "00460007.REQ").string());
  EXPECT_EQ(std::string(request_file_name("1:65535/65535.3")),
            (packets() / "FFFFFFFF.REQ").string());
}

TEST_F(RequestFile, LinesAreAppendedAndCut) {
  write_file(packets() / "03E70001.REQ", "OLD\r\n");
  task_list.Find("2:999/1", 1);
  // The request has 140 + 1 + 20 = 161 characters, so the cut at 126 falls inside the name: the
  // password is lost, but the line end is still written.
  task_list.AddRequest((std::string(140, 'N') + "!" + std::string(20, 'p')).c_str(), 0);
  build_request_file();
  // The line holds at most 126 characters.
  EXPECT_EQ(read_file(packets() / "03E70001.REQ"),
            "OLD\r\n" + std::string(126, 'N') + "\r\n");
}

TEST_F(RequestFile, NothingToWrite) {
  EXPECT_EQ(build_request_file(), nullptr);  // no cursor task
  task_list.Find("2:999/1", 1);
  EXPECT_EQ(build_request_file(), nullptr);
  EXPECT_TRUE(names_in(packets()).empty());
}

// A list that cannot be written whole is not made: no path is given for sending,
// the file keeps what it held and the requests stay queued.
TEST_F(RequestFile, AListThatCannotBeWrittenIsNotMade) {
  capture_log();
  // Without its directory the file cannot be created, so both calls below must fail.
  fs::remove_all(packets());
  task_list.Find("2:999/1", 1);
  task_list.AddRequest("FILES", 0);
  EXPECT_EQ(build_request_file(), nullptr);
  EXPECT_EQ(FillReqFile("2:999/1", "FILES"), nullptr);
  EXPECT_NE(captured_log().find("? "), std::string::npos);
  EXPECT_NE(captured_log().find("FillReqFile(): Unable to create file."), std::string::npos);
  EXPECT_STREQ(task_list.LastRequest(), "FILES");
}

TEST_F(RequestFile, AFailedWriteKeepsTheOldFile) {
  capture_log();
  write_file(packets() / "03E70001.REQ", "OLD\r\n");
  task_list.Find("2:999/1", 1);
  task_list.AddRequest(std::string(100, 'N').c_str(), 0);
  {
    // The file system lets no file grow past 50 bytes, as a full disk would.
    FileSizeLimit full(50);
    EXPECT_EQ(build_request_file(), nullptr);
    EXPECT_EQ(FillReqFile("2:999/1", std::string(100, 'N').c_str()), nullptr);
  }
  EXPECT_EQ(read_file(packets() / "03E70001.REQ"), "OLD\r\n");
  // Comparing the whole directory also catches a leftover temporary file.
  EXPECT_EQ(names_in(packets()), std::vector<std::string>{"03E70001.REQ"});
  EXPECT_NE(captured_log().find("FillReqFile(): Unable to create file."), std::string::npos);
  // The limit ended with the block above, so a later append works and finds the old content
  // intact.
  EXPECT_NE(FillReqFile("2:999/1", "MORE"), nullptr);
  EXPECT_EQ(read_file(packets() / "03E70001.REQ"), "OLD\r\nMORE\r\n");
}

// Keys match in either case and the first matching line wins, so joe gives 2:999/1 and not
// 2:999/7. A key without a value gives an empty string, which differs from the null of a missing
// key. The overlong line must not disturb the last one, which has no line end.
TEST_F(RequestFile, AliasFile) {
  write_file(root / "ALIASES.QZ",
             "; the aliases\r\n"
             "bob\t2:999/5 ; a comment\r\n"
             "  JOE   2:999/1\r\n"
             "joe 2:999/7\r\n"
             "empty\r\n" +
                 std::string(300, 'x') + " 1:1/1\r\n"
             "last 3:3/3");
  KeyFile aliases((root / "ALIASES.QZ").string().c_str());
  struct Case {
    const char* key;
    const char* value;  // null: not found
  } cases[] = {
      {"bob", "2:999/5"}, {"BOB", "2:999/5"}, {"joe", "2:999/1"}, {"Joe", "2:999/1"},
      {"empty", ""},      {"nobody", nullptr}, {"last", "3:3/3"}, {"x", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const char* v = aliases.Find(c.key);
    if (!c.value) {
      EXPECT_EQ(v, nullptr);
    } else {
      ASSERT_NE(v, nullptr);
      EXPECT_STREQ(v, c.value);
    }
  }
  KeyFile missing((root / "NONE.QZ").string().c_str());
  EXPECT_EQ(missing.Find("bob"), nullptr);
}

// The calls alternate with std::strtok to show that neither loses its place to the other. Once the
// text is used up, further calls keep returning null.
TEST(StrtokLocal, KeepsItsOwnPosition) {
  char a[] = "  one two\tthree ";
  char b[] = "x,y";
  EXPECT_STREQ(strtok_local(a, " \t"), "one");
  char* theirs = std::strtok(b, ",");
  EXPECT_STREQ(theirs, "x");
  EXPECT_STREQ(strtok_local(nullptr, " \t"), "two");
  EXPECT_STREQ(std::strtok(nullptr, ","), "y");
  EXPECT_STREQ(strtok_local(nullptr, " \t"), "three");
  EXPECT_EQ(strtok_local(nullptr, " \t"), nullptr);
  EXPECT_EQ(strtok_local(nullptr, " \t"), nullptr);
  char empty[] = "   ";
  EXPECT_EQ(strtok_local(empty, " "), nullptr);
}

}  // namespace
}  // namespace qztest
