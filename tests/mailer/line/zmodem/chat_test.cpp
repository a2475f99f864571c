// Chat between operators during a transfer, the operator's keys, and the frame trace.
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "fixture.h"
#include "mailer/line/transfer_window.h"
#include "mailer/line/zmodem_internal.h"

namespace {

using Chat = ZmodemTest;

constexpr long kChatTime = 1772366400;

// Call it before constructing classZmodem: the constructor decides from these globals whether chat
// is on.
void peer_of_our_kind(bool event_allows, const char* extension) {
  std::snprintf(remote.mailer_code, sizeof remote.mailer_code, "e2");
  event_table[0].chat = event_allows;
  std::snprintf(remote.extension, sizeof remote.extension, "%s", extension);
}

// Both end rows are included. The newline after each row keeps a search from matching text that
// runs on from one row to the next.
std::string screen_rows(int from, int to) {
  std::string s;
  for (int r = from; r <= to; ++r) s += plat::screen().text(r) + "\n";
  return s;
}

// Chat needs all three: the product code in either case, the event's permission and the CHAT
// extension. The two windows can give different reasons: in the last case the local one names the
// event, the remote one the other system.
TEST_F(Chat, OnlyWithASystemOfOurKindThatAllowsIt) {
  struct {
    const char* product;
    bool event_allows;
    const char* extension;
    bool on;
    const char* local_text;
    const char* remote_text;
  } cases[] = {
      {"E2", true, "CHAT", true, "", ""},
      {"e2", true, "CHAT", true, "", ""},
      {"E2", false, "CHAT", false, "Chat is not allowed now", "Chat is not allowed now"},
      {"E2", true, "", false, "Chat is not allowed now", "Chat is not allowed now"},
      {"FE", true, "CHAT", false, "The remote system cannot chat", "The remote system cannot chat"},
      {"FE", false, "", false, "Chat is not allowed now", "The remote system cannot chat"},
  };
  for (const auto& c : cases) {
    std::snprintf(remote.mailer_code, sizeof remote.mailer_code, "%s", c.product);
    event_table[0].chat = c.event_allows;
    std::snprintf(remote.extension, sizeof remote.extension, "%s", c.extension);
    // Made anew for each case, since construction alone sets zmodem_chat.on and writes the refusal
    // texts checked below.
    classZmodem z(1);
    EXPECT_EQ(zmodem_chat.on, c.on) << c.product << c.event_allows << c.extension;
    if (*c.local_text) {
      EXPECT_NE(screen_rows(15, 18).find(c.local_text), std::string::npos);
      EXPECT_NE(screen_rows(10, 13).find(c.remote_text), std::string::npos);
    }
  }
}

TEST_F(Chat, TypedKeys) {
  peer_of_our_kind(true, "CHAT");
  classZmodem z(1);
  // Seven keys give seven bytes: Enter becomes CR LF, 0x3D00 becomes the bell and Up adds nothing.
  // Backspace goes out as a character of its own and does not take the x back out of the buffer.
  for (int k : {int{'h'}, int{'i'}, 13, 0x3D00, int{'x'}, 8, 0x4800 /* Up: dropped */})
    plat::key_push(static_cast<std::uint16_t>(k));
  EXPECT_EQ(classZmodem::DoChatWindow(), 0);
  EXPECT_EQ(std::string(zmodem_chat.outgoing), "hi\r\n\x07x\b");
  EXPECT_NE(zmodem_chat.last_activity, 0);

  // The 253rd character of one frame is refused.
  zmodem_chat.outgoing_length = 0;
  // 260 keys are eight more than fit, so the length must stop at 252.
  for (int i = 0; i < 260; ++i) plat::key_push('a');
  classZmodem::DoChatWindow();
  EXPECT_EQ(zmodem_chat.outgoing_length, 252);
}

TEST_F(Chat, EscapeAndSkipWorkWithChatOff) {
  classZmodem z(1);
  ASSERT_FALSE(zmodem_chat.on);
  // The letter goes in ahead of the skip key, to show that a key with no use while chat is off
  // does not hold up the one behind it.
  plat::key_push('a');
  plat::key_push(0x6900);
  EXPECT_EQ(classZmodem::DoChatWindow(), 0);
  EXPECT_EQ(transfer_skip, 1);
  EXPECT_EQ(zmodem_chat.outgoing_length, 0);
  plat::key_push(27);
  EXPECT_EQ(classZmodem::DoChatWindow(), 1);
  EXPECT_EQ(transfer_abort, 1);
}

TEST_F(Chat, ReceivedTextShowsWithItsBellsAndTurnsCrc32On) {
  peer_of_our_kind(true, "CHAT");
  Bytes content(3000, 'q');
  // The chat frame comes between the file's header and its data. Its subpacket ends with 'h'
  // (ZCRCE), which closes the frame, so the file's stream can follow with a header of its own.
  script({wire::zfile("f.txt", 3000, kChatTime),
          wire::cat({wire::hex_header(ZCHDATA, 0), wire::subpacket(wire::text("hello\x07"), 'h')}),
          wire::file_stream(content, 1024), wire::hex_header(ZFIN, 0, false), wire::text("OO")});
  classZmodem z(1);
  EXPECT_EQ(z.Receive(nullptr, nullptr), 1);
  // The bell, 0x07, is looked for on the screen as the character 0x0E.
  EXPECT_NE(screen_rows(10, 13).find("hello\x0e"), std::string::npos);
  EXPECT_TRUE(z.send_crc32());
}

TEST_F(Chat, ReceiverSendsTypedTextBeforeTheNextSubpacket) {
  peer_of_our_kind(true, "CHAT");
  Bytes content(3000, 'q');
  script({wire::zfile("f.txt", 3000, kChatTime), wire::file_stream(content, 1024),
          wire::hex_header(ZFIN, 0, false), wire::text("OO")});
  // Typed before Receive starts, so the keys are already waiting when the first data comes.
  for (char c : std::string("yo")) plat::key_push(static_cast<std::uint16_t>(c));
  classZmodem z(1);
  EXPECT_EQ(z.Receive(nullptr, nullptr), 1);
  bool chat = false;
  auto events = sent();
  // i + 1 < size() keeps events[i + 1] in range and also holds for an empty list, where size() - 1
  // would wrap round. The chat flag is needed because a run without any ZCHDATA would skip the
  // checks in the loop.
  for (std::size_t i = 0; i + 1 < events.size(); ++i)
    if (events[i].kind == wire::Event::header && events[i].type == ZCHDATA) {
      chat = true;
      EXPECT_EQ(events[i + 1].data, wire::text("yo"));
      EXPECT_EQ(events[i + 1].end, 'h');
    }
  EXPECT_TRUE(chat);
  EXPECT_EQ(zmodem_chat.outgoing_length, 0);
}

TEST_F(Chat, FrameTrace) {
  options.log_frames = true;
  char old[512];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  // Frames.dat is opened by a bare name, so the test moves into its own directory for the transfer
  // and goes back before reading the trace by its full path.
  ASSERT_EQ(chdir(dir.c_str()), 0);
  Bytes content(100, 'q');
  script({wire::zfile("f.txt", 100, kChatTime), wire::file_stream(content, 1024),
          wire::hex_header(ZFIN, 0, false), wire::text("OO")});
  {
    // The inner block destroys z before the trace is read, so the file is checked only after the
    // session is over.
    classZmodem z(1);
    EXPECT_EQ(z.Receive(nullptr, nullptr), 1);
  }
  ASSERT_EQ(chdir(old), 0);
  std::ifstream in(dir / "Frames.dat");
  std::stringstream all;
  all << in.rdbuf();
  const std::string t = all.str();
  // rfind with position 0 tries only the start of the text, so this demands that the trace begin
  // with the separator and ZRInit.
  EXPECT_EQ(t.rfind("--------------------\nSent: H ZRInit \n", 0), 0u) << t;
  // These lines are checked for presence, not order. Received frames are indented, sent ones start
  // at the margin; the closing ZFin shows 16 because hex headers carry a 16-bit CRC.
  for (const char* line : {"                    Rcvd: B ZFile 32 \n",
                           "                    Rcvd:   |-  ZFrame 363 \n",
                           "Sent: H ZRPOS \n", "                    Rcvd: B ZDATA 32 \n",
                           "                    Rcvd: B ZEOF 32 \n",
                           "                    Rcvd: H ZFin 16 \n", "Sent: H ZFin \n"})
    EXPECT_NE(t.find(line), std::string::npos) << line << t;
}

}  // namespace
