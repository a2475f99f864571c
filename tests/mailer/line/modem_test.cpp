// Modem command strings, command and reply, and initialisation, against a
// scripted modem on the fake clock.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mailer/control/main_cycle.h"
#include "mailer/control/main_screen.h"
#include "mailer/line/modem.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "tests/mailer/line/scripted_port.h"

namespace {

// The bytes sent, with the pauses between them: "[50]ATZ<CR>[1000]".
std::string timeline(const ScriptState& s, std::int64_t start, std::int64_t end) {
  // Bytes written in the same millisecond run together, and a gap appears only when time has
  // passed since the previous byte. With start 1000, X at 1050 and end 2050 the result is
  // "[50]X[1000]".
  std::string out;
  std::int64_t prev = start;
  auto gap = [&](std::int64_t t) {
    if (t > prev) out += "[" + std::to_string(t - prev) + "]";
    prev = t;
  };
  for (const auto& w : s.written) {
    gap(w.ms);
    if (w.byte == '\r') out += "<CR>";
    else if (w.byte == '\n') out += "<LF>";
    else out += static_cast<char>(w.byte);
  }
  // Without this last gap a pause after the final byte would not show.
  gap(end);
  return out;
}

// The command lines sent, split at CR.
std::vector<std::string> lines_sent(const ScriptState& s) {
  // An LF stays part of its line, and text after the last CR is left out.
  std::vector<std::string> lines;
  std::string cur;
  for (char c : s.written_text()) {
    if (c == '\r') {
      lines.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  return lines;
}

class ModemTest : public LineTest {
 protected:
  // Replies in turn to the command lines; past the end, silence.
  void replies(std::vector<std::string> r) {
    auto list = std::make_shared<std::vector<std::string>>(std::move(r));
    // The position sits behind a shared pointer because the lambda's call operator is const, and
    // because copies of the std::function must go on counting together.
    auto next = std::make_shared<std::size_t>(0);
    state->respond = [list, next](const std::string&) -> std::string {
      if (*next >= list->size()) return "";
      const std::string& r = (*list)[(*next)++];
      // An empty entry means silence but still uses up its turn, so {"", "OK"} answers the second
      // command.
      return r.empty() ? "" : "\r\n" + r + "\r\n";
    };
  }
};

TEST_F(ModemTest, StringLanguageSendsBytesAndPauses) {
  open();
  // Every string starts with a pause of 50 ms. '|' sends CR, '~' waits a second, and '.' sends CR
  // and then waits a second, so "~~ATZ." gives 50 + 2000 ms, the text, CR and 1000 ms. A brace
  // doubles as the escape for '.', '|' and '{'.
  struct Case {
    const char* string;
    const char* timeline;
  } cases[] = {
      {"ATZ|", "[50]ATZ<CR>"},
      {"~~ATZ.", "[2050]ATZ<CR>[1000]"},
      {"AT|.|", "[50]AT<CR><CR>[1000]<CR>"},
      {"X~Y", "[50]X[1000]Y"},
      {"{{}", "[50]{}"},
      {"{.{|{{", "[50].|{"},
      {"A{#B", "[50]A#B"},         // '{' before anything else is dropped
      {"A{bcd", "[50]Abcd"},       // and so before a letter without its '}'
      {"{}", "[50]"},
      {"", "[50]"},
      {"+++", "[50]+++"},
  };
  for (const Case& c : cases) {
    state->clear_written();
    std::int64_t t0 = now();
    modem_send_string(c.string);
    EXPECT_EQ(timeline(*state, t0, now()), c.timeline) << "string " << c.string;
  }
}

TEST_F(ModemTest, EmptyBracesEmptyTheInput) {
  open();
  state->push("RING\r\n");
  // The limit is in real time: the reader thread fetches the bytes while the fake clock stands
  // still, so a fake time-out would never run out here.
  auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (m_char_ready() == 0 && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
  ASSERT_GT(m_char_ready(), 0);
  // open() does not reset this counter, so the test compares against its value just before the
  // call.
  int flushes = state->flushes_in;
  modem_send_string("{}");
  EXPECT_EQ(m_char_ready(), 0);
  EXPECT_EQ(state->flushes_in, flushes + 1);
}

TEST_F(ModemTest, FileInBracesIsSentWithLinePauses) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("qzmodem" + std::to_string(::getpid()));
  fs::create_directories(dir / "sub");
  std::snprintf(cfg.main_path, sizeof cfg.main_path, "%s/", dir.c_str());
  std::ofstream(dir / "INIT.TXT", std::ios::binary) << "AT\r\nZ";
  std::ofstream(dir / "sub" / "two.txt", std::ios::binary) << "E0\r";
  // Ten pauses of 20 ms make the 200 ms seen before each CR and LF of a file.
  modem_block.command_pause = 20;
  fs::path cwd = fs::current_path();
  // Names with a directory are looked up from the current directory, so it is moved here and put
  // back before the scratch directory is removed.
  fs::current_path(dir);
  open();
  // INIT.TXT ends in Z and gets a CR added, and the '|' then sends the second one. two.txt already
  // ends in CR and gets none. A missing file sends nothing, and the rest of the string still goes
  // out.
  struct Case {
    std::string string;
    const char* timeline;
  } cases[] = {
      // From the main directory, found without regard to case; a CR after the last
      // byte; ten command pauses before each CR and LF.
      {"{init.txt}|", "[50]AT[200]<CR>[200]<LF>Z<CR><CR>"},
      // A name with a directory in it is taken as it stands (here from the current
      // directory), '\\' or '/' alike.
      {"{sub\\two.txt}", "[50]E0[200]<CR>"},
      {"{sub/TWO.TXT}", "[50]E0[200]<CR>"},
      {"{missing.txt}X", "[50]X"},
  };
  for (const Case& c : cases) {
    state->clear_written();
    std::int64_t t0 = now();
    modem_send_string(c.string.c_str());
    EXPECT_EQ(timeline(*state, t0, now()), c.timeline) << c.string;
  }
  fs::current_path(cwd);
  fs::remove_all(dir);
}

TEST_F(ModemTest, CommandAgainstScriptedAnswers) {
  // A silent try takes about four seconds, so an answer to the second try comes after some 4100 ms
  // and three silent tries take at least 3 * 4050 = 12150 ms. ERROR counts as success on the first
  // and second try, but on the third only OK is shown to do.
  struct Case {
    std::vector<std::string> replies;  // per command sent; "" silence
    int result;
    std::size_t sends;
    std::int64_t min_ms, max_ms;
  } cases[] = {
      {{"OK"}, 1, 1, 100, 400},
      {{"ERROR"}, 1, 1, 100, 400},    // an answer proves the modem is there
      {{"RING"}, 1, 1, 100, 400},
      {{"", "", ""}, 0, 3, 12150, 12600},
      {{"", "OK"}, 1, 2, 4100, 4600},
      {{"", "ERROR"}, 1, 2, 4100, 4600},
      {{"", "", "ERROR"}, 0, 3, 8200, 8800},
      {{"", "", "OK"}, 1, 3, 8200, 8800},
      {{"garbage\r\n\r\nNO\r\nOK"}, 1, 1, 100, 400},
  };
  open();
  for (const Case& c : cases) {
    // Installs a new list and position for each case, so unused replies do not leak into the next.
    replies(c.replies);
    state->clear_written();
    std::int64_t t0 = now();
    EXPECT_EQ(modem_command("ATZ|"), c.result) << ::testing::PrintToString(c.replies);
    std::int64_t took = now() - t0;
    EXPECT_EQ(lines_sent(*state), std::vector<std::string>(c.sends, "ATZ"))
        << ::testing::PrintToString(c.replies);
    EXPECT_GE(took, c.min_ms) << ::testing::PrintToString(c.replies);
    EXPECT_LE(took, c.max_ms) << ::testing::PrintToString(c.replies);
  }
}

TEST_F(ModemTest, ReplyWithoutLineEndIsSeenOnTheNextTurn) {
  open();
  // Each send gets the same unended OK, and a second one would bring the line end that completes
  // the first. The test checks the result, not the number of sends.
  state->respond = [](const std::string&) { return std::string("\r\nOK"); };
  EXPECT_EQ(modem_command("AT|"), 1);
}

TEST_F(ModemTest, NothingToDoSucceedsWithoutSending) {
  open();
  // With a silent modem, a command that was sent after all would time out and return 0.
  answer_all("");
  EXPECT_EQ(modem_command(""), 1);
  EXPECT_EQ(modem_command(nullptr), 1);
  cfg.modem_present = 0;
  EXPECT_EQ(modem_command("ATZ|"), 1);
  EXPECT_TRUE(state->written.empty());
}

TEST_F(ModemTest, InitSendsProbeThenEachInitStringAndTheEventsOwn) {
  open();
  std::snprintf(modem_block.init[1], sizeof modem_block.init[1], "ATX4|");
  // SetUp blanks the whole event table, so no other event is current and the string of entry 0
  // applies. AT and AT&C1&D2 come from the default modem block.
  std::snprintf(event_table[0].modem_init, sizeof event_table[0].modem_init, "ATM0|");
  answer_all("OK");
  std::int64_t t0 = now();
  EXPECT_EQ(init_modem(), 1);
  EXPECT_EQ(lines_sent(*state), (std::vector<std::string>{"AT", "AT&C1&D2", "ATX4", "ATM0"}));
  // The DTR flash comes first: 100 ms, DTR off for 500 ms, on.
  ASSERT_GE(state->dtr.size(), 2u);
  EXPECT_EQ(state->dtr[0], std::make_pair(t0 + 100, false));
  EXPECT_EQ(state->dtr[1], std::make_pair(t0 + 600, true));
}

TEST_F(ModemTest, InitSendsTheCurrentEventsString) {
  open();
  std::snprintf(event_table[0].modem_init, sizeof event_table[0].modem_init, "ATM0|");
  _EventRecord& b = event_table[1];
  b.letter = 'B';
  // Minutes 0 to 1439 on all days cover the whole week, so this event is current whatever the fake
  // clock says. Its string replaces that of entry 0 instead of following it.
  b.start = 0;
  b.end = 1439;
  b.days = DAY_ALL;
  b.state = EVSTATE_ACTIVE;
  std::snprintf(b.modem_init, sizeof b.modem_init, "ATM2|");
  answer_all("OK");
  EXPECT_EQ(init_modem(), 1);
  EXPECT_EQ(lines_sent(*state), (std::vector<std::string>{"AT", "AT&C1&D2", "ATM2"}));
}

TEST_F(ModemTest, InitHandsWaitingKeysToTheWaitingScreen) {
  open();
  // Silence makes init_modem() fail after its retries, which gives it waiting time in which to
  // look at the keyboard.
  answer_all("");
  restart_request = false;
  plat::key_flush();
  // Without the waiting screen the key stays for whoever reads next.
  plat::key_push(0x1300);  // Alt-R: rescan
  EXPECT_EQ(init_modem(), 0);
  EXPECT_TRUE(plat::key_waiting());
  EXPECT_FALSE(restart_request);
  plat::key_flush();

  plat::use_headless_screen(80, 25);
  build_main_screen();
  // Drops the failures logged by the first call. Left in, they would stand before the rescan line
  // and break the order checked below.
  take_log();
  plat::key_push(0x1300);
  EXPECT_EQ(init_modem(), 0);
  destroy_main_screen();
  EXPECT_FALSE(plat::key_waiting());
  EXPECT_TRUE(restart_request);
  // The request is a global and would otherwise stay set for later tests.
  restart_request = false;
  // The key was handled before the first try had failed.
  const std::string log = take_log();
  const std::size_t rescan = log.find(GetResource("RESCAN"));
  ASSERT_NE(rescan, std::string::npos) << log;
  EXPECT_LT(rescan, log.find(GetResource("INITMODEM"))) << log;
}

TEST_F(ModemTest, InitTriesAStringThreeTimesAndLogsEachFailure) {
  open();
  answer_all("");
  take_log();
  EXPECT_EQ(init_modem(), 0);
  std::string log = take_log();
  // The probe is tried three times by the command routine, the init string three
  // times three.
  EXPECT_EQ(lines_sent(*state), (std::vector<std::string>{"AT", "AT", "AT", "AT&C1&D2", "AT&C1&D2",
                                                           "AT&C1&D2", "AT&C1&D2", "AT&C1&D2",
                                                           "AT&C1&D2", "AT&C1&D2", "AT&C1&D2",
                                                           "AT&C1&D2"}));
  // One line is logged per round of three sends of the init string, so nine sends make three
  // lines. The silent probe adds none and does not keep the init string from being sent.
  std::size_t n = count_logged(log, GetResource("INITMODEM"));
  EXPECT_EQ(n, 3u);
}

TEST_F(ModemTest, InitWithoutStringsFailsUnlessTheLineIsDirect) {
  open();
  answer_all("OK");
  modem_block.probe[0] = 0;
  // With both default strings emptied there is nothing to send, and the result is 0 although the
  // modem would answer OK.
  modem_block.init[0][0] = 0;
  EXPECT_EQ(init_modem(), 0);
  EXPECT_TRUE(state->written.empty());
  cfg.modem_present = 0;
  // A string is set again to show that on a direct line it is skipped and the call still succeeds.
  std::snprintf(modem_block.init[0], sizeof modem_block.init[0], "ATZ|");
  // Forgets the DTR changes of the first call, so the check at the end sees only those of the
  // second.
  state->dtr.clear();
  EXPECT_EQ(init_modem(), 1);
  EXPECT_TRUE(state->written.empty());
  EXPECT_FALSE(state->dtr.empty()) << "DTR is flashed even on a direct line";
}

}  // namespace
