#include <gtest/gtest.h>

#include <cstring>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <fstream>
#include <map>
#include <string>

#include "mailer/core/config.h"
#include "mailer/outbound/msg.h"
#include "mailer/outbound/pack.h"
#include "mailer/outbound/packet.h"
#include "mailer/outbound/unpack.h"
#include "outbound_fixture.h"
#include "platform/paths.h"

namespace {

using namespace qztest;

// What a stored message says once its kludges are read.
struct Stored {
  _MsgHeader h{};
  _MsgAttr attr = 0;
  std::string text;
};

class UnpackTest : public OutboundTest {
 protected:
  Stored load(const fs::path& p) {
    Stored s;
    plat::FilePtr f(plat::fopen_ci(p.string(), "rb"));
    EXPECT_TRUE(f) << p;
    if (!f) return s;
    EXPECT_EQ(msg_read_header(f.get(), &s.h), 1) << p;
    s.attr = msg_attr;
    s.text = read_file(p).substr(sizeof(_MsgHeader));
    return s;
  }
  // Unpacks the inbound folder with the log captured.
  int unpack(std::string* log = nullptr) {
    capture_log();
    int n = unpack_folder(cfg.inbound_dir);
    std::string l = captured_log();
    if (log) *log = l;
    return n;
  }
};

TEST_F(UnpackTest, RoundTripKeepsEverythingTheKludgesCarry) {
  struct Case {
    const char* from;
    const char* to;
    _MsgAttr attr;
    const char* body;
  } cases[] = {
      {"2:999/1", "2:999/2", MSG_PRIVATE, "Plain text\r\nsecond line\r\n"},
      {"2:999/1.3", "3:50/7.9", MSG_PRIVATE | MSG_HOLD | MSG_RRQ, "From a point to a point\r"},
      {"2:999/1", "4:1/1", MSG_DIR | MSG_KILL, "Direct, other zone"},
      {"2:999/1", "2:999/2", MSG_FILE | MSG_LOCAL, ""},
  };
  cfg.delete_empty_packets = 0;  // the message without text must come back too
  // Written as the far system: our own addresses are the destinations.
  std::vector<long> numbers;
  for (const Case& c : cases) {
    long n = msg_next_number(cfg.netmail_dir);
    std::string path = std::string(cfg.netmail_dir) + std::to_string(n) + ".MSG";
    plat::FilePtr f = msg_write_header(path, c.from, c.to, "Sender Name", "Addressee Name",
                                       "Subject words", c.attr);
    ASSERT_TRUE(f);
    std::fwrite(c.body, 1, std::strlen(c.body), f.get());
    numbers.push_back(n);
  }
  std::vector<Stored> originals;
  for (long n : numbers) originals.push_back(load(netmail() / (std::to_string(n) + ".MSG")));

  task_list.NewTask("2:999/2");
  for (long n : numbers) task_list.AddMessage(std::to_string(n).c_str(), 0, 0, 0);
  // Routed through 2:999/2: the scan records where each one goes.
  for (_TaskEntry* e = task_list.Current()->messages.Head(); e; e = e->next)
    for (std::size_t i = 0; i < numbers.size(); ++i)
      if (e->number == static_cast<std::uint32_t>(numbers[i]))
        std::sscanf(cases[i].to, "%hu:%hu/%hu.%hu", &e->to[0], &e->to[1], &e->to[2], &e->to[3]);
  std::string pkt = pack_netmail();
  ASSERT_FALSE(pkt.empty());
  fs::rename(pkt, inbound() / fs::path(pkt).filename());
  for (long n : numbers) fs::remove(netmail() / (std::to_string(n) + ".MSG"));

  // Every destination is ours, so nothing is taken for mail in transit.
  for (int i = 0; i < 4; ++i)
    std::snprintf(cfg.aka[i], 25, "%s", cases[i].to);
  ASSERT_EQ(unpack(), 4);
  EXPECT_TRUE(names_in(inbound()).empty());

  // The packer walks its list from the head: the last queued comes first. The
  // folder was emptied, so numbering starts again at 1.
  for (std::size_t i = 0; i < originals.size(); ++i) {
    const Stored& o = originals[originals.size() - 1 - i];
    Stored r = load(netmail() / (std::to_string(1 + i) + ".MSG"));
    SCOPED_TRACE(o.text);
    EXPECT_STREQ(r.h.from, o.h.from);
    EXPECT_STREQ(r.h.to, o.h.to);
    char subject[72];
    std::memcpy(subject, o.h.subject, sizeof subject);
    if (o.h.attr & MSG_FILE) strip_subject_paths(subject);  // "Subject words "
    EXPECT_STREQ(r.h.subject, subject);
    EXPECT_STREQ(r.h.date, o.h.date);
    for (auto field : {&_MsgHeader::orig_zone, &_MsgHeader::orig_net, &_MsgHeader::orig_node,
                       &_MsgHeader::orig_point, &_MsgHeader::dest_zone, &_MsgHeader::dest_net,
                       &_MsgHeader::dest_node, &_MsgHeader::dest_point})
      EXPECT_EQ(r.h.*field, o.h.*field);
    // Local stays home, crash is the sender's business.
    EXPECT_EQ(r.attr, o.attr & ~static_cast<_MsgAttr>(MSG_LOCAL | MSG_CRASH));
    // The text comes back with the packer's Via line after it.
    std::string expect = o.text;
    if (expect.empty() || expect.back() != '\r') expect += '\r';
    EXPECT_EQ(r.text.substr(0, expect.size()), expect);
    EXPECT_EQ(r.text.substr(expect.size()),
              "\1Via 2:999/1 @20261217.041336 Tessaron/2+ 1.04\r");
  }
}

TEST_F(UnpackTest, TransitMailKeepsNoLocalRequests) {
  PktBuilder p;
  p.msg("A", "B", "C:\\AUTOEXEC.BAT", "\1INTL 2:999/7 2:999/2\r\1FLAGS DIRKFS TFS\rtext\r",
        MSG_FILE | MSG_FREQ | MSG_URQ | MSG_PRIVATE, "17 Dec 26  04:13:36", 999, 2, 999, 7);
  write_file(inbound() / "a.pkt", p.end());
  std::string log;
  ASSERT_EQ(unpack(&log), 1);
  Stored s = load(netmail() / "1.MSG");
  EXPECT_EQ(s.h.attr, MSG_PRIVATE | MSG_KILL | MSG_TRANSIT);
  EXPECT_EQ(s.attr & (MSG_KFS | MSG_TFS), 0u);
  EXPECT_NE(s.text.find("\1FLAGS DIRKFS\r"), std::string::npos) << s.text;  // no flag word
  EXPECT_NE(log.find("Msg: 2:999/2 -> 2:999/7 (file attached)"), std::string::npos) << log;
}

TEST_F(UnpackTest, MailForUsKeepsItsFileBits) {
  PktBuilder p;
  p.msg("A", "B", "FILE.ZIP", "\1FLAGS KFS\rtext\r", MSG_FILE | MSG_CRASH);
  write_file(inbound() / "a.pkt", p.end());
  ASSERT_EQ(unpack(), 1);
  Stored s = load(netmail() / "1.MSG");
  EXPECT_EQ(s.h.attr, MSG_FILE);  // crash cleared
  EXPECT_EQ(s.attr, static_cast<_MsgAttr>(MSG_FILE | MSG_KFS));
}

// An attach for us came from another system: it is not taken as written here, and
// its subject names the files as they came into the inbound, not the sender's paths.
TEST_F(UnpackTest, AReceivedAttachNamesOnlyTheFilesItBrought) {
  struct Case {
    const char* subject;
    const char* stored;
  } cases[] = {
      {"./PASSWORD.QZ", "PASSWORD.QZ"},
      {"/etc/qz/SECRET.DAT  C:\\OUT\\A.ZIP", "SECRET.DAT  A.ZIP"},
      {"report of the day", "report of the day"},
  };
  int n = 0;
  for (const Case& c : cases) {
    PktBuilder p;
    p.msg("A", "B", c.subject, "text\r", MSG_FILE | MSG_LOCAL | MSG_TRANSIT);
    write_file(inbound() / "a.pkt", p.end());
    ASSERT_EQ(unpack(), 1);
    Stored s = load(netmail() / (std::to_string(++n) + ".MSG"));
    EXPECT_STREQ(s.h.subject, c.stored);
    EXPECT_EQ(s.h.attr, MSG_FILE) << "neither Local nor in transit";
  }
}

// Received mail asks for no immediate call; mail in transit for no direct one
// either, and for nothing done to a file here.
TEST_F(UnpackTest, ImmediateFlagIsDropped) {
  struct Case {
    const char* in;
    const char* stored;
    std::uint16_t dest_node;  // 1: ours
  } cases[] = {
      {"\1FLAGS DIR IMM\rtext\r", "\1FLAGS DIR\rtext\r", 1},
      {"\1FLAGS IMM DIR\rtext\r", "\1FLAGS DIR\rtext\r", 1},
      {"\1FLAGS DIR\r IMM in the text stays\r", "\1FLAGS DIR\r IMM in the text stays\r", 1},
      {"\1FLAGS DIR,IMM\rtext\r", "\1FLAGS DIR\rtext\r", 1},
      {"\1FLAGS DIR,IMM XIMM\rtext\r", "\1FLAGS XIMM\rtext\r", 7},
      {"\1FLAGS IMM\r\1FLAGS CFM KFS TFS DIR\rtext\r", "\1FLAGS\r\1FLAGS CFM\rtext\r", 7},
  };
  for (const Case& c : cases) {
    fs::remove_all(netmail());
    fs::create_directories(netmail());
    PktBuilder p;
    p.msg("A", "B", "S", c.in, 0, "17 Dec 26  04:13:36", 999, 2, 999, c.dest_node);
    write_file(inbound() / "a.pkt", p.end());
    ASSERT_EQ(unpack(), 1);
    EXPECT_EQ(load(netmail() / "1.MSG").text, c.stored);
  }
}

TEST_F(UnpackTest, ZonesComeFromMsgidWithoutIntlAndFromAllKludges) {
  static const std::string padded = "\1PID: " + std::string(300, 'x') + "\r\1INTL 3:999/1 2:999/2\rt\r";
  struct Case {
    const char* text;
    int mine;
  } cases[] = {
      // No INTL: both zones from the MSGID.
      {"\1MSGID: 2:999/2 1234\rtext\r", 1},
      {"\1MSGID: 3:999/2 1234\rtext\r", 0},
      {"\1MSGID: 3:999/2 1234\r\1INTL 2:999/1 3:999/2\rtext\r", 1},
      // The verdict does not depend on where the INTL line stands.
      {padded.c_str(), 0},
      {"\1TOPT 4\rtext\r", 0},
  };
  int n = 0;
  for (const Case& c : cases) {
    ++n;
    PktBuilder p;
    p.msg("A", "B", "S", c.text);
    write_file(inbound() / "a.pkt", p.end());
    ASSERT_EQ(unpack(), 1);
    Stored s = load(netmail() / (std::to_string(n) + ".MSG"));
    EXPECT_EQ((s.h.attr & MSG_TRANSIT) == 0, c.mine == 1) << n;
  }
}

// Each message is logged with both its addresses, a point only where there is one.
TEST_F(UnpackTest, TheLogShowsEachMessageFromWhereToWhere) {
  struct Case {
    const char* text;
    std::uint16_t attr, orig_net, orig_node, dest_net, dest_node;
    const char* line;
  } cases[] = {
      {"t\r", 0, 999, 2, 999, 1, "Msg: 2:999/2 -> 2:999/1 \n"},
      {"\1FMPT 5\r\1TOPT 7\rt\r", 0, 999, 2, 999, 1, "Msg: 2:999/2.5 -> 2:999/1.7 \n"},
      {"\1TOPT 0\rt\r", MSG_FILE, 999, 2, 999, 1, "Msg: 2:999/2 -> 2:999/1 (file attached)\n"},
      {"\1INTL 65535:65535/65535 1:2/3\r\1FMPT 65535\r\1TOPT 65535\rt\r", 0, 2, 3, 65535,
       65535, "Msg: 1:2/3.65535 -> 65535:65535/65535.65535 \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    PktBuilder p;
    p.msg("A", "B", "S", c.text, c.attr, "17 Dec 26  04:13:36", c.orig_net, c.orig_node,
          c.dest_net, c.dest_node);
    write_file(inbound() / "a.pkt", p.end());
    std::string log;
    ASSERT_EQ(unpack(&log), 1);
    EXPECT_NE(log.find(c.line), std::string::npos) << log;
  }
}

TEST_F(UnpackTest, EmptyNetmailForUsFollowsTheSwitch) {
  for (int on : {0, 1}) {
    cfg.delete_empty_packets = static_cast<std::uint16_t>(on);
    fs::remove_all(netmail());
    fs::create_directories(netmail());
    PktBuilder p;
    p.msg("A", "B", "S", "\1MSGID: 2:999/2 1\r\r\n")
        .msg("A", "B", "S", "real\r")
        .msg("A", "B", "S", "\1INTL 2:999/5 2:999/2\r", 0, "x", 999, 2, 999, 5);  // transit
    write_file(inbound() / "a.pkt", p.end());
    std::string log;
    EXPECT_EQ(unpack(&log), on ? 2 : 3);
    EXPECT_EQ(names_in(netmail()).size(), on ? 2u : 3u);
    EXPECT_EQ(log.find("Empty netmail") != std::string::npos, on == 1);
    EXPECT_NE(log.find(on ? "1 packet found, 2 netmail messages" : "1 packet found, 3 netmail"),
              std::string::npos)
        << log;
  }
}

TEST_F(UnpackTest, EchomailPacketStaysWhole) {
  PktBuilder echo;
  echo.msg("A", "All", "S", "AREA:FIDO_SYSOP\rhello\r");
  write_file(inbound() / "echo.pkt", echo.end());
  // Netmail before echomail in one packet: the mail processor gets all of it.
  PktBuilder mixed;
  mixed.msg("A", "B", "S", "net\r").msg("A", "All", "S", "\1PID: x\rarea:LOCAL\r");
  write_file(inbound() / "mixed.pkt", mixed.end());
  std::string log;
  EXPECT_EQ(unpack(&log), 0);
  EXPECT_TRUE(names_in(netmail()).empty());
  EXPECT_EQ(names_in(inbound()), (std::vector<std::string>{"echo.pkt", "mixed.pkt"}));
  EXPECT_EQ(read_file(inbound() / "echo.pkt"), echo.end());
  EXPECT_NE(log.find("echo.pkt holds echomail"), std::string::npos) << log;
  EXPECT_NE(log.find("mixed.pkt holds echomail"), std::string::npos) << log;
}

TEST_F(UnpackTest, BadInputIsRefusedOrStoredAndNothingIsLost) {
  std::string big(100 * 1024, 'x');
  struct Case {
    const char* name;
    std::string packet;
    int stored;             // messages stored
    bool packet_kept;       // the packet survives (in place or set aside)
    const char* log;        // a part of the log line
    const char* text_start; // start of the stored text of the last message
  } cases[] = {
      {"short header", std::string(30, '\2'), 0, true, "too short (30 bytes)", nullptr},
      {"one byte", std::string(1, '\2'), 0, true, "too short (1 byte)", nullptr},
      {"type 3", PktBuilder(3).msg("A", "B", "S", "t\r").end(), 0, true, "not a type 2", nullptr},
      {"no NUL after the text", PktBuilder().msg("A", "B", "S", "cut", 0, "d", 999, 2, 999, 1,
                                                 false).bytes,
       0, true, "ends inside a message", nullptr},
      {"ends before the text", PktBuilder().msg("A", "B", "S", "", 0, "d", 999, 2, 999, 1,
                                                false).bytes,
       0, true, "ends before the text", nullptr},
      {"ends in the names", PktBuilder().msg("A", "B", "S", "t\r").bytes.substr(0, 58 + 14 + 5),
       0, true, "ends inside a message", nullptr},
      {"ends in the message header",
       PktBuilder().msg("A", "B", "S", "t\r").bytes.substr(0, 58 + 6), 0, true,
       "ends inside a message", nullptr},
      {"100 KB body", PktBuilder().msg("A", "B", "S", big).end(), 1, false, "Msg: ",
       big.c_str()},
      {"date of garbage",
       PktBuilder().msg("A", "B", "S", "t\r", 0, std::string("\xff\x01garbage\x7f", 10)).end(), 1,
       false, "Msg: ", "t\r"},
      {"over-long fields", PktBuilder().msg(std::string(50, 'F'), std::string(50, 'T'),
                                            std::string(90, 'S'), "t\r", 0,
                                            std::string(30, 'D')).end(),
       1, false, "Msg: ", "t\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root);
    for (const char* d : {"in", "netmail"}) fs::create_directories(root / d);
    write_file(inbound() / "x.pkt", c.packet);
    std::string log;
    EXPECT_EQ(unpack(&log), c.stored);
    EXPECT_NE(log.find(c.log), std::string::npos) << log;
    auto left = names_in(inbound());
    if (c.packet_kept) {
      ASSERT_EQ(left.size(), 1u);
      EXPECT_EQ(read_file(inbound() / left[0]), c.packet);
      EXPECT_TRUE(left[0] == "x.pkt" || left[0] == "x.BAD") << left[0];
      // Unpacking again stores nothing twice.
      EXPECT_EQ(unpack(), 0);
    } else {
      EXPECT_TRUE(left.empty());
    }
    auto msgs = names_in(netmail());
    EXPECT_EQ(msgs.size(), static_cast<std::size_t>(c.stored));
    if (c.text_start && !msgs.empty()) {
      std::string text = load(netmail() / msgs.back()).text;
      EXPECT_EQ(text.substr(0, std::strlen(c.text_start)), c.text_start);
    }
  }
}

TEST_F(UnpackTest, FieldsAreCutToTheirSizes) {
  for (std::size_t extra : {0, 1, 40}) {
    fs::remove_all(netmail());
    fs::create_directories(netmail());
    PktBuilder p;
    p.msg(std::string(35 + extra, 'F'), std::string(35 + extra, 'T'),
          std::string(71 + extra, 'S'), "text\r", 0, std::string(19 + extra, 'D'));
    write_file(inbound() / "a.pkt", p.end());
    ASSERT_EQ(unpack(), 1);
    Stored s = load(netmail() / "1.MSG");
    EXPECT_EQ(std::string(s.h.from), std::string(35, 'F'));
    EXPECT_EQ(std::string(s.h.to), std::string(35, 'T'));
    EXPECT_EQ(std::string(s.h.subject), std::string(71, 'S'));
    EXPECT_EQ(std::string(s.h.date), std::string(19, 'D'));
    EXPECT_EQ(s.text, "text\r");
  }
}

// The read calls this process has made so far, as the system counts them.
long read_calls() {
  std::ifstream io("/proc/self/io");
  std::string key;
  long value = -1;
  while (io >> key >> value)
    if (key == "syscr:") return value;
  return -1;
}

// A packet is read a block at a time, not in the stream's small buffers; texts and
// fields of every length come out whole wherever the blocks happen to end.
TEST_F(UnpackTest, APacketIsReadInLargeBlocksAndEveryTextComesWhole) {
  struct Message {
    std::string from, to, subject, text;
  };
  std::vector<Message> sent;
  PktBuilder p;
  for (std::size_t i = 0; p.bytes.size() < 1024 * 1024; ++i) {
    // Lengths that put the ends of the texts at every place within a block.
    Message m{std::string(i % 41, 'F'), std::string(i % 37 + 1, 'T'), std::string(i % 80, 'S'),
              std::string((i * 7919) % 3001 + 1, 'x') + "\r"};
    p.msg(m.from, m.to, m.subject, m.text);
    sent.push_back(m);
  }
  const std::string packet = p.end();
  write_file(inbound() / "big.pkt", packet);
  ASSERT_GE(read_calls(), 0) << "no count of read calls here";
  const long before = read_calls();
  ASSERT_EQ(unpack_folder(cfg.inbound_dir), static_cast<int>(sent.size()));
  const long reads = read_calls() - before;
  // The stream's own buffer would take one read for each 4 KB.
  EXPECT_LE(reads, static_cast<long>(packet.size() / (16 * 1024)) + 16);
  EXPECT_TRUE(names_in(inbound()).empty());
  for (std::size_t i = 0; i < sent.size(); ++i) {
    SCOPED_TRACE(i);
    const Stored s = load(netmail() / (std::to_string(i + 1) + ".MSG"));
    EXPECT_EQ(std::string(s.h.from), sent[i].from.substr(0, 35));
    EXPECT_EQ(std::string(s.h.to), sent[i].to.substr(0, 35));
    EXPECT_EQ(std::string(s.h.subject), sent[i].subject.substr(0, 71));
    ASSERT_EQ(s.text, sent[i].text);
  }
}

TEST_F(UnpackTest, AMessageThatCannotBeStoredKeepsThePacket) {
  PktBuilder p;
  p.msg("A", "B", "S", "one\r").msg("A", "B", "S", "two\r");
  write_file(inbound() / "a.pkt", p.end());
  // A directory where the second message file would go.
  fs::create_directories(netmail() / "2.MSG");
  std::string log;
  EXPECT_EQ(unpack(&log), 2);  // 1.MSG and 3.MSG: the taken number is passed over
  EXPECT_TRUE(fs::exists(netmail() / "3.MSG"));
  EXPECT_TRUE(fs::is_empty(inbound()));

  std::snprintf(cfg.netmail_dir, 50, "%s/missing/", root.string().c_str());
  write_file(inbound() / "b.pkt", p.end());
  EXPECT_EQ(unpack(&log), 0);
  EXPECT_EQ(names_in(inbound()), std::vector<std::string>{"b.BAD"});
  EXPECT_NE(log.find("Cannot open"), std::string::npos) << log;
  EXPECT_NE(log.find("kept as"), std::string::npos) << log;
}

TEST_F(UnpackTest, ReadOnlyPacketIsLeftAlone) {
  PktBuilder p;
  p.msg("A", "B", "S", "t\r");
  write_file(inbound() / "ro.pkt", p.end());
  fs::permissions(inbound() / "ro.pkt", fs::perms::owner_read | fs::perms::group_read);
  std::string log;
  EXPECT_EQ(unpack(&log), 0);
  EXPECT_TRUE(fs::exists(inbound() / "ro.pkt"));
  EXPECT_NE(log.find("read-only"), std::string::npos);
  EXPECT_NE(log.find("1 packet found, 0 netmail messages"), std::string::npos) << log;
}

TEST_F(UnpackTest, BothInboundsInOrderAndTheNounpackOption) {
  PktBuilder p;
  p.msg("A", "B", "first", "t\r");
  write_file(inbound() / "a.pkt", p.end());
  PktBuilder q;
  q.msg("A", "B", "second", "t\r");
  write_file(root / "secure" / "b.PKT", q.end());

  options.no_unpack = true;
  EXPECT_EQ(unpack_netmail(), 0);
  EXPECT_TRUE(names_in(netmail()).empty());

  options.no_unpack = false;
  capture_log();
  EXPECT_EQ(unpack_netmail(), 2);
  captured_log();
  EXPECT_STREQ(load(netmail() / "1.MSG").h.subject, "first");
  EXPECT_STREQ(load(netmail() / "2.MSG").h.subject, "second");

  // The same folder twice: the second pass finds what the first left.
  set_dir(cfg.secure_inbound_dir, "in");
  write_file(inbound() / "c.pkt", p.end());
  capture_log();
  EXPECT_EQ(unpack_netmail(), 1);
  captured_log();
}

// A packet with more messages than numbers are left is set aside, and the packets
// after it go on; only a folder with no number left at all makes them wait.
TEST_F(UnpackTest, NumberingStopsAtTheLastMessageNumber) {
  write_file(netmail() / "65533.MSG", "");
  PktBuilder big;
  big.msg("A", "B", "S", "one\r").msg("A", "B", "S", "two\r").msg("A", "B", "S", "three\r");
  write_file(inbound() / "a.pkt", big.end());
  PktBuilder small;
  small.msg("A", "B", "next caller", "one\r");
  write_file(inbound() / "b.pkt", small.end());
  write_file(inbound() / "c.pkt", small.end());
  write_file(inbound() / "d.pkt", small.end());
  std::string log;
  bool failed = false;
  capture_log();
  EXPECT_EQ(unpack_folder(cfg.inbound_dir, &failed), 2);
  log = captured_log();
  EXPECT_TRUE(failed);
  EXPECT_EQ(names_in(netmail()),
            (std::vector<std::string>{"65533.MSG", "65534.MSG", "65535.MSG"}));
  EXPECT_STREQ(load(netmail() / "65534.MSG").h.subject, "next caller");
  // The big one kept aside whole, the last waits for free numbers.
  EXPECT_EQ(names_in(inbound()), (std::vector<std::string>{"a.BAD", "d.pkt"}));
  EXPECT_EQ(read_file(inbound() / "a.BAD"), big.end());
  EXPECT_NE(log.find("a.pkt holds more messages than the netmail folder has numbers left"),
            std::string::npos) << log;
  EXPECT_NE(log.find("No message number left"), std::string::npos) << log;
}

// A packet that fails part-way leaves none of its messages behind and is kept
// whole, so that tossing it again gives each message once.
TEST_F(UnpackTest, APacketIsStoredAllOrNothing) {
  PktBuilder good;
  good.msg("A", "B", "S", "one\r").msg("A", "B", "S", "two\r");
  const std::string cut = good.bytes + PktBuilder().msg("A", "B", "S", "thr", 0, "d", 999, 2, 999, 1,
                                                        false).bytes.substr(58);
  write_file(inbound() / "x.pkt", cut);
  bool failed = false;
  capture_log();
  EXPECT_EQ(unpack_folder(cfg.inbound_dir, &failed), 0);
  captured_log();
  EXPECT_TRUE(failed);
  EXPECT_TRUE(names_in(netmail()).empty());
  EXPECT_EQ(names_in(inbound()), std::vector<std::string>{"x.BAD"});
  EXPECT_EQ(read_file(inbound() / "x.BAD"), cut);
  // Tossed again by hand once mended: two messages, once each.
  write_file(inbound() / "x.pkt", good.end());
  failed = false;
  EXPECT_EQ(unpack_folder(cfg.inbound_dir, &failed), 2);
  EXPECT_FALSE(failed);
  EXPECT_EQ(names_in(netmail()).size(), 2u);
}

// The receiver's marker of an unfinished packet is no packet to unpack.
TEST_F(UnpackTest, DotFilesAreNoPackets) {
  PktBuilder p;
  p.msg("A", "B", "S", "one\r");
  write_file(inbound() / "a.pkt", p.end());
  write_file(inbound() / ".qz-partial.B.PKT", "");
  EXPECT_EQ(unpack(), 1);
  EXPECT_EQ(names_in(inbound()), std::vector<std::string>{".qz-partial.B.PKT"});
}

// A packet with the receiver's marker beside it is not whole yet (or was cut off):
// it is left as it is, and taken once the marker is gone.
TEST_F(UnpackTest, AMarkedPacketIsLeftUntilItIsWhole) {
  PktBuilder p;
  p.msg("A", "B", "S", "one\r").msg("A", "B", "S", "two\r");
  const std::string cut = p.bytes;  // cut on a message boundary: looks whole
  write_file(inbound() / "00000001.PKT", cut);
  write_file(inbound() / ".qz-partial.00000001.pkt", "");
  EXPECT_EQ(unpack(), 0);
  EXPECT_TRUE(names_in(netmail()).empty());
  EXPECT_EQ(read_file(inbound() / "00000001.PKT"), cut);
  fs::remove(inbound() / ".qz-partial.00000001.pkt");
  EXPECT_EQ(unpack(), 2);
  EXPECT_TRUE(names_in(inbound()).empty());
}

// The unpacker is stopped inside a message (the packet's bytes stop coming): no
// message file is seen empty or short meanwhile, and when it is killed none is
// left short, nor any work file of a message.
TEST_F(UnpackTest, NoMessageFileIsSeenBeforeItIsWhole) {
  PktBuilder p;
  const std::string text = std::string(2000, 'x') + "\r";
  for (int i = 0; i < 3000; ++i) p.msg("A", "B", "S", text);
  write_file(inbound() / "f.pkt", p.end());
  struct Child {  // killed however the test ends
    pid_t pid = -1;
    ~Child() {
      if (pid <= 0) return;
      kill(pid, SIGKILL);
      int status = 0;
      waitpid(pid, &status, 0);
    }
  } child;
  child.pid = fork();
  ASSERT_GE(child.pid, 0);
  if (child.pid == 0) {
    unpack_folder(cfg.inbound_dir);
    _exit(0);
  }
  // Every message file that shows is whole, while the unpacker writes and after it
  // is killed in the middle of its work.
  auto messages = [this, &text] {
    int whole = 0;
    for (const std::string& n : names_in(netmail())) {
      if (n.size() <= 4 || n.substr(n.size() - 4) != ".MSG") continue;
      std::error_code ec;
      const auto size = fs::file_size(netmail() / n, ec);
      if (ec) continue;  // taken away meanwhile
      EXPECT_GE(size, sizeof(_MsgHeader) + text.size()) << n;
      ++whole;
    }
    return whole;
  };
  int seen = 0;
  for (int i = 0; i < 2000 && seen < 100; ++i) {
    seen = messages();
    int status = 0;
    if (waitpid(child.pid, &status, WNOHANG) == child.pid) {
      child.pid = -1;
      break;
    }
    usleep(1000);
  }
  EXPECT_GT(child.pid, 0) << "the unpacker ended before it could be stopped (" << seen << ")";
  if (child.pid > 0) {
    kill(child.pid, SIGKILL);
    int status = 0;
    waitpid(child.pid, &status, 0);
    child.pid = -1;
  }
  const int left = messages();
  EXPECT_GT(left, 0);
  EXPECT_LT(left, 3000);
  // Nor is anything else left of the run: no work file of a message.
  EXPECT_EQ(names_in(netmail()).size(), static_cast<std::size_t>(left));
}

// Taken up again, a packet is checked against the stored messages in one pass:
// 1,500 messages against 1,500 stored take moments, not minutes.
TEST_F(UnpackTest, TakingUpAPacketAgainIsLinear) {
  constexpr int kCount = 1500;
  PktBuilder stored, again;
  char text[32];
  for (int i = 0; i < kCount; ++i) {
    std::snprintf(text, sizeof text, "stored %06d\r", i);
    stored.msg("A", "B", "S", text);
    std::snprintf(text, sizeof text, "caller %06d\r", i);
    again.msg("A", "B", "S", text);
  }
  write_file(inbound() / "a.pkt", stored.end());
  ASSERT_EQ(unpack(), kCount);
  write_file(inbound() / "b.UNP", again.end());
  fs::last_write_time(inbound() / "b.UNP",
                      fs::file_time_type::clock::now() - std::chrono::minutes(5));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(unpack(), kCount);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took, std::chrono::seconds(15));
  EXPECT_EQ(names_in(netmail()).size(), 2u * kCount);
}

// A packet that cannot be taken out of the way is left untouched: an inbound that
// cannot be written never makes its mail multiply.
TEST_F(UnpackTest, AReadOnlyInboundStoresEachMessageOnce) {
  PktBuilder p;
  p.msg("A", "B", "S", "one\r").msg("A", "B", "S", "two\r");
  write_file(inbound() / "ro.pkt", p.end());
  // Three cycles in a child that sees the inbound read-only (even as root).
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const std::string in = inbound().string();
    const bool mounted = unshare(CLONE_NEWNS) == 0 &&
                         mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                         mount(in.c_str(), in.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
                         mount(nullptr, in.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY,
                               nullptr) == 0;
    if (!mounted && (geteuid() == 0 || chmod(in.c_str(), 0555) != 0)) _exit(100);
    int stored = 0;
    bool failed = false;
    for (int i = 0; i < 3; ++i) stored += unpack_folder(cfg.inbound_dir, &failed);
    _exit(stored + (failed ? 10 : 0));
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  fs::permissions(inbound(), fs::perms::owner_all);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 100) GTEST_SKIP() << "no way to make the inbound read-only here";
  EXPECT_EQ(WEXITSTATUS(status), 10) << "nothing stored, the failure reported";
  EXPECT_TRUE(names_in(netmail()).empty());
  EXPECT_EQ(names_in(inbound()), std::vector<std::string>{"ro.pkt"});
  EXPECT_EQ(read_file(inbound() / "ro.pkt"), p.end());
  std::string log;
  EXPECT_EQ(unpack(&log), 2);
  EXPECT_EQ(unpack(), 0);
  EXPECT_EQ(names_in(netmail()).size(), 2u);
  EXPECT_TRUE(names_in(inbound()).empty());
}

// The contents of every message file of a folder, counted.
std::map<std::string, int> contents_in(const fs::path& dir) {
  std::map<std::string, int> m;
  for (const std::string& n : names_in(dir)) ++m[read_file(dir / n)];
  return m;
}

// A packet a run ended inside (its .UNP left) is unpacked at the next run; what
// that run stored from it already is not stored again.
TEST_F(UnpackTest, APacketARunEndedInsideIsUnpackedAgain) {
  PktBuilder p;
  p.msg("A", "B", "S", "one\r").msg("A", "B", "S", "two\r").msg("A", "B", "S", "one\r");
  write_file(inbound() / "x.pkt", p.end());
  ASSERT_EQ(unpack(), 3);
  const std::map<std::string, int> whole = contents_in(netmail());
  ASSERT_EQ(whole.size(), 2u);
  struct Case {
    const char* what;
    std::vector<std::string> kept;  // message files of the ended run
    std::chrono::minutes packet_age;
  } cases[] = {
      {"nothing stored yet", {}, std::chrono::minutes(5)},
      {"the first message stored", {"1.MSG"}, std::chrono::minutes(5)},
      {"all but the last stored", {"1.MSG", "2.MSG"}, std::chrono::minutes(5)},
      // Dated by the sender's clock, hours ahead of the messages stored from it.
      {"a packet dated ahead", {"1.MSG", "2.MSG"}, -std::chrono::minutes(300)},
      {"a packet dated ahead, one stored", {"1.MSG"}, -std::chrono::minutes(300)},
  };
  const fs::path saved = root / "saved";
  fs::create_directories(saved);
  for (const std::string& n : names_in(netmail())) fs::rename(netmail() / n, saved / n);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& n : names_in(netmail())) fs::remove(netmail() / n);
    for (const std::string& n : c.kept) fs::copy_file(saved / n, netmail() / n);
    write_file(inbound() / "x.UNP", p.end());
    fs::last_write_time(inbound() / "x.UNP", fs::file_time_type::clock::now() - c.packet_age);
    std::string log;
    EXPECT_EQ(unpack(&log), 3);
    EXPECT_NE(log.find("x.UNP again"), std::string::npos);
    EXPECT_TRUE(names_in(inbound()).empty());
    EXPECT_EQ(contents_in(netmail()), whole);
    EXPECT_EQ(unpack(), 0);
  }
}

// A packet whose unpacker still runs (it holds the packet) is left to it, whether
// it is a new one or a .UNP; it is taken once its unpacker is gone.
TEST_F(UnpackTest, APacketAnotherLineIsUnpackingIsLeftToIt) {
  PktBuilder p;
  p.msg("A", "B", "S", "one\r");
  for (const char* name : {"y.pkt", "y.UNP"}) {
    SCOPED_TRACE(name);
    for (const std::string& n : names_in(netmail())) fs::remove(netmail() / n);
    write_file(inbound() / name, p.end());
    {
      plat::FilePtr held(std::fopen((inbound() / name).c_str(), "rb"));
      ASSERT_TRUE(held);
      ASSERT_EQ(flock(fileno(held.get()), LOCK_EX | LOCK_NB), 0);
      EXPECT_EQ(unpack(), 0);
      EXPECT_EQ(names_in(inbound()), std::vector<std::string>{name});
      EXPECT_TRUE(names_in(netmail()).empty());
    }
    EXPECT_EQ(unpack(), 1);
    EXPECT_TRUE(names_in(inbound()).empty());
    EXPECT_EQ(names_in(netmail()).size(), 1u);
  }
}

}  // namespace
