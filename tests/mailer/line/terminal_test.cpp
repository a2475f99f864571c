// Terminal mode on a scripted line and the fake clock: what the remote sends is
// pushed at set times, keys are pressed at set times, and the screen (headless),
// the bytes sent, the log and the files show what the terminal did.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "mailer/core/idle.h"
#include "mailer/core/log.h"
#include "mailer/control/main_screen.h"
#include "mailer/line/ansi.h"
#include "mailer/outbound/node_record.h"
#include "mailer/core/line_state.h"
#include "mailer/line/modem.h"
#include "mailer/line/zmodem.h"
#include "mailer/line/term_console.h"
#include "mailer/line/term_phone.h"
#include "mailer/line/terminal.h"
#include "platform/keyboard.h"
#include "platform/keymap.h"
#include "platform/screen.h"
#include "tests/mailer/line/scripted_port.h"
#include "tests/mailer/line/zmodem/wire.h"
#include "tests/mailer/outbound/nodelist_fixture.h"
#include "ventanas/ventana.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uint16_t kAltC = 0x2E00;
constexpr std::uint16_t kAltD = 0x2000;
constexpr std::uint16_t kAltI = 0x1700;
constexpr std::uint16_t kAltM = 0x3200;
constexpr std::uint16_t kAltN = 0x3100;
constexpr std::uint16_t kAltH = 0x2300;
constexpr std::uint16_t kAltX = 0x2D00;
constexpr std::uint16_t kAltY = 0x1500;
constexpr std::uint16_t kF1 = 0x3B00;

// The settling clock that also runs the test's actions when their time comes.
class ScheduledClock : public SettlingClock {
 public:
  using SettlingClock::SettlingClock;
  void at(std::int64_t ms, std::function<void()> action) {
    actions_.emplace_back(start_ + ms, std::move(action));
  }
  void mark_start() { start_ = now_ms(); }
  std::int64_t since_start() const { return now_ms() - start_; }
  void sleep_ms(std::uint32_t ms) override {
    SettlingClock::sleep_ms(ms);
    for (std::size_t i = 0; i < actions_.size(); ++i) {
      if (actions_[i].first > now_ms()) continue;
      auto action = std::move(actions_[i].second);
      actions_.erase(actions_.begin() + static_cast<long>(i));
      action();
      i = static_cast<std::size_t>(-1);
    }
  }

 private:
  std::int64_t start_ = 0;
  std::vector<std::pair<std::int64_t, std::function<void()>>> actions_;
};

class TerminalTest : public LineTest {
 protected:
  void SetUp() override {
    LineTest::SetUp();
    scoped_clock.reset();
    auto c = std::make_unique<ScheduledClock>(state);
    sched = c.get();
    clock = std::move(c);
    scoped_clock = std::make_unique<plat::ScopedClock>(*clock);

    plat::use_headless_screen(80, 25);
    plat::key_flush();
    // An earlier session's bold and colours would tint this one's text.
    ansi_reset();
    con::textattr(0x07);
    dir = fs::temp_directory_path() / ("qzterm" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "inbound");
    old_cwd = fs::current_path();
    fs::current_path(dir);
    std::string d = dir.string() + "/";
    std::snprintf(cfg.main_path, sizeof cfg.main_path, "%s", d.c_str());
    std::snprintf(cfg.packets_dir, sizeof cfg.packets_dir, "%s", d.c_str());
    std::snprintf(cfg.inbound_dir, sizeof cfg.inbound_dir, "%sinbound/", d.c_str());
    session_start = 0;
    answer_all("");  // a silent modem: its replies would show in the terminal
    open();
    state->carrier = 1;
    sched->mark_start();
  }
  void TearDown() override {
    plat::key_flush();
    fs::current_path(old_cwd);
    fs::remove_all(dir);
    LineTest::TearDown();
  }

  void bytes_at(std::int64_t ms, const std::string& bytes) {
    sched->at(ms, [this, bytes] { state->push(bytes); });
  }
  void key_at(std::int64_t ms, std::uint16_t key) {
    sched->at(ms, [key] { plat::key_push(key); });
  }
  void keys_at(std::int64_t ms, const std::string& text) {
    sched->at(ms, [text] {
      for (char c : text) plat::key_push(static_cast<unsigned char>(c));
    });
  }
  // The screen row's text as it was at that time.
  void snapshot_at(std::int64_t ms, int row, std::string* out) {
    sched->at(ms, [row, out] { *out = plat::screen().text(row); });
  }
  plat::Cell cell(int col, int row) { return plat::screen().cell(col, row); }
  std::string file(const std::string& name) {
    std::ifstream f(dir / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  // Bytes the terminal sent after the modem's reset.
  std::string sent_after(const std::string& marker) {
    std::string all = state->written_text();
    std::size_t at = all.rfind(marker);
    return at == std::string::npos ? all : all.substr(at + marker.size());
  }

  // Alt-X once no transfer runs (a transfer's keyboard poll would take the key).
  void leave_after_transfer(std::int64_t ms) {
    sched->at(ms, [this] {
      if (chat_hook) {
        leave_after_transfer(sched->since_start() + 1000);
      } else {
        plat::key_push(kAltX);
      }
    });
  }

  ScheduledClock* sched = nullptr;
  fs::path dir;
  fs::path old_cwd;
};

TEST_F(TerminalTest, ChatClosesAfter15SecondsWithoutActivity) {
  EXPECT_EQ(terminal_mode(TERM_CHAT), 1);
  EXPECT_GE(sched->since_start(), 15000);
  EXPECT_LE(sched->since_start(), 17500);
  EXPECT_TRUE(logged(take_log(), '+', GetResource("EXITTERM1")));
}

// A quiet line sleeps until the next second, when the status line and the idle
// limit are looked at, or until held bytes are due to show; not a tenth at a time.
TEST_F(TerminalTest, AQuietTerminalSleepsUntilTheNextSecondOrTheHeldBytes) {
  std::int64_t held_at = -1;
  sched->at(2250, [this, &held_at] {
    state->push("*");
    held_at = sched->since_start();
  });
  clock->wakes.clear();
  const std::int64_t start = sched->now_ms() - sched->since_start();
  EXPECT_EQ(terminal_mode(TERM_CHAT), 1);
  ASSERT_GE(held_at, 0);
  // The fake clock moves a step a wait: each wait ends where the one before meant to.
  std::set<std::int64_t> ends(clock->wakes.begin(), clock->wakes.end());
  std::vector<std::int64_t> off_the_second;
  for (std::int64_t w : ends)
    if (w % 1000 != 0) off_the_second.push_back(w - start);
  ASSERT_EQ(off_the_second.size(), 1u);
  EXPECT_GE(off_the_second[0], held_at + 200);
  EXPECT_LE(off_the_second[0], held_at + 220);
  // One a second until the idle limit.
  EXPECT_LE(static_cast<std::int64_t>(ends.size()), sched->since_start() / 1000 + 2);
}

// Off line the status line shows no time: the terminal sleeps until a look at
// carrier, every second while the line spoke lately and every ten seconds after,
// or until its idle limit.
TEST_F(TerminalTest, AnOfflineTerminalSleepsUntilCarrierIsLookedAtOrItsLimit) {
  state->carrier = 0;
  bytes_at(30500, "OK\r\n");
  clock->wakes.clear();
  const std::int64_t start = sched->now_ms() - sched->since_start();
  EXPECT_EQ(terminal_mode(TERM_INTERACTIVE), 1);
  std::set<std::int64_t> ends(clock->wakes.begin(), clock->wakes.end());
  std::vector<std::int64_t> seconds;
  for (std::int64_t w : ends) {
    EXPECT_EQ(w % 1000, 0) << w - start;
    seconds.push_back((w - start) / 1000);
  }
  // A look every ten seconds; every second for ten seconds after the bytes at 30.5 s;
  // the idle limit 120 s after them.
  std::vector<std::int64_t> want;
  for (std::int64_t s = 10; s <= 30; s += 10) want.push_back(s);
  for (std::int64_t s = 31; s <= 40; ++s) want.push_back(s);
  for (std::int64_t s = 50; s <= 150; s += 10) want.push_back(s);
  want.push_back(151);
  EXPECT_EQ(seconds, want);
}

TEST_F(TerminalTest, ChatWaits30SecondsAfterTheFirstByte) {
  bytes_at(5000, "hello");
  EXPECT_EQ(terminal_mode(TERM_CHAT), 1);
  EXPECT_GE(sched->since_start(), 35000);
  EXPECT_LE(sched->since_start(), 37000);
}

// A caller who types a little every 20 s keeps the chat no longer than two
// minutes past our operator's last key; our operator's keys keep it going.
TEST_F(TerminalTest, ChatThatOnlyTheCallerKeepsGoingEnds) {
  for (std::int64_t ms = 5000; ms < 600000; ms += 20000) bytes_at(ms, "x");
  EXPECT_EQ(terminal_mode(TERM_CHAT), 1);
  EXPECT_GE(sched->since_start(), 120000);
  EXPECT_LE(sched->since_start(), 122000);
  EXPECT_TRUE(logged(take_log(), '+', GetResource("EXITTERM1")));
}

TEST_F(TerminalTest, ChatGoesOnWhileOurOperatorTypes) {
  for (std::int64_t ms = 5000; ms < 600000; ms += 20000) bytes_at(ms, "x");
  key_at(100000, 'y');
  EXPECT_EQ(terminal_mode(TERM_CHAT), 1);
  EXPECT_GE(sched->since_start(), 220000);
  EXPECT_LE(sched->since_start(), 222000);
}

TEST_F(TerminalTest, InteractiveLimitIs120Seconds) {
  key_at(60000, 'x');
  EXPECT_EQ(terminal_mode(TERM_INTERACTIVE), 1);
  EXPECT_GE(sched->since_start(), 180000);
  EXPECT_LE(sched->since_start(), 182000);
}

TEST_F(TerminalTest, ReceivedBytesOnTheScreen) {
  std::string row0, row1, row2, row3;
  bytes_at(2000, "ab\x1b[31mc\x1b[99Zd\r\n");  // an unknown final letter is shown
  bytes_at(2100, "\x1b[0m\x1b[12\x1b[0mX\r\n");  // a second ESC ends the first sequence
  bytes_at(2200, "A\tB\r\n");                    // a tab is eight blanks
  bytes_at(2300, "\x1b[4;3HQ");
  snapshot_at(3000, 0, &row0);
  snapshot_at(3000, 1, &row1);
  snapshot_at(3000, 2, &row2);
  snapshot_at(3000, 3, &row3);
  key_at(3100, kAltX);
  EXPECT_EQ(terminal_mode(TERM_INTERACTIVE), 1);
  EXPECT_EQ(row0.substr(0, 9), "abc\x1b[99Zd");
  EXPECT_EQ(row1.substr(0, 9), "\x1b[12\x1b[0mX");
  EXPECT_EQ(row2.substr(0, 11), "A        B ");
  EXPECT_EQ(row3.substr(0, 4), "  Q ");
  std::string log = take_log();
  EXPECT_TRUE(logged(log, '+', GetResource("ENTERINGTERM")));
  EXPECT_TRUE(logged(log, '+', GetResource("EXITTERM2")));
}

TEST_F(TerminalTest, ColoursAndFormFeed) {
  plat::Cell red, grey;
  bool cleared = false;
  bytes_at(2000, "x\x1b[1;31my\x1b[0mz");
  sched->at(2500, [&] {
    red = cell(1, 0);
    grey = cell(2, 0);
  });
  bytes_at(2600, "\x0c");
  sched->at(3000, [&] { cleared = plat::screen().text(0).find_first_not_of(' ') == std::string::npos; });
  key_at(3100, kAltX);
  EXPECT_EQ(terminal_mode(TERM_INTERACTIVE), 1);
  EXPECT_EQ(red, (plat::Cell{'y', 0x0C}));
  EXPECT_EQ(grey, (plat::Cell{'z', 0x07}));
  EXPECT_TRUE(cleared);
}

TEST_F(TerminalTest, CursorReportAndCursorKeys) {
  bytes_at(1500, "\x1b[3;7H\x1b[6n");
  key_at(2000, plat::kKeyUp);
  key_at(2100, plat::kKeyHome);
  key_at(3000, kAltX);
  EXPECT_EQ(terminal_mode(TERM_INTERACTIVE), 1);
  EXPECT_EQ(sent_after("AT&C1&D2\r"), "\x1b[3;7R\x1b[A\x1b[H");
}

TEST_F(TerminalTest, TypedKeysGoToTheLineWithoutEcho) {
  std::string row;
  bytes_at(1500, "\x0c");
  keys_at(2000, "hi\r");
  snapshot_at(2500, 0, &row);
  key_at(3000, kAltX);
  EXPECT_EQ(terminal_mode(TERM_INTERACTIVE), 1);
  EXPECT_EQ(sent_after("AT&C1&D2\r"), "hi\r");
  EXPECT_EQ(row, std::string(80, ' '));
}

TEST_F(TerminalTest, CaptureHoldsWhatCameWhileItWasOn) {
  std::string while_on;
  bytes_at(1500, "before ");
  key_at(2000, kAltC);
  bytes_at(6000, "x\ty\x1b[1mz\r\n");
  sched->at(6500, [&] { while_on = file(kCaptureFile); });
  key_at(7000, kAltC);
  bytes_at(11000, "after");
  key_at(12000, kAltX);
  EXPECT_EQ(terminal_mode(TERM_INTERACTIVE), 1);
  EXPECT_EQ(file(kCaptureFile), "x        y\x1b[1mz\r\n");
  // Another program reading the file meanwhile finds what came so far.
  EXPECT_EQ(while_on, "x        y\x1b[1mz\r\n");
}

TEST_F(TerminalTest, CaptureAppendsAndClosesWhenLeaving) {
  {
    std::ofstream f(dir / kCaptureFile, std::ios::binary);
    f << "old\n";
  }
  key_at(1000, kAltC);
  bytes_at(5000, "new");
  key_at(6000, kAltX);
  EXPECT_EQ(terminal_mode(TERM_INTERACTIVE), 1);
  EXPECT_EQ(file(kCaptureFile), "old\nnew");
}

// Capture and relative upload masks belong to the current directory, not to the
// main directory of the configuration.
TEST_F(TerminalTest, CaptureAndUploadsInTheCurrentDirectory) {
  fs::create_directories(dir / "main");
  std::snprintf(cfg.main_path, sizeof cfg.main_path, "%s/", (dir / "main").string().c_str());
  key_at(1000, kAltC);
  bytes_at(5000, "here");
  key_at(6000, kAltX);
  EXPECT_EQ(terminal_mode(TERM_INTERACTIVE), 1);
  EXPECT_EQ(file(kCaptureFile), "here");
  EXPECT_FALSE(fs::exists(dir / "main" / kCaptureFile));

  fs::create_directories(dir / "up");
  std::ofstream(dir / "up" / "A.TXT") << "first";
  for (char c : std::string("up/*.TXT")) plat::key_push(static_cast<unsigned char>(c));
  for (std::uint16_t k : {plat::kKeyEnter, plat::kKeyEnter, plat::kKeyEnter, std::uint16_t(0x4400)})
    plat::key_push(k);
  std::vector<std::string> files;
  EXPECT_TRUE(ask_file_masks(files));
  EXPECT_EQ(files, std::vector<std::string>{(dir / "up" / "A.TXT").string()});
}

TEST_F(TerminalTest, StarsAndZmodemStartReceive) {
  bytes_at(1500, "**\x18" "B00");
  // The sender gives up; once the transfer is over the terminal is left.
  bytes_at(5000, std::string(10, '\x18'));
  leave_after_transfer(6000);
  EXPECT_EQ(terminal_mode(TERM_INTERACTIVE), 1);
  // The receiver answered with its ZRINIT header.
  EXPECT_NE(sent_after("AT&C1&D2\r").find("**\x18" "B01"), std::string::npos);
}

// A sender with nothing to send: its ZFIN, the receiver's, "OO", then text.
TEST_F(TerminalTest, DownloadGivesTheLineBack) {
  std::string row;
  state->respond = [](const std::string& line) -> std::string {
    if (line.find("\x18" "B01") != std::string::npos) return "**\x18" "B0800000000022d\r\x8a";
    if (line.find("\x18" "B08") != std::string::npos) return "OOafter";
    return "";
  };
  bytes_at(1500, "**\x18" "B00000000000000\r\x8a\x11");
  leave_after_transfer(3000);
  snapshot_at(2900, 0, &row);
  std::string row1;
  snapshot_at(2900, 1, &row1);
  EXPECT_EQ(terminal_mode(TERM_INTERACTIVE), 1);
  // The header is no text: the line says that nothing came, then what followed.
  EXPECT_EQ(row.substr(0, std::strlen(GetResource("T_NOTRECEIVED")) + 1),
            std::string(GetResource("T_NOTRECEIVED")) + " ")
      << row;
  EXPECT_NE((row + row1).find("after"), std::string::npos) << row << row1;
}

// A sender with one file: the header after some text is kept off the screen, and
// the file is named where it was stored, with its size.
TEST_F(TerminalTest, DownloadNamesWhatArrived) {
  auto str = [](const Bytes& b) { return std::string(b.begin(), b.end()); };
  const std::string data(5000, 'q');
  int inits = 0;
  state->respond = [&](const std::string& line) -> std::string {
    if (line.find("\x18" "B01") != std::string::npos)
      return ++inits == 1 ? str(wire::zfile("data.bin", 5000, 1772366400))
                          : str(wire::hex_header(ZFIN, 0, false));
    if (line.find("\x18" "B09") != std::string::npos)
      return str(wire::file_stream(Bytes(data.begin(), data.end()), 1024));
    if (line.find("\x18" "B08") != std::string::npos) return "OO";
    return "";
  };
  std::string row0, row1, row2;
  snapshot_at(2900, 2, &row2);
  bytes_at(1500, "ready: rz\r\n**\x18" "B00000000000000\r\x8a\x11");
  leave_after_transfer(3000);
  snapshot_at(2900, 0, &row0);
  snapshot_at(2900, 1, &row1);
  EXPECT_EQ(terminal_mode(TERM_INTERACTIVE), 1);
  const std::string path = (dir / "inbound" / "DATA.BIN").string();
  EXPECT_EQ(file("inbound/DATA.BIN"), data);
  EXPECT_EQ(row0.substr(0, 10), "ready: rz ") << row0;
  char text[600];
  std::snprintf(text, sizeof text, GetResource("T_RECEIVED"), path.c_str(), 5000L);
  EXPECT_EQ(row1.substr(0, std::strlen(text) + 1), std::string(text) + " ") << row1;
  // The sender's last bytes belong to the transfer.
  EXPECT_EQ(row2, std::string(80, ' '));
}

// Bytes held back as a possible download start show once they turn out to be text,
// or once the line is quiet.
TEST_F(TerminalTest, StarsAndCanThatStartNoDownloadAreText) {
  for (const char* text : {"5 * 3 = 15", "rating: ***", "a**b", "**\x18" "C!", "*\x18" "B0x",
                           "**\x18" "B0", "*\x1b[1mbold"}) {
    SCOPED_TRACE(text);
    std::string row;
    sched->mark_start();
    bytes_at(1500, std::string("\x0c") + text);
    snapshot_at(3000, 0, &row);
    key_at(3100, kAltX);
    EXPECT_EQ(terminal_mode(TERM_INTERACTIVE), 1);
    std::string shown = text;
    if (shown == "*\x1b[1mbold") shown = "*bold";
    EXPECT_EQ(row.substr(0, shown.size() + 1), shown + " ");
  }
}

// The time since the connection shows whole at 80 columns, with or without the
// split chat's hint.
TEST_F(TerminalTest, StatusLineFitsWithTheTime) {
  for (bool split : {false, true}) {
    SCOPED_TRACE(split ? "split" : "whole");
    std::string row;
    sched->mark_start();
    if (split) key_at(1000, kAltY);
    snapshot_at(65000, 24, &row);
    key_at(65100, kAltX);
    EXPECT_EQ(terminal_mode(TERM_INTERACTIVE), 1);
    ASSERT_EQ(row.size(), 80u);
    std::string hints = GetResource("T_ALTM");
    if (split) hints += GetResource("T_ALTY");
    EXPECT_EQ(row.substr(0, hints.size()), hints);
    char time[64];
    std::snprintf(time, sizeof time, GetResource("T_TIMECON"), 1L, 4L);
    std::string want(time);
    // A minute and some seconds: the last two columns are the seconds.
    std::size_t at = row.size() - want.size();
    EXPECT_EQ(row.substr(at, want.size() - 2), want.substr(0, want.size() - 2)) << row;
    EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(row[78])) &&
                std::isdigit(static_cast<unsigned char>(row[79])))
        << row;
  }
}

// The main screen under the terminal: log lines stay off while the terminal is up,
// and what changed meanwhile shows once it is back.
TEST_F(TerminalTest, MainScreenIsCoveredAndComesBackWhole) {
  build_main_screen();
  set_init_keyboard(nullptr);
  screen_ready = true;
  const char kLine[] = "a line while the terminal is up";
  bool seen = false;
  sched->at(2000, [&] {
    log_line(kLine, '+');
    lamp_mail_alert();
  });
  sched->at(2500, [&] {
    for (int r = 0; r < 25; ++r) seen = seen || plat::screen().text(r).find(kLine) != std::string::npos;
  });
  key_at(3000, kAltX);
  EXPECT_EQ(terminal_mode(TERM_INTERACTIVE), 1);
  EXPECT_FALSE(seen);
  EXPECT_TRUE(screen_ready);
  for (ventana* w : {log_window, lamp_window, title_window}) {
    for (int y = 0; y < w->w_sy(); ++y)
      for (int x = 0; x < w->w_sx(); ++x)
        ASSERT_EQ(cell(w->w_x0() + x, w->w_y0() + y), w->w_cell(x, y)) << x << "," << y;
  }
  screen_ready = false;
  destroy_main_screen();
}

// The upload's masks box says how the lines are ended.
TEST_F(TerminalTest, UploadBoxSaysHowToSend) {
  std::string screen;
  sched->at(2000, [] {
    for (std::uint16_t k : {kAltM, plat::kKeyEnter, std::uint16_t('u')}) plat::key_push(k);
  });
  sched->at(3000, [&] {
    for (int r = 0; r < 25; ++r) screen += plat::screen().text(r) + "\n";
    plat::key_push(plat::kKeyEscape);
  });
  key_at(5000, kAltX);
  int timeout = ventana::w_settimeout(30);
  EXPECT_EQ(terminal_mode(TERM_INTERACTIVE), 1);
  ventana::w_settimeout(timeout);
  EXPECT_NE(screen.find(GetResource("FILESQUESTION")), std::string::npos) << screen;
  std::string hint = GetResource("T_FILESEND");
  EXPECT_NE(screen.find(hint.substr(1, hint.size() - 2)), std::string::npos) << screen;
}

TEST_F(TerminalTest, ZmodemStartFifteenBytesFromTheStar) {
  bytes_at(1500, "*0123456789\x18" "B00");
  // The sender gives up; once the transfer is over the terminal is left.
  bytes_at(5000, std::string(10, '\x18'));
  leave_after_transfer(6000);
  EXPECT_EQ(terminal_mode(TERM_INTERACTIVE), 1);
  // The receiver answered with its ZRINIT header.
  EXPECT_NE(sent_after("AT&C1&D2\r").find("**\x18" "B01"), std::string::npos);
}

TEST_F(TerminalTest, ZmodemStartWithoutStarsIsText) {
  bytes_at(1500, "\x18" "B00 ");
  bytes_at(1600, "*0123456789a\x18" "B00");  // the '*' is one byte too far back
  key_at(2000, kAltX);
  EXPECT_EQ(terminal_mode(TERM_INTERACTIVE), 1);
  EXPECT_EQ(sent_after("AT&C1&D2\r"), "");
}

TEST_F(TerminalTest, BusyPartnerHoldsTheKeys) {
  std::string box_row, help_row;
  bytes_at(1500, "**EMSI_WATD0EF");
  keys_at(2000, "ab");
  key_at(2100, kF1);  // no help box while the partner is busy
  snapshot_at(2200, 11, &box_row);
  snapshot_at(2300, 11, &help_row);
  bytes_at(3000, "!");  // the partner is back
  keys_at(4000, "c");
  key_at(5000, kAltX);
  EXPECT_EQ(terminal_mode(TERM_INTERACTIVE), 1);
  EXPECT_NE(box_row.find(GetResource("REMOTEBUSY")), std::string::npos) << box_row;
  EXPECT_EQ(help_row, box_row);
  EXPECT_EQ(sent_after("AT&C1&D2\r"), "c");
}

TEST_F(TerminalTest, UnknownKeyShowsHelp) {
  std::string help;
  key_at(1000, kF1);
  sched->at(2000, [&] {
    for (int r = 0; r < 25; ++r)
      if (plat::screen().text(r).find(GetResource("PRESS_ALTX")) != std::string::npos)
        help = plat::screen().text(r);
  });
  key_at(7000, kAltX);
  EXPECT_EQ(terminal_mode(TERM_INTERACTIVE), 1);
  EXPECT_FALSE(help.empty());
}

TEST_F(TerminalTest, SplitChatHalves) {
  std::string upper, lower, separator;
  bytes_at(1000, "hello");
  keys_at(2000, "hi\rok");
  snapshot_at(3000, 0, &upper);
  snapshot_at(3000, 12, &lower);
  snapshot_at(3000, 11, &separator);
  key_at(3100, kAltX);
  std::string lower2;
  snapshot_at(3000, 13, &lower2);
  EXPECT_EQ(terminal_mode(TERM_CHAT), 1);
  EXPECT_EQ(upper.substr(0, 5), "hello");
  EXPECT_EQ(lower.substr(0, 3), "hi ");
  EXPECT_EQ(lower2.substr(0, 3), "ok ");
  EXPECT_NE(separator.find(GetResource("T_MSG10")), std::string::npos);
  EXPECT_EQ(state->written_text(), "hi\r\nok");
}

TEST_F(TerminalTest, SplitToggleByKey) {
  std::string separator_on, separator_off;
  key_at(1000, kAltY);
  snapshot_at(1500, 11, &separator_on);
  key_at(2000, kAltY);
  snapshot_at(2500, 11, &separator_off);
  key_at(3000, kAltX);
  EXPECT_EQ(terminal_mode(TERM_INTERACTIVE), 1);
  EXPECT_NE(separator_on.find(GetResource("T_MSG10")), std::string::npos);
  EXPECT_EQ(separator_off.find(GetResource("T_MSG10")), std::string::npos);
}

TEST_F(TerminalTest, CarrierLossShowsTheTime) {
  std::string row;
  sched->at(65000, [this] { state->carrier = 0; });
  snapshot_at(66000, 1, &row);
  key_at(66100, kAltX);
  EXPECT_EQ(terminal_mode(TERM_INTERACTIVE), 1);
  // Connected since the terminal took the line, a minute and some seconds before.
  char text[128];
  std::snprintf(text, sizeof text, GetResource("T_TIMECON2"), 1L, 99L);
  std::string full = text;
  std::string want = full.substr(2, full.find("99") - 2);
  EXPECT_NE(row.find(want), std::string::npos) << row;
}

TEST_F(TerminalTest, ReplayOfHuntFile) {
  {
    std::ofstream f(dir / "HUNT.TER", std::ios::binary);
    f << "replayed \x1b[32mgreen";
  }
  std::string row;
  plat::Cell green;
  key_at(1000, kAltI);
  bytes_at(2000, "line");  // waits while the replay runs
  sched->at(5000, [&] {
    row = plat::screen().text(0);
    green = cell(9, 0);
  });
  key_at(6000, kAltX);
  EXPECT_EQ(terminal_mode(TERM_INTERACTIVE), 1);
  EXPECT_EQ(row.substr(0, 18), "replayed greenline");
  EXPECT_EQ(green.attr, 0x02);
}

TEST_F(TerminalTest, LeavingRestoresTheScreen) {
  plat::screen().write_cell(5, 5, plat::Cell{'M', 0x1F});
  plat::screen().write_cell(0, 24, plat::Cell{'B', 0x4F});
  bytes_at(1500, "\x0ctext");
  key_at(2000, kAltX);
  EXPECT_EQ(terminal_mode(TERM_INTERACTIVE), 1);
  EXPECT_EQ(cell(5, 5), (plat::Cell{'M', 0x1F}));
  EXPECT_EQ(cell(0, 24), (plat::Cell{'B', 0x4F}));
}

TEST_F(TerminalTest, UserWithoutTheRightIsRefused) {
  std::snprintf(cfg.user_name[0], sizeof cfg.user_name[0], "%s", "Sysop");
  std::snprintf(cfg.user_name[1], sizeof cfg.user_name[1], "%s", "Guest");
  cfg.user_rights[1] = RIGHT_SETUP;
  setenv("QZUSERINDEX", "1", 1);
  int r = terminal_mode(TERM_INTERACTIVE);
  unsetenv("QZUSERINDEX");
  EXPECT_EQ(r, 0);
  EXPECT_TRUE(logged(take_log(), '?', GetResource("ERROR_AUTHTERM")));
  EXPECT_TRUE(state->dtr.empty());  // the modem was not touched
}

TEST_F(TerminalTest, UserWithTheRightGetsIn) {
  std::snprintf(cfg.user_name[0], sizeof cfg.user_name[0], "%s", "Sysop");
  std::snprintf(cfg.user_name[1], sizeof cfg.user_name[1], "%s", "Guest");
  cfg.user_rights[1] = RIGHT_TERMINAL;
  setenv("QZUSERINDEX", "1", 1);
  key_at(1000, kAltX);
  int r = terminal_mode(TERM_INTERACTIVE);
  unsetenv("QZUSERINDEX");
  EXPECT_EQ(r, 1);
}

TEST_F(TerminalTest, ModemResetBeforeTheInteractiveTerminal) {
  key_at(3000, kAltX);
  EXPECT_EQ(terminal_mode(TERM_INTERACTIVE), 1);
  ASSERT_GE(state->dtr.size(), 2u);
  EXPECT_FALSE(state->dtr[0].second);
  EXPECT_TRUE(state->dtr[1].second);
  EXPECT_GE(state->dtr[1].first - state->dtr[0].first, 500);
  EXPECT_NE(state->written_text().find("AT&C1&D2\r"), std::string::npos);
}

TEST_F(TerminalTest, DirectoryDialsUntilConnected) {
  _PhoneDirRecord r{};
  std::snprintf(r.name, sizeof r.name, "%s", "Gamma BBS");
  std::snprintf(r.phone, sizeof r.phone, "%s", "5550123");
  r.rate = 9600;
  ASSERT_TRUE(write_phone_records((dir / kPhoneDirFile).string(), {r}));
  state->carrier = 0;
  int dials = 0;
  state->respond = [this, &dials](const std::string& line) -> std::string {
    if (line.rfind("ATDP", 0) != 0) return "";
    if (++dials == 1) return "\r\nBUSY\r\n";
    state->carrier = 1;
    return "\r\nCONNECT 33600/ARQ\r\n";
  };
  std::string row;
  // The directory reads its keys at once: both wait in the keyboard.
  key_at(2000, kAltD);
  key_at(2000, plat::kKeyEnter);
  bytes_at(20000, "Welcome");
  snapshot_at(20500, 1, &row);  // below the line end that followed the connect line
  key_at(21000, kAltX);
  EXPECT_EQ(terminal_mode(TERM_INTERACTIVE), 1);
  EXPECT_EQ(dials, 2);
  EXPECT_EQ(row.substr(0, 7), "Welcome");
  std::string log = take_log();
  EXPECT_TRUE(logged(log, '+', "Calling Gamma BBS, 5550123 ")) << log;
  EXPECT_TRUE(logged(log, '=', "BUSY"));
  EXPECT_TRUE(logged(log, '=', "CONNECT 33600/ARQ"));
  EXPECT_EQ(connect_rate, 33600u);
}

// The menus read their keys at once: each test pushes a menu's keys together.
TEST_F(TerminalTest, MenuLeavesAndHangsUp) {
  sched->at(2000, [] {
    for (std::uint16_t k : {kAltM, plat::kKeyEnter, std::uint16_t('l')}) plat::key_push(k);
  });
  EXPECT_EQ(terminal_mode(TERM_INTERACTIVE), 1);
  EXPECT_LT(sched->since_start(), 60000);
  EXPECT_TRUE(logged(take_log(), '+', GetResource("EXITTERM2")));
  EXPECT_NE(sent_after("AT&C1&D2\r").find("ATH0\r"), std::string::npos);
}

TEST_F(TerminalTest, MenuOptionsSplitChat) {
  std::string separator;
  sched->at(2000, [] {
    for (std::uint16_t k : {kAltM, plat::kKeyRight, plat::kKeyEnter, std::uint16_t('s')})
      plat::key_push(k);
  });
  snapshot_at(3000, 11, &separator);
  key_at(3500, kAltX);
  EXPECT_EQ(terminal_mode(TERM_INTERACTIVE), 1);
  EXPECT_NE(separator.find(GetResource("T_MSG10")), std::string::npos) << separator;
}

TEST_F(TerminalTest, MenuMovesBetweenPullDownsAndBack) {
  std::string bar;
  sched->at(2000, [] {
    for (std::uint16_t k : {kAltM, plat::kKeyEnter, plat::kKeyRight, plat::kKeyEscape,
                            plat::kKeyEscape})
      plat::key_push(k);
  });
  bytes_at(3000, "still here");
  snapshot_at(3500, 0, &bar);
  key_at(4000, kAltX);
  EXPECT_EQ(terminal_mode(TERM_INTERACTIVE), 1);
  EXPECT_EQ(bar.substr(0, 10), "still here");
  EXPECT_TRUE(logged(take_log(), '+', GetResource("EXITTERM2")));
}

TEST_F(TerminalTest, MenuCaptureGoesBackToTheTerminal) {
  sched->at(2000, [] {
    for (std::uint16_t k : {kAltM, plat::kKeyRight, plat::kKeyEnter, std::uint16_t('c')})
      plat::key_push(k);
  });
  bytes_at(6000, "captured");
  key_at(7000, kAltX);
  EXPECT_EQ(terminal_mode(TERM_INTERACTIVE), 1);
  EXPECT_EQ(file(kCaptureFile), "captured");
}

TEST_F(TerminalTest, DialAbandonedWithEsc) {
  _PhoneDirRecord r{};
  std::snprintf(r.name, sizeof r.name, "%s", "Gamma BBS");
  std::snprintf(r.phone, sizeof r.phone, "%s", "5550123");
  r.rate = 9600;
  ASSERT_TRUE(write_phone_records((dir / kPhoneDirFile).string(), {r}));
  state->carrier = 0;
  // Enter dials; Esc abandons the dial, the second Esc leaves the directory.
  sched->at(2000, [] {
    for (std::uint16_t k : {kAltD, plat::kKeyEnter, plat::kKeyEscape, plat::kKeyEscape})
      plat::key_push(k);
  });
  key_at(10000, kAltX);
  EXPECT_EQ(terminal_mode(TERM_INTERACTIVE), 1);
  std::string sent = sent_after("AT&C1&D2\r");
  EXPECT_EQ(sent.find("ATDP5550123\r"), 0u) << sent;
  EXPECT_EQ(sent.find("ATDP", 1), std::string::npos) << sent;
}

TEST_F(TerminalTest, ChatPartnerToldWhileInTheDirectory) {
  sched->at(2000, [] {
    plat::key_push(kAltD);
    plat::key_push(plat::kKeyEscape);
  });
  key_at(3000, kAltX);
  EXPECT_EQ(terminal_mode(TERM_CHAT), 1);
  EXPECT_EQ(state->written_text(), "\r\n**EMSI_WATD0EF\r\n");
}

TEST_F(TerminalTest, HangUpWithCarrier) {
  state->drop_carrier_on_dtr = true;
  sched->at(1500, [this] { state->carrier = 1; });  // connected after the modem's reset
  key_at(2000, kAltH);
  key_at(20000, kAltX);
  EXPECT_EQ(terminal_mode(TERM_INTERACTIVE), 1);
  EXPECT_EQ(state->carrier.load(), 0);
  // DTR went down after the modem's reset (off, on) had raised it.
  bool dropped = false;
  for (std::size_t i = 2; i < state->dtr.size(); ++i) dropped = dropped || !state->dtr[i].second;
  EXPECT_TRUE(dropped);
}

// Calling a node: the answer typed, the number from QZNC.CTL's manual numbers,
// 'c' in the confirmation dials.
class CallNodeTest : public TerminalTest {
 protected:
  void SetUp() override {
    TerminalTest::SetUp();
    std::ofstream(dir / "QZNC.CTL") << "; manual numbers\nPhone 2:240/5 5550199\n";
    std::ofstream(dir / "ALIASES.QZ") << "board 2:240/5 ; the test board\n";
    state->carrier = 0;
    state->respond = [this](const std::string& line) -> std::string {
      if (line.rfind("ATDP", 0) != 0) return "";
      state->carrier = 1;
      return "\r\nCONNECT 9600\r\n";
    };
  }
  // Alt-N, the answer, then the confirmation key.
  void call(const std::string& answer, std::uint16_t confirm) {
    sched->at(2000, [answer, confirm] {
      plat::key_push(kAltN);
      for (char c : answer) plat::key_push(static_cast<unsigned char>(c));
      plat::key_push(plat::kKeyEnter);
      plat::key_push(confirm);
    });
    key_at(20000, kAltX);
    EXPECT_EQ(terminal_mode(TERM_INTERACTIVE), 1);
  }
};

TEST_F(CallNodeTest, AddressDialsItsNumber) {
  call("2:240/5", 'C');
  EXPECT_NE(sent_after("AT&C1&D2\r").find("ATDP5550199\r"), std::string::npos);
}

TEST_F(CallNodeTest, AliasGivesTheAddress) {
  call("BOARD", 'c');
  EXPECT_NE(sent_after("AT&C1&D2\r").find("ATDP5550199\r"), std::string::npos);
}

TEST_F(CallNodeTest, GivingUpDialsNothing) {
  call("2:240/5", 'a');
  EXPECT_EQ(sent_after("AT&C1&D2\r"), "");
}

// A number the scheduler would refuse to dial is not dialled from here either.
TEST_F(CallNodeTest, ANumberThatIsNoPhoneNumberIsNotDialled) {
  std::ofstream(dir / "QZNC.CTL") << "Phone 2:240/6 01245&F1\nPhone 2:240/7 "
                                  << std::string(60, '5') << "\n";
  for (const char* address : {"2:240/6", "2:240/7"}) {
    SCOPED_TRACE(address);
    free_phone_tables();
    state->written.clear();
    call(address, 'c');
    EXPECT_EQ(sent_after("AT&C1&D2\r").find("ATD"), std::string::npos) << sent_after("AT&C1&D2\r");
    const std::string log = take_log();
    EXPECT_NE(log.find("refused"), std::string::npos) << log;
  }
  free_phone_tables();  // the next test reads its own QZNC.CTL
}

TEST_F(CallNodeTest, UnknownNodeIsNotFound) {
  std::string box;
  sched->at(2000, [] {
    plat::key_push(kAltN);
    for (char c : std::string("2:240/9")) plat::key_push(static_cast<unsigned char>(c));
    plat::key_push(plat::kKeyEnter);
  });
  // The not-found box waits for a key; the screen is read while it waits.
  sched->at(2500, [&box] {
    for (int r = 0; r < 25; ++r)
      if (plat::screen().text(r).find("2:240/9") != std::string::npos) box = plat::screen().text(r);
    plat::key_push(' ');
  });
  key_at(5000, kAltX);
  // Keys are read under the waiting screen's time-out, so the clock runs meanwhile.
  int timeout = ventana::w_settimeout(30);
  EXPECT_EQ(terminal_mode(TERM_INTERACTIVE), 1);
  ventana::w_settimeout(timeout);
  char text[128];
  std::snprintf(text, sizeof text, GetResource("REQDIRNOTFOUND"), "2:240/9.0");
  EXPECT_NE(box.find(text), std::string::npos) << box;
  EXPECT_EQ(sent_after("AT&C1&D2\r"), "");
}

// Calling a node of a nodelist that the compiler built: its number dialled as
// the DIAL section translates it, the browser, the sysop search, and typed
// texts that are no address.
class NodelistCallTest : public CallNodeTest {
 protected:
  void SetUp() override {
    CallNodeTest::SetUp();
    std::snprintf(cfg.main_address, sizeof cfg.main_address, "2:5020/1");
    parse_main_address(cfg);
    cfg.country_code = 49;
    cfg.sysop_index = 1;
    ASSERT_TRUE(nodelist.build(dir,
                               "Zone,2,Zone_Two,Europe,Coordinator,-Unpublished-,9600,CM\n"
                               "Host,5020,Net_5020,Berlin,Host_Sysop,49-30-1000,9600,CM\n"
                               ",1,Our_Node,Berlin,Our_Sysop,49-30-1001,9600,CM\n"
                               ",245,Node_245,Berlin,Diane_Smith,49-30-1245,9600,CM\n",
                               "", "DIAL 0 00\n49-30- \nEND\n"));
    timeout = ventana::w_settimeout(30);
  }
  void TearDown() override {
    ventana::w_settimeout(timeout);
    nodelist.close();
    CallNodeTest::TearDown();
  }
  // Alt-N and the answer; the keys of each later step a second apart, each step's
  // screen kept before its keys.
  void answer(const std::string& text, const std::vector<std::vector<std::uint16_t>>& steps) {
    sched->at(2000, [text] {
      plat::key_push(kAltN);
      for (char c : text) plat::key_push(static_cast<unsigned char>(c));
      plat::key_push(plat::kKeyEnter);
    });
    for (std::size_t i = 0; i < steps.size(); ++i)
      sched->at(3000 + 1000 * static_cast<std::int64_t>(i), [this, keys = steps[i]] {
        std::string all;
        for (int r = 0; r < 25; ++r) all += plat::screen().text(r) + "\n";
        screens.push_back(all);
        for (std::uint16_t k : keys) plat::key_push(k);
      });
    key_at(3000 + 1000 * static_cast<std::int64_t>(steps.size()) + 1000, kAltX);
    EXPECT_EQ(terminal_mode(TERM_INTERACTIVE), 1);
  }
  std::string dialled() { return sent_after("AT&C1&D2\r"); }

  qztest::TestNodelist nodelist;
  std::vector<std::string> screens;
  int timeout = 0;
};

TEST_F(NodelistCallTest, ListedNodeIsDialledAsTranslated) {
  answer("5020/245", {{'c'}});
  ASSERT_EQ(screens.size(), 1u);
  EXPECT_NE(screens[0].find("Node 245"), std::string::npos) << screens[0];
  EXPECT_NE(screens[0].find("Diane Smith"), std::string::npos) << screens[0];
  EXPECT_NE(dialled().find("ATDP01245\r"), std::string::npos) << dialled();
}

TEST_F(NodelistCallTest, EmptyAnswerOpensTheBrowser) {
  answer("", {{plat::kKeyDown, plat::kKeyDown, plat::kKeyEnter}, {'c'}});
  ASSERT_EQ(screens.size(), 2u);
  EXPECT_NE(screens[0].find("2:5020/245     Node 245"), std::string::npos) << screens[0];
  EXPECT_NE(dialled().find("ATDP01245\r"), std::string::npos) << dialled();
}

TEST_F(NodelistCallTest, SysopSearchFindsTheNode) {
  answer("Smith", {{plat::kKeyEnter}, {'c'}});
  ASSERT_EQ(screens.size(), 2u);
  EXPECT_NE(screens[0].find("smith diane"), std::string::npos) << screens[0];
  EXPECT_NE(dialled().find("ATDP01245\r"), std::string::npos) << dialled();
}

// Never completed into another system's address: the net's host is not dialled
// for a name, nor node 245 for a typo.
TEST_F(NodelistCallTest, TextThatIsNoAddressDialsNothing) {
  struct Case {
    const char* typed;
    const char* key;   // the box's text
    const char* shown; // what it is formatted with
  } const cases[] = {
      {"& Diane", "REQDIRNOTFOUND", "& Diane"},
      {"5020/245zz", "NOTANADDRESS", "5020/245zz"},
      {"2:5020/& Diane", "NOTANADDRESS", "2:5020/& Diane"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    screens.clear();
    state->written.clear();
    sched->mark_start();
    // A confirmation shown by mistake is given up, not left waiting.
    answer(c.typed, {{' ', 'a'}});
    ASSERT_EQ(screens.size(), 1u);
    char text[128];
    std::snprintf(text, sizeof text, GetResource(c.key), c.shown);
    EXPECT_NE(screens[0].find(text), std::string::npos) << screens[0];
    EXPECT_EQ(state->written_text().find("ATDP"), std::string::npos) << state->written_text();
  }
}

// A chosen file whose name holds a blank goes whole: its ZFILE names it.
TEST_F(TerminalTest, AnUploadedNameMayHoldBlanks) {
  fs::create_directories(dir / "up");
  std::ofstream(dir / "up" / "two words.TXT") << "content";
  state->respond = [](const std::string& line) -> std::string {
    if (line.find("\x18" "B00") != std::string::npos) return "**\x18" "B0100000023be50\r\x8a";
    return "";
  };
  const std::string mask = (dir / "up" / "*.TXT").string();
  for (char c : mask) plat::key_push(static_cast<unsigned char>(c));
  plat::key_push(plat::kKeyEnter);
  plat::key_push(plat::kKeyEnter);  // no second line
  plat::key_push(plat::kKeyEnter);  // the one file chosen
  plat::key_push(0x4400);           // F10
  terminal_upload();
  const std::string sent = state->written_text();
  EXPECT_NE(sent.find(std::string("two words.TXT") + '\0' + "7 "), std::string::npos) << sent;
}

// Uploads: each mask opens the file picker, and only the files chosen there go.
TEST_F(TerminalTest, UploadSendsTheFilesChosenInThePicker) {
  fs::create_directories(dir / "up");
  std::ofstream(dir / "up" / "A.TXT") << "first";
  std::ofstream(dir / "up" / "B.TXT") << "second";
  const std::string mask = (dir / "up" / "*.TXT").string();
  for (char c : mask) plat::key_push(static_cast<unsigned char>(c));
  plat::key_push(plat::kKeyEnter);
  plat::key_push(plat::kKeyEnter);  // no second line
  plat::key_push(plat::kKeyDown);
  plat::key_push(plat::kKeyEnter);  // B.TXT chosen
  plat::key_push(0x4400);  // F10
  std::vector<std::string> files;
  EXPECT_TRUE(ask_file_masks(files));
  EXPECT_EQ(files, std::vector<std::string>{(dir / "up" / "B.TXT").string()});
  EXPECT_FALSE(plat::key_waiting());
}

}  // namespace
