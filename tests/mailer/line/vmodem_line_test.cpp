// The line driver and the modem routines against the virtual modem, on the
// system clock: line A is the driver's port (COM1), line B a second port opened
// through the platform, as another mailer would hold it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "mailer/core/config.h"
#include "mailer/core/globals.h"
#include "mailer/core/log.h"
#include "mailer/line/com.h"
#include "mailer/line/modem.h"
#include "platform/clock.h"
#include "platform/pty.h"
#include "platform/serial.h"
#include "platform/thread.h"
#include "support/lang.h"

namespace {

namespace fs = std::filesystem;

std::int64_t now_ms() { return plat::clock().monotonic_ms(); }

// Each test gets a vmodem process of its own and a new directory, so no call, register setting or
// log line passes from one test to the next. When an ASSERT in SetUp fails, gtest skips the test
// body but still runs TearDown.
class VmodemLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(LoadResource(QZ_SOURCE_DIR "/lang/TSRON.LNG"), 0);
    // A writable array, since mkdtemp puts the name it chose in place of the X's.
    char tmpl[] = "/tmp/qzvmodemXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    std::string a = dir + "/modemA", b = dir + "/modemB", err;
    vmodem = plat::PtyChild::spawn(
        {QZ_BIN_DIR "/vmodem", "--line", "1-555-0001=" + a, "--line", "1-555-0002=" + b,
         "--dial-ms", "100", "--ring-ms", "300", "--connect-ms", "100", "--log", dir + "/log"},
        "", dir + "/vmodem.err", err);
    ASSERT_TRUE(vmodem) << err;
    std::string out;
    std::int64_t limit = now_ms() + 10000;
    char buf[256];
    // The output is gathered across reads, so a "vmodem ready" split between two of them is still
    // found. A read of 0 means nothing has come yet, a negative one that the process is gone.
    while (out.find("vmodem ready") == std::string::npos) {
      ASSERT_LT(now_ms(), limit) << "vmodem did not start: " << out;
      long n = vmodem->read(buf, sizeof buf);
      ASSERT_GE(n, 0) << "vmodem ended: " << out;
      if (n > 0) out.append(buf, static_cast<std::size_t>(n));
      else plat::thread_sleep_ms(5);
    }
    // Set before a test calls init_com or open_b, so that COM1 and COM2 lead to this test's own
    // lines.
    setenv("QZ_COM1", a.c_str(), 1);
    setenv("QZ_COM2", b.c_str(), 1);
    // These globals outlive a test within the process; without the reset, one test's settings
    // would reach the next.
    cfg = _SetupConfig{};
    cfg.modem_present = 1;
    modem_block = _ModemBlock{};
    set_default_modem_block(modem_block);
    modem_block.max_rate = 38400;
    for (auto& e : event_table) e = _EventRecord{};
    options = _Options{};
    if (!modem_line) modem_line = new char[kModemLineSize]();
    log_close();
    forget_port_notes();  // each test's log has the port's note of its own
    std::snprintf(cfg.log_file, sizeof cfg.log_file, "%s/QZ.LOG", dir.c_str());
    cfg.log_mask = 0x8000;
  }
  // The driver lets go of its port while vmodem still runs, and the directory goes last because
  // the log, the lines and vmodem's own files are in it.
  void TearDown() override {
    deinit_drv();
    log_close();
    vmodem.reset();
    unsetenv("QZ_COM1");
    unsetenv("QZ_COM2");
    fs::remove_all(dir);
  }

  // Collects what line A brings until the text has come.
  bool a_until(const std::string& text, int ms = 10000) {
    // Taking one character at a time stops right at the end of the text, so whatever follows it is
    // left for the next reader.
    std::string got;
    std::int64_t limit = now_ms() + ms;
    while (got.find(text) == std::string::npos) {
      if (now_ms() > limit) {
        ADD_FAILURE() << "line A waited for " << text << ", got " << got;
        return false;
      }
      int c = m_getchar(1);
      if (c >= 0) got += static_cast<char>(c);
    }
    return true;
  }
  // Ends at n bytes, at the text or at the time limit, and returns what it has without failing, so
  // the caller must check the result. An empty text leaves the count to decide; a count of 1 << 20
  // leaves it to the text. Bytes read past the text are in the result too and will not come again.
  std::string b_read(plat::SerialPort& b, std::size_t n, const std::string& until, int ms = 10000) {
    std::string got;
    std::int64_t limit = now_ms() + ms;
    char buf[4096];
    while (got.size() < n && (until.empty() || got.find(until) == std::string::npos)) {
      if (now_ms() > limit) break;
      long k = b.read(buf, sizeof buf, 100);
      if (k > 0) got.append(buf, static_cast<std::size_t>(k));
    }
    return got;
  }
  // A write may take only part of the data, so the next one goes on from done. False means an
  // error or that 10 seconds were not enough.
  bool b_write(plat::SerialPort& b, const std::string& data) {
    std::size_t done = 0;
    std::int64_t limit = now_ms() + 10000;
    while (done < data.size() && now_ms() < limit) {
      long w = b.write(data.data() + done, data.size() - done, 100);
      if (w < 0) return false;
      done += static_cast<std::size_t>(w);
    }
    return done == data.size();
  }
  std::unique_ptr<plat::SerialPort> open_b() {
    auto b = plat::open_serial("COM2");
    if (b) {
      b->set_line_8n1();
      b->set_rate(38400);
    }
    return b;
  }

  std::string dir;
  std::unique_ptr<plat::PtyChild> vmodem;
};

TEST_F(VmodemLineTest, InitModemSucceeds) {
  ASSERT_EQ(init_com(38400, 0), 1);
  // Closed first, so that the port's note is in the file before it is read back.
  log_close();
  std::stringstream log;
  log << std::ifstream(dir + "/QZ.LOG").rdbuf();
  EXPECT_NE(log.str().find("is the pseudo-terminal"), std::string::npos) << log.str();
  EXPECT_EQ(m_dcd(), 0);
  EXPECT_EQ(init_modem(), 1);
  // A command the modem refuses still shows that it is there.
  EXPECT_EQ(modem_command("ATJ|"), 1);
}

TEST_F(VmodemLineTest, TwoLinesJoinedByADial) {
  ASSERT_EQ(init_com(38400, 0), 1);
  ASSERT_EQ(init_modem(), 1);
  auto b = open_b();
  ASSERT_TRUE(b);
  ASSERT_TRUE(b->is_pty());
  // S0=1 makes line B answer at the first ring. Its OK is awaited before line A dials, or the call
  // could ring before the setting holds.
  ASSERT_TRUE(b_write(*b, "ATS0=1\r"));
  ASSERT_NE(b_read(*b, 1 << 20, "OK\r\n").find("OK\r\n"), std::string::npos);

  m_clearbuffer_in();
  modem_send_string("ATDT1-555-0002|");
  // Both sides read through the line end of CONNECT; a CR LF left behind would count as the first
  // bytes of the data compared below.
  ASSERT_TRUE(a_until("CONNECT 33600\r\n"));
  ASSERT_NE(b_read(*b, 1 << 20, "CONNECT 33600\r\n").find("CONNECT 33600"), std::string::npos);
  EXPECT_NE(m_dcd(), 0);
  EXPECT_EQ(b->carrier(), 1);

  std::string data;
  // 7 and 256 share no factor, so the bytes run 0, 7, ... 252, 3, ... through all 256 values
  // before repeating. Control characters such as CR and XOFF must therefore pass unchanged too.
  for (int i = 0; i < 3000; ++i) data += static_cast<char>(i * 7 % 256);
  m_putblock(data.data(), static_cast<unsigned short>(data.size()), 1, 0, nullptr);
  EXPECT_EQ(b_read(*b, data.size(), ""), data);

  // Reversed, so an echo of the first block cannot pass for the reply: data starts with 0, back
  // with 2999 * 7 % 256 = 1.
  std::string back(data.rbegin(), data.rend());
  ASSERT_TRUE(b_write(*b, back));
  std::string got;
  std::int64_t limit = now_ms() + 10000;
  while (got.size() < back.size() && now_ms() < limit) {
    int c = m_getchar(1);
    if (c >= 0) got += static_cast<char>(c);
  }
  EXPECT_EQ(got, back);

  // Hanging up line A drops line B's carrier with NO CARRIER.
  EXPECT_EQ(cuelga(), 1);
  EXPECT_EQ(m_dcd(), 0);
  EXPECT_NE(b_read(*b, 1 << 20, "NO CARRIER\r\n").find("NO CARRIER\r\n"), std::string::npos);
  EXPECT_EQ(b->carrier(), 0);
}

TEST_F(VmodemLineTest, DtrOffIsSeenAsAHangUp) {
  ASSERT_EQ(init_com(38400, 0), 1);
  ASSERT_EQ(init_modem(), 1);
  auto b = open_b();
  ASSERT_TRUE(b);
  m_clearbuffer_in();
  // Dialled without the dashes the line was registered with, and still expected to ring line B.
  modem_send_string("ATD15550002|");
  ASSERT_NE(b_read(*b, 1 << 20, "RING").find("RING"), std::string::npos);
  ASSERT_TRUE(b_write(*b, "ATA\r"));
  ASSERT_TRUE(a_until("CONNECT"));
  ASSERT_NE(b_read(*b, 1 << 20, "CONNECT").find("CONNECT"), std::string::npos);
  b->set_dtr(false);
  ASSERT_TRUE(a_until("NO CARRIER"));
  // The carrier signal may drop a little after the NO CARRIER text, so it is polled for up to 5
  // seconds.
  std::int64_t limit = now_ms() + 5000;
  while (m_dcd() && now_ms() < limit) plat::thread_sleep_ms(5);
  EXPECT_EQ(m_dcd(), 0);
  b->set_dtr(true);
}

}  // namespace
