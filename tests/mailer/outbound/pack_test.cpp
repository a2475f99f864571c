#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "mailer/core/config.h"
#include "mailer/outbound/msg.h"
#include "mailer/outbound/pack.h"
#include "mailer/outbound/packet.h"
#include "mailer/outbound/sent_journal.h"
#include "outbound_fixture.h"
#include "path_looks.h"
#include "platform/paths.h"

namespace {

using namespace qztest;

TEST(SubjectPaths, WordsLoseTheirPaths) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"C:\\OUT\\A.ZIP D:\\B.ARC", "A.ZIP B.ARC "},
      {"/var/spool/out/a.zip\t  b.arc", "a.zip b.arc "},
      {"PLAIN", "PLAIN "},
      {"", ""},
      {"dir\\", " "},
      {"\"/my out/a b.zip\" /out/c.zip", "\"a b.zip\" c.zip "},
  };
  for (const Case& c : cases) {
    char buf[80];
    std::strcpy(buf, c.in);
    strip_subject_paths(buf);
    EXPECT_STREQ(buf, c.out) << c.in;
  }
  std::string long_subject = "C:\\" + std::string(73, 'X');  // 76 characters: unchanged
  char buf[80];
  std::strcpy(buf, long_subject.c_str());
  strip_subject_paths(buf);
  EXPECT_EQ(std::string(buf), long_subject);
  // Many short words grow by their blanks; the field still holds the result.
  std::string words;
  for (int i = 0; i < 37; ++i) words += "a ";
  words.pop_back();
  std::strcpy(buf, words.c_str());
  strip_subject_paths(buf);
  EXPECT_EQ(std::strlen(buf), 71u);
}

TEST(KludgesOnly, LineEndsDoNotCountButAnythingElseDoes) {
  struct Case {
    const char* text;
    int only;
  } cases[] = {
      {"", 1},
      {"\1MSGID: 1:1/1 1\r\1PID: x\r\n\r\n", 1},
      {"\1MSGID: 1:1/1 1\r \r", 0},
      {"x", 0},
      {"\1A\rtext\r", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(text_is_kludges_only(c.text), c.only) << c.text;
  EXPECT_EQ(text_is_kludges_only(nullptr), 1);
}

class PackTest : public OutboundTest {
 protected:
  // A stored message of ours with the given text; its number.
  long store(const char* dest, _MsgAttr attr, const std::string& text, const char* from = "Alice A",
             const char* subject = "Hello") {
    long n = msg_next_number(cfg.netmail_dir);
    std::string path = std::string(cfg.netmail_dir) + std::to_string(n) + ".MSG";
    plat::FilePtr f = msg_write_header(path, "2:999/1", dest, from, "Bob B", subject, attr);
    EXPECT_TRUE(f);
    std::fwrite(text.data(), 1, text.size(), f.get());
    return n;
  }
  void queue(const char* address, const std::vector<long>& numbers, std::uint32_t hold = 0) {
    if (!task_list.Current()) task_list.NewTask(address);
    for (long n : numbers) task_list.AddMessage(std::to_string(n).c_str(), 0, 0, hold);
  }
  // The packed messages of a packet, each from its type word to its NUL.
  static std::vector<std::string> messages_of(const std::string& pkt) {
    std::vector<std::string> out;
    std::size_t p = 58;
    while (p + 14 <= pkt.size() && pkt[p] == 2) {
      std::size_t q = p + 14;
      for (int i = 0; i < 5; ++i) q = pkt.find('\0', q) + 1;
      out.push_back(pkt.substr(p, q - p));
      p = q;
    }
    EXPECT_EQ(pkt.substr(p), std::string(2, '\0'));
    return out;
  }
  // The queued messages packed and, the packet confirmed, booked as sent, with what
  // each step looked up in the netmail folder; the messages booked.
  std::size_t pack_and_book(std::size_t queued, PathLooks& packing, PathLooks& booking) {
    std::string packet;
    {
      CountPathLooks count(cfg.netmail_dir);
      const char* path = pack_netmail();
      EXPECT_TRUE(path && *path);
      if (!path || !*path) return 0;
      packet = path;
      packing = count.counted();
    }
    EXPECT_EQ(messages_of(read_file(packet)).size(), queued);
    CountPathLooks count(cfg.netmail_dir);
    EXPECT_TRUE(journal_confirm(packet));
    std::vector<std::uint32_t> booked;
    journal_finish(packet, &booked);
    booking = count.counted();
    return booked.size();
  }
  static std::string field(const std::string& m, int index) {  // 0 date .. 3 subject, 4 text
    std::size_t p = 14;
    for (int i = 0; i < index; ++i) p = m.find('\0', p) + 1;
    return m.substr(p, m.find('\0', p) - p);
  }
};

TEST_F(PackTest, HeaderCarriesBothAddressesAndThePassword) {
  set_main("2:999/1.5");
  // The remote's node password goes into the header.
  std::snprintf(remote.addresses, sizeof remote.addresses, "3:50/7.2@fidonet");
  password_list = new _PasswordItem{"3:50/7.2", "LONGSECR", 0, 0x3F, nullptr};
  queue("3:50/7.2", {store("3:50/7.2", 0, "x\r")});
  const char* path = pack_netmail();
  ASSERT_TRUE(path && *path);
  std::string pkt = read_file(path);
  ASSERT_GE(pkt.size(), 58u);
  _PktHeader h;
  std::memcpy(&h, pkt.data(), sizeof h);
  EXPECT_EQ(h.orig_node, 1);
  EXPECT_EQ(h.dest_node, 7);
  EXPECT_EQ(h.year, 2026);
  EXPECT_EQ(h.month, 11);
  EXPECT_EQ(h.day, 17);
  EXPECT_EQ(h.hour, 4);
  EXPECT_EQ(h.minute, 13);
  EXPECT_EQ(h.second, 36);
  EXPECT_EQ(h.type, 2);
  EXPECT_EQ(h.orig_net, 999);
  EXPECT_EQ(h.dest_net, 50);
  EXPECT_EQ(h.product_low, 0xE2);
  EXPECT_EQ(h.major_revision, 1);
  EXPECT_EQ(std::string(h.password, 8), "LONGSECR");
  EXPECT_EQ(h.orig_zone_q, 2);
  EXPECT_EQ(h.dest_zone_q, 3);
  EXPECT_EQ(h.capability_swapped, 0x0100);
  EXPECT_EQ(h.minor_revision, 4);
  EXPECT_EQ(h.capability, 0x0001);
  EXPECT_EQ(h.orig_zone, 2);
  EXPECT_EQ(h.dest_zone, 3);
  EXPECT_EQ(h.orig_point, 5);
  EXPECT_EQ(h.dest_point, 2);
  // Named by the time of packing and the run's packet counter.
  std::string name = std::string(path).substr(std::strlen(cfg.packets_dir));
  ASSERT_EQ(name.size(), 12u);
  EXPECT_EQ(name.substr(8), ".PKT");
  EXPECT_EQ(name.find_first_not_of("0123456789ABCDEF"), 8u);
  unsigned long stamp = std::stoul(name.substr(0, 8), nullptr, 16);
  EXPECT_GE(stamp, static_cast<unsigned long>(clock.epoch()));
  EXPECT_LT(stamp, static_cast<unsigned long>(clock.epoch()) + 1000);
}

TEST_F(PackTest, PackedMessageCopiesTheStoredOne) {
  long n = store("2:999/2", MSG_PRIVATE | MSG_LOCAL | MSG_CRASH, "Line one\r\nLine two");
  queue("2:999/2", {n});
  const char* path = pack_netmail();
  ASSERT_TRUE(path && *path);
  auto msgs = messages_of(read_file(path));
  ASSERT_EQ(msgs.size(), 1u);
  const std::string& m = msgs[0];
  _PktMsgHeader mh;
  std::memcpy(&mh, m.data(), sizeof mh);
  EXPECT_EQ(mh.orig_node, 1);
  EXPECT_EQ(mh.dest_node, 2);
  EXPECT_EQ(mh.attr, MSG_PRIVATE | MSG_CRASH);  // Local goes in the packet only
  EXPECT_EQ(field(m, 0), "17 Dec 26  04:13:36");
  EXPECT_EQ(field(m, 1), "Bob B");
  EXPECT_EQ(field(m, 2), "Alice A");
  EXPECT_EQ(field(m, 3), "Hello");
  std::string text = field(m, 4);
  EXPECT_NE(text.find("\1INTL 2:999/2 2:999/1\r\rLine one\r\nLine two\r"
                      "\1Via 2:999/1 @20261217.041336 Tessaron/2+ 1.04\r"),
            std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 1), "\r");  // the Via line ends the text

  plat::FilePtr f(plat::fopen_ci(std::string(cfg.netmail_dir) + std::to_string(n) + ".MSG",
                                 "rb"));
  _MsgHeader h;
  msg_read_header(f.get(), &h);
  EXPECT_TRUE(h.attr & MSG_LOCAL) << "the stored message keeps its Local bit";
}

TEST_F(PackTest, TextEndingsAndSubjectsOfAttaches) {
  queue("2:999/2", {store("2:999/2", 0, "ends with CR\r"),
                    store("2:999/2", 0, ""),
                    store("2:999/2", MSG_FILE, "", "Alice A", "C:\\OUT\\A.ZIP D:\\B.ARC"),
                    store("2:999/2", MSG_FREQ, "", "Alice A", "\\\\srv\\FILES")});
  const char* path = pack_netmail();
  ASSERT_TRUE(path && *path);
  auto msgs = messages_of(read_file(path));
  ASSERT_EQ(msgs.size(), 4u);
  // Walked from the list head: the message queued last comes first.
  EXPECT_EQ(field(msgs[0], 3), "FILES ");
  EXPECT_EQ(field(msgs[1], 3), "A.ZIP B.ARC ");
  std::string empty = field(msgs[2], 4);
  EXPECT_NE(empty.find("INTL 2:999/2 2:999/1\r\r\1Via"), std::string::npos);
  std::string cr = field(msgs[3], 4);
  EXPECT_NE(cr.find("ends with CR\r\1Via"), std::string::npos);
}

TEST_F(PackTest, MessagesStoredByEarlierVersionsGoOutInTheStandardForm) {
  // Their years counted from 1900 and kludge lines ending in CR LF; the text's own
  // line ends are the writer's and stay.
  struct Case {
    const char* date;
    const char* text;
    const char* packed_date;
    const char* packed_text;
  } cases[] = {
      {"17 Dec 126  19:52", "\1MSGID: 2:999/1 1\r\n\1INTL 2:999/2 2:999/1\r\n\r\nHi\r\n",
       "17 Dec 26  19:52:00", "\1MSGID: 2:999/1 1\r\1INTL 2:999/2 2:999/1\r\r\nHi\r\n"},
      {"17 Dec 26  04:13:36", "Hi\r\n\1PID: x\r\n", "17 Dec 26  04:13:36",
       "Hi\r\n\1PID: x\r"},
      {"not a date", "\1A\r\n\r\n", "not a date", "\1A\r\r\n"},
  };
  long number = 0;
  for (const Case& c : cases) {
    const std::string path = std::string(cfg.netmail_dir) + std::to_string(++number) + ".MSG";
    _MsgHeader h{};
    std::snprintf(h.from, sizeof h.from, "Alice A");
    std::snprintf(h.to, sizeof h.to, "Bob B");
    std::snprintf(h.date, sizeof h.date, "%s", c.date);
    h.orig_zone = h.dest_zone = 2;
    h.orig_net = h.dest_net = 999;
    h.orig_node = 1;
    h.dest_node = 2;
    std::string bytes(reinterpret_cast<const char*>(&h), sizeof h);
    write_file(path, bytes + c.text);
    queue("2:999/2", {number});
    const char* pkt = pack_netmail();
    ASSERT_TRUE(pkt && *pkt) << c.date;
    auto msgs = messages_of(read_file(pkt));
    ASSERT_EQ(msgs.size(), 1u) << c.date;
    EXPECT_EQ(field(msgs[0], 0), c.packed_date);
    const std::string text = field(msgs[0], 4);
    EXPECT_TRUE(text.starts_with(std::string(c.packed_text) + "\r\1Via") ||
                text.starts_with(std::string(c.packed_text) + "\1Via"))
        << c.date;
    std::remove(pkt);
    std::remove(path.c_str());
  }
}

TEST_F(PackTest, HeldMailWaitsWhenWeCalled) {
  long held = store("2:999/2", MSG_HOLD, "held\r");
  long plain = store("2:999/2", 0, "plain\r");
  queue("2:999/2", {held}, 1);
  queue("2:999/2", {plain}, 0);
  for (int direction : {1, 2}) {
    session_direction = direction;
    const char* path = pack_netmail();
    ASSERT_TRUE(path && *path);
    EXPECT_EQ(messages_of(read_file(path)).size(), direction == 1 ? 1u : 2u);
  }
}

TEST_F(PackTest, ArcmailNoticeAloneMakesNoPacket) {
  queue("2:999/2", {store("2:999/2", MSG_FILE, "", "ARCMAIL", "C:\\OUT\\0001.MO0")});
  const char* path = pack_netmail();
  ASSERT_NE(path, nullptr);
  EXPECT_STREQ(path, "");
  EXPECT_TRUE(names_in(root / "packets").empty());
}

TEST_F(PackTest, ArcmailWithTextIsPacked) {
  queue("2:999/2", {store("2:999/2", 0, "a note\r", "ArcMail")});
  const char* path = pack_netmail();
  ASSERT_TRUE(path && *path);
}

TEST_F(PackTest, NothingToPack) {
  capture_log();
  EXPECT_EQ(pack_netmail(), nullptr);
  EXPECT_NE(captured_log().find("No current task"), std::string::npos);
  task_list.NewTask("2:999/2");
  EXPECT_EQ(pack_netmail(), nullptr);
  EXPECT_TRUE(names_in(root / "packets").empty());
}

TEST_F(PackTest, MissingAndShortMessagesAreSkippedWithALogLine) {
  write_file(netmail() / "5.MSG", "");
  write_file(netmail() / "6.MSG", std::string(100, 'x'));
  long good = store("2:999/2", 0, "good\r");
  queue("2:999/2", {4, 5, 6, good});
  capture_log();
  const char* path = pack_netmail();
  std::string log = captured_log();
  ASSERT_TRUE(path && *path);
  EXPECT_EQ(messages_of(read_file(path)).size(), 1u);
  EXPECT_NE(log.find("4.MSG: No such file"), std::string::npos) << log;
  EXPECT_NE(log.find("5.MSG is shorter than a message header"), std::string::npos) << log;
  EXPECT_NE(log.find("6.MSG is shorter than a message header"), std::string::npos) << log;
  EXPECT_TRUE(fs::exists(netmail() / "5.MSG"));
}

// The task list was built before another line's session with the same node:
// what that session sent, or sent and killed, stays out of the packet.
TEST_F(PackTest, MailAnotherLineSentIsNotPackedAgain) {
  const long sent = store("2:999/2", MSG_CRASH, "sent by the other line\r");
  const long killed = store("2:999/2", MSG_CRASH | MSG_KILL, "killed by the other line\r");
  const long left = store("2:999/2", MSG_CRASH, "still to go\r");
  queue("2:999/2", {sent, killed, left});
  const auto set_sent = [&](long n) {
    const fs::path p = netmail() / (std::to_string(n) + ".MSG");
    std::string m = read_file(p);
    m[186] = static_cast<char>(m[186] | MSG_SENT);
    write_file(p, m);
  };
  set_sent(sent);
  fs::remove(netmail() / (std::to_string(killed) + ".MSG"));
  capture_log();
  const char* path = pack_netmail();
  ASSERT_TRUE(path && *path);
  const auto msgs = messages_of(read_file(path));
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_NE(field(msgs[0], 4).find("still to go"), std::string::npos);
  EXPECT_NE(captured_log().find(std::to_string(sent) + ".MSG already sent"), std::string::npos)
      << captured_log();
  // Nothing left to send: no packet at all.
  set_sent(left);
  path = pack_netmail();
  ASSERT_NE(path, nullptr);
  EXPECT_STREQ(path, "");
}

TEST_F(PackTest, PacketsOfOneSecondGetDifferentNames) {
  long n = store("2:999/2", 0, "x\r");
  queue("2:999/2", {n});
  std::string a = pack_netmail();
  std::string b = pack_netmail();
  EXPECT_NE(a, b);
  EXPECT_EQ(names_in(root / "packets").size(), 2u);
}

TEST_F(PackTest, AnExistingPacketIsNeverOverwritten) {
  queue("2:999/2", {store("2:999/2", 0, "x\r")});
  std::string first = fs::path(pack_netmail()).filename().string();
  unsigned long stamp = std::stoul(first.substr(0, 8), nullptr, 16);
  // The next two names the packer would take belong to packets already there.
  char name[2][16];
  for (int i = 0; i < 2; ++i) {
    std::snprintf(name[i], sizeof name[i], "%08lx.pkt", stamp + 1 + i);
    write_file(root / "packets" / name[i], "someone else's");
  }
  std::string path = pack_netmail();
  EXPECT_EQ(read_file(root / "packets" / name[0]), "someone else's");
  EXPECT_EQ(read_file(root / "packets" / name[1]), "someone else's");
  char third[16];
  std::snprintf(third, sizeof third, "%08lX.PKT", stamp + 3);
  EXPECT_EQ(fs::path(path).filename().string(), third);
}

TEST_F(PackTest, UnwritablePacketsFolderGivesNull) {
  std::snprintf(cfg.packets_dir, sizeof cfg.packets_dir, "%s/nowhere/",
                root.string().c_str());
  queue("2:999/2", {store("2:999/2", 0, "x\r")});
  capture_log();
  EXPECT_EQ(pack_netmail(), nullptr);
  EXPECT_NE(captured_log().find("Cannot create"), std::string::npos);
}

// A packet of many messages and their booking read them a batch at a time, not
// with three or four calls into the kernel each, where the system has a ring: the
// booking's only call of its own for a message is the write that marks it.
TEST_F(PackTest, APacketAndItsBookingTakeTheirMessagesABatchAtATime) {
  if (!ring_here(cfg.netmail_dir)) GTEST_SKIP() << "no submission ring here";
  constexpr int kMessages = 150;
  std::vector<long> numbers;
  for (int i = 0; i < kMessages; ++i) numbers.push_back(store("2:999/2", 0, "text\r"));
  queue("2:999/2", numbers);
  PathLooks packing, booking;
  EXPECT_EQ(pack_and_book(kMessages, packing, booking), static_cast<std::size_t>(kMessages));
  EXPECT_EQ(packing.opens, kMessages);
  EXPECT_EQ(booking.opens, kMessages);
  EXPECT_LE(packing.file_calls, kMessages / 16);
  EXPECT_LE(booking.file_calls, kMessages + kMessages / 16);
}

// A packet of many messages and their booking as sent open each message once
// and read the netmail folder at most once, whatever the case of the names on
// disk: a look-up part by part, or a reading of the folder for each name, made
// both grow with the square of the folder.
TEST_F(PackTest, EachMessageIsLookedUpOnceAndTheFolderReadAtMostOnce) {
  constexpr int kMessages = 20;
  for (const bool lower_case : {false, true}) {
    SCOPED_TRACE(lower_case ? "names in lower case" : "names as written here");
    std::vector<long> numbers;
    for (int i = 0; i < kMessages; ++i) numbers.push_back(store("2:999/2", 0, "text\r"));
    if (lower_case)
      for (long n : numbers)
        fs::rename(netmail() / (std::to_string(n) + ".MSG"),
                   netmail() / (std::to_string(n) + ".msg"));
    queue("2:999/2", numbers);
    PathLooks packing, booking;
    EXPECT_EQ(pack_and_book(kMessages, packing, booking), static_cast<std::size_t>(kMessages));
    // Each message opened once within the folder held open: no look at its name
    // before, no walk of its whole path.
    for (const auto& [what, looks] : {std::pair{"packing", packing}, {"booking", booking}}) {
      EXPECT_EQ(looks.folder_reads, lower_case ? 1 : 0) << what;  // one reading, seen by the count
      EXPECT_EQ(looks.name_looks, 0) << what;
      EXPECT_EQ(looks.opens, kMessages) << what;
      EXPECT_EQ(looks.opens_by_path, 0) << what;
    }
    task_list.DeleteAll();
    fs::remove_all(netmail());
    fs::create_directory(netmail());
  }
}

}  // namespace

