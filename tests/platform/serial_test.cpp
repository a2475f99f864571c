// The serial port on a pseudo-terminal, with the modem's end held here: the DTR
// and carrier convention, rates, reads and writes.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>

#include "platform/clock.h"
#include "platform/pty.h"
#include "platform/serial.h"
#include "platform/thread.h"

namespace {

// Holds both ends of one line: the modem's end creates the pseudo-terminal at dir/line, and the
// port opens it as COM4 through the environment variable. The modem must therefore exist before
// the port is opened.
class PtySerialTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qzserialXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    std::string err;
    modem = plat::PtyModem::create(dir + "/line", err);
    ASSERT_TRUE(modem) << err;
    setenv("QZ_COM4", (dir + "/line").c_str(), 1);
    port = plat::open_serial("COM4");
    ASSERT_TRUE(port);
    ASSERT_TRUE(port->set_line_8n1());
  }
  void TearDown() override {
    port.reset();
    modem.reset();
    unsetenv("QZ_COM4");
    // rmdir removes only an empty folder, and dir/line lies in it, so the modem is let go first.
    rmdir(dir.c_str());
  }
  // What the modem end reads, waiting up to a second for n bytes.
  std::string modem_reads(std::size_t n) {
    // The bytes may come in several pieces, so they are gathered until n are there. When the
    // second is over, whatever came is returned, and the caller's comparison fails instead of
    // hanging.
    std::string got;
    std::int64_t limit = plat::clock().monotonic_ms() + 1000;
    char buf[256];
    while (got.size() < n && plat::clock().monotonic_ms() < limit) {
      long k = modem->read(buf, sizeof buf);
      if (k > 0) got.append(buf, static_cast<std::size_t>(k));
      else plat::thread_sleep_ms(1);
    }
    return got;
  }

  std::string dir;
  std::unique_ptr<plat::PtyModem> modem;
  std::unique_ptr<plat::SerialPort> port;
};

TEST(SerialName, DevicePaths) {
  unsetenv("QZ_COM1");
  EXPECT_EQ(plat::serial_device_path("COM1"), "/dev/ttyS0");
  // Device numbers start at 0 and port numbers at 1, so com12 is ttyS11. Case does not matter, and
  // a QZ_ variable for the port overrides the rule.
  EXPECT_EQ(plat::serial_device_path("com12"), "/dev/ttyS11");
  setenv("QZ_COM1", "/tmp/elsewhere", 1);
  EXPECT_EQ(plat::serial_device_path("COM1"), "/tmp/elsewhere");
  unsetenv("QZ_COM1");
  for (const char* bad : {"COM0", "COM", "LPT1", "COM1x", ""})
    EXPECT_EQ(plat::serial_device_path(bad), "") << bad;
}

TEST(SerialName, WhatIsNotATerminalDoesNotOpen) {
  char tmpl[] = "/tmp/qzserialfileXXXXXX";
  // A real file that can be opened but is no terminal, unlike the missing path tried further down.
  int fd = mkstemp(tmpl);
  ASSERT_GE(fd, 0);
  close(fd);
  setenv("QZ_COM9", tmpl, 1);
  std::string tried;
  EXPECT_FALSE(plat::open_serial("COM9", &tried));
  EXPECT_EQ(tried, tmpl);
  setenv("QZ_COM9", "/nonexistent/line", 1);
  EXPECT_FALSE(plat::open_serial("COM9"));
  unsetenv("QZ_COM9");
  unlink(tmpl);
}

TEST_F(PtySerialTest, DtrIsTheOutputSpeed) {
  EXPECT_TRUE(port->is_pty());
  ASSERT_TRUE(port->set_rate(33600));
  EXPECT_EQ(port->get_rate(), 38400) << "the nearest setting";
  EXPECT_TRUE(modem->dtr());
  ASSERT_TRUE(port->set_dtr(false));
  EXPECT_FALSE(modem->dtr());
  // The rate set while DTR is off waits for DTR.
  ASSERT_TRUE(port->set_rate(19200));
  EXPECT_FALSE(modem->dtr());
  // The output speed is taken up by DTR being off, yet the port already answers with the new rate
  // and applies it when DTR returns.
  EXPECT_EQ(port->get_rate(), 19200);
  ASSERT_TRUE(port->set_dtr(true));
  EXPECT_TRUE(modem->dtr());
  EXPECT_EQ(port->get_rate(), 19200);
}

TEST_F(PtySerialTest, NearestRates) {
  // 14400 is 4800 away from both 9600 and 19200, and the higher one wins; 28800 is the same kind
  // of tie. 64000 is nearer to 57600 than to 115200, and a rate above the top setting gets
  // 4000000.
  struct Case {
    long asked, got;
  } cases[] = {{300, 300}, {2400, 2400}, {14400, 19200}, {28800, 38400}, {33600, 38400},
               {57600, 57600}, {64000, 57600}, {115200, 115200}, {10000000, 4000000}};
  for (const Case& c : cases) {
    ASSERT_TRUE(port->set_rate(c.asked));
    EXPECT_EQ(port->get_rate(), c.got) << c.asked;
  }
}

TEST_F(PtySerialTest, CarrierIsTheWindowSizeRecord) {
  plat::FakeClock clock;
  plat::ScopedClock scoped(clock);
  EXPECT_EQ(port->carrier(), 0);
  modem->set_carrier(true);
  // The look just above has been remembered, so ten milliseconds must pass before the raised
  // carrier can show.
  clock.advance_ms(10);
  EXPECT_EQ(port->carrier(), 1);
  // A look under 10 ms old stands for a new one: a block's chunks each look.
  modem->set_carrier(false);
  clock.advance_ms(9);
  EXPECT_EQ(port->carrier(), 1);
  clock.advance_ms(1);
  EXPECT_EQ(port->carrier(), 0);
  // Raising or dropping DTR looks again at once.
  modem->set_carrier(true);
  // The clock has not moved since the last look, so only the DTR call can make the new carrier
  // visible.
  ASSERT_TRUE(port->set_dtr(true));
  EXPECT_EQ(port->carrier(), 1);
}

TEST_F(PtySerialTest, BytesBothWaysAndReadTimeOut) {
  std::string all;
  // Every byte value once, so a line that echoes, translates newlines or acts on control
  // characters would change the data or its length.
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  long w = port->write(all.data(), all.size(), 100);
  ASSERT_EQ(w, 256);
  EXPECT_EQ(modem_reads(256), all);

  ASSERT_EQ(modem->write(all.data(), all.size()), 256);
  std::string got;
  char buf[512];
  while (got.size() < 256) {
    long k = port->read(buf, sizeof buf, 1000);
    ASSERT_GT(k, 0);
    got.append(buf, static_cast<std::size_t>(k));
  }
  EXPECT_EQ(got, all);

  // Nothing comes: the read ends at its time-out, or sooner when interrupted.
  std::int64_t t0 = plat::clock().monotonic_ms();
  EXPECT_EQ(port->read(buf, sizeof buf, 50), 0);
  // Ten milliseconds of slack are allowed below the 50 asked for.
  EXPECT_GE(plat::clock().monotonic_ms() - t0, 40);
  // The interrupt may come before or during the read. An interrupted read returns 0 just as a
  // timed-out one does, so the result alone does not tell them apart.
  std::thread stopper([this] { port->interrupt_read(); });
  EXPECT_EQ(port->read(buf, sizeof buf, 60000), 0);
  // A thread object destroyed while still joinable ends the program, so it is joined before the
  // test returns.
  stopper.join();
}

TEST_F(PtySerialTest, QueuesAndFlush) {
  ASSERT_EQ(modem->write("abc", 3), 3);
  // Bytes written at the modem's end may take a moment to reach the port's queue, so the count is
  // polled for up to a second.
  std::int64_t limit = plat::clock().monotonic_ms() + 1000;
  while (port->input_queue() < 3 && plat::clock().monotonic_ms() < limit) plat::thread_sleep_ms(1);
  EXPECT_EQ(port->input_queue(), 3);
  EXPECT_TRUE(port->flush_input());
  EXPECT_EQ(port->input_queue(), 0);
  // How much output is still queued depends on timing, so only a failure value is ruled out.
  EXPECT_GE(port->output_queue(), 0);
  EXPECT_TRUE(port->restart_output());
  EXPECT_EQ(port->fifo_uart(), -1);  // a pty cannot tell
  EXPECT_EQ(port->status_bits(), 0);
  // Both start as the opposite of what is expected, so get_flow has to write each of them for the
  // checks to pass.
  bool hw = false, sw = true;
  ASSERT_TRUE(port->set_flow(true, false));
  ASSERT_TRUE(port->get_flow(hw, sw));
  EXPECT_TRUE(hw);
  EXPECT_FALSE(sw);
}

}  // namespace
