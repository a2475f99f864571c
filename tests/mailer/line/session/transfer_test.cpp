// The transfer layer against a Zmodem peer: a node's work goes out and is booked,
// what the remote sends is received and listed.
#include <algorithm>
#include <cstring>

#include "mailer/line/dotask.h"
#include "mailer/line/session_transfer.h"
#include "mailer/outbound/task_list.h"
#include "platform/paths.h"
#include "session_fixture.h"

namespace session_test {
namespace {

class Transfer : public SessionTest {
 protected:
  // The remote's task with the entries the cases need.
  _Task* task() {
    _Task* t = task_list.Find("2:999/1", 1);
    EXPECT_TRUE(t);
    return t;
  }
  int packets_left() {
    int n = 0;
    for (const auto& e : fs::directory_iterator(root / "pkt"))
      if (e.path().extension() == ".PKT") ++n;
    return n;
  }
};

// Everything queued for an answering remote goes out, each item booked its way.
TEST_F(Transfer, AWholeTaskGoesOutAndIsBooked) {
  const long note = store("2:999/1", MSG_PRIVATE | MSG_KILL, "Plain note\r");
  const long kept = store("2:999/1", MSG_PRIVATE, "Kept once sent\r");
  const Bytes attached = bytes_of(5000, 2);
  write_bytes(root / "out" / "attached.bin", attached);
  const long attach = store("2:999/1", MSG_PRIVATE | MSG_FILE | MSG_KILL | MSG_LOCAL, "",
                            (root / "out" / "attached.bin").string());
  write_text(root / "out" / "trunc.txt", "to be emptied");
  write_text(root / "in" / "local.txt", "from the inbound");
  task();
  task_list.AddMessage((std::to_string(note) + " " + std::to_string(kept)).c_str(), 0, 0, 0);
  task_list.AddMessage(std::to_string(attach).c_str(), 0, 1, 0);
  task_list.AddFile((root / "out" / "attached.bin").string().c_str(), 2,
                    static_cast<std::uint32_t>(attach), 0);
  task_list.AddFile((root / "out" / "trunc.txt").string().c_str(), 1, 0, 0);
  task_list.AddFile("local.txt", 0, 0, 0);
  task_list.AddRequest("FILES !secret", 0);

  EXPECT_EQ(send_work(), 1) << log();
  EXPECT_EQ(send_file(nullptr, 'Z'), 0);
  send_file(nullptr, PROTO_END_BATCH);

  // The remote got a packet with both notes and the attach, the request file and
  // the three files.
  ASSERT_EQ(peer.received.size(), 5u) << log();
  const std::string packet = text_of(peer.received[0].second);
  EXPECT_NE(packet.find("Plain note"), std::string::npos);
  EXPECT_NE(packet.find("Kept once sent"), std::string::npos);
  EXPECT_EQ(peer.received[1].first, "03E70001.REQ");
  EXPECT_EQ(text_of(peer.received[1].second), "FILES !secret\r\n");
  EXPECT_EQ(*peer.file("local.txt"), Bytes({'f', 'r', 'o', 'm', ' ', 't', 'h', 'e', ' ', 'i',
                                            'n', 'b', 'o', 'u', 'n', 'd'}));
  ASSERT_TRUE(peer.file("attached.bin"));
  EXPECT_EQ(*peer.file("attached.bin"), attached);
  EXPECT_EQ(peer.batches_opened, 1);
  EXPECT_EQ(peer.batches_closed, 1);

  // Booked: the packet and request file are gone, the kill-sent messages too, the
  // other is marked sent; the files were deleted or emptied as asked.
  EXPECT_EQ(packets_left(), 0);
  EXPECT_FALSE(fs::exists(root / "pkt" / "03E70001.REQ"));
  EXPECT_FALSE(fs::exists(message(note)));
  EXPECT_FALSE(fs::exists(message(attach)));
  EXPECT_EQ(attributes(kept) & MSG_SENT, MSG_SENT);
  EXPECT_FALSE(fs::exists(root / "out" / "attached.bin"));
  EXPECT_EQ(fs::file_size(root / "out" / "trunc.txt"), 0u);
  EXPECT_TRUE(logged("- Emptied " + (root / "out" / "trunc.txt").string())) << log();
  EXPECT_TRUE(fs::exists(root / "in" / "local.txt"));
  // Nothing is left: the task is gone.
  EXPECT_EQ(task_list.Find("2:999/1", 0), nullptr);
  EXPECT_GT(remote.bytes_sent, 5000u);
}

// On a call we placed, held mail and held files wait for the remote to call; the
// task stays on hold with them.
TEST_F(Transfer, HeldWorkWaitsWhenWeCalled) {
  session_direction = 1;
  const long held = store("2:999/1", MSG_PRIVATE | MSG_KILL | MSG_HOLD, "Held note\r");
  const long plain = store("2:999/1", MSG_PRIVATE | MSG_KILL, "Plain note\r");
  write_text(root / "out" / "held.txt", "held");
  write_text(root / "out" / "plain.txt", "plain");
  _Task* t = task();
  t->flags = TASK_POLL | TASK_CRASH;
  task_list.AddMessage(std::to_string(held).c_str(), 0, 0, 1);
  task_list.AddMessage(std::to_string(plain).c_str(), 0, 0, 0);
  task_list.AddFile((root / "out" / "held.txt").string().c_str(), 2, 0, 1);
  task_list.AddFile((root / "out" / "plain.txt").string().c_str(), 2, 0, 0);

  EXPECT_EQ(send_work(), 1) << log();
  ASSERT_EQ(peer.received.size(), 2u);
  EXPECT_EQ(text_of(peer.received[0].second).find("Held note"), std::string::npos);
  EXPECT_EQ(peer.received[1].first, "plain.txt");
  // The held message was neither sent nor booked as sent.
  EXPECT_TRUE(fs::exists(message(held)));
  EXPECT_EQ(attributes(held) & MSG_SENT, 0);
  EXPECT_FALSE(fs::exists(message(plain)));
  EXPECT_TRUE(fs::exists(root / "out" / "held.txt"));
  ASSERT_EQ(task_list.Find("2:999/1", 0), t);
  EXPECT_EQ(names(t->messages), std::vector<std::string>{std::to_string(held)});
  EXPECT_EQ(names(t->files), std::vector<std::string>{(root / "out" / "held.txt").string()});
  EXPECT_EQ(t->flags, TASK_HOLD);
  EXPECT_EQ(t->not_before, 0);

  // The same remote calling in gets it all.
  session_direction = 2;
  EXPECT_EQ(send_work(), 1);
  EXPECT_FALSE(fs::exists(message(held)));
  EXPECT_EQ(task_list.Find("2:999/1", 0), nullptr);
}

// What became of a file decides its booking: sent or already there counts, a file
// that could not be opened does not (its message stays, nothing is deleted).
TEST_F(Transfer, AFileIsBookedOnlyWhenItWentOut) {
  struct Case {
    const char* name;
    bool exists;
    bool skipped;
    bool booked;
  } cases[] = {
      {"sent", true, false, true},
      {"skipped by the remote", true, true, true},
      {"missing", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = root / "out" / "a.zip";
    fs::remove(file);
    if (c.exists) write_text(file, "zip");
    peer.skip.clear();
    if (c.skipped) peer.skip.insert("a.zip");
    const long attach = store("2:999/1", MSG_PRIVATE | MSG_FILE | MSG_LOCAL, "", file.string());
    task();
    task_list.AddMessage(std::to_string(attach).c_str(), 0, 1, 0);
    task_list.AddFile(file.string().c_str(), 2, static_cast<std::uint32_t>(attach), 0);

    EXPECT_EQ(send_work(), 1) << log();
    EXPECT_EQ(fs::exists(file), c.exists && !c.booked);
    EXPECT_EQ((attributes(attach) & MSG_SENT) != 0, c.booked);
    _Task* t = task_list.Find("2:999/1", 0);
    // Each file is tried once per session; an unsent one leaves its message queued.
    EXPECT_EQ(t != nullptr, !c.booked);
    if (t) {
      EXPECT_TRUE(t->files.Count() == 0);
      task_list.DeleteCurrent();
    }
    fs::remove(message(attach));
  }
}

// The task list was built before another line's session with the node, which sent
// the attach with its file: the file does not go out a second time.
TEST_F(Transfer, TheFileOfAnAttachAnotherLineSent) {
  struct Case {
    const char* name;
    bool killed;  // sent and deleted, else marked sent
  } cases[] = {{"marked sent", false}, {"sent and killed", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = root / "out" / "a.zip";
    write_text(file, "zip");
    const long attach = store("2:999/1", MSG_PRIVATE | MSG_FILE | MSG_LOCAL, "", file.string());
    task();
    task_list.AddMessage(std::to_string(attach).c_str(), 0, 1, 0);
    task_list.AddFile(file.string().c_str(), 0, static_cast<std::uint32_t>(attach), 0);
    // The other line's session.
    if (c.killed) {
      fs::remove(message(attach));
    } else {
      Bytes m = read_bytes(message(attach));
      m[186] = static_cast<std::uint8_t>(m[186] | MSG_SENT);
      write_bytes(message(attach), m);
    }
    EXPECT_EQ(send_work(), 1) << log();
    EXPECT_TRUE(peer.received.empty()) << log();
    EXPECT_TRUE(fs::exists(file));
    EXPECT_TRUE(logged("- " + file.string() + " already sent")) << log();
    _Task* t = task_list.Find("2:999/1", 0);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->files.Count(), 0);
    task_list.DeleteCurrent();
    fs::remove(message(attach));
  }
}

// A task list names a file that a message come in from another system attached
// (no Local bit): the file neither goes out nor is deleted, whatever its entry asks.
TEST_F(Transfer, AFileAttachedByReceivedMailStaysHere) {
  const fs::path file = root / "out" / "PASSWORD.QZ";
  write_text(file, "secret");
  const long attach = store("2:999/1", MSG_PRIVATE | MSG_FILE, "", file.string());
  task();
  task_list.AddMessage(std::to_string(attach).c_str(), 0, 1, 0);
  task_list.AddFile(file.string().c_str(), 2, static_cast<std::uint32_t>(attach), 0);
  EXPECT_EQ(send_work(), 1) << log();
  EXPECT_FALSE(peer.file("PASSWORD.QZ")) << log();
  EXPECT_TRUE(fs::exists(file));
  EXPECT_TRUE(logged("? " + file.string() + " not sent: message " + std::to_string(attach) +
                     " was not written here"))
      << log();
  EXPECT_EQ(task_list.Find("2:999/1", 0), nullptr) << "nothing left to send";
}

// A session that breaks off leaves the rest queued for the next call.
TEST_F(Transfer, ABrokenSessionLeavesTheRestQueued) {
  const long attach = store("2:999/1", MSG_PRIVATE | MSG_FILE | MSG_LOCAL, "", "x");
  write_bytes(root / "out" / "big.bin", bytes_of(200000));
  write_text(root / "out" / "next.txt", "next");
  _Task* t = task();
  task_list.AddMessage(std::to_string(attach).c_str(), 0, 2, 0);
  task_list.AddFile((root / "out" / "next.txt").string().c_str(), 2,
                    static_cast<std::uint32_t>(attach), 0);
  task_list.AddFile((root / "out" / "big.bin").string().c_str(), 2,
                    static_cast<std::uint32_t>(attach), 0);
  t->messages.Head()->pending = 1;  // as if one file of an earlier try had counted
  peer.drop_after = 50000;

  EXPECT_EQ(send_work(), 0);
  EXPECT_TRUE(logged("- A file did not go out; the rest stays queued")) << log();
  ASSERT_EQ(task_list.Find("2:999/1", 0), t);
  EXPECT_EQ(t->files.Count(), 2);
  EXPECT_EQ(t->messages.Head()->pending, 2u);
  EXPECT_EQ(t->last_attempt, clock.epoch());
  EXPECT_TRUE(fs::exists(root / "out" / "big.bin"));
}

// A request list that cannot be written is not sent: its requests stay queued
// for the next call, and the task waits on hold.
TEST_F(Transfer, RequestsThatCannotBeWrittenStayQueued) {
  _Task* t = task();
  task_list.AddRequest("FILES !secret", 0);
  fs::remove_all(root / "pkt");
  write_text(root / "pkt", "a file where the Packets path should be");
  EXPECT_EQ(send_work(), 1) << log();
  EXPECT_TRUE(peer.received.empty());
  EXPECT_TRUE(logged("? FillReqFile(): Unable to create file.")) << log();
  EXPECT_EQ(task_list.Find("2:999/1", 0), t);
  EXPECT_EQ(names(t->requests), (std::vector<std::string>{"!secret", "FILES"}));
  EXPECT_EQ(t->flags, TASK_HOLD);
  fs::remove(root / "pkt");
  fs::create_directory(root / "pkt");
}

// A packet that fails to go out is deleted all the same; its messages stay unsent
// and are packed again next time.
TEST_F(Transfer, APacketThatFailsIsDeletedAndItsMailStays) {
  const long note = store("2:999/1", MSG_PRIVATE | MSG_KILL, "Note\r");
  task();
  task_list.AddMessage(std::to_string(note).c_str(), 0, 0, 0);
  peer.silent = true;
  EXPECT_EQ(send_work(), 0);
  EXPECT_EQ(packets_left(), 0);
  EXPECT_TRUE(fs::exists(message(note)));
  EXPECT_EQ(attributes(note) & MSG_SENT, 0);
  ASSERT_TRUE(task_list.Find("2:999/1", 0));
  EXPECT_EQ(task_list.MessageCount(), 1);
}

// A node without work still gets its batch opened and closed.
TEST_F(Transfer, AnEmptyBatchIsOpenedAndClosed) {
  send_file(nullptr, PROTO_END_BATCH);
  EXPECT_EQ(send_file(nullptr, 'Z'), 0);
  EXPECT_EQ(peer.batches_opened, 1);
  EXPECT_EQ(peer.batches_closed, 1);
  EXPECT_TRUE(peer.received.empty());
}

// A file whose path holds blanks goes out whole, under its whole name, and is
// booked.
TEST_F(Transfer, AFileWithBlanksInItsPath) {
  fs::create_directories(root / "my out");
  const Bytes data = bytes_of(3000, 6);
  const fs::path path = root / "my out" / "two words.bin";
  write_bytes(path, data);
  task();
  task_list.AddFile(file_list_word(path.string().c_str()).c_str(), 2, 0, 0);
  EXPECT_EQ(send_work(), 1) << log();
  EXPECT_EQ(send_file(nullptr, 'Z'), 0);
  send_file(nullptr, PROTO_END_BATCH);
  ASSERT_EQ(peer.received.size(), 1u) << log();
  EXPECT_EQ(peer.received[0].first, "two words.bin");
  EXPECT_EQ(peer.received[0].second, data);
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(task_list.Find("2:999/1", 0), nullptr);
}

// Received files are listed in FILEINFO under the names they were stored as;
// a remote that sends nothing leaves an empty list.
TEST_F(Transfer, ReceivedFilesAreListed) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, Bytes>> files;
    std::vector<std::string> listed;
  } cases[] = {
      {"nothing", {}, {}},
      {"a packet and a file",
       {{"0000FFFF.PKT", bytes_of(300, 4)}, {"report.txt", bytes_of(7000, 5)}},
       {"0000FFFF.PKT", "REPORT.TXT"}},
      {"a name with blanks", {{"our report.txt", bytes_of(900, 7)}}, {"OUR REPORT.TXT"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    delete_fileinfo();
    line.carrier = true;
    ZPeer sender(line);
    sender.outgoing = c.files;
    remote.bytes_received = 0;
    EXPECT_GT(receive_files('Z'), 0) << log();
    std::vector<std::string> listed;
    std::ifstream f(fileinfo_path());
    ASSERT_TRUE(f.good());
    for (std::string l; std::getline(f, l);) listed.push_back(l);
    ASSERT_EQ(listed.size(), c.listed.size());
    long total = 0;
    for (std::size_t i = 0; i < listed.size(); ++i) {
      EXPECT_EQ(listed[i], (root / "in" / c.listed[i]).string());
      EXPECT_EQ(read_bytes(listed[i]), c.files[i].second);
      total += static_cast<long>(c.files[i].second.size());
    }
    EXPECT_EQ(remote.bytes_received, static_cast<std::uint32_t>(total));
  }
}

// A packet cut off inside a message is nothing a tosser may take: it is neither
// listed nor named *.PKT, and the next call's offer of it goes on where it stopped.
TEST_F(Transfer, ACutPacketIsResumedOnTheNextCall) {
  const Bytes packet = bytes_of(9000, 11);
  auto inbound_packets = [&] {
    int n = 0;
    for (const auto& e : fs::directory_iterator(root / "in"))
      if (plat::wild_match("*.PKT", e.path().filename().string())) ++n;
    return n;
  };
  auto listed = [&] {
    std::vector<std::string> v;
    std::ifstream f(fileinfo_path());
    for (std::string l; std::getline(f, l);) v.push_back(l);
    return v;
  };
  delete_fileinfo();
  {
    ZPeer sender(line);
    sender.outgoing = {{"0000FFFF.PKT", packet}};
    sender.cut_after = 4000;
    receive_files('Z');
  }
  EXPECT_TRUE(listed().empty());
  EXPECT_EQ(inbound_packets(), 0);

  delete_fileinfo();
  line = FakeLine{};
  remote.bytes_received = 0;
  ZPeer sender(line);
  sender.outgoing = {{"0000FFFF.PKT", packet}};
  EXPECT_GT(receive_files('Z'), 0) << log();
  ASSERT_EQ(sender.asked.size(), 1u);
  EXPECT_GT(sender.asked[0], 0u);
  EXPECT_EQ(listed(), std::vector<std::string>{(root / "in" / "0000FFFF.PKT").string()});
  EXPECT_EQ(read_bytes(root / "in" / "0000FFFF.PKT"), packet);
  EXPECT_EQ(inbound_packets(), 1);
  EXPECT_EQ(remote.bytes_received, packet.size() - sender.asked[0]);
}

// Letters without an engine move nothing, and count nothing as sent.
TEST_F(Transfer, ALetterWithoutAnEngine) {
  EXPECT_EQ(receive_files('X'), 0);
  EXPECT_NE(send_file("whatever", 'X'), 0);
  EXPECT_TRUE(logged("? Fatal: Error allocating buffers")) << log();
  EXPECT_TRUE(line.output.empty());
}

// Raw sending writes the file as it is; a missing file sends nothing.
TEST_F(Transfer, RawSending) {
  const Bytes b = bytes_of(3000, 7);
  write_bytes(root / "out" / "raw.bin", b);
  EXPECT_EQ(send_file((root / "out" / "raw.bin").string().c_str(), PROTO_RAW), 1);
  EXPECT_EQ(line.output, b);
  EXPECT_EQ(send_raw_file((root / "out" / "none.bin").string().c_str()), 0);
  EXPECT_EQ(line.output.size(), b.size());
}

// Booking one message: the entry leaves the task; Sent is set, or the message goes.
TEST_F(Transfer, MarkingOneMessage) {
  const long keep = store("2:999/1", MSG_PRIVATE, "k\r");
  const long kill = store("2:999/1", MSG_PRIVATE | MSG_KILL, "k\r");
  task();
  task_list.AddMessage((std::to_string(keep) + " " + std::to_string(kill)).c_str(), 0, 0, 0);
  mark_msg_sent(static_cast<int>(keep));
  mark_msg_sent(static_cast<int>(kill));
  mark_msg_sent(999);  // no such message: nothing happens
  EXPECT_EQ(attributes(keep) & MSG_SENT, MSG_SENT);
  EXPECT_FALSE(fs::exists(message(kill)));
  EXPECT_EQ(task_list.MessageCount(), 0);
}

TEST_F(Transfer, TruncatingWhatCannotBeWritten) {
  fs::create_directories(root / "out" / "adir");
  truncate_after_send((root / "out" / "adir").string().c_str());
  truncate_after_send("");
  truncate_after_send(nullptr);
  EXPECT_TRUE(logged("? Cannot empty " + (root / "out" / "adir").string())) << log();
}

}  // namespace
}  // namespace session_test
