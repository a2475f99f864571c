#include "mailer/outbound/msg_cache.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "mailer/core/globals.h"
#include "mailer/control/main_screen.h"
#include "path_looks.h"
#include "platform/keyboard.h"
#include "scan_fixture.h"

namespace {

using qztest::ScanTest;
namespace fs = std::filesystem;

class MsgCacheTest : public ScanTest {
 protected:
  std::vector<_MsgCacheRecord> cached() {
    std::string bytes = qztest::read_file(root / "packets" / "MSGCACH.QZ");
    std::vector<_MsgCacheRecord> v;
    for (std::size_t at = kCacheSumBytes; at + sizeof(_MsgCacheRecord) <= bytes.size();
         at += sizeof(_MsgCacheRecord)) {
      _MsgCacheRecord r;
      std::memcpy(&r, bytes.data() + at, sizeof r);
      v.push_back(r);
    }
    return v;
  }
  _MsgCacheRecord read(const char* name) {
    _MsgCacheRecord r{};
    bool sent = true;
    std::uintmax_t size = fs::file_size(netmail() / name);
    EXPECT_EQ(cache_read_message(name, static_cast<std::uint32_t>(size), r, sent), 1);
    EXPECT_FALSE(sent);
    return r;
  }
};

TEST_F(MsgCacheTest, TheDestinationZoneComesFromIntlThenMsgidThenTheMainZone) {
  write_msg(1, 70, 7, 0);
  write_msg(2, 70, 7, 0, "\1MSGID: 7:70/1 abcd\r");
  write_msg(3, 70, 7, 0, "\1MSGID: 7:70/1 abcd\r\1INTL 9:70/7 7:70/1\r");
  write_msg(4, 70, 7, 0, "\1MSGID: 7:70/1 abcd\r\1INTL 70000:70/7 7:70/1\r");
  write_msg(5, 70, 7, 0, "\1MSGID: <no zone>\r");
  // Far past the first kilobyte, as the unpacker reads it.
  const std::string filler(1100, 'x');
  write_msg(6, 70, 7, 0, ("\1MSGID: 7:70/1 abcd\r" + filler + "\r\1INTL 9:70/7 7:70/1\r").c_str());
  write_msg(7, 70, 7, 0, "\1MSGID: 7:70/1 abcd\r\1INTL:9:70/7 7:70/1\r");  // no blank
  write_msg(8, 70, 7, 0, "\1MSGID: 7:70/1 abcd\rx\1INTL 9:70/7 7:70/1\r");  // not at a line start
  EXPECT_EQ(read("1.MSG").zone, 2);
  EXPECT_EQ(read("2.MSG").zone, 7);
  EXPECT_EQ(read("3.MSG").zone, 9);
  EXPECT_EQ(read("4.MSG").zone, 7) << "a zone past 65535 is refused, not wrapped";
  EXPECT_EQ(read("5.MSG").zone, 2);
  EXPECT_EQ(read("6.MSG").zone, 9);
  EXPECT_EQ(read("7.MSG").zone, 7);
  EXPECT_EQ(read("8.MSG").zone, 7);
}

TEST_F(MsgCacheTest, PointFlagsSubjectAndNumberAreKept) {
  write_msg(17, 70, 7, MSG_FILE | MSG_CRASH | MSG_LOCAL, "\1TOPT 3\r\1FLAGS DIR KFS\r",
            "C:\\A.ZIP B.ZIP");
  _MsgCacheRecord r = read("17.MSG");
  EXPECT_EQ(r.net, 70);
  EXPECT_EQ(r.node, 7);
  EXPECT_EQ(r.point, 3);
  EXPECT_EQ(r.attr, MSG_FILE | MSG_CRASH | MSG_LOCAL);
  EXPECT_EQ(r.scan_flags, SCAN_DIR | SCAN_KFS);
  EXPECT_STREQ(r.subject, "C:\\A.ZIP B.ZIP");
  EXPECT_STREQ(r.number, "17");
  EXPECT_EQ(r.size, fs::file_size(netmail() / "17.MSG"));

  write_msg(18, 70, 7, MSG_LOCAL, "\1FLAGS IMM TFS\r", "Just a subject");
  r = read("18.MSG");
  EXPECT_EQ(r.scan_flags, SCAN_IMM | SCAN_TFS);
  EXPECT_STREQ(r.subject, "");
  write_msg(19, 70, 7, MSG_FREQ, "", "FILES !pw");
  EXPECT_STREQ(read("19.MSG").subject, "FILES !pw");
}

// Only a message written here names files of this system or asks for a call; the
// same message come in from another system (or in transit) does neither.
TEST_F(MsgCacheTest, OnlyAMessageWrittenHereAttachesOrAsksForACall) {
  struct Case {
    std::uint16_t attr;
    std::uint16_t scan_flags;
    const char* subject;
  } cases[] = {
      {MSG_FILE | MSG_LOCAL, SCAN_DIR | SCAN_IMM | SCAN_KFS, "PASSWORD.QZ"},
      {MSG_FILE, 0, ""},
      {MSG_FILE | MSG_LOCAL | MSG_TRANSIT, 0, ""},
      {MSG_FILE | MSG_TRANSIT, 0, ""},
  };
  for (const Case& c : cases) {
    write_msg(1, 70, 7, c.attr, "\1FLAGS DIR IMM KFS\r", "PASSWORD.QZ");
    const _MsgCacheRecord r = read("1.MSG");
    EXPECT_EQ(r.scan_flags, c.scan_flags) << c.attr;
    EXPECT_STREQ(r.subject, c.subject) << c.attr;
  }
}

TEST_F(MsgCacheTest, SentShortMissingAndReadOnlyMessages) {
  write_msg(1, 70, 7, MSG_SENT);
  _MsgCacheRecord r{};
  bool sent = false;
  EXPECT_EQ(cache_read_message("1.MSG", 0, r, sent), 1);
  EXPECT_TRUE(sent);

  capture_log();
  qztest::write_file(netmail() / "2.MSG", std::string(189, 'x'));
  EXPECT_EQ(cache_read_message("2.MSG", 189, r, sent), 0);
  EXPECT_EQ(cache_read_message("3.MSG", 0, r, sent), 0);
  const std::string log = captured_log();
  EXPECT_NE(log.find("? "), std::string::npos);
  EXPECT_NE(log.find((netmail() / "2.MSG").string()), std::string::npos) << log;
  EXPECT_NE(log.find((netmail() / "3.MSG").string()), std::string::npos) << log;

  if (geteuid() != 0) {
    write_msg(4, 70, 7, 0);
    fs::permissions(netmail() / "4.MSG", fs::perms::owner_write, fs::perm_options::remove);
    EXPECT_EQ(read("4.MSG").scan_flags, SCAN_READ_ONLY);
  }
}

TEST_F(MsgCacheTest, TheRebuildKeepsUnsentMessagesInFolderOrder) {
  capture_log();
  write_msg(1, 70, 7, 0);
  write_msg(2, 70, 8, MSG_SENT);
  qztest::write_file(netmail() / "3.MSG", "short");
  write_msg(4, 70, 9, 0);
  personal_mail = true;
  EXPECT_EQ(cache_rebuild(), 1);
  EXPECT_FALSE(personal_mail);
  std::vector<_MsgCacheRecord> v = cached();
  ASSERT_EQ(v.size(), 2u);
  EXPECT_STREQ(v[0].number, "1");
  EXPECT_STREQ(v[1].number, "4");
  char line[128];
  std::snprintf(line, sizeof line, GetResource("ERRORREADING"), "3.MSG");
  EXPECT_NE(captured_log().find(line), std::string::npos);
  // The lock is gone, and so is the clean-up hook.
  EXPECT_FALSE(fs::exists(root / "flags" / "$$CA$$.SEM"));
  EXPECT_EQ(cleanup_hook, nullptr);
  EXPECT_EQ(cache_is_valid(), 1);
}

// A rebuild reads the folder once, for its sum and its messages alike, looks at
// each message once (the listing's look gives its size, time and mode), opens it
// once within the folder, with no walk of its whole path, and reads the time zone
// once for the sum rather than once per message.
TEST_F(MsgCacheTest, TheRebuildReadsTheFolderOnce) {
  constexpr int kMessages = 20;
  for (int i = 1; i <= kMessages; ++i) write_msg(i, 70, 7, 0);
  qztest::CountPathLooks count(cfg.netmail_dir);
  EXPECT_EQ(cache_rebuild(), 1);
  EXPECT_EQ(cached().size(), static_cast<std::size_t>(kMessages));
  const qztest::PathLooks& looks = count.counted();
  EXPECT_EQ(looks.folder_reads, 1);
  EXPECT_EQ(looks.name_looks, kMessages);
  EXPECT_EQ(looks.opens, kMessages);
  EXPECT_EQ(looks.opens_by_path, 0);
  EXPECT_LE(looks.zone_reads, 1);
}

// The rebuild reads its messages a batch at a time, not with three calls into the
// kernel each, where the system has a ring.
TEST_F(MsgCacheTest, TheRebuildReadsItsMessagesABatchAtATime) {
  if (!qztest::ring_here(cfg.netmail_dir)) GTEST_SKIP() << "no submission ring here";
  constexpr int kMessages = 150;
  for (int i = 1; i <= kMessages; ++i) write_msg(i, 70, 7, 0);
  qztest::CountPathLooks count(cfg.netmail_dir);
  EXPECT_EQ(cache_rebuild(), 1);
  EXPECT_EQ(cached().size(), static_cast<std::size_t>(kMessages));
  EXPECT_EQ(count.counted().opens, kMessages);
  EXPECT_LE(count.counted().file_calls, kMessages / 16);
}

// A message made read-only is still marked so, from the listing's look at it.
TEST_F(MsgCacheTest, AReadOnlyMessageIsMarkedFromTheListing) {
  write_msg(1, 70, 7, 0);
  write_msg(2, 70, 7, 0);
  fs::permissions(netmail() / "2.MSG", fs::perms::owner_write, fs::perm_options::remove);
  ASSERT_EQ(cache_rebuild(), 1);
  const std::vector<_MsgCacheRecord> v = cached();
  ASSERT_EQ(v.size(), 2u);
  EXPECT_FALSE(v[0].scan_flags & SCAN_READ_ONLY);
  EXPECT_TRUE(v[1].scan_flags & SCAN_READ_ONLY);
}

TEST_F(MsgCacheTest, AnyChangeOfTheFolderMakesTheCacheInvalid) {
  EXPECT_EQ(cache_is_valid(), 0);  // no cache
  EXPECT_EQ(cache_rebuild(), 1);
  EXPECT_EQ(cache_is_valid(), 0);  // an empty folder never counts
  write_msg(1, 70, 7, 0);
  write_msg(2, 70, 7, 0);
  ASSERT_EQ(cache_rebuild(), 1);
  EXPECT_EQ(cache_is_valid(), 1);

  write_msg(3, 70, 7, 0);  // added
  EXPECT_EQ(cache_is_valid(), 0);
  ASSERT_EQ(cache_rebuild(), 1);
  write_msg(3, 70, 7, 0, "\1TOPT 1\r");  // grown
  EXPECT_EQ(cache_is_valid(), 0);
  ASSERT_EQ(cache_rebuild(), 1);
  fs::last_write_time(netmail() / "2.MSG",
                      fs::last_write_time(netmail() / "2.MSG") + std::chrono::hours(1));
  EXPECT_EQ(cache_is_valid(), 0);  // touched
  ASSERT_EQ(cache_rebuild(), 1);
  fs::remove(netmail() / "1.MSG");  // deleted
  EXPECT_EQ(cache_is_valid(), 0);
}

TEST_F(MsgCacheTest, AReaderKeepsTheWholeOldCacheWhileItIsRebuilt) {
  write_msg(1, 70, 7, 0);
  write_msg(2, 70, 8, 0);
  ASSERT_EQ(cache_rebuild(), 1);
  const std::string old = qztest::read_file(root / "packets" / "MSGCACH.QZ");
  // Another line reads the cache, without the lock, while this one rebuilds it.
  std::ifstream reader(root / "packets" / "MSGCACH.QZ", std::ios::binary);
  write_msg(3, 70, 9, 0);
  ASSERT_EQ(cache_rebuild(), 1);
  std::string seen((std::istreambuf_iterator<char>(reader)), std::istreambuf_iterator<char>());
  EXPECT_EQ(seen, old);
  EXPECT_EQ(cached().size(), 3u);
  std::size_t files = 0;
  for (const auto& e : fs::directory_iterator(root / "packets")) files += e.is_regular_file();
  EXPECT_EQ(files, 1u);  // nothing left beside it
}

TEST_F(MsgCacheTest, ALockThatCannotBeHadIsLogged) {
  capture_log();
  write_msg(1, 70, 7, 0);
  // Another line, running, holds the lock through the whole wait.
  const std::string owner = "line 2 process " + std::to_string(getpid()) + "\r\n";
  qztest::write_file(root / "flags" / "$$CA$$.SEM", owner);
  EXPECT_EQ(cache_rebuild(), 1);
  EXPECT_NE(captured_log().find("Error locking semaphore $$CA$$.SEM"), std::string::npos);
  EXPECT_EQ(qztest::read_file(root / "flags" / "$$CA$$.SEM"), owner);
  // One that names no owner was left by an older program: it goes.
  qztest::write_file(root / "flags" / "$$CA$$.SEM", "");
  write_msg(2, 70, 7, 0);
  EXPECT_EQ(cache_rebuild(), 1);
  EXPECT_FALSE(fs::exists(root / "flags" / "$$CA$$.SEM"));
}

TEST_F(MsgCacheTest, ACacheThatCannotBeCreatedIsNoCache) {
  write_msg(1, 70, 7, 0);
  set_dir(cfg.packets_dir, "missing");
  EXPECT_EQ(cache_rebuild(), 0);
  EXPECT_EQ(cache_is_valid(), 0);
  EXPECT_FALSE(fs::exists(root / "flags" / "$$CA$$.SEM"));
}

TEST_F(MsgCacheTest, TheFolderSumAddsDosTimeDateAndSize) {
  write_msg(1, 70, 7, 0);
  // 2026-12-17 04:13:36 in a zone without offset: time 0x21B2, date 0x5D91.
  qztest::ScopedTz tz("UTC0");
  std::tm t{};
  t.tm_year = 126;
  t.tm_mon = 11;
  t.tm_mday = 17;
  t.tm_hour = 4;
  t.tm_min = 13;
  t.tm_sec = 36;
  const std::time_t when = timegm(&t);
  fs::last_write_time(netmail() / "1.MSG",
                      fs::file_time_type::clock::from_sys(std::chrono::system_clock::from_time_t(when)));
  const std::uint32_t time = (4 << 11) | (13 << 5) | (36 / 2);
  const std::uint32_t date = ((2026 - 1980) << 9) | (12 << 5) | 17;
  EXPECT_EQ(folder_sum(), time + date + fs::file_size(netmail() / "1.MSG"));
}

}  // namespace

namespace {

using qztest::ScanTest;

class CacheKeysTest : public ScanTest {};

TEST_F(CacheKeysTest, TheRebuildServesWaitingKeysUnlessTheKeyboardIsLocked) {
  write_msg(1, 70, 7, 0);
  plat::key_flush();
  plat::key_push('x');
  keylock_password_copy[0] = 'p';
  keylock_password_copy[1] = 0;
  ASSERT_EQ(cache_rebuild(), 1);
  EXPECT_TRUE(plat::key_waiting());
  keylock_password_copy[0] = 0;
  ASSERT_EQ(cache_rebuild(), 1);
  EXPECT_FALSE(plat::key_waiting());
}

}  // namespace
