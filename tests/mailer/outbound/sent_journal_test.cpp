// What a start-up finds in the Packets path after a kill: a packet the remote
// confirmed is booked from its journal, one it did not is removed unsent, and
// the packets of other lines and other programs are left alone.
#include <gtest/gtest.h>

#include <string>
#include <strings.h>
#include <vector>

#include "mailer/core/globals.h"
#include "mailer/outbound/msg.h"
#include "mailer/outbound/pack.h"
#include "mailer/outbound/sent_journal.h"
#include "outbound_fixture.h"
#include "platform/exclusive_file.h"
#include "platform/file_ptr.h"
#include "platform/paths.h"

namespace qztest {
namespace {

class SentJournalTest : public OutboundTest {
 protected:
  void SetUp() override {
    OutboundTest::SetUp();
    saved_line = task_number;
    task_number = 1;
  }
  void TearDown() override {
    task_number = saved_line;
    OutboundTest::TearDown();
  }
  long store(const char* dest, _MsgAttr attr) {
    long n = msg_next_number(cfg.netmail_dir);
    std::string path = std::string(cfg.netmail_dir) + std::to_string(n) + ".MSG";
    plat::FilePtr f = msg_write_header(path, "2:999/1", dest, "Alice A", "Bob B", "Hello", attr);
    EXPECT_TRUE(f);
    std::fputs("Text\r", f.get());
    return n;
  }
  fs::path message(long n) const { return netmail() / (std::to_string(n) + ".MSG"); }
  std::uint16_t attributes(long n) const {
    const std::string b = read_file(message(n));
    return b.size() >= 190 ? static_cast<std::uint16_t>(static_cast<unsigned char>(b[186]) |
                                                         static_cast<unsigned char>(b[187]) << 8)
                           : 0;
  }
  // A packet with its journal for a note to be killed once sent and one to be kept.
  std::string pack(long& killed, long& kept) {
    killed = store("2:999/2", MSG_PRIVATE | MSG_KILL);
    kept = store("2:999/2", MSG_PRIVATE);
    task_list.NewTask("2:999/2");
    task_list.AddMessage((std::to_string(killed) + " " + std::to_string(kept)).c_str(), 0, 0, 0);
    const char* path = pack_netmail();
    EXPECT_TRUE(path && *path);
    return path ? path : "";
  }

  int saved_line = 0;
};

TEST_F(SentJournalTest, AStartUpFinishesWhatAKillLeft) {
  struct Case {
    const char* name;
    bool confirmed;   // the remote had the packet
    int packed_by;    // the line that made it
    bool reused;      // the kept note's number now names mail to another system
    bool booked;      // the notes are booked as sent
    bool left;        // the packet and its journal stay
  } cases[] = {
      {"confirmed", true, 1, false, true, false},
      {"not confirmed", false, 1, false, false, false},
      {"confirmed, another line's", true, 2, false, false, true},
      {"not confirmed, another line's", false, 2, false, false, true},
      {"confirmed, a number reused meanwhile", true, 1, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    task_number = c.packed_by;
    long killed = 0, kept = 0;
    const std::string packet = pack(killed, kept);
    ASSERT_TRUE(fs::exists(packet));
    if (c.confirmed) {
      ASSERT_TRUE(journal_confirm(packet));
      ASSERT_TRUE(fs::exists(journal_path(packet, true)));
    }
    if (c.reused) {
      fs::remove(message(kept));
      ASSERT_EQ(store("2:999/3", MSG_PRIVATE), kept);
    }
    task_number = 1;

    journal_recover();
    EXPECT_EQ(fs::exists(message(killed)), !c.booked);
    EXPECT_EQ((attributes(kept) & MSG_SENT) != 0, c.booked && !c.reused);
    EXPECT_EQ(names_in(root / "packets").empty(), !c.left);

    task_list.DeleteAll();
    fs::remove_all(root / "packets");
    fs::create_directory(root / "packets");
    fs::remove_all(netmail());
    fs::create_directory(netmail());
  }
}

// A packet without a journal was being made when the run stopped: it is ours to
// remove, unless a running program still holds it or another program made it. A
// journal cut while it was written goes too.
TEST_F(SentJournalTest, APacketWithoutAJournal) {
  long killed = 0, kept = 0;
  const std::string ours = pack(killed, kept);
  fs::remove(journal_path(ours, false));
  const std::string held = (root / "packets" / "0000FFFF.PKT").string();
  fs::copy_file(ours, held);
  plat::FilePtr holder(plat::fopen_ci(held, "rb"));
  ASSERT_TRUE(holder && plat::take_open_file(holder.get(), held));
  PktBuilder foreign(2, 2, 999, 7, 2);
  write_file(root / "packets" / "0000FFFE.PKT", foreign.end());
  write_file(root / "packets" / "0000FFFD.QZO.a1B2c3", "line 1\n");

  journal_recover();
  EXPECT_FALSE(fs::exists(ours));
  EXPECT_TRUE(fs::exists(held));
  EXPECT_TRUE(fs::exists(root / "packets" / "0000FFFE.PKT"));
  EXPECT_FALSE(fs::exists(root / "packets" / "0000FFFD.QZO.a1B2c3"));
  // The messages are untouched: the next call packs them again.
  EXPECT_TRUE(fs::exists(message(killed)));
  EXPECT_EQ(attributes(kept) & MSG_SENT, 0);
}

}  // namespace
}  // namespace qztest
