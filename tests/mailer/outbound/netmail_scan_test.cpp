#include "mailer/outbound/netmail_scan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mailer/outbound/auto_poll.h"
#include "mailer/outbound/msg_cache.h"
#include "mailer/outbound/unpack.h"
#include "path_looks.h"
#include "scan_fixture.h"

namespace {

using qztest::ScanTest;
namespace fs = std::filesystem;

class NetmailScanTest : public ScanTest {
 protected:
  void SetUp() override {
    ScanTest::SetUp();
    set_main("2:999/1");
    set_list(send_to_list, "2:*/* 7:*/*");
    // 7:70/7 is not listed.
    use_nodelist("Zone,2,Zone_Two,Europe,Coordinator,-Unpublished-,9600,CM\n"
                 "Host,999,Net_999,Town,Host,49-30-999,9600,CM\n"
                 ",7,Seven,Town,Op,49-30-1234,9600,CM,XA\n"
                 ",8,Eight,Town,Op,49-30-1234,9600,CM,XA\n"
                 ",10,Ten,Town,Op,49-30-1234,9600,CM,XA\n");
  }
  _Task* task(const char* address) { return task_list.Find(address, 0); }
  std::vector<std::string> names(const char* (TaskList::*first)(),
                                 const char* (TaskList::*next)()) {
    std::vector<std::string> v;
    for (const char* n = (task_list.*first)(); n; n = (task_list.*next)()) v.push_back(n);
    return v;
  }
};

TEST_F(NetmailScanTest, MessagesBecomeTasksWithTheirFilesAndRequests) {
  write_msg(3, 999, 7, 0);
  write_msg(4, 999, 7, MSG_FILE | MSG_LOCAL, "\1FLAGS KFS\r", "/tmp/A.ZIP /tmp/B.ZIP");
  write_msg(5, 999, 8, MSG_FREQ, "", "FILES !secret");
  write_msg(6, 999, 8, MSG_SENT);
  EXPECT_EQ(netmail_scan(), 1);

  ASSERT_TRUE(task("2:999/7"));
  EXPECT_EQ(names(&TaskList::ResetMessages, &TaskList::NextMessageName),
            (std::vector<std::string>{"4", "3"}));
  EXPECT_EQ(names(&TaskList::ResetFiles, &TaskList::NextFileName),
            (std::vector<std::string>{"/tmp/B.ZIP", "/tmp/A.ZIP"}));
  EXPECT_EQ(task_list.FirstFileSentFlags(), 2);
  EXPECT_EQ(task_list.Current()->messages.Head()->pending, 2u);
  EXPECT_EQ(task_list.Current()->files.Head()->pending, 4u);
  EXPECT_EQ(task_list.FirstMessageSize(), fs::file_size(netmail() / "4.MSG"));
  EXPECT_EQ(task_list.Deliverable(), 1u);
  EXPECT_EQ(task_list.Flags(), 0);
  EXPECT_EQ(task_list.Current()->speed, 9600u);

  ASSERT_TRUE(task("2:999/8"));
  EXPECT_EQ(names(&TaskList::LastRequest, &TaskList::PrevRequestName),
            (std::vector<std::string>{"FILES", "!secret"}));
  EXPECT_EQ(names(&TaskList::ResetMessages, &TaskList::NextMessageName),
            (std::vector<std::string>{"5"}));
}

// A file attach whose subject names a file with a blank, as the send dialog
// writes it: the file is queued whole and the message waits for it alone.
TEST_F(NetmailScanTest, AnAttachedFileWithABlankInItsPath) {
  write_msg(4, 999, 7, MSG_FILE | MSG_LOCAL, "", "\"/tmp/my files/A B.ZIP\" /tmp/C.ZIP");
  EXPECT_EQ(netmail_scan(), 1);
  ASSERT_TRUE(task("2:999/7"));
  EXPECT_EQ(names(&TaskList::ResetFiles, &TaskList::NextFileName),
            (std::vector<std::string>{"/tmp/C.ZIP", "/tmp/my files/A B.ZIP"}));
  EXPECT_EQ(task_list.Current()->messages.Head()->pending, 2u);
}

// Mail that came in from another system never sends a file of this system, never
// has one deleted and never makes the mailer call, whether the unpacker stored it
// or another program did.
TEST_F(NetmailScanTest, ReceivedMailAttachesNothingAndAsksForNoCall) {
  set_list(send_to_list, "2:*/* 5:*/* 7:*/*");
  const std::string date = "17 Dec 26  04:13:36";
  qztest::PktBuilder p(2, 2, 999, 7, 1);
  // For us by its INTL far down the text; elsewhere by its MSGID's zone.
  p.msg("A", "B", "./PASSWORD.QZ",
        "\1MSGID: 5:999/7 1\r\1FLAGS DIR,IMM,KFS\r" + std::string(1100, 'x') +
            "\r\1INTL 2:999/1 5:999/7\r",
        MSG_FILE, date, 999, 7, 999, 1);
  // In transit to a listed node, claiming to be written here.
  p.msg("A", "B", "/tmp/SECRET.DAT", "\1INTL 2:999/7 2:999/8\r\1FLAGS DIR IMM KFS\r",
        MSG_FILE | MSG_CRASH | MSG_LOCAL, date, 999, 8, 999, 7);
  p.msg("A", "B", "S", "\1INTL 2:999/10 2:999/8\r\1FLAGS XIMM\r", 0, date, 999, 8, 999, 10);
  qztest::write_file(root / "in" / "a.pkt", p.end());
  capture_log();
  ASSERT_EQ(unpack_folder(cfg.inbound_dir), 3);
  captured_log();
  // Stored as it came by another program: no Local bit.
  write_msg(10, 999, 8, MSG_FILE, "\1FLAGS DIR IMM KFS\r", "/tmp/SECRET.DAT");

  EXPECT_EQ(netmail_scan(), 1);
  EXPECT_FALSE(task("5:999/1"));
  int count = 0;
  for (_Task* t = task_list.First(); t; t = task_list.Next()) {
    ++count;
    SCOPED_TRACE(t->address);
    EXPECT_EQ(t->files.Count(), 0);
    EXPECT_EQ(t->flags & TASK_CRASH, 0);
  }
  EXPECT_EQ(count, 3);  // 2:999/7, 2:999/8 and 2:999/10, none of them to be called now
}

// Mail routed through its host is queued with the address it is for, so that the
// call to the host can tell it from another message that takes its number later.
TEST_F(NetmailScanTest, EachMessageAndFileKeepsItsOwnDestination) {
  set_list(host_route_list, "2:999/*");
  write_msg(3, 999, 7, MSG_FILE | MSG_LOCAL, "", "/tmp/A.ZIP");
  write_msg(4, 999, 8, 0, "\1TOPT 2\r");
  EXPECT_EQ(netmail_scan(), 1);
  _Task* host = task("2:999/0");
  ASSERT_TRUE(host) << task_list.First()->address;
  std::vector<std::vector<std::uint16_t>> to;
  for (const _TaskEntry* e = host->messages.Head(); e; e = e->next)
    to.push_back({static_cast<std::uint16_t>(e->number), e->to[0], e->to[1], e->to[2], e->to[3]});
  EXPECT_EQ(to, (std::vector<std::vector<std::uint16_t>>{{4, 2, 999, 8, 2}, {3, 2, 999, 7, 0}}));
  ASSERT_TRUE(host->files.Head());
  EXPECT_EQ(std::vector<std::uint16_t>(host->files.Head()->to, host->files.Head()->to + 4),
            (std::vector<std::uint16_t>{2, 999, 7, 0}));
}

// Messages to the same systems are routed as the first of them was, without a
// look in the nodelist for each: the look-ups do not grow with the messages.
TEST_F(NetmailScanTest, EachDestinationIsLookedUpOncePerScan) {
  set_list(host_route_list, "2:999/*");
  constexpr int kMessages = 20;
  for (int i = 1; i <= kMessages; ++i) write_msg(i, 999, i % 2 ? 7 : 8, 0);
  qztest::PathLooks looks;
  {
    qztest::CountPathLooks count(cfg.nodelist_dir);
    EXPECT_EQ(netmail_scan(), 1);
    looks = count.counted();
  }
  _Task* host = task("2:999/0");
  ASSERT_TRUE(host);
  EXPECT_EQ(host->messages.Count(), kMessages);
  for (const _TaskEntry* e = host->messages.Head(); e; e = e->next)
    EXPECT_EQ(e->to[2], e->number % 2 ? 7 : 8) << e->number;
  // The list-file map, then the list for 2:999/7, 2:999/8 and their host, once each.
  EXPECT_LE(looks.opens, 4);
}

// A scan reads the folder once, whether it finds the cache up to date or writes
// it anew: each message is looked at once, and opened only for a new cache.
TEST_F(NetmailScanTest, AScanReadsTheFolderOnce) {
  constexpr int kMessages = 20;
  for (int i = 1; i <= kMessages; ++i) write_msg(i, 999, 7, 0);
  netmail_scan();
  for (const bool changed : {true, false}) {
    SCOPED_TRACE(changed ? "changed" : "unchanged");
    if (changed) write_msg(kMessages + 1, 999, 7, 0);
    task_list.DeleteAll();
    qztest::PathLooks looks;
    {
      qztest::CountPathLooks count(cfg.netmail_dir);
      EXPECT_EQ(netmail_scan(), 1);
      looks = count.counted();
    }
    ASSERT_TRUE(task("2:999/7"));
    EXPECT_EQ(task("2:999/7")->messages.Count(), kMessages + 1);
    EXPECT_EQ(looks.folder_reads, 1);
    EXPECT_EQ(looks.name_looks, kMessages + 1);
    EXPECT_EQ(looks.opens, changed ? kMessages + 1 : 0);
  }
}

TEST_F(NetmailScanTest, AnUnchangedFolderIsServedFromTheCache) {
  write_msg(3, 999, 7, 0);
  netmail_scan();
  ASSERT_TRUE(task("2:999/7"));

  // The cache now says 2:999/8: a scan that reads it builds that task.
  std::string bytes = qztest::read_file(root / "packets" / "MSGCACH.QZ");
  bytes[kCacheSumBytes + offsetof(_MsgCacheRecord, node)] = 8;
  qztest::write_file(root / "packets" / "MSGCACH.QZ", bytes);
  task_list.DeleteAll();
  netmail_scan();
  EXPECT_TRUE(task("2:999/8"));
  EXPECT_FALSE(task("2:999/7"));

  write_msg(4, 999, 7, 0);
  task_list.DeleteAll();
  netmail_scan();
  EXPECT_TRUE(task("2:999/7"));
  EXPECT_FALSE(task("2:999/8"));
  EXPECT_EQ(task_list.MessageCount(), 2);
}

TEST_F(NetmailScanTest, HeldMailWaitsUnlessCrashOrOtherMailMovesIt) {
  write_msg(3, 999, 7, MSG_HOLD | MSG_FILE | MSG_LOCAL, "", "/tmp/A.ZIP");
  write_msg(4, 999, 8, MSG_HOLD | MSG_CRASH);
  EXPECT_EQ(netmail_scan(), 1);
  ASSERT_TRUE(task("2:999/7"));
  EXPECT_EQ(task_list.Flags(), TASK_HOLD);
  EXPECT_EQ(task_list.Deliverable(), 0u);
  task_list.ResetFiles();
  EXPECT_EQ(task_list.FileHoldFlag(), 1u);
  task_list.ResetMessages();
  EXPECT_EQ(task_list.MessageHoldFlag(), 1u);
  ASSERT_TRUE(task("2:999/8"));
  EXPECT_EQ(task_list.Flags(), TASK_CRASH);
  task_list.ResetMessages();
  EXPECT_EQ(task_list.MessageHoldFlag(), 0u);

  // A normal message makes the held one's task deliverable as well.
  write_msg(5, 999, 7, 0);
  task_list.DeleteAll();
  netmail_scan();
  ASSERT_TRUE(task("2:999/7"));
  EXPECT_EQ(task_list.Flags(), 0);
  EXPECT_EQ(task_list.Deliverable(), 1u);
}

TEST_F(NetmailScanTest, CrashMailForAnUnlistedPointCallsItsBoss) {
  write_msg(3, 70, 7, MSG_CRASH, "\1INTL 7:70/7 2:999/1\r\1TOPT 1\r");
  EXPECT_EQ(netmail_scan(), 1);
  ASSERT_TRUE(task("7:70/7.1"));
  EXPECT_EQ(task_list.MessageCount(), 1);
  EXPECT_EQ(task_list.Flags() & TASK_CRASH, 0);
  EXPECT_EQ(task_list.Current()->speed, 33600u);  // the modem's: not callable
  ASSERT_TRUE(task("7:70/7"));
  EXPECT_EQ(task_list.Flags(), TASK_CRASH);
  EXPECT_EQ(task_list.MessageCount(), 0);

  // With DIR the point itself is marked.
  write_msg(3, 70, 7, MSG_CRASH | MSG_LOCAL, "\1INTL 7:70/7 2:999/1\r\1TOPT 1\r\1FLAGS DIR\r");
  task_list.DeleteAll();
  netmail_scan();
  EXPECT_FALSE(task("7:70/7"));
  ASSERT_TRUE(task("7:70/7.1"));
  EXPECT_EQ(task_list.Flags(), TASK_CRASH);
}

TEST_F(NetmailScanTest, CallWindowsComeFromTheNodelistTimeFlags) {
  qztest::ScopedTz tz("<+01>-1");  // local time one hour ahead of UTC
  capture_log();
  cfg.nodelist_call_windows = 1;
  use_nodelist("Zone,2,Zone_Two,Europe,Coordinator,-Unpublished-,9600,CM\n"
               "Host,999,Net_999,Town,Host,49-30-999,9600,CM\n"
               ",7,Seven,Town,Op,49-30-1,9600,CM,XA,U,TBN\n"
               ",8,Eight,Town,Op,49-30-2,9600,CM,UTbn\n");
  write_msg(3, 999, 7, 0);
  write_msg(4, 999, 8, MSG_LOCAL, "\1FLAGS IMM\r");
  netmail_scan();
  ASSERT_TRUE(task("2:999/7"));
  EXPECT_EQ(task_list.Current()->window_start, 2u * 60);
  EXPECT_EQ(task_list.Current()->window_end, 14u * 60);
  // Immediate mail keeps the task open all day.
  ASSERT_TRUE(task("2:999/8"));
  EXPECT_EQ(task_list.Current()->window_start, 0u);
  const std::string log = captured_log();
  EXPECT_NE(log.find("2:999/7.0: (02:00 -> 14:00)"), std::string::npos) << log;
  EXPECT_NE(log.find("2:999/8.0: (02:30 -> 14:30)"), std::string::npos) << log;
  EXPECT_NE(log.find(GetResource("READ_INMEDIATE")), std::string::npos) << log;

  // Off, the flags are not looked at.
  cfg.nodelist_call_windows = 0;
  task_list.DeleteAll();
  netmail_scan();
  ASSERT_TRUE(task("2:999/7"));
  EXPECT_EQ(task_list.Current()->window_end, 0u);
}

TEST_F(NetmailScanTest, TimeFlagsAreFoundAfterTheUserFlagMark) {
  qztest::ScopedTz tz("UTC0");
  struct Case {
    const char* flags;
    int found, start, end;
  } cases[] = {
      {"CM,UTAB", 1, 0, 60},       {"CM,U,TAB", 1, 0, 60},     {"CM,UISDN,TAB", 1, 0, 60},
      {"CM,UISDN,Tax", 1, 30, 23 * 60 + 30},                   {"CM,TAB", 0, 0, 0},
      {"CM,U,XA", 0, 0, 0},        {"", 0, 0, 0},              {"CM,U,T", 0, 0, 0},
      {"CM,U,TZZ,TCD", 1, 120, 180},
  };
  for (const Case& c : cases) {
    int start = -1, end = -1;
    EXPECT_EQ(call_window_from_flags(c.flags, &start, &end), c.found) << c.flags;
    if (c.found) {
      EXPECT_EQ(start, c.start) << c.flags;
      EXPECT_EQ(end, c.end) << c.flags;
    }
  }
  // West of UTC the day wraps backwards.
  qztest::ScopedTz west("<-05>5");
  int start = -1, end = -1;
  ASSERT_EQ(call_window_from_flags(",UTAF", &start, &end), 1);
  EXPECT_EQ(start, 19 * 60);
  EXPECT_EQ(end, 0);
}

// The zone is read from the system once for the call windows of a whole scan,
// not twice for each; a zone TZ names anew is still seen at once.
TEST_F(NetmailScanTest, CallWindowsReadTheZoneOnce) {
  qztest::ScopedTz tz("UTC0");
  constexpr int kWindows = 20;
  {
    qztest::CountPathLooks count(cfg.netmail_dir);
    for (int i = 0; i < kWindows; ++i) {
      int start = -1, end = -1;
      ASSERT_EQ(call_window_from_flags(",UTAF", &start, &end), 1);
      EXPECT_EQ(start, 0);
    }
    EXPECT_LE(count.counted().zone_reads, 1);
  }
  setenv("TZ", "<-05>5", 1);  // without a word to the clock
  int start = -1, end = -1;
  ASSERT_EQ(call_window_from_flags(",UTAF", &start, &end), 1);
  EXPECT_EQ(start, 19 * 60);
}

TEST_F(NetmailScanTest, EventPollsAreMadeOncePerEventAndDay) {
  set_list(poll_list, "2:999/7 2:999/8 2:999/9");
  AutoPoll("2:999/7", 'A', 1);
  AutoPoll("2:999/8", 'B', 1);
  EXPECT_EQ(netmail_scan(), 0);  // polls only
  EXPECT_FALSE(task("2:999/7"));
  ASSERT_TRUE(task("2:999/8"));
  EXPECT_EQ(task_list.Flags(), TASK_POLL);
  ASSERT_TRUE(task("2:999/9"));
  EXPECT_EQ(task_list.Flags(), TASK_POLL);
}

TEST_F(NetmailScanTest, HoldAndUnholdListsOfTheEvent) {
  write_msg(3, 999, 7, 0);
  write_msg(4, 999, 8, 0);
  write_msg(5, 999, 9, MSG_HOLD);
  write_msg(6, 999, 10, MSG_CRASH);
  set_list(hold_list, "2:999/*");
  set_list(except_hold_list, "2:999/8");
  set_list(unhold_list, "2:999/9");
  netmail_scan();
  ASSERT_TRUE(task("2:999/7"));
  EXPECT_EQ(task_list.Flags(), TASK_HOLD);
  EXPECT_EQ(task_list.Deliverable(), 0u);
  ASSERT_TRUE(task("2:999/8"));
  EXPECT_EQ(task_list.Flags(), 0);
  ASSERT_TRUE(task("2:999/9"));
  EXPECT_EQ(task_list.Flags(), 0);  // held mail, but the event lets it go
  EXPECT_EQ(task_list.Deliverable(), 1u);
  ASSERT_TRUE(task("2:999/10"));
  EXPECT_EQ(task_list.Flags(), TASK_CRASH);
}

TEST_F(NetmailScanTest, TheTaskListIsLogged) {
  capture_log();
  write_msg(3, 999, 7, MSG_HOLD);
  netmail_scan();
  std::string line = "2:999/7";
  line.resize(20, ' ');
  EXPECT_NE(captured_log().find("  " + line + " (H)\n"), std::string::npos);
}

TEST_F(NetmailScanTest, NoCacheMeansNoTasksAtAll) {
  write_msg(3, 999, 7, 0);
  set_list(poll_list, "2:999/8");
  set_dir(cfg.packets_dir, "missing");
  EXPECT_EQ(netmail_scan(), 0);
  EXPECT_EQ(task_list.First(), nullptr);
}

TEST_F(NetmailScanTest, CountWords) {
  EXPECT_EQ(count_words(""), 0);
  EXPECT_EQ(count_words(nullptr), 0);
  EXPECT_EQ(count_words("  A.ZIP   B.ZIP "), 2);
  EXPECT_EQ(count_words("one"), 1);
  EXPECT_EQ(count_words("\"/my dir/a b.zip\" c.zip"), 2);
}

}  // namespace
