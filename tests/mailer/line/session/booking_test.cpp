// Each netmail goes out once and to its own system: a packet the remote has is
// booked whatever stops us after it, a packet that never went out is not left
// behind, and a message number given to another system's mail is not sent for
// the old one.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <strings.h>
#include <thread>

#include "mailer/line/session_transfer.h"
#include "mailer/outbound/pack.h"
#include "mailer/outbound/task_list.h"
#include "session_fixture.h"

namespace session_test {
namespace {

constexpr auto kChildLimit = std::chrono::seconds(30);

class Booking : public SessionTest {
 protected:
  std::vector<std::string> packets_received() const {
    std::vector<std::string> v;
    for (const auto& r : peer.received)
      if (r.first.size() > 4 && strcasecmp(r.first.c_str() + r.first.size() - 4, ".PKT") == 0)
        v.push_back(r.first);
    return v;
  }
  // What the Packets path holds but this line's FILEINFO.
  std::vector<std::string> left_in_packets() const {
    std::vector<std::string> v;
    for (const auto& e : fs::directory_iterator(root / "pkt"))
      if (strncasecmp(e.path().filename().c_str(), "FILEINFO.", 9) != 0)
        v.push_back(e.path().filename().string());
    return v;
  }
  bool received_text(const std::string& text) const {
    for (const auto& r : peer.received)
      if (text_of(r.second).find(text) != std::string::npos) return true;
    return false;
  }
};

// The remote confirmed the packet and we were killed while booking its
// messages: the next call finishes the booking and sends none of them again.
TEST_F(Booking, AKillAfterThePacketWasConfirmedSendsNothingTwice) {
  constexpr int kMessages = 12, kPinned = 6;
  std::vector<long> numbers;
  std::string list;
  for (int i = 0; i < kMessages; ++i) {
    numbers.push_back(store("2:999/1", i % 2 ? MSG_PRIVATE | MSG_KILL : MSG_PRIVATE,
                            "Note " + std::to_string(i) + "\r"));
    list += std::to_string(numbers.back()) + ' ';
  }
  _Task* t = task_list.Find("2:999/1", 1);
  ASSERT_TRUE(t);
  task_list.AddMessage(list.c_str(), 0, 0, 0);
  // The booking walks the messages as they were packed; it stops for good at
  // this one, as a process stopped at that instant.
  const fs::path pinned = message(t->messages.At(kPinned)->number);
  const fs::path aside = root / "aside";

  log_close();
  std::fflush(nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    peer.on_received = [&](const std::string& name) {
      if (name.find(".PKT") == std::string::npos) return;
      std::error_code ec;
      fs::rename(pinned, aside, ec);
      if (ec || mkfifo(pinned.c_str(), 0600) != 0) _exit(3);
    };
    send_work();
    _exit(0);
  }
  // The booking has reached the pinned message once it holds the fifo open.
  bool reached = false;
  int status = 0;
  bool ended = false;
  for (auto limit = std::chrono::steady_clock::now() + kChildLimit;
       std::chrono::steady_clock::now() < limit;) {
    const int fd = fs::is_fifo(pinned) ? ::open(pinned.c_str(), O_WRONLY | O_NONBLOCK) : -1;
    if (fd >= 0) {
      ::close(fd);
      reached = true;
      break;
    }
    if (::waitpid(child, &status, WNOHANG) == child) {
      ended = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (!ended) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
  }
  ASSERT_TRUE(reached) << "child ended with " << status << "\n" << log();
  fs::remove(pinned);
  fs::rename(aside, pinned);

  // The next call, with the task list as it was before the kill.
  EXPECT_EQ(send_work(), 1) << log();
  EXPECT_TRUE(packets_received().empty()) << log();
  for (int i = 0; i < kMessages; ++i) {
    SCOPED_TRACE(numbers[i]);
    if (i % 2)
      EXPECT_FALSE(fs::exists(message(numbers[i])));
    else
      EXPECT_EQ(attributes(numbers[i]) & MSG_SENT, MSG_SENT);
  }
  EXPECT_TRUE(left_in_packets().empty());
}

// A packet made for a call that was killed before the remote confirmed it is
// removed by the next call for that node, never sent; its messages go once.
TEST_F(Booking, APacketOfAKilledCallIsRemovedUnsent) {
  struct Case {
    const char* name;
    bool journal_written;  // killed while it went out, else while it was made
  } cases[] = {{"killed while it went out", true}, {"killed while it was made", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    peer.received.clear();
    const long note = store("2:999/1", MSG_PRIVATE | MSG_KILL, "The only note\r");
    task_list.Find("2:999/1", 1);
    task_list.AddMessage(std::to_string(note).c_str(), 0, 0, 0);
    const std::string stale = fs::path(pack_netmail()).filename().string();
    ASSERT_FALSE(stale.empty());
    if (!c.journal_written)
      for (const std::string& name : left_in_packets())
        if (name != stale) fs::remove(root / "pkt" / name);

    EXPECT_EQ(send_work(), 1) << log();
    const std::vector<std::string> sent = packets_received();
    ASSERT_EQ(sent.size(), 1u) << log();
    EXPECT_NE(sent[0], stale);
    EXPECT_FALSE(fs::exists(message(note)));
    EXPECT_EQ(left_in_packets(), std::vector<std::string>{}) << log();
  }
}

// The task list was made before another line sent and killed message N; a new
// netmail to another system then took the number. The call to the old node
// neither sends it, nor its file, nor books it. Mail routed through the node
// still goes.
TEST_F(Booking, AReusedNumberIsNotSentForTheOldNode) {
  struct Case {
    const char* name;
    const char* now_to;          // where message N goes now
    const char* queued_to;       // where the scan saw it go; null: to the task's node
    bool attach;
    bool goes;
  } cases[] = {
      {"a note now to a third node", "2:999/3", nullptr, false, false},
      {"an attach now to a third node", "2:999/3", nullptr, true, false},
      {"a note now to another point of the node", "2:999/1.4", nullptr, false, false},
      {"a routed note still for its system", "2:999/5", "2:999/5", false, true},
      {"a routed note now to a third node", "2:999/3", "2:999/5", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    peer.received.clear();
    const fs::path file = root / "out" / "private.zip";
    write_text(file, "private");
    const long n = store(c.now_to, c.attach ? MSG_PRIVATE | MSG_FILE : MSG_PRIVATE, "Private words\r",
                         c.attach ? file.string() : "Hello");
    _Task* t = task_list.Find("2:999/1", 1);
    ASSERT_TRUE(t);
    task_list.AddMessage(std::to_string(n).c_str(), 0, c.attach ? 1 : 0, 0);
    if (c.attach)
      task_list.AddFile(file.string().c_str(), 0, static_cast<std::uint32_t>(n), 0);
    if (c.queued_to)
      std::sscanf(c.queued_to, "%hu:%hu/%hu.%hu", &t->messages.Head()->to[0],
                  &t->messages.Head()->to[1], &t->messages.Head()->to[2],
                  &t->messages.Head()->to[3]);

    EXPECT_EQ(send_work(), 1) << log();
    EXPECT_EQ(received_text("Private words"), c.goes) << log();
    EXPECT_FALSE(peer.file("private.zip"));
    if (c.goes) {
      EXPECT_EQ(attributes(n) & MSG_SENT, MSG_SENT);
    } else {
      ASSERT_TRUE(fs::exists(message(n)));
      EXPECT_EQ(attributes(n) & MSG_SENT, 0);
    }
    if (task_list.Find("2:999/1", 0)) task_list.DeleteCurrent();
    fs::remove(message(n));
  }
}

}  // namespace
}  // namespace session_test
