// The session driver: dialling and the modem's answers, the early ends of a placed
// call and their booking, the received-mail hooks, and a whole answered session
// against a Zmodem peer.
#include <cstring>
#include <functional>
#include <memory>

#include "mailer/control/call_step.h"
#include "mailer/core/daily_stats.h"
#include "mailer/control/eventos.h"
#include "mailer/core/fileinfo.h"
#include "mailer/core/pattern_node.h"
#include "mailer/line/dotask.h"
#include "mailer/line/emsi_exchange.h"
#include "mailer/line/emsi_packet.h"
#include "mailer/line/modem_mgr.h"
#include "mailer/line/procesfr.h"
#include "mailer/line/session_work.h"
#include "mailer/outbound/nodial.h"
#include "session_fixture.h"
#include "tests/mailer/outbound/outbound_fixture.h"

// Fields of packed records are checked as copies (+field): a check binds a
// reference, which a misaligned field cannot take.

namespace session_test {
namespace {

// A modem that answers the dial command with a script.
class Modem {
 public:
  Modem(FakeLine& line, std::string answer) : line_(line), answer_(std::move(answer)) {
    line_.on_output = [this] {
      const std::string sent(line_.output.begin(), line_.output.end());
      if (!answered_ && sent.find("ATD") != std::string::npos && sent.back() == '\r') {
        answered_ = true;
        line_.push(answer_.c_str());
      }
    };
  }
  ~Modem() { line_.on_output = nullptr; }
  std::string sent() const { return std::string(line_.output.begin(), line_.output.end()); }

 private:
  FakeLine& line_;
  std::string answer_;
  bool answered_ = false;
};

// The system we call: a modem that connects, then an EMSI mailer that answers our
// wake-up with its banner, our inquiry with its request and our packet with its
// own; what follows goes to the Zmodem peer.
class CalledSystem {
 public:
  CalledSystem(FakeLine& line, std::string addresses, const std::string& password = "")
      : line_(line) {
    const std::string packet = "{EMSI}{" + addresses + "}{" + password +
                               "}{8N1}{ZAP,ZMO}{FE}{Peer}{1.0}{}{IDENT}{[Far Away][Some Town]"
                               "[Bob][1-2-3][33600][CM]}";
    char head[16];
    std::snprintf(head, sizeof head, "EMSI_DAT%04X", static_cast<unsigned>(packet.size()));
    char check[8];
    std::snprintf(check, sizeof check, "%04X\r", emsi_frame_crc(packet.data(), packet.size()));
    frame_ = std::string("**") + head + packet + check;
    zmodem_ = line_.on_output;
    line_.on_output = [this] { step(); };
  }
  ~CalledSystem() { line_.on_output = zmodem_; }

 private:
  // True when the text stands complete in what we sent since the last answer.
  bool sent(const char* text, const char* end) {
    const std::string out(line_.output.begin() + static_cast<long>(seen_), line_.output.end());
    const std::size_t at = out.find(text);
    return at != std::string::npos && out.find(end, at + std::strlen(text)) != std::string::npos;
  }
  void answer(const std::string& text) {
    seen_ = line_.output.size();
    line_.push(text.c_str());
    ++state_;
  }
  void step() {
    if (state_ == 0 && sent("ATD", "\r")) answer("CONNECT 33600\r\n");
    else if (state_ == 1 && sent(" \r", "")) answer("\r\nA banner\r\n");
    else if (state_ == 2 && sent("**EMSI_INQC816", "\r")) answer("**EMSI_REQA77E\r");
    else if (state_ == 3 && sent("**EMSI_DAT", "\r")) answer("**EMSI_ACKA490\r**EMSI_ACKA490\r" + frame_);
    else if (state_ >= 4 && zmodem_) zmodem_();
  }

  FakeLine& line_;
  std::function<void()> zmodem_;
  std::string frame_;
  std::size_t seen_ = 0;
  int state_ = 0;
};

class Driver : public SessionTest {
 protected:
  void listed(const char* address, const char* number) { phone(address, number); }
  _Task* queued_task(const char* address = "2:999/1") {
    _Task* t = task_list.Find(address, 1);
    t->flags = TASK_POLL | TASK_CRASH;
    write_text(root / "out" / "f.txt", "f");
    task_list.AddFile((root / "out" / "f.txt").string().c_str(), 0, 0, 0);
    return t;
  }
  // A packet from the remote with one netmail message to us.
  Bytes their_packet() {
    qztest::PktBuilder p(2, 2, 999, 1, 2);
    p.msg("Bob Remote", "Alice A", "Hi", "\x01INTL 2:999/2 2:999/1\rHello from afar\r", 1,
          "17 Dec 26  04:13:36", 999, 1, 999, 2);
    const std::string b = p.end();
    return Bytes(b.begin(), b.end());
  }
};

// The modem's answers to the dial command.
TEST_F(Driver, DiallingAndTheModemsAnswers) {
  struct Case {
    const char* name;
    const char* answer;
    int result;
    unsigned long rate;
    const char* connect;
    const char* log_part;
  } cases[] = {
      {"connected", "\r\nCONNECT 33600\r\n", SESSION_COMPLETED, 33600, "CONNECT 33600",
       "= CONNECT 33600"},
      {"the modem's echo first", "ATDP5551234\r\r\nCONNECT 2400/ARQ\r\n", SESSION_COMPLETED, 2400,
       "CONNECT 2400/ARQ", "= CONNECT 2400/ARQ"},
      {"detail lines", "CARRIER 14400\r\nPROTOCOL: LAP-M\r\nCONNECT 57600\r\n", SESSION_COMPLETED,
       14400, "CONNECT 14400/LAP-M", "= CONNECT 14400/LAP-M"},
      {"busy", "\r\nBUSY\r\n", SESSION_BUSY, 0, "", "= BUSY"},
      {"no carrier", "\r\nNO CARRIER\r\n", SESSION_NO_CARRIER, 0, "", "= NO CARRIER"},
      {"no dial tone", "\r\nNO DIAL TONE\r\n", SESSION_NO_DIAL_TONE, 0, "", "= NO DIAL"},
      {"no answer", "\r\nNO ANSWER\r\n", SESSION_NO_ANSWER, 0, "", "= NO ANSWER"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    line.output.clear();
    line.input.clear();
    connect_text[0] = 0;
    Modem modem(line, c.answer);
    EXPECT_EQ(dial_number("5551234", DIAL_MAILER), c.result) << log();
    EXPECT_EQ(modem.sent().rfind("ATDP5551234\r", 0), 0u) << modem.sent();
    if (c.result == SESSION_COMPLETED) {
      EXPECT_EQ(connect_rate, c.rate);
      EXPECT_STREQ(connect_text, c.connect);
    }
    EXPECT_TRUE(logged(c.log_part)) << log();
  }
}

TEST_F(Driver, NoAnswerWithinThreeMinutes) {
  Modem modem(line, "");
  const std::int64_t start = clock.now_ms();
  EXPECT_EQ(dial_number("5551234", DIAL_MAILER), SESSION_ABANDONED);
  EXPECT_GE(clock.now_ms() - start, 180000);
  EXPECT_LE(clock.now_ms() - start, 182000);
}

// The operator's modem messages while dialling.
TEST_F(Driver, UserDefinedModemMessages) {
  std::snprintf(modem_block.user_message[2], sizeof modem_block.user_message[2], "VOICE");
  modem_block.message_action[2] = MSGACT_HANGUP;
  std::snprintf(modem_block.user_message[4], sizeof modem_block.user_message[4], "V.42");
  modem_block.message_action[4] = MSGACT_CONTINUE;
  modem_block.message_value[4] = 77;
  {
    Modem modem(line, "\r\nVOICE\r\n");
    EXPECT_EQ(dial_number("1", DIAL_MAILER), SESSION_ABANDONED);
    EXPECT_FALSE(line.carrier);  // hung up
    EXPECT_TRUE(logged("+ Recibida cadena 'VOICE'")) << log();
    EXPECT_TRUE(logged("+ Matched user string number 2")) << log();
  }
  line.carrier = true;
  line.output.clear();
  Modem modem(line, "PROTOCOL: V.42\r\nCONNECT 9600\r\n");
  EXPECT_EQ(dial_number("1", DIAL_MAILER), SESSION_COMPLETED);
  EXPECT_EQ(kept_modem_value, 77);
}

// A call that ends before the handshake: never dialled, or the modem's answer; each
// is booked on the task.
TEST_F(Driver, CallsThatEndEarly) {
  struct Case {
    const char* name;
    const char* phone;  // null: not listed
    const char* manager;  // Modem Manager entry: match, send, flags
    std::uint8_t manager_flags;
    const char* answer;
    int result;
    bool dialled;
    int busy, failed;
    bool held;
  } cases[] = {
      {"not listed", nullptr, nullptr, 0, "", SESSION_NOT_CALLED, false, 0, 0, true},
      {"unpublished", "-Unpublished-", nullptr, 0, "", SESSION_NOT_CALLED, false, 0, 0, true},
      {"the Modem Manager forbids it", "5551234", "2:999/1", MODEMMGR_NO_CALL, "",
       SESSION_NOT_CALLED, false, 0, 0, true},
      {"busy", "5551234", nullptr, 0, "BUSY\r\n", SESSION_BUSY, true, 1, 0, false},
      {"no carrier", "5551234", nullptr, 0, "NO CARRIER\r\n", SESSION_NO_CARRIER, true, 0, 1, false},
      {"no answer", "5551234", nullptr, 0, "NO ANSWER\r\n", SESSION_NO_ANSWER, true, 0, 1, false},
      {"no dial tone", "5551234", nullptr, 0, "NO DIAL\r\n", SESSION_NO_DIAL_TONE, true, 0, 1,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    task_list.DeleteAll();
    fs::remove(root / "QZNC.CTL");
    free_phone_tables();
    fs::remove(root / "MODEM.CNF");
    line.output.clear();
    line.carrier = true;
    if (c.phone) listed("2:999/1", c.phone);
    if (c.manager) {
      _ModemMgrEntry e{};
      std::snprintf(e.match, sizeof e.match, "%s", c.manager);
      e.flags = c.manager_flags;
      write_bytes(root / "MODEM.CNF",
                  Bytes(reinterpret_cast<std::uint8_t*>(&e), reinterpret_cast<std::uint8_t*>(&e + 1)));
    }
    _Task* t = queued_task();
    Modem modem(line, c.answer);
    EXPECT_EQ(do_task(), c.result) << log();
    EXPECT_EQ(modem.sent().find("ATD") != std::string::npos, c.dialled) << modem.sent();
    EXPECT_EQ(t->busy_count, c.busy);
    EXPECT_EQ(t->fail_count, c.failed);
    EXPECT_EQ(t->flags, c.held ? TASK_HOLD : TASK_POLL | TASK_CRASH);
    EXPECT_TRUE(outgoing_session);
  }
}

// A phone field that is no phone number, or one the modem would cut, is not
// dialled, is logged with the node, and is no failed call.
TEST_F(Driver, DialStringsThatAreRefused) {
  struct Case {
    const char* phone;
    const char* logged;
  } cases[] = {
      {"5551234&F1", "Dial string for 2:999/1.0 (Manual phone number) refused: \"5551234&F1\""},
      {"555ATH1", "holds characters that are not dialled"},
      {"1234567890123456789012345678901234567890", "40 characters, the modem's command line takes 38"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.phone);
    task_list.DeleteAll();
    fs::remove(root / "QZNC.CTL");
    fs::remove(root / "QZ.LOG");
    free_phone_tables();
    line.output.clear();
    listed("2:999/1", c.phone);
    _Task* t = queued_task();
    Modem modem(line, "");
    EXPECT_EQ(do_task(), SESSION_NOT_CALLED);
    EXPECT_EQ(modem.sent().find("ATD"), std::string::npos) << modem.sent();
    EXPECT_NE(log().find(c.logged), std::string::npos) << log();
    EXPECT_EQ(t->fail_count, 0);
    EXPECT_EQ(t->flags, TASK_HOLD);
    EXPECT_EQ(nodial_count("2:999/1", c.phone), 0);
  }
}

// A string of the Modem Manager goes to the modem before the dial command.
TEST_F(Driver, TheModemManagersString) {
  listed("2:999/1", "5551234");
  _ModemMgrEntry e{};
  std::snprintf(e.match, sizeof e.match, "2:999/1");
  std::snprintf(e.send, sizeof e.send, "ATX3|");
  write_bytes(root / "MODEM.CNF",
              Bytes(reinterpret_cast<std::uint8_t*>(&e), reinterpret_cast<std::uint8_t*>(&e + 1)));
  queued_task();
  Modem modem(line, "BUSY\r\n");
  EXPECT_EQ(do_task(), SESSION_BUSY);
  EXPECT_EQ(modem.sent().rfind("ATX3\rATDP5551234\r", 0), 0u) << modem.sent();
  EXPECT_TRUE(logged("- Modem Manager string: ATX3|")) << log();
  EXPECT_TRUE(logged(", 2:999/1.0 5551234")) << log();
}

// Connected, but no handshake: the call is booked as failed and the session's end
// still runs.
TEST_F(Driver, AHandshakeThatFails) {
  listed("2:999/1", "5551234");
  _Task* t = queued_task();
  Modem modem(line, "CONNECT 33600\r\n");
  EXPECT_EQ(do_task(), SESSION_FAILED) << log();
  EXPECT_EQ(t->handshake_fail_count, 1);
  EXPECT_EQ(t->flags, TASK_HOLD);
  EXPECT_EQ(nodial_count("2:999/1", "5551234"), 1);
  const std::string l = log();
  for (const char* part : {"? The remote does not answer", "? No handshake with the remote",
                           "  Task put on hold: the system could not be reached",
                           "- Bytes sent 0, received 0", "$ Call to 2:999/1.0 lasted 0:50"})
    EXPECT_NE(l.find(part), std::string::npos) << part << "\n" << l;
  EXPECT_FALSE(fs::exists(root / "flags" / "QZINSESS.NOW"));
}

// A whole placed call: the work goes out, the remote's comes in.
TEST_F(Driver, AWholePlacedCall) {
  session_direction = 1;
  listed("2:999/1", "5551234");
  const long note = store("2:999/1", MSG_PRIVATE | MSG_KILL, "Our note\r");
  queued_task();
  task_list.AddMessage(std::to_string(note).c_str(), 0, 0, 0);
  peer.outgoing = {{"REPORT.TXT", Bytes{'o', 'k'}}};
  CalledSystem called(line, "2:999/1 2:999/1.3");
  EXPECT_EQ(do_task(), SESSION_COMPLETED) << log();
  EXPECT_TRUE(outgoing_session);
  ASSERT_EQ(peer.received.size(), 2u) << log();
  EXPECT_NE(text_of(peer.received[0].second).find("Our note"), std::string::npos);
  EXPECT_EQ(peer.received[1].first, "f.txt");
  EXPECT_EQ(read_bytes(root / "in" / "REPORT.TXT"), (Bytes{'o', 'k'}));
  EXPECT_FALSE(fs::exists(message(note)));
  EXPECT_EQ(task_list.Find("2:999/1", 0), nullptr);
  const std::string l = log();
  for (const char* part : {": Far Away, 2:999/1", ": AKA: 2:999/1.3", "$ Call to 2:999/1 lasted"})
    EXPECT_NE(l.find(part), std::string::npos) << part << "\n" << l;
  EXPECT_FALSE(fs::exists(root / "flags" / "QZINSESS.NOW"));
}

// The other lines hear of the served work while the node is still marked in
// session, so that a line with a stale task list cannot call it in between.
TEST_F(Driver, APlacedCallTellsTheOtherLinesBeforeItFreesTheNode) {
  setenv("TASK", "1", 1);
  setenv("TOTALTASK", "1,2", 1);
  set_line_number("1");
  session_direction = 1;
  listed("2:999/1", "5551234");
  queued_task();
  CalledSystem called(line, "2:999/1");
  const int r = do_task();
  const bool told = fs::exists(root / "flags" / "QZRESCAN.002");
  const bool freed = !fs::exists(root / "flags" / "QZINSESS.001");
  unsetenv("TASK");
  unsetenv("TOTALTASK");
  set_line_number(nullptr);
  EXPECT_EQ(r, SESSION_COMPLETED) << log();
  EXPECT_TRUE(told);
  EXPECT_TRUE(freed);
}

// A remote that answers but does not list the called address is booked as a
// failed call.
TEST_F(Driver, TheCalledAddressIsMissing) {
  session_direction = 1;
  listed("2:999/1", "5551234");
  _Task* t = queued_task();
  CalledSystem called(line, "2:999/5");
  EXPECT_EQ(do_task(), SESSION_FAILED) << log();
  EXPECT_EQ(t->flags, TASK_HOLD);
  EXPECT_EQ(t->handshake_fail_count, 0);
  EXPECT_EQ(nodial_count("2:999/1", "5551234"), 1);
  EXPECT_TRUE(peer.received.empty());
  EXPECT_EQ(t->files.Count(), 1);
}

TEST_F(Driver, CalledNodePresent) {
  _Task t;
  std::snprintf(t.address, sizeof t.address, "2:999/1.0");
  struct Case {
    const char* addresses;
    int present;
  } cases[] = {
      {"2:999/1", 1},
      {"2:999/1.0@fidonet", 1},
      {"2:999/5 2:999/1@fidonet", 1},
      {"2:999/1.1", 0},
      {"2:999/11", 0},
      {"", 0},
  };
  for (const Case& c : cases) {
    std::snprintf(remote.addresses, sizeof remote.addresses, "%s", c.addresses);
    EXPECT_EQ(called_node_present(&t), c.present) << c.addresses;
  }
}

// Which hook file received mail starts.
TEST_F(Driver, ReceivedMailHooks) {
  struct Case {
    const char* name;
    int received;
    int unpacked;
    int echo_switch, net_switch, files_switch;
    int line;
    const char* program;  // under the flags folder; "" none
  } cases[] = {
      {"echomail", 2, 0, 1, 0, 0, 0, "ECHOM.CMD"},
      {"echomail, switch off", 2, 0, 0, 1, 1, 0, ""},
      {"netmail", 1, 3, 0, 1, 0, 0, "NETM.CMD"},
      {"netmail, nothing unpacked", 1, 0, 1, 1, 1, 0, ""},
      {"both", 3, 1, 1, 0, 0, 0, "ECHONE.CMD"},
      {"both, nothing unpacked", 3, 0, 1, 1, 0, 0, ""},
      {"other files", 4, 0, 0, 0, 1, 0, "RCVFIL.CMD"},
      {"other files on line 3", 4, 0, 0, 0, 1, 3, "RCVFIL03.CMD"},
      {"echomail on line 12", 2, 0, 1, 0, 0, 12, "ECHOM12.CMD"},
  };
  cfg.echomail_errorlevel = cfg.netmail_errorlevel = cfg.echo_net_errorlevel = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    programs_started.clear();
    event_table[0].act_echomail = static_cast<std::uint16_t>(c.echo_switch);
    event_table[0].act_netmail = static_cast<std::uint16_t>(c.net_switch);
    event_table[0].act_files = static_cast<std::uint16_t>(c.files_switch);
    set_line_number(c.line ? std::to_string(c.line).c_str() : nullptr);
    run_mail_hooks(c.received, c.unpacked);
    const std::string want = c.program[0] ? (root / "flags" / c.program).string() : "";
    EXPECT_EQ(started(), want);
    if (c.program[0]) {
      EXPECT_TRUE(logged("rcvd; executing " + want)) << log();
    }
  }
  set_line_number(nullptr);
}

// With an errorlevel for the case, the mailer ends and the mail processor runs.
TEST_F(Driver, ReceivedMailErrorlevel) {
  event_table[0].act_echomail = 1;
  cfg.echomail_errorlevel = 100;
  EXPECT_EXIT(
      {
        tasks = nullptr;  // the exit frees the line's list, which here is the test's
        run_mail_hooks(2, 0);
      },
      ::testing::ExitedWithCode(100), "");
}

// A point behind the remote whose address is in the NO-ROUTE-BOSS list waits for
// its own call; the others go out with their boss's work.
TEST_F(Driver, PointsBehindTheRemote) {
  _PatternNode head{}, boss{};
  std::snprintf(boss.text, sizeof boss.text, "2:999/1.7");
  head.next = &boss;
  no_route_boss_list = &head;
  for (const char* a : {"2:999/1.7", "2:999/1.5", "2:999/1.0"}) {
    task_list.Find(a, 1);
    write_text(root / "out" / (std::string(a).substr(6) + ".txt"), a);
    task_list.AddFile((root / "out" / (std::string(a).substr(6) + ".txt")).string().c_str(), 0, 0, 0);
  }
  EXPECT_EQ(send_remote_work(true), 1) << log();
  no_route_boss_list = nullptr;
  ASSERT_EQ(peer.received.size(), 2u);
  EXPECT_TRUE(task_list.Find("2:999/1.7", 0));
  EXPECT_FALSE(task_list.Find("2:999/1.5", 0));
  EXPECT_FALSE(task_list.Find("2:999/1.0", 0));
  EXPECT_TRUE(logged("- 2:999/1.7 stays queued")) << log();
}

// The answering side of our call gets the mail of an address we hold a password
// for only when it gave that password; the log names each address refused.
struct ProofCase {
  const char* name;
  const char* password;     // what the answerer sends
  const char* sent;         // the file that goes out; "" none
  const char* log_parts[3];
};

void PrintTo(const ProofCase& c, std::ostream* os) { *os << c.name; }

class PlacedProof : public Driver, public ::testing::WithParamInterface<ProofCase> {};

TEST_P(PlacedProof, TheAnswererProvesEachAddress) {
  const ProofCase& c = GetParam();
  session_direction = 1;
  set_password("2:999/9.0", "P9");
  set_password("2:999/3.0", "P3");
  listed("2:999/9", "5551234");
  for (const char* a : {"2:999/3", "2:999/9"}) {
    const fs::path file = root / "out" / (std::string(a).substr(6) + ".txt");
    write_text(file, a);
    task_list.Find(a, 1);
    task_list.AddFile(file.string().c_str(), 0, 0, 0);
  }
  task_list.SetFlags(TASK_POLL | TASK_CRASH);
  CalledSystem called(line, "2:999/9 2:999/3", c.password);
  do_task();
  if (c.sent[0]) {
    ASSERT_EQ(peer.received.size(), 1u) << log();
    EXPECT_EQ(peer.received[0].first, c.sent);
  } else {
    EXPECT_TRUE(peer.received.empty()) << log();
  }
  ASSERT_TRUE(task_list.Find("2:999/3", 0));
  EXPECT_EQ(task_list.Find("2:999/3", 0)->files.Count(), 1);
  for (const char* part : c.log_parts)
    EXPECT_TRUE(logged(part)) << part << "\n" << log();
  EXPECT_FALSE(logged("P3"));
}

INSTANTIATE_TEST_SUITE_P(
    Driver, PlacedProof,
    ::testing::Values(
        ProofCase{"NoPassword", "", "",
                  {"? Address refused: 2:999/9, no password given",
                   "? Address refused: 2:999/3, no password given",
                   "? Session refused: no address of the remote accepted"}},
        ProofCase{"AWrongPassword", "GUESS", "",
                  {"? Address refused: 2:999/9, wrong password",
                   "? Address refused: 2:999/3, wrong password",
                   "? Session refused: no address of the remote accepted"}},
        ProofCase{"ThePasswordOfTheCalledNodeOnly", "P9", "9.txt",
                  {"? Address refused: 2:999/3, wrong password", "$ Call to 2:999/9 lasted", ""}}),
    [](const ::testing::TestParamInfo<ProofCase>& i) { return std::string(i.param.name); });

class Answered : public Driver {
 protected:
  void SetUp() override {
    Driver::SetUp();
    set_password("2:999/1.0", "SECRET");
    std::snprintf(remote.password, sizeof remote.password, "SECRET");
    remote.password_protected = 1;
    std::snprintf(remote.system_name, sizeof remote.system_name, "Far Away");
    std::snprintf(remote.sysop, sizeof remote.sysop, "Bob Remote");
    std::snprintf(remote.city, sizeof remote.city, "Some Town");
    write_text(root / "pub" / "FILES.TXT", std::string(2000, 'f'));
    write_text(root / "dirs.ctl", (root / "pub").string() + "/\r\n");
    std::snprintf(cfg.request_file[0], 50, "%s", (root / "dirs.ctl").string().c_str());
    event_table[0].act_netmail = 1;
    cfg.netmail_errorlevel = 0;
  }
};

// The whole answered session: receive, requests, our work, the requested files,
// then the booking and the received mail.
TEST_F(Answered, AWholeSession) {
  const long note = store("2:999/1", MSG_PRIVATE | MSG_KILL, "Our note\r");
  task_list.Find("2:999/1", 1);
  task_list.AddMessage(std::to_string(note).c_str(), 0, 0, 0);
  peer.outgoing = {{"6B236176.PKT", their_packet()},
                   {"03E70002.REQ", Bytes({'F', 'I', 'L', 'E', 'S', '.', 'T', 'X', 'T', '\r', '\n',
                                           'N', 'O', 'N', 'E', '\r', '\n'})}};

  EXPECT_EQ(answer_session(), 1) << log();

  // What came in: in the secure inbound, the packet unpacked, the request served.
  EXPECT_FALSE(fs::exists(root / "sec" / "03E70002.REQ"));
  EXPECT_FALSE(fs::exists(fileinfo_path()));
  int unpacked = 0, ours = 0;
  for (const auto& e : fs::directory_iterator(root / "net")) {
    unpacked += text_of(read_bytes(e.path())).find("Hello from afar") != std::string::npos;
    ours += text_of(read_bytes(e.path())).find("Our note") != std::string::npos;
  }
  EXPECT_EQ(unpacked, 1);
  EXPECT_EQ(ours, 0);  // sent and killed
  EXPECT_EQ(started(), (root / "flags" / "NETM.CMD").string());
  // What went out: the packet with our note and the refusal, then the file.
  ASSERT_EQ(peer.received.size(), 2u) << log();
  const std::string packet = text_of(peer.received[0].second);
  EXPECT_NE(packet.find("Our note"), std::string::npos);
  EXPECT_NE(packet.find("NONE"), std::string::npos);
  EXPECT_EQ(peer.received[1].first, "FILES.TXT");
  // Booked: the last caller, the day's requested bytes, the history, the markers.
  load_daily_stats();
  EXPECT_STREQ(lastin_record.system_name, "Far Away");
  EXPECT_STREQ(lastin_record.address, "2:999/1");
  EXPECT_EQ(+today_record.request_bytes, 2000u);
  EXPECT_TRUE(fs::exists(root / "flags" / "INBOUND.HIS"));
  EXPECT_FALSE(fs::exists(root / "flags" / "QZINSESS.NOW"));
  const std::string l = log();
  for (const char* part : {"- Password-protected session", "/ Borrando ", "$ Call from 2:999/1 lasted"})
    EXPECT_NE(l.find(part), std::string::npos) << part << "\n" << l;
  EXPECT_EQ(l.find("SECRET"), std::string::npos);
}

// A transfer that breaks gives 0; what came in is still booked and acted on.
TEST_F(Answered, ABrokenTransferStillBooksWhatCameIn) {
  const long note = store("2:999/1", MSG_PRIVATE | MSG_KILL, "Our note\r");
  task_list.Find("2:999/1", 1);
  task_list.AddMessage(std::to_string(note).c_str(), 0, 0, 0);
  peer.outgoing = {{"6B236176.PKT", their_packet()}};
  peer.silent = true;
  EXPECT_EQ(answer_session(), 0);
  EXPECT_TRUE(fs::exists(message(note)));
  EXPECT_EQ(started(), (root / "flags" / "NETM.CMD").string());
  EXPECT_TRUE(logged("? Sending failed")) << log();
}

// The last caller's texts are what the remote record holds, each read no further
// than its own field.
TEST_F(Answered, TheLastCallersTexts) {
  std::memset(remote.sysop, 'B', sizeof remote.sysop);  // fills its field
  std::snprintf(remote.phone, sizeof remote.phone, "5551234");
  line.carrier = false;
  EXPECT_EQ(answer_session(), 0);
  const Bytes b = read_bytes(root / "flags" / "LASTIN.QZ");
  ASSERT_EQ(b.size(), 203u);
  const std::string text(b.begin(), b.end());
  EXPECT_EQ(text.substr(0, 9), std::string("Far Away\0", 9));
  EXPECT_EQ(text.substr(54, 54), std::string(51, 'B') + std::string(3, '\0'));
  EXPECT_EQ(text.substr(108, 10), std::string("Some Town\0", 10));
  EXPECT_EQ(text.substr(162, 8), std::string("2:999/1\0", 8));
}

// A caller's EMSI packet as the handshake takes it in.
void caller_packet(const std::string& addresses, const std::string& password) {
  const std::string packet = "{EMSI}{" + addresses + "}{" + password +
                             "}{8N1}{ZAP,ZMO}{FE}{Peer}{1.0}{}{IDENT}{[Far Away][Some Town]"
                             "[Bob][1-2-3][33600][CM]}";
  emsi.rx = std::make_unique<char[]>(packet.size() + 1);
  std::memcpy(emsi.rx.get(), packet.c_str(), packet.size() + 1);
  emsi.rx_length = packet.size();
  emsi_parse();
  emsi.rx.reset();
}

// The mail held for our password-protected point goes to no caller who spells
// our own address in another way, nor to one whose numbers wrap to it.
class AnsweredSpelling : public Answered, public ::testing::WithParamInterface<const char*> {};

TEST_P(AnsweredSpelling, ACallerWhoSpellsOurAddressOtherwiseGetsNothing) {
  set_password("2:999/2.5", "PTPASS");
  const long note = store("2:999/2.5", MSG_PRIVATE | MSG_FILE, "For the point\r", "5.txt");
  write_text(root / "out" / "5.txt", "point's file");
  task_list.Find("2:999/2.5", 1);
  task_list.AddMessage(std::to_string(note).c_str(), 0, 0, 0);
  task_list.AddFile((root / "out" / "5.txt").string().c_str(), 0, 0, 0);
  caller_packet(GetParam(), "");
  remote.password_protected = 0;

  EXPECT_EQ(answer_session(), 0) << log();
  EXPECT_TRUE(peer.received.empty()) << log();
  _Task* t = task_list.Find("2:999/2.5", 0);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->files.Count(), 1);
  EXPECT_EQ(t->messages.Count(), 1);
  EXPECT_EQ(attributes(note) & MSG_SENT, 0);
  EXPECT_FALSE(line.carrier);
}

INSTANTIATE_TEST_SUITE_P(Answered, AnsweredSpelling,
                         ::testing::Values("2:999/2.00", "2:0999/2", "02:999/2", "2:66535/2",
                                           "2:999/2.65536", "2:999/2.00 2:66535/2@fidonet"));

// A point's mail goes out behind its boss only when the caller gave the point's
// own password; a point without one goes out with its boss's work.
TEST_F(Answered, PointMailNeedsThePointsPassword) {
  set_password("2:999/1.7", "PT7");
  for (const char* a : {"2:999/1.7", "2:999/1.8"}) {
    const fs::path file = root / "out" / (std::string(a).substr(6) + ".txt");
    write_text(file, a);
    task_list.Find(a, 1);
    task_list.AddFile(file.string().c_str(), 0, 0, 0);
  }
  caller_packet("2:999/1", "SECRET");
  EXPECT_EQ(answer_session(), 1) << log();
  ASSERT_EQ(peer.received.size(), 1u) << log();
  EXPECT_EQ(peer.received[0].first, "1.8.txt");
  EXPECT_TRUE(task_list.Find("2:999/1.7", 0));
  EXPECT_TRUE(logged("? Address refused: 2:999/1.7, wrong password")) << log();
}

// A remote that claims one of our addresses gets no session.
TEST_F(Answered, ARemoteWithOurAddress) {
  std::snprintf(remote.addresses, sizeof remote.addresses, "2:999/1 2:999/2");
  EXPECT_EQ(answer_session(), 0);
  EXPECT_FALSE(line.carrier);
  EXPECT_TRUE(logged("? AKA of this system")) << log();
  EXPECT_TRUE(line.output.empty());
}

// A session in which the remote sends netmail for us, placed by the call scheduler
// or answered: the hooks and the errorlevels act on what the session unpacked.
class MailHooks : public Driver {
 protected:
  void SetUp() override {
    Driver::SetUp();
    event_table[0].act_netmail = 1;
    cfg.echomail_errorlevel = cfg.netmail_errorlevel = cfg.echo_net_errorlevel = 0;
    last_call_time = 0;
    modem_block.call_delay = 30;
  }
  // The received-files flags the side books.
  int session(bool placed) {
    peer.outgoing = {{"6B236176.PKT", their_packet()}};
    if (!placed) {
      session_direction = 2;
      answer_session();
      return FILEINFO_PACKET;  // the answering side books nothing for its caller
    }
    listed("2:999/1", "5551234");
    tasks->Find("2:999/1", 1);
    tasks->SetFlags(TASK_POLL | TASK_CRASH);
    CalledSystem called(line, "2:999/1");
    return call_step();
  }
  int unpacked() {
    int n = 0;
    for (const auto& e : fs::directory_iterator(root / "net"))
      n += text_of(read_bytes(e.path())).find("Hello from afar") != std::string::npos;
    return n;
  }
};

TEST_F(MailHooks, TheNetmailHookAfterAPlacedCall) {
  EXPECT_EQ(session(true), 4 | FILEINFO_PACKET) << log();
  EXPECT_EQ(unpacked(), 1);
  EXPECT_EQ(started(), (root / "flags" / "NETM.CMD").string()) << log();
  EXPECT_EQ(session_unpacked(), 1);
}

TEST_F(MailHooks, TheNetmailHookAfterAnAnsweredCall) {
  session(false);
  EXPECT_EQ(unpacked(), 1);
  EXPECT_EQ(started(), (root / "flags" / "NETM.CMD").string()) << log();
  EXPECT_EQ(session_unpacked(), 1);
}

TEST_F(MailHooks, TheNetmailErrorlevelOnEitherSide) {
  GTEST_FLAG_SET(death_test_style, "fast");
  cfg.netmail_errorlevel = 77;
  for (bool placed : {true, false}) {
    SCOPED_TRACE(placed ? "placed" : "answered");
    EXPECT_EXIT(
        {
          // The exit frees the line's list: one of its own.
          tasks = new TaskList;
          session(placed);
        },
        ::testing::ExitedWithCode(77), "");
  }
}

}  // namespace
}  // namespace session_test
