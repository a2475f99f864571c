// The serial line driver on a scripted device: programming the port, writes in
// chunks, reads with deadlines, the reader's pause, hanging up.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "mailer/control/main_screen.h"
#include "mailer/line/modem.h"
#include "platform/news.h"
#include "platform/screen.h"
#include "tests/mailer/line/scripted_port.h"
#include "ventanas/ventana.h"

namespace {

// Waits on the real clock for the reader to bring bytes in.
bool wait_ready(unsigned short n) {
  auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (m_char_ready() < n) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::yield();
  }
  return true;
}

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

using ComTest = LineTest;

TEST_F(ComTest, PortNumberNamesTheDevice) {
  ASSERT_EQ(init_com(2400, 2), 1);
  EXPECT_EQ(opened_name, "COM3");
}

TEST_F(ComTest, RateProgramming) {
  struct Case {
    long rate;
    long device_max;
    bool refuse_all;
    long readback;
    long current;            // the current rate afterwards
    std::vector<std::pair<char, std::string>> logged;
    std::vector<std::string> not_logged;
  } cases[] = {
      {33600, 4000000, false, 0, 33600, {}, {"Req", "SetBaudRate"}},
      {115200, 57600, false, 0, 57600,
       {{'?', "Error 22 setting 115200 bps; trying 57600"}, {'-', "COM port set at 57600 bps"}},
       {"SetBaudRate"}},
      // From 64000 up a refused rate falls back to 57600; below it does not.
      {64000, 0, true, 0, 0,
       {{'?', "Error 22 setting 64000 bps; trying 57600"}, {'?', "SetBaudRate returned 22"}}, {}},
      {63999, 0, true, 0, 0, {{'?', "SetBaudRate returned 22"}}, {"trying 57600"}},
      {33600, 4000000, false, 38400, 38400, {{'?', "COM1: Req 33600 baud, got 38400"}}, {}},
  };
  for (const Case& c : cases) {
    state->max_rate = c.device_max;
    state->refuse_rates = c.refuse_all;
    state->readback = c.readback;
    state->rate = 0;
    modem_block.max_rate = static_cast<std::uint32_t>(c.rate);
    take_log();
    ASSERT_EQ(init_com(c.rate, 0), 1);
    std::string log = take_log();
    EXPECT_EQ(current_rate, c.current) << c.rate;
    for (const auto& [marker, text] : c.logged)
      EXPECT_TRUE(logged(log, marker, text)) << c.rate << ": " << text << " in\n" << log;
    for (const std::string& l : c.not_logged) EXPECT_EQ(log.find(l), std::string::npos) << c.rate << ": " << l;
    deinit_drv();
  }
}

TEST_F(ComTest, UartAndFlowControlByMode) {
  struct Case {
    int mode;
    int fifo;  // what the device tells: 1, 0, -1 cannot tell
    std::pair<bool, bool> flow;  // RTS/CTS, XON/XOFF
    char marker;
    const char* text;
  } cases[] = {
      {0, 1, {true, false}, ' ', "16550 UART detected"},
      {1, 0, {true, true}, ' ', "16450 UART detected"},
      {2, -1, {true, false}, 0, nullptr},  // nothing is said about the UART
      {3, 1, {true, true}, '/', "Warning: Using DEBUG COMM settings"},
      {7, 1, {true, false}, 0, nullptr},  // the device's own setting stays
  };
  for (const Case& c : cases) {
    options.special_modem = c.mode;
    state->fifo = c.fifo;
    state->flows.clear();
    take_log();
    ASSERT_EQ(init_com(9600, 0), 1);
    std::string log = take_log();
    ASSERT_FALSE(state->flows.empty()) << c.mode;
    EXPECT_EQ(state->flows.back(), c.flow) << c.mode;
    if (c.text) {
      EXPECT_TRUE(logged(log, c.marker, c.text)) << c.mode << "\n" << log;
    }
    EXPECT_EQ(log.find("UART detected") != std::string::npos, c.fifo >= 0) << c.mode << "\n" << log;
    // The XON/XOFF pair switches software flow off and back to the mode's.
    m_xon_disable();
    EXPECT_EQ(state->flows.back(), std::make_pair(c.flow.first, false)) << c.mode;
    m_xon_enable();
    EXPECT_EQ(state->flows.back(), c.flow) << c.mode;
    deinit_drv();
  }
}

TEST_F(ComTest, BlocksGoOutInChunksByRate) {
  // Above 19200 a block the device takes goes in one write.
  struct Case {
    long rate;
    std::size_t chunk;
  } cases[] = {{2400, 64}, {2401, 128}, {9600, 128}, {9601, 256}, {19200, 256}, {19201, 1000},
               {115200, 1000}};
  std::string block(1000, 'x');
  for (const Case& c : cases) {
    open(c.rate);
    m_putblock(block.data(), static_cast<unsigned short>(block.size()), 0, 0, nullptr);
    std::vector<std::size_t> want;
    for (std::size_t left = block.size(); left; left -= std::min(left, c.chunk))
      want.push_back(std::min(left, c.chunk));
    EXPECT_EQ(state->write_sizes, want) << c.rate;
    EXPECT_EQ(state->written_text(), block) << c.rate;
    deinit_drv();
  }
}

TEST_F(ComTest, BlockEdgeCases) {
  open(33600);
  m_putblock("", 0, 0, 0, nullptr);
  EXPECT_TRUE(state->write_sizes.empty());
  m_putblock("short", 5, 0, 0, nullptr);
  EXPECT_EQ(state->write_sizes, std::vector<std::size_t>{5});

  // A device that takes a few bytes at a time gets the rest, in order.
  state->clear_written();
  state->write_limit = 7;
  std::string block;
  for (int i = 0; i < 1500; ++i) block += static_cast<char>('a' + i % 26);
  static int idle_calls;
  idle_calls = 0;
  m_putblock(block.data(), static_cast<unsigned short>(block.size()), 0, 0, [] { ++idle_calls; });
  EXPECT_EQ(state->written_text(), block);
  EXPECT_EQ(static_cast<std::size_t>(idle_calls), state->write_sizes.size() - 1);

  // Without carrier what the first write leaves is dropped.
  state->clear_written();
  state->write_limit = 512;
  state->carrier = 0;
  m_putblock(block.data(), static_cast<unsigned short>(block.size()), 1, 0, nullptr);
  EXPECT_EQ(state->written_text(), block.substr(0, 512));
  state->write_limit = 0;
  EXPECT_EQ(m_puts("ATZ\r"), 1);
  EXPECT_EQ(state->written_text(), block.substr(0, 512) + "ATZ\r");
}

TEST_F(ComTest, AFullQueueIsWaitedOnUpToASecond) {
  // Three seconds of full queue, from the start or once the first chunk went: tries
  // 10 ms apart would be 300, a quarter second apart 12.
  struct Case {
    long rate;
    std::size_t full_after;  // bytes written before the queue fills
  } cases[] = {{115200, 0}, {115200, 512}, {33600, 0}, {33600, 512}, {2400, 0}, {2400, 64}};
  constexpr int kMostTries = 4;
  std::string block(3000, 'q');
  for (const Case& c : cases) {
    open(c.rate);
    state->write_limit = c.full_after;
    state->full_until_ms = c.full_after ? 0 : now() + 3000;
    state->on_byte = [&c, this](unsigned char) {
      if (state->written.size() == c.full_after) state->full_until_ms = now() + 3000;
    };
    state->refused_writes = 0;
    m_putblock(block.data(), static_cast<unsigned short>(block.size()), 0, 0, nullptr);
    EXPECT_EQ(state->written_text(), block) << c.rate << " " << c.full_after;
    EXPECT_GE(state->refused_writes, 1) << c.rate << " " << c.full_after;
    EXPECT_LE(state->refused_writes, kMostTries) << c.rate << " " << c.full_after;
    state->on_byte = nullptr;
    state->clear_written();
    deinit_drv();
  }
}

TEST_F(ComTest, AFullQueueIsWaitedOnForTwiceTheLineTimeOfItsRoom) {
  // The queue takes `room` bytes and is then full for 4.5 seconds: waits bounded at a
  // second would try five times; twice the line time of the room, up to 3 seconds,
  // tries fewer times the slower the line.
  struct Case {
    long rate;
    std::size_t room;
    int tries;  // refused writes
  } cases[] = {
      {115200, 8000, 4},  // 1389 ms
      {33600, 8000, 2},   // 4762 ms, cut to 3000
      {33600, 1000, 5},   // 595 ms, raised to a second
      {2400, 4096, 3},    // chunks of 64: a second, then 3000 once the room is known
  };
  std::string block(16000, 'r');
  for (const Case& c : cases) {
    open(c.rate);
    state->write_limit = c.rate > 19200 ? c.room : 0;
    state->on_byte = [&c, this](unsigned char) {
      if (state->written.size() == c.room) state->full_until_ms = now() + 4500;
    };
    state->refused_writes = 0;
    m_putblock(block.data(), static_cast<unsigned short>(block.size()), 0, 0, nullptr);
    EXPECT_EQ(state->written_text(), block) << c.rate << " " << c.room;
    EXPECT_EQ(state->refused_writes, c.tries) << c.rate << " " << c.room;
    state->on_byte = nullptr;
    state->clear_written();
    deinit_drv();
  }
}

TEST_F(ComTest, ReadsWithAndWithoutWaiting) {
  open();
  EXPECT_EQ(m_getchar(), -1);
  EXPECT_EQ(m_peekbyte(), -1);
  std::int64_t t0 = now();
  EXPECT_EQ(m_getchar(5), -1);
  EXPECT_GE(now() - t0, 500);
  EXPECT_LE(now() - t0, 700);

  state->push("AB");
  ASSERT_TRUE(wait_ready(2));
  EXPECT_EQ(m_peekbyte(), 'A');
  EXPECT_EQ(m_char_ready(), 2);
  // A byte already there comes at once, whatever the time-out.
  t0 = now();
  EXPECT_EQ(m_getchar(600), 'A');
  EXPECT_EQ(now(), t0);
  EXPECT_EQ(m_getchar(), 'B');
  EXPECT_EQ(m_char_ready(), 0);

  // Bytes 0 and 255 are data like any other.
  state->push(std::string("\0\xff", 2));
  ASSERT_TRUE(wait_ready(2));
  EXPECT_EQ(m_getchar(), 0);
  EXPECT_EQ(m_getchar(), 255);

  state->push("junk");
  ASSERT_TRUE(wait_ready(4));
  EXPECT_EQ(m_clearbuffer_in(), 0);
  EXPECT_EQ(m_char_ready(), 0);
  EXPECT_EQ(m_getchar(), -1);
}

// A main thread asleep until something happens hears of bytes from the line.
TEST_F(ComTest, BytesFromTheLineEndAWaitForNews) {
  open();
  plat::set_news_pending(nullptr);
  plat::wait_for_news(0);  // news of earlier tests
  auto t0 = std::chrono::steady_clock::now();
  state->push("R");
  plat::wait_for_news(30000);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
  ASSERT_TRUE(wait_ready(1));
  EXPECT_EQ(m_getchar(), 'R');
}

TEST_F(ComTest, PauseIsAcknowledgedAndResumeReadsAgain) {
  open();
  EXPECT_EQ(comm_pause_reader(), 0);
  {
    std::lock_guard<std::mutex> l(state->m);
    EXPECT_FALSE(state->reader_waiting) << "the reader is still inside a read";
  }
  state->push("held");
  EXPECT_EQ(m_char_ready(), 0);
  EXPECT_EQ(comm_resume_reader(), 0);
  ASSERT_TRUE(wait_ready(4));
  EXPECT_EQ(m_getchar(), 'h');
}

TEST_F(ComTest, AQuietLineKeepsTheReaderAsleep) {
  open();
  auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!state->quiet() && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
  std::lock_guard<std::mutex> l(state->m);
  ASSERT_TRUE(state->reader_waiting);
  // A read with a time-out would wake the reader, and the program, for nothing.
  EXPECT_EQ(state->read_timeout_ms, -1);
}

TEST_F(ComTest, CloseJoinsTheReaderAndLeavesTheLineQuiet) {
  open();
  EXPECT_EQ(deinit_drv(), 0);
  EXPECT_TRUE(state->closed);
  EXPECT_EQ(m_putchar('x'), 0);
  EXPECT_EQ(m_dcd(), 0);
  EXPECT_EQ(m_outfull(), 0u);
  EXPECT_TRUE(state->written.empty());
  // Reopening works, with one reader.
  open();
  state->push("again");
  EXPECT_TRUE(wait_ready(5));
}

TEST_F(ComTest, CarrierAndDirectLine) {
  open();
  state->carrier = 1;
  EXPECT_NE(m_dcd(), 0);
  state->carrier = 0;
  EXPECT_EQ(m_dcd(), 0);
  cfg.modem_present = 0;
  EXPECT_NE(m_dcd(), 0);
  EXPECT_EQ(cuelga(), 1);
  EXPECT_TRUE(state->written.empty());
  EXPECT_TRUE(state->dtr.empty());
}

TEST_F(ComTest, DtrFlashTiming) {
  open();
  std::int64_t t0 = now();
  dtr_flash();
  EXPECT_EQ(state->dtr, (std::vector<std::pair<std::int64_t, bool>>{{t0 + 100, false},
                                                                    {t0 + 600, true}}));
  EXPECT_EQ(now(), t0 + 700);
}

class HangUpTest : public LineTest {
 protected:
  // A modem on line: carrier until DTR drops (when told), "OK" to a probe
  // (when told), and nothing else.
  void modem(bool carrier_drops, std::string probe_reply) {
    state->carrier = 1;
    state->drop_carrier_on_dtr = carrier_drops;
    state->respond = [probe_reply](const std::string& line) -> std::string {
      return line == "AT" ? probe_reply : "";
    };
  }
  std::string run(int expect, const std::string& what = "") {
    take_log();
    EXPECT_EQ(cuelga(), expect) << what;
    return take_log();
  }
};

TEST_F(HangUpTest, CarrierDropsAndTheModemAnswers) {
  open();
  modem(true, "\r\nOK\r\n");
  std::string log = run(1);
  EXPECT_EQ(count_logged(log, GetResource("DCDHIGH1")), 1u);
  std::string sent = state->written_text();
  EXPECT_EQ(sent.find("+++"), 0u);
  EXPECT_NE(sent.find("ATH0\rAT\r"), std::string::npos);
  // The modem is initialised again once it answers.
  EXPECT_NE(sent.rfind("AT&C1&D2\r"), std::string::npos);
}

// Past the session's limit the line reports no carrier, whatever the caller
// sends, and DTR drops once; the hang-up ends the limit for the next call.
TEST_F(HangUpTest, SessionTimeLimit) {
  open();
  modem(false, "\r\nOK\r\n");
  take_log();
  set_session_deadline(plat::clock().epoch());
  clock->advance_ms(kSessionLimitSeconds * 1000 - 1000);
  state->push("more");
  EXPECT_NE(m_dcd(), 0);
  clock->advance_ms(1000);
  EXPECT_EQ(m_dcd(), 0);
  EXPECT_EQ(m_dcd(), 0);
  std::string log = take_log();
  EXPECT_EQ(count_logged(log, "Session time limit of 240 minutes reached; hanging up"), 1u)
      << log;
  EXPECT_EQ(state->dtr, (std::vector<std::pair<std::int64_t, bool>>{{now(), false}}));
  // A direct line has no carrier to lose: the limit ends it all the same.
  cfg.modem_present = 0;
  EXPECT_EQ(m_dcd(), 0);
  cfg.modem_present = 1;
  EXPECT_EQ(cuelga(), 0);  // the carrier of this modem stays
  EXPECT_NE(m_dcd(), 0);
  // A limit ended by a start of 0 (a caller handed to the board) never comes.
  set_session_deadline(plat::clock().epoch());
  set_session_deadline(0);
  clock->advance_ms(kSessionLimitSeconds * 1000 * 2);
  EXPECT_NE(m_dcd(), 0);
}

TEST_F(HangUpTest, CarrierThatStaysGivesUpAfterThreeAttempts) {
  open();
  modem(false, "\r\nOK\r\n");
  std::string log = run(0);
  EXPECT_EQ(count_logged(log, GetResource("DCDHIGH1")), 3u);
  EXPECT_EQ(count_logged(log, GetResource("DCDHIGH2")), 1u);
  EXPECT_EQ(count(state->written_text(), "+++"), 3u);
}

TEST_F(HangUpTest, CarrierDroppingInTheThirdAttemptLeadsToTheProbes) {
  open();
  modem(false, "");
  auto hangups = std::make_shared<int>(0);
  state->respond = [this, hangups](const std::string& line) -> std::string {
    if (line == "+++ATH0" || line == "ATH0") {
      if (++*hangups == 3) state->carrier = 0;
    }
    return line == "AT" && state->carrier == 0 ? "\r\nOK\r\n" : "";
  };
  std::string log = run(1);
  EXPECT_EQ(count_logged(log, GetResource("DCDHIGH1")), 3u);
  EXPECT_EQ(count_logged(log, GetResource("DCDHIGH2")), 0u);
}

TEST_F(HangUpTest, ProbeReplies) {
  struct Case {
    std::string reply;
    int result;
  } cases[] = {
      {"\r\nOK\r\n", 1},
      {std::string(126, 'x') + "OK\r\n", 1},
      // A line of 128 characters without a line end is dropped, and the reply
      // that straddles it with it.
      {std::string(127, 'x') + "OK\r\n", 0},
      {"\xff" "O\xffK\r\n", 1},
      {"", 0},
  };
  for (const Case& c : cases) {
    open();
    modem(true, c.reply);
    std::int64_t t0 = now();
    std::string log = run(c.result, c.reply);
    if (c.result == 0) {
      EXPECT_EQ(count_logged(log, GetResource("NOTRESPONSEMODEM")), 1u) << c.reply;
      // Three probes of five seconds each.
      EXPECT_GE(now() - t0, 15000) << c.reply;
    }
    deinit_drv();
  }
}

}  // namespace

namespace {

// The status line in the modem window of a headless main screen.
TEST(ModemStatusLine, CentredOnLinesOfItsOwn) {
  plat::use_headless_screen(80, 25);
  ventana w(30, 4, nullptr, nullptr, 0x07);
  w.w_showw(2, 2);
  modem_window = &w;
  auto row = [&](int y) {
    std::string s;
    for (int x = 0; x < w.w_sx(); ++x) s += static_cast<char>(w.w_cell(x, y).ch);
    return s;
  };
  mensaje_modem("RING");  // the screen is not ready: nothing
  EXPECT_EQ(row(0), std::string(30, ' '));
  screen_ready = true;
  mensaje_modem("CONNECT\r\n 33600");
  mensaje_modem("");
  mensaje_modem(nullptr);
  mensaje_modem("OK");
  EXPECT_EQ(row(0), std::string(9, ' ') + "CONNECT 33600" + std::string(8, ' '));
  EXPECT_EQ(row(1), std::string(14, ' ') + "OK" + std::string(14, ' '));
  // A text wider than the window starts at its left edge.
  mensaje_modem(std::string(100, 'x').c_str());
  EXPECT_EQ(row(2), std::string(30, 'x'));
  screen_ready = false;
  modem_window = nullptr;
}

}  // namespace

namespace {

// The main thread polls while the reader refills: no byte may be skipped or
// read twice, however the two interleave.
TEST_F(LineTest, BytesArriveInOrderWhileTheReaderRefills) {
  ASSERT_EQ(init_com(115200, 0), 1);
  constexpr int kTotal = 60000;
  std::thread feeder([this] {
    std::string chunk;
    for (int i = 0; i < kTotal;) {
      chunk.clear();
      for (int k = 0; k < 1 + i % 37 && i < kTotal; ++k, ++i) chunk += static_cast<char>(i % 251);
      state->push(chunk);
      if (i % 5 == 0) std::this_thread::yield();
    }
  });
  int expected = 0;
  auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (expected < kTotal && std::chrono::steady_clock::now() < limit) {
    int c = m_getchar();
    if (c < 0) continue;
    ASSERT_EQ(c, expected % 251) << "at byte " << expected;
    ++expected;
  }
  feeder.join();
  EXPECT_EQ(expected, kTotal);
}

}  // namespace
