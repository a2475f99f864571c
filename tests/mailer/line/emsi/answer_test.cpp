/*
 * Drives answer_call() from the modem's first bytes to the end of the greeting, with a FakeLine in
 * place of the phone line. A test calls setup_line(), adjusts the global settings, gives the line
 * a remote (the mute Quiet, or an EmsiCaller that takes part in the handshake), queues bytes with
 * deliver() and then calls answer_call(). What happened is read back from the result, the log,
 * line.sent, the line's clock and the files in the scratch folder. The settings, the day's
 * counters and the log hook are globals shared by the tests, which is why the rows of a table run
 * setup_line() again.
 */
#include "mailer/line/answer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "mailer/core/config.h"
#include "mailer/core/daily_stats.h"
#include "mailer/core/globals.h"
#include "mailer/core/history.h"
#include "mailer/control/main_screen.h"
#include "mailer/core/line_state.h"
#include "mailer/line/remote_info.h"
#include "platform/keyboard.h"
#include "platform/keymap.h"
#include "platform/paths.h"
#include "platform/screen.h"
#include "support/lang.h"
#include "ventanas/ventana.h"
#include "tests/mailer/line/emsi/emsi_peers.h"

namespace {

// A remote that only sends what the test queued.
class Quiet : public Remote {
 public:
  void on_sent(const std::string&) override {}
};

// The title is written after configure(), so it stands whatever configure() puts there. The banner
// test looks for this exact text near the start of what was sent.
void setup_line() {
  configure();
  std::snprintf(product_title, sizeof product_title, "%s", "Tessaron/2+");
}

// One call as the modem reports it. The result is what answer_call() returns, and rate and text
// are what it leaves in connect_rate and connect_text; a row without a connection expects rate 0
// and an empty text.
struct ConnectCase {
  const char* name;
  const char* modem;
  int result;
  unsigned long rate;
  const char* text;
  const char* log_part;
};

TEST(AnswerCall, ModemResultLines) {
  // Rate and text are settled separately. CARRIER 14400 ahead of CONNECT 57600 makes both say
  // 14400, while CONNECT 115200 keeps its number in the text but yields a rate of 33600. A bare
  // CONNECT counts as 300.
  const ConnectCase cases[] = {
      {"rings, then the connect line", "RING\r\nRING\r\nCONNECT 33600\r\n", 0, 33600,
       "CONNECT 33600", "= CONNECT 33600"},
      {"detail lines before the connect",
       "CARRIER 14400\r\nPROTOCOL: LAP-M\r\nCOMPRESSION: V.42BIS\r\nCONNECT 57600\r\n", 0,
       14400, "CONNECT 14400/LAP-M/V.42BIS", "= CONNECT 14400/LAP-M/V.42BIS"},
      {"a connect without a rate", "CONNECT\r\n", 0, 300, "CONNECT 300", "= CONNECT 300"},
      {"a connect with its protocol", "CONNECT 14400/ARQ\r\n", 0, 14400, "CONNECT 14400/ARQ",
       "Carrier lost"},
      {"details without a carrier line", "PROTOCOL: LAP-M\r\nCONNECT 9600\r\n", 0, 9600,
       "CONNECT 9600/LAP-M", "= CONNECT 9600/LAP-M"},
      {"above the modem's rate", "CONNECT 115200\r\n", 0, 33600, "CONNECT 115200",
       "= CONNECT 115200"},
      {"no carrier", "ATA\r\r\nNO CARRIER\r\n", 2, 0, "", "= NO CARRIER"},
      {"busy", "BUSY\r\n", 2, 0, "", "= BUSY"},
      {"nothing at all", "", 0, 0, "", "? No connection within 100 seconds"},
  };
  for (const ConnectCase& c : cases) {
    SCOPED_TRACE(c.name);
    setup_line();
    // Cleared by hand so that a row expecting no text cannot be confused by the connect text of
    // the row before it.
    connect_text[0] = '\0';
    FakeLine line;
    Quiet quiet;
    line.remote = &quiet;
    line.deliver(c.modem, 500);
    line.drop_carrier_after_pending();
    // The silent row has no bytes after which the carrier could drop, so the carrier is taken away
    // directly.
    if (!c.modem[0]) line.carrier = false;
    // googletest evaluates the streamed log_text() only if the check fails, and after
    // answer_call() has returned, so the message shows the log of the whole call.
    EXPECT_EQ(answer_call(), c.result) << log_text();
    EXPECT_EQ(connect_rate, c.rate);
    EXPECT_STREQ(connect_text, c.text);
    EXPECT_TRUE(log_has(c.log_part)) << log_text();
    if (!c.modem[0]) {
      // The wait for a connection is 100 seconds of the line's own clock; one more second is
      // allowed for the step in which the limit is noticed.
      EXPECT_GE(line.now_ms(), 100000);
      EXPECT_LE(line.now_ms(), 101000);
      EXPECT_EQ(line.hangups, 1);
    }
  }
}

TEST(AnswerCall, UserDefinedModemMessages) {
  // The rows differ only in what the matched string asks for. Only the continue action leaves its
  // value (7) in kept_modem_value; the exit action with 5 is below 32, so the call goes on and
  // ends with 0 like an ordinary one.
  struct {
    const char* name;
    std::uint16_t action;
    std::uint16_t value;
    int result;
    short kept;
    const char* log_part;
  } const cases[] = {
      {"keep the value", MSGACT_CONTINUE, 7, 0, 7, "Matched user string number 2"},
      {"an errorlevel below 32 goes on", MSGACT_EXIT, 5, 0, 0,
       "Leaving the mailer as the matched string asks"},
      {"hang up", MSGACT_HANGUP, 0, 0, 0, "Received string 'FAXTONE'"},
      {"to the fax program", MSGACT_FAX, 0, 1, 0, "DOFAX.CMD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    setup_line();
    // Text, action and value belong together by their index, and the log reports that index: slot
    // 2 is "user string number 2".
    std::snprintf(modem_block.user_message[2], sizeof modem_block.user_message[2], "%s",
                  "FAXTONE");
    modem_block.message_action[2] = c.action;
    modem_block.message_value[2] = c.value;
    FakeLine line;
    Quiet quiet;
    line.remote = &quiet;
    // The string stands in the middle of the modem's output, with more bytes of its line and a
    // CONNECT behind it. That shows both that a match is not repeated and that the continuing
    // actions still reach the connect.
    line.deliver("RING\r\nFAXTONE detected\r\nCONNECT 2400\r\n", 500);
    line.drop_carrier_after_pending();
    EXPECT_EQ(answer_call(), c.result) << log_text();
    EXPECT_EQ(kept_modem_value, c.kept);
    EXPECT_TRUE(log_has(c.log_part)) << log_text();
    // Acted on once, not again for every byte that followed in the line.
    EXPECT_EQ(count_of(log_text(), "Received string 'FAXTONE'"), 1);
  }
}

TEST(Greeting, EmsiCallerIsIdentifiedAndMarked) {
  setup_line();
  FakeLine line;
  EmsiCaller caller({emsi_frame(emsi_packet("2:999/1 2:999/1.5@fidonet", ""))});
  line.remote = &caller;
  line.deliver("RING\r\nCONNECT 33600\r\n\r", 500);
  std::vector<std::string> during;
  // The marker files exist only while the session runs, so they are listed from inside the log
  // hook, at the moment the session is reported as identified. After answer_call() returns there
  // would be nothing left to see.
  on_log = [&](const LogEntry& e) {
    if (e.text.find("Session identified") == std::string::npos) return;
    for (const auto& f : plat::find_files(scratch_dir() + "*"))
      if (f.name != "TODAY.QZ") during.push_back(f.name);  // the day's counters
  };
  EXPECT_EQ(answer_call(), 1) << log_text();
  // The counters file outlives the call by design, so it is removed here; otherwise the check
  // below for an empty folder would trip over it.
  std::filesystem::remove(scratch_dir() + "TODAY.QZ");
  // The session's time limit counts from the connect.
  EXPECT_EQ(line.session_start, session_start);
  // Equality alone would also hold if neither start time had been set.
  EXPECT_NE(line.session_start, 0);
  EXPECT_EQ(session_direction, 2);
  EXPECT_TRUE(log_has(": Remote, 2:999/1")) << log_text();
  EXPECT_TRUE(log_has(": AKA: 2:999/1.5@fidonet"));
  EXPECT_TRUE(log_has(": sType: EMSI"));
  // The banner offers EMSI before and after the product line.
  EXPECT_EQ(line.sent.find("**EMSI_REQA77E\r\rTessaron/2+ 1.04; "), 0u) << line.sent;
  // During the session: the line's in-session file and one marker per address.
  ASSERT_EQ(during.size(), 3u);
  // Three files are expected: one for the line and one for each of the caller's two addresses,
  // 2:999/1 and 2:999/1.5. The size is asserted first because this line indexes the third entry.
  EXPECT_EQ(during[2], "QZINSESS.NOW");
  EXPECT_TRUE(plat::find_files(scratch_dir() + "*").empty());
  EXPECT_EQ(line.hangups, 1);
}

// A caller whose EMSI_INQ is the day's first count: the histories are packed once
// the session is over, not while the caller waits for our answer, and a lock
// that names no owner does not hold up the handshake.
TEST(Greeting, NewDayWaitsForTheSessionsEnd) {
  setup_line();
  FakeLine line;
  const std::string flags = scratch_dir();
  {
    _TodayRecord yesterday{};
    // Taken from the fake line's clock, not from the real date, so the record is one day behind
    // whatever day the call is answered on.
    yesterday.day_of_year = static_cast<std::uint16_t>(line.clock.local().yday - 1);
    // A count that must vanish: the check at the end wants 1, while a record carried over into the
    // new day would give 8.
    yesterday.mail_sessions = 7;
    std::FILE* f = std::fopen((flags + "TODAY.QZ").c_str(), "wb");
    ASSERT_TRUE(f);
    ASSERT_EQ(std::fwrite(&yesterday, sizeof yesterday, 1, f), 1u);
    ASSERT_EQ(std::fclose(f), 0);
  }
  {
    // A history last packed a year ago, and a lock left by an older program.
    _HistRecord header{};
    header.year = 2025;
    header.month = 3;
    header.day = 9;
    std::FILE* f = std::fopen((flags + "INBOUND.HIS").c_str(), "wb");
    ASSERT_TRUE(f);
    ASSERT_EQ(std::fwrite(&header, sizeof header, 1, f), 1u);
    ASSERT_EQ(std::fclose(f), 0);
    // Opened and closed without writing, so the lock file exists but is empty and names no owner.
    f = std::fopen((flags + "$$SM$$.SEM").c_str(), "wb");
    ASSERT_TRUE(f);
    ASSERT_EQ(std::fclose(f), 0);
  }
  // Clears the counters in memory, so that the old day can only come from the file written above.
  today_record = _TodayRecord{};
  EmsiCaller caller({emsi_frame(emsi_packet("2:999/1", ""))});
  line.remote = &caller;
  line.deliver("RING\r\nCONNECT 33600\r\n\r", 500);
  // Both values start at -1 for "not seen yet", which lets the checks tell a missing log entry
  // from one logged at time 0 or before the first hangup.
  std::int64_t identified_ms = -1;
  int hangups_at_packing = -1;
  on_log = [&](const LogEntry& e) {
    if (e.text.find("sType: EMSI") != std::string::npos) identified_ms = line.now_ms();
    // Either message shows that packing was attempted, whether or not the lock could be taken.
    // Only the first one is kept, as the test asks when the work began.
    const bool history = e.text.find("Packing the history file") != std::string::npos ||
                         e.text.find("Cannot take the lock") != std::string::npos;
    if (history && hangups_at_packing < 0) hangups_at_packing = line.hangups;
  };
  EXPECT_EQ(answer_call(), 1) << log_text();
  // The hook refers to local variables of this test, so it is taken out while they still exist.
  on_log = nullptr;
  EXPECT_TRUE(log_has("A new day: today's counters start again from zero")) << log_text();
  ASSERT_GE(identified_ms, 0) << log_text();
  // The assertion above must come first, since the initial -1 would satisfy this limit too.
  // Waiting for the ownerless lock during the handshake would push the time past 5 seconds.
  EXPECT_LT(identified_ms, 5000) << log_text();
  // One hangup at that moment means the call was already over; 0 would mean that the caller was
  // kept waiting while the history was packed.
  EXPECT_EQ(hangups_at_packing, 1) << log_text();
  EXPECT_EQ(today_record.mail_sessions, 1);
  std::filesystem::remove(flags + "$$SM$$.SEM");
}

TEST(Greeting, HostileEmsiCallers) {
  // A strange but well-formed packet still gives a session (result 1), while an unreadable length
  // gives none (0). The escapes \1b and \00 in the first row are written out as text inside the
  // packet; once decoded, the control characters are dropped from the log and the harmless "[2J"
  // remains.
  struct {
    const char* name;
    std::string frame;
    int result;
    const char* log_part;
  } const cases[] = {
      {"NUL and ESC in the sysop name",
       emsi_frame(emsi_packet("2:999/1", "", "ZAP", "[S][T][Ev\\1b[2Jil\\00x][1][2][3]")), 1,
       ": Sysop: Ev[2Jil"},
      {"a 60 KB packet",
       emsi_frame(emsi_packet("2:999/1", "", "ZAP", "[" + std::string(60000, 'x') + "]")), 1,
       ": sType: EMSI"},
      {"a length of ZZZZ", "**EMSI_DATZZZZ{EMSI}", 0,
       "? EMSI packet length is not four hexadecimal digits"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    setup_line();
    FakeLine line;
    EmsiCaller caller({c.frame});
    line.remote = &caller;
    line.deliver("CONNECT 33600\r\n", 500);
    EXPECT_EQ(answer_call(), c.result) << log_text();
    EXPECT_TRUE(log_has(c.log_part)) << log_text();
    EXPECT_EQ(line.hangups, 1);
    // No control character may reach the log, whatever the caller sent. The cast matters where
    // char is signed: a byte such as 0xE9 would otherwise be negative and fail the check.
    for (const LogEntry& e : logged)
      for (char ch : e.text) EXPECT_GE(static_cast<unsigned char>(ch), 32) << e.text;
  }
}

// One caller after a CONNECT 2400. Result 1 means handed on to the board, 2 refused as a human,
// and 0 a mail protocol that came to nothing.
struct GreetCase {
  const char* name;
  std::string caller;          // what the caller sends after the connect
  std::uint16_t humans;        // the system takes humans at all
  // In the rows below 0 refuses humans for now, 1 lets them in, and 2 lets them in only with the
  // VIP password.
  std::uint16_t event_humans;  // what the event says
  int result;
  const char* log_part;        // "" for none
  const char* sent_part;       // must be in what we sent
  std::int64_t min_ms, max_ms; // when it ended
};

TEST(Greeting, CallersOfEveryKind) {
  // Holds a single ESC among the noise, which must not pass for the two that ask for the board.
  const std::string garbage = std::string("\x01\xfe\x80 zz\x1b[5m") + std::string(3000, '#');
  // The time limits show what ended the greeting. Rows between 12000 and 14000 ms ran the full 12
  // seconds, while those below 3000 ms were cut short by something recognised in the input. The
  // VIP password only cuts it short when the event asks for it.
  const GreetCase cases[] = {
      {"garbage, humans refused", garbage, 0, 1, 2, "- Human caller refused",
       "This system does not allow users. Please hang up.", 12000, 14000},
      {"silence, humans welcome", "", 1, 1, 1, "DOBBS.CMD",
       "Press ESC twice to enter in ", 12000, 14000},
      {"one Esc does nothing", "\x1b", 0, 1, 2, "Human caller refused", "\r\n\n\r", 12000,
       14000},
      {"two Esc, humans welcome", "\x1b\x1b", 1, 1, 1, "DOBBS.CMD",
       "\r\n\n\r", 0, 3000},
      {"two Esc, humans refused in this event", "\x1b\x1b", 1, 0, 2, "Human caller refused",
       "This system does not allow users at this moment. Please call later", 0, 3000},
      {"two TSYNC", "\xae\xae", 0, 1, 0, "", "", 0, 3000},
      // The hello exchange starts (ENQ ENQ, then its own ENQ) and waits 30 s for a hello.
      {"two YOOHOO", "\xf1\xf1", 0, 1, 0, "? Time limit excedeed", "\x05\x05\x05", 30000, 33000},
      {"EMSI_CLI", "**EMSI_CLIFA8C\r", 0, 1, 2, "Human caller refused", "", 0, 3000},
      {"the VIP password in a VIP event", "oPeN", 1, 2, 1, "- VIP caller", "", 0, 3000},
      {"the VIP password where humans are welcome anyway", "open\r", 1, 1, 1,
       "DOBBS.CMD", "", 12000, 14000},
  };
  for (const GreetCase& c : cases) {
    SCOPED_TRACE(c.name);
    setup_line();
    cfg.human_callers = c.humans;
    event_table[0].humans = c.event_humans;
    std::snprintf(cfg.vip_password, sizeof cfg.vip_password, "%s", "Open");
    std::snprintf(cfg.bbs_name, sizeof cfg.bbs_name, "%s", "The Board");
    FakeLine line;
    Quiet quiet;
    line.remote = &quiet;
    line.deliver("CONNECT 2400\r\n", 100);
    line.deliver(c.caller, 1000);
    std::int64_t start = 0;
    // The time is measured from the entry with the '=' marker, the one that reports the connect,
    // so the modem phase does not count towards the greeting's limits.
    on_log = [&](const LogEntry& e) {
      if (e.marker == '=') start = the_line->now_ms();
    };
    int result = answer_call();
    EXPECT_EQ(result, c.result) << log_text();
    if (c.log_part[0]) {
      EXPECT_TRUE(log_has(c.log_part)) << log_text();
    }
    EXPECT_NE(line.sent.find(c.sent_part), std::string::npos) << line.sent;
    // A caller handed to the board is not held to a mail session's time limit.
    if (log_has("DOBBS.CMD")) {
      EXPECT_EQ(line.session_start, 0);
    }
    EXPECT_GE(line.now_ms() - start, c.min_ms);
    EXPECT_LE(line.now_ms() - start, c.max_ms);
  }
}

// Guessing the VIP password: each line the caller ends or drops that was not it is
// a wrong try, logged without its text; after three the password is no longer
// taken in this call.
TEST(Greeting, VipPasswordGuesses) {
  std::string many;
  for (int i = 0; i < 1000; ++i) many += "Guess" + std::to_string(i) + "\r";
  // A try can end without a CR: in the second row Guess1 ends at the CR and Guess2 at the space,
  // and oPeN is accepted as soon as it is complete. In the long row "a" is one try at most, so the
  // 421 characters before it account for at least two of the three.
  const struct {
    const char* name;
    std::string caller;
    int result;
    int wrong;  // wrong tries logged
  } cases[] = {
      {"right at once", "oPeN", 1, 0},
      {"two wrong, then right", "Guess1\r Guess2 oPeN", 1, 2},
      {"three wrong, then right", "Guess1\rGuess2\nGuess3\roPeN", 2, 3},
      {"lines dropped by control bytes", "Guess1\x01Guess2\x1bGuess3\xae" "oPeN", 2, 3},
      {"a line too long to hold", std::string(420, 'G') + "H\ra\roPeN", 2, 3},
      {"a thousand wrong, then right", many + "oPeN", 2, 3},
      {"empty lines are no tries", "\r\r\n\r   \r\noPeN", 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    setup_line();
    cfg.human_callers = 1;
    // Value 2 makes the password the only way in, so result 1 can only come from a right guess and
    // 2 means the greeting ran out.
    event_table[0].humans = 2;
    std::snprintf(cfg.vip_password, sizeof cfg.vip_password, "%s", "Open");
    FakeLine line;
    Quiet quiet;
    line.remote = &quiet;
    line.deliver("CONNECT 2400\r\n", 100);
    line.deliver(c.caller, 1000);
    EXPECT_EQ(answer_call(), c.result) << log_text();
    const std::string log = log_text();
    int wrong = 0;
    // The newline is part of the text searched for, so an entry with the guess appended would not
    // be counted. Stepping on by one from each hit keeps the loop from finding the same entry
    // again.
    for (std::size_t at = 0; (at = log.find("? Wrong VIP password\n", at)) != std::string::npos; ++at)
      ++wrong;
    EXPECT_EQ(wrong, c.wrong) << log;
    EXPECT_EQ(log_has("? Too many wrong VIP passwords: no more tries in this call"), c.wrong >= 3)
        << log;
    EXPECT_EQ(log_has("- VIP caller"), c.result == 1) << log;
    // Nothing the caller typed may be in the log. The next line covers the overlong row, whose
    // text does not contain "Guess".
    EXPECT_EQ(log.find("Guess"), std::string::npos);
    EXPECT_EQ(log.find("GGG"), std::string::npos);
  }
}

TEST(Greeting, SettingsThatChangeIt) {
  // A greeting time below 12 seconds is raised, with a warning.
  setup_line();
  cfg.escape_seconds = 5;
  {
    FakeLine line;
    Quiet quiet;
    line.remote = &quiet;
    line.deliver("CONNECT 2400\r\n", 100);
    EXPECT_EQ(answer_call(), 2);
    EXPECT_TRUE(log_has("? Seconds before BBS is too low (5), changed to 12")) << log_text();
    EXPECT_GE(line.now_ms(), 12000);
    // The raised value is written back to the configuration, not just used for this call.
    EXPECT_EQ(cfg.escape_seconds, 12);
  }
  // EMSI switched off: no offer, and an EMSI_INQ is only text.
  setup_line();
  cfg.emsi = 0;
  {
    FakeLine line;
    Quiet quiet;
    line.remote = &quiet;
    line.deliver("CONNECT 2400\r\n", 100);
    line.deliver("**EMSI_INQC816", 1000);
    EXPECT_EQ(answer_call(), 2);
    EXPECT_EQ(line.sent.find("EMSI_REQ"), std::string::npos);
    // Running the full time shows that the EMSI_INQ did not start a handshake.
    EXPECT_GE(line.now_ms(), 12000);
  }
  // A string to match with an errorlevel below 32 is logged and the greeting goes on.
  setup_line();
  std::snprintf(modem_block.match_string[4], sizeof modem_block.match_string[4], "%s", "HELLO");
  modem_block.match_errorlevel[4] = 9;
  {
    FakeLine line;
    Quiet quiet;
    line.remote = &quiet;
    line.deliver("CONNECT 2400\r\n", 100);
    line.deliver("HELLO", 1000);
    EXPECT_EQ(answer_call(), 2);
    EXPECT_TRUE(log_has("+ Matched user string number 4")) << log_text();
  }
  // The refusal text goes to a refused human, cut at its first NUL.
  setup_line();
  std::string text = scratch_dir() + "REFUSED.TXT";
  {
    FILE* f = std::fopen(text.c_str(), "wb");
    ASSERT_TRUE(f);
    // The length is given as a number because the text has a NUL inside: 10 bytes up to the line
    // end, the NUL, and 6 for "hidden" make 17.
    std::fwrite("Go away.\r\n\0hidden", 1, 17, f);
    std::fclose(f);
  }
  std::snprintf(cfg.refused_text, sizeof cfg.refused_text, "%s", text.c_str());
  {
    FakeLine line;
    Quiet quiet;
    line.remote = &quiet;
    line.deliver("CONNECT 2400\r\n", 100);
    EXPECT_EQ(answer_call(), 2);
    EXPECT_NE(line.sent.find("\r\n\n\rGo away.\r\n"), std::string::npos);
    EXPECT_EQ(line.sent.find("hidden"), std::string::npos);
  }
  plat::unlink_ci(text);
}

TEST(AnswerCall, EnterOrEscFromTheOperatorHangsUp) {
  struct {
    const char* name;
    std::uint16_t key;
    int result;
  } const cases[] = {
      {"Enter", plat::kKeyEnter, 0},
      {"Esc", plat::kKeyEscape, 0},
      // Another key is read and dropped: the modem's answer decides.
      {"a letter", 'x', 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    setup_line();
    // The key queue is global, so a key left by something earlier could hang up this call.
    plat::key_flush();
    FakeLine line;
    Quiet quiet;
    line.remote = &quiet;
    // The modem's answer is queued well after the 1000 ms within which a hangup by key must have
    // happened, so the two causes cannot be mixed up.
    line.deliver("RING\r\nNO CARRIER\r\n", 3000);
    plat::key_push(c.key);
    EXPECT_EQ(answer_call(), c.result) << log_text();
    EXPECT_FALSE(plat::key_waiting());
    if (c.result == 0) {
      EXPECT_EQ(line.hangups, 1);
      EXPECT_LT(line.now_ms(), 1000);
    } else {
      EXPECT_TRUE(log_has("= NO CARRIER")) << log_text();
    }
  }
  plat::key_flush();
}

// Counted in TODAY as each caller is handed on, and shown on the activity line.
TEST(Greeting, CallersAreCountedForTheDay) {
  struct {
    const char* name;
    std::string caller;
    std::uint16_t humans, mail_sessions;
  } const cases[] = {
      {"a human", "\x1b\x1b", 1, 0},
      {"an EMSI caller", "**EMSI_INQC816\r", 0, 1},
      {"a TSYNC caller", "\xae\xae", 0, 1},
      {"a YOOHOO caller", "\xf1\xf1", 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    setup_line();
    // Read after setup_line(), because the folder changes with it.
    const std::string today = scratch_dir() + "TODAY.QZ";  // each setup has its own folder
    cfg.human_callers = 1;
    std::filesystem::remove(today);
    today_record = _TodayRecord{};
    FakeLine line;
    Quiet quiet;
    line.remote = &quiet;
    line.deliver("CONNECT 2400\r\n", 100);
    line.deliver(c.caller, 1000);
    line.drop_carrier_after_pending();
    answer_call();
    // Emptying the record and loading it again proves that the counts were written to the file,
    // not merely kept in memory.
    today_record = _TodayRecord{};
    load_daily_stats();
    EXPECT_TRUE(std::filesystem::exists(today));
    EXPECT_EQ(today_record.humans, c.humans);
    EXPECT_EQ(today_record.mail_sessions, c.mail_sessions);
    std::filesystem::remove(today);
  }

  plat::use_headless_screen(80, 25);
  build_main_screen();
  today_record = _TodayRecord{};
  today_record.humans = 1;
  today_record.mail_sessions = 2;
  update_info_panel();
  // The row has to be copied before destroy_main_screen() takes the window away. One human and two
  // mail sessions must show up as 3 calls.
  const std::string row = plat::screen().text(activity_window->w_y0());
  destroy_main_screen();
  today_record = _TodayRecord{};
  char text[128];
  // Built from the same language resources as the screen, so the check does not depend on the
  // wording of one language.
  std::snprintf(text, sizeof text, GetResource("ACTIVITY"), 3, GetResource("CALLS"), 1, 0);
  EXPECT_NE(row.find(text), std::string::npos) << row;
}

TEST(Greeting, CarrierLost) {
  setup_line();
  FakeLine line;
  Quiet quiet;
  line.remote = &quiet;
  // The three stray bytes put the loss of the carrier after the connect, inside the greeting, and
  // not in the wait for the modem.
  line.deliver("CONNECT 2400\r\nabc", 100);
  line.drop_carrier_after_pending();
  EXPECT_EQ(answer_call(), 0);
  EXPECT_TRUE(log_has("? Carrier lost")) << log_text();
}

}  // namespace
