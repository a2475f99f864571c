// The event scheduler: the choice of the current event, beginning it with its
// actions once a day, forced events, the bookkeeping files, the routing lists
// from ROUTE.QZ, and the schedule questions.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "mailer/control/eventos.h"
#include "mailer/core/lock_file.h"
#include "mailer/outbound/routes.h"
#include "platform/process.h"
#include "tests/mailer/core/event_fixture.h"

namespace {

// Builds the expected log texts from the program's own resource strings, so the tests do not
// repeat their wording. Text beyond 511 characters is cut off.
std::string fmt(const char* format, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  return buf;
}

// Collects the texts from the given node onwards. The route lists start with a head node whose
// text is empty, so a list without entries gives {""}, while a null list gives {}.
std::vector<std::string> words(const _PatternNode* list) {
  std::vector<std::string> out;
  for (; list; list = list->next) out.push_back(list->text);
  return out;
}
using W = std::vector<std::string>;

constexpr int kWeekdays = DAY_MON | DAY_TUE | DAY_WED | DAY_THU | DAY_FRI;

// Gives the tests an event table, bookkeeping files in a directory of their own, and a program
// starter that notes commands. A test sets the time with at(), calls the scheduler, then looks at
// the files, the log, the lists or take_command().
class EventTest : public EventDir {
 public:
  void SetUp() override {
    EventDir::SetUp();
    // Each event's command names its letter; the commands are recorded, not run.
    std::string slots(26 * 128, '\0');
    // CMDEVT.QZ has one slot of 128 bytes for each letter. "event C" therefore starts at byte 256,
    // and its last character tells take_command() which slot was used.
    for (int i = 0; i < 26; ++i) slots.replace(128 * i, 7, "event " + std::string(1, 'A' + i));
    write("CMDEVT.QZ", slots);
    started.clear();
    // The route lists and targets are globals, so they are dropped both before and after a test;
    // otherwise one test's routes would show up in the next.
    Eventos::libera();
    FreeRoutes();
  }
  void TearDown() override {
    Eventos::libera();
    FreeRoutes();
    EventDir::TearDown();
  }
  // The index of the event whose command was started last, -1 for none; forgets them.
  int take_command() {
    // The last argument of the start is the command itself, as in "event E", so its last character
    // less 'A' gives 4. Clearing the notes lets the next call tell a new start from an old one.
    int index = started.empty() ? -1 : started.back().back() - 'A';
    started.clear();
    return index;
  }
  std::vector<std::string> started;
  // Declared after the vector it fills, so it is destroyed first and cannot write to a dead one.
  // Returning 0 reports a successful start.
  plat::ScopedProgramStarter starter{[this](const plat::ProgramStart& s, plat::ProgramEnd&) {
    started.push_back(s.args.empty() ? "" : s.args.back());
    return 0;
  }};

  void describe(char letter, const char* text) {
    std::snprintf(event_table[letter - 'A'].description,
                  sizeof event_table[0].description, "%s", text);
  }
};

// Among the active events of the day that cover the minute, the one with the latest start wins,
// and A fills what is left. At 12:30 on a Tuesday D (12:00) beats B (08:00), but on Saturday D
// does not apply and B remains. An end minute is already outside: B still holds at 17:59 and A at
// 18:00.
TEST_F(EventTest, ChoiceByStartDayAndState) {
  event('B', 8 * 60, 18 * 60);
  event('D', 12 * 60, 13 * 60, kWeekdays);
  event('F', 14 * 60, 15 * 60);
  event('G', 14 * 60, 15 * 60);  // same start as F: the later record wins
  event('H', 16 * 60, 17 * 60).state = EVSTATE_INACTIVE;
  event('I', 21 * 60, 22 * 60).state = EVSTATE_INACTIVE;  // alone in its span
  event('J', 6 * 60, 7 * 60, DAY_SUN).letter = 'j';       // a lower-case letter counts
  event('K', 7 * 60, 8 * 60).letter = '@';                // no letter: an unused record
  struct Case {
    int day;  // of March 2026; 3 is a Tuesday, 7 a Saturday, 8 a Sunday
    int hour, minute;
    char want;
  } cases[] = {
      {3, 12, 30, 'D'}, {7, 12, 30, 'B'}, {3, 20, 0, 'A'}, {3, 8, 0, 'B'},
      {3, 17, 59, 'B'}, {3, 18, 0, 'A'},  {3, 14, 10, 'G'}, {3, 16, 30, 'B'},
      {3, 21, 30, 'A'}, {8, 6, 30, 'J'},  {3, 6, 30, 'A'},  {3, 7, 30, 'A'},
      {3, 23, 59, 'A'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt("%d March %02d:%02d", c.day, c.hour, c.minute));
    at(3, c.day, c.hour, c.minute);
    EXPECT_EQ('A' + current_event(), c.want);
    // event_at() must agree with current_event() when it is given the present minute.
    EXPECT_EQ('A' + event_at(minute_of_day), c.want);
  }
}

// choose_event() returns the new event's index plus 1, so that 0 can mean no change even though A
// has index 0.
TEST_F(EventTest, ChooseEventReportsChangesOnce) {
  event('B', 8 * 60, 18 * 60);
  at(3, 3, 7, 0);
  // The result is not checked, because it depends on which event was current before the test. The
  // call only settles A as the starting point.
  choose_event();
  EXPECT_EQ(choose_event(), 0);
  at(3, 3, 8, 0);
  EXPECT_EQ(choose_event(), 2);  // B, index 1, plus 1
  EXPECT_EQ(choose_event(), 0);
  EXPECT_EQ(current_event(), 1);
  at(3, 3, 18, 0);
  EXPECT_EQ(choose_event(), 1);  // back to A
}

// The next event is the next change of the current one, not the next start in the table. At 12:30
// D is running, and when it ends at 13:00 B becomes current again, so the answer is B at 13:00
// rather than at its own start of 08:00.
TEST_F(EventTest, NextEventSearchesOnFromNowThenFromMidnight) {
  int start = -1;
  at(3, 3, 10, 0);
  current_event();
  EXPECT_EQ(next_event(&start), -1);  // A all day

  event('B', 8 * 60, 18 * 60);
  event('D', 12 * 60, 13 * 60, kWeekdays);
  struct Case {
    int hour, minute;
    char next;
    int start;
  } cases[] = {
      {7, 0, 'B', 8 * 60}, {10, 0, 'D', 12 * 60}, {12, 30, 'B', 13 * 60},
      {17, 0, 'A', 18 * 60},
      // After B and D the day ends in A; the search wraps to 08:00.
      {20, 0, 'B', 8 * 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt("%02d:%02d", c.hour, c.minute));
    at(3, 3, c.hour, c.minute);
    current_event();
    // Reset so that a start left from the round before cannot pass for this one's.
    start = -1;
    EXPECT_EQ('A' + next_event(&start), c.next);
    EXPECT_EQ(start, c.start);
  }
}

TEST_F(EventTest, BeginningSetsTheBaseEventDelayAndModemString) {
  // A is given wrong hours and days on purpose. Beginning any event, here B, must restore it to
  // the whole day, minutes 0 to 1439, on all days, since A has to fill the gaps between the
  // others.
  event_table[0].start = 100;
  event_table[0].end = 200;
  event_table[0].days = DAY_MON;
  event('B', 8 * 60, 18 * 60).call_delay = 45;
  describe('B', "Day time");
  std::snprintf(event_table[1].modem_init, sizeof event_table[1].modem_init, "ATS0=0|ATM0|");
  at(3, 3, 10, 0);
  begin_event();
  EXPECT_EQ(event_table[0].start, 0);
  EXPECT_EQ(event_table[0].end, 1439);
  EXPECT_EQ(event_table[0].days, DAY_ALL);
  EXPECT_EQ(modem_block.call_delay, 45);
  // Each '|' has become a carriage return in the table itself, not just in what is sent.
  EXPECT_STREQ(event_table[1].modem_init, "ATS0=0\rATM0\r");
  EXPECT_NE(log_text().find(fmt(GetResource("EVENTWDW3"), 'B', "Day time")), std::string::npos);
}

TEST_F(EventTest, AnEventWithoutDescriptionBeginsWithoutAColon) {
  event('B', 8 * 60, 18 * 60);
  at(3, 3, 10, 0);
  begin_event();
  std::string want = fmt(GetResource("EVENTWDW3"), 'B', "");
  // Cutting at the colon leaves the part that must appear in both forms of the message. The check
  // below then wants a line end directly after it, so a colon with nothing behind it would fail.
  want = want.substr(0, want.find(':'));  // "Event B begins"
  const std::string log = log_text();
  const std::size_t at = log.find(want);
  ASSERT_NE(at, std::string::npos) << log;
  ASSERT_LT(at + want.size(), log.size());
  EXPECT_TRUE(log[at + want.size()] == '\n' || log[at + want.size()] == '\r') << log;
}

TEST_F(EventTest, ExitActionTakesEffectOnlyAbove32AndOncePerDay) {
  // The fast style forks without starting the test program again, so the child has this fixture's
  // table, clock and directory. What the child changes in memory is lost, but the files it writes
  // remain for the parent to read.
  GTEST_FLAG_SET(death_test_style, "fast");
  _EventRecord& b = event('B', 8 * 60, 18 * 60);
  b.action = EVACT_EXIT;
  b.errorlevel = 20;
  describe('B', "Mail run");
  at(3, 3, 10, 0);
  begin_event();  // 20: nothing
  // An errorlevel of 20 takes no action, so it must not use up the day's one turn either.
  EXPECT_FALSE(exists("$$EV$$.OUT"));

  b.errorlevel = 40;
  EXPECT_EXIT(begin_event(), ::testing::ExitedWithCode(40), "");
  EXPECT_NE(log_text().find(fmt(GetResource("EVENT_EXIT"), 'B', "Mail run", 40)),
            std::string::npos);
  // The same day, after the restart, the event does not exit again.
  begin_event();
  // The record was written by the child before it exited; otherwise the restarted mailer would
  // exit again and again. 061010 reads as day 061, event index 01 and a closing 0.
  EXPECT_EQ(read("$$EV$$.OUT"), "061010");
  // The next day it does.
  at(3, 4, 10, 0);
  EXPECT_EXIT(begin_event(), ::testing::ExitedWithCode(40), "");
}

TEST_F(EventTest, ForcedExitRunsOnceWhateverItsErrorlevel) {
  GTEST_FLAG_SET(death_test_style, "fast");
  _EventRecord& e = event('E', 3 * 60, 4 * 60);
  e.action = EVACT_EXIT;
  // Below the limit that holds for an ordinary exit action; a forced event exits all the same.
  e.errorlevel = 5;
  e.forced = 1;
  describe('E', "Nightly");
  // E ended at 04:00. A forced event is still due later in the day if it has not been done.
  at(3, 3, 9, 0);
  EXPECT_EXIT(begin_event(), ::testing::ExitedWithCode(5), "");
  std::string log = log_text();
  EXPECT_NE(log.find(fmt(GetResource("EVENTWDW4"), 'E', "Nightly")), std::string::npos);
  EXPECT_NE(log.find(fmt(GetResource("EVENT_EXIT"), 'E', "Nightly", 5)), std::string::npos);
  // One record is four 16-bit numbers, 8 bytes. The same size after the second call shows that
  // nothing was added.
  EXPECT_EQ(read("$$EV$$.FCD").size(), 8u);
  begin_event();  // not again today
  EXPECT_EQ(read("$$EV$$.FCD").size(), 8u);
  // No lock file remains, although the first run ended in an exit.
  EXPECT_FALSE(exists("$$SM$$.SEM"));
}

TEST_F(EventTest, ForcedCommandsRunOnceAfterTheirStart) {
  _EventRecord& e = event('E', 3 * 60, 4 * 60);
  e.action = EVACT_COMMAND;
  e.forced = 1;
  _EventRecord& f = event('F', 11 * 60, 12 * 60);  // starts later today
  f.action = EVACT_COMMAND;
  f.forced = 1;
  _EventRecord& g = event('G', 2 * 60, 3 * 60);  // switched off
  g.action = EVACT_COMMAND;
  g.forced = 1;
  g.state = EVSTATE_INACTIVE;
  _EventRecord& h = event('H', 2 * 60, 3 * 60, DAY_SUN);  // not today
  h.action = EVACT_COMMAND;
  h.forced = 1;
  at(3, 3, 9, 0);
  begin_event();
  EXPECT_EQ(take_command(), 'E' - 'A');
  begin_event();
  EXPECT_EQ(take_command(), -1);
  // F is due here on two counts, as a forced event and as the current one. The second
  // begin_event() shows that it still runs just once.
  at(3, 3, 11, 30);  // F is current now, and its start has passed: forced first
  begin_event();
  EXPECT_EQ(take_command(), 'F' - 'A');
  begin_event();
  EXPECT_EQ(take_command(), -1);
}

TEST_F(EventTest, CurrentCommandRunsOncePerDay) {
  event('B', 8 * 60, 18 * 60).action = EVACT_COMMAND;
  at(3, 3, 10, 0);
  begin_event();
  EXPECT_EQ(take_command(), 1);
  begin_event();
  EXPECT_EQ(take_command(), -1);
  // The record of day 61 does not hold back day 62.
  at(3, 4, 10, 0);
  begin_event();
  EXPECT_EQ(take_command(), 1);
}

// event_done_today() both asks and records: 1 means the action is to be taken now and has been
// noted, 0 that it is not to be taken.
TEST_F(EventTest, ActionsTakenTodayFile) {
  at(3, 2, 10, 0);  // day of the year 60
  EXPECT_EQ(event_done_today(2), 1);
  EXPECT_EQ(event_done_today(2), 0);
  EXPECT_EQ(event_done_today(11), 1);
  at(3, 3, 10, 0);
  EXPECT_EQ(event_done_today(2), 1);
  // Records of six digits follow one another without a separator: event 2 and event 11 on day 60,
  // then event 2 again on day 61.
  EXPECT_EQ(read("$$EV$$.OUT"), "060020060110061020");

  set_line_number("3");
  // A line with a number keeps a file of its own, so event 2 is due here again although the common
  // file has it for the same day.
  EXPECT_EQ(event_out_path(), dir + "/$$EV03.OUT");
  EXPECT_EQ(event_done_today(2), 1);
  EXPECT_EQ(read("$$EV03.OUT"), "061020");

  // Without its file the action is not taken.
  std::snprintf(cfg.flag_dir, sizeof cfg.flag_dir, "%s/gone/", dir.c_str());
  // An action that cannot be noted could not be held back at the next check, so the answer is 0
  // and the failure goes to the log.
  EXPECT_EQ(event_done_today(4), 0);
  EXPECT_NE(log_text().find(fmt(GetResource("UNABLETOCREATE"), (dir + "/gone/$$EV03.OUT").c_str())),
            std::string::npos);
}

// The 8 bytes of a forced record: day of the year, event index, weekday bit and minute of the day,
// low byte first. Minute 540 (09:00) becomes 1C 02.
std::string forced_record(int day, int index, int bit, int minute) {
  std::string r;
  for (int v : {day, index, bit, minute}) {
    r += static_cast<char>(v & 0xFF);
    r += static_cast<char>(v >> 8);
  }
  return r;
}

TEST_F(EventTest, ForcedDoneFile) {
  at(3, 3, 9, 0);  // Tuesday, day 61, minute 540
  EXPECT_EQ(forced_done_today(4), 0);
  record_forced_done(4);
  EXPECT_EQ(read("$$EV$$.FCD"), forced_record(61, 4, DAY_TUE, 540));
  EXPECT_EQ(forced_done_today(4), 1);
  EXPECT_EQ(forced_done_today(5), 0);
  EXPECT_FALSE(exists("$$SM$$.SEM"));

  // A new day: the file is of the past and goes.
  at(3, 4, 9, 0);
  EXPECT_EQ(forced_done_today(4), 0);
  // Asking is enough to remove a file whose last record is of another day.
  EXPECT_FALSE(exists("$$EV$$.FCD"));

  // A record of a week ago, the same weekday, behind which today's record of
  // another action was appended: not done today.
  at(3, 10, 9, 0);  // Tuesday, day 68
  write("$$EV$$.FCD", forced_record(61, 4, DAY_TUE, 180) + forced_record(68, 1, DAY_TUE, 500));
  // The weekday bit matches, but day 61 is not day 68. The file stays because its last record is
  // today's.
  EXPECT_EQ(forced_done_today(4), 0);
  EXPECT_TRUE(exists("$$EV$$.FCD"));

  // At a year's end the last record's day is above today's: still of the past.
  clock.set_local(2027, 1, 1, 9, 0, 0);
  // Brings day_bit and the other clock globals up to the new date; the record below uses day_bit.
  update_clock();
  // Days count from 0, so 31 December 2026 is 364 and 1 January is 0. A test for a smaller day
  // would take this record for a current one; the days must be compared for being different.
  write("$$EV$$.FCD", forced_record(364, 4, day_bit, 180));
  EXPECT_EQ(forced_done_today(4), 0);
  EXPECT_FALSE(exists("$$EV$$.FCD"));
}

TEST_F(EventTest, ForcedBookkeepingWithoutTheLock) {
  at(3, 3, 9, 0);
  ASSERT_EQ(lock_semaphore(kLockShared), 1);  // held by another line
  const std::int64_t t0 = clock.now_ms();
  // Not known, rather than done: the action waits for the next check.
  EXPECT_EQ(forced_done_today(4), -1);
  // The wait for the lock lasts at least 40 seconds by the test's clock before it is given up.
  EXPECT_GE(clock.now_ms() - t0, 40000);
  EXPECT_EQ(record_forced_done(4), 0);
  EXPECT_FALSE(exists("$$EV$$.FCD"));
  EXPECT_TRUE(exists("$$SM$$.SEM"));  // left as it was
  unlock_semaphore(kLockShared);
}

TEST_F(EventTest, ForcedEventWaitsForALockThatIsHeld) {
  event('E', 3 * 60, 4 * 60).forced = 1;
  event_table[4].action = EVACT_COMMAND;
  at(3, 3, 9, 0);
  ASSERT_EQ(lock_semaphore(kLockShared), 1);  // another line's viewer, running
  // The result 1 says that a forced event is still waiting. Nothing was started and nothing
  // recorded, so the next call finds E due as before.
  EXPECT_EQ(begin_event(), 1);
  EXPECT_EQ(take_command(), -1);
  EXPECT_FALSE(exists("$$EV$$.FCD"));
  unlock_semaphore(kLockShared);
  // The next check runs it, once.
  EXPECT_EQ(begin_event(), 0);
  EXPECT_EQ(take_command(), 4);
  EXPECT_EQ(begin_event(), 0);
  EXPECT_EQ(take_command(), -1);
}

TEST_F(EventTest, ForcedEventTakesOverALockLeftBehind) {
  event('E', 3 * 60, 4 * 60).forced = 1;
  event_table[4].action = EVACT_COMMAND;
  at(3, 3, 9, 0);
  // The lock names a process that is not running, which is what sets it apart from the held lock
  // of the test above.
  write("$$SM$$.SEM", "line 2 process 99999999\r\n");  // a mailer that died
  const std::int64_t t0 = clock.now_ms();
  EXPECT_EQ(begin_event(), 0);
  // The clock has not moved: a lock left behind is taken over at once, without the 40 seconds
  // allowed for a living holder.
  EXPECT_EQ(clock.now_ms() - t0, 0);
  EXPECT_EQ(take_command(), 4);
  EXPECT_EQ(read("$$EV$$.FCD"), forced_record(61, 4, DAY_TUE, 540));
  EXPECT_FALSE(exists("$$SM$$.SEM"));
  EXPECT_NE(log_text().find("Lock $$SM$$.SEM of line 2 (process 99999999) left behind: taken over"),
            std::string::npos);
}

// ROUTE.QZ of the Part's example, with comments and lower case.
const char kRouteFile[] =
    "; common to all events\n"
    "HOLD 1:2/3\n"
    "schedule a\n"
    "poll 1:2/4 ; nightly\n"
    "SCHEDULE B\n"
    "POLL 1:2/5\n";

// Lines before the first SCHEDULE hold for all events, the others for the letters their section
// names. At 07:30 A is current and gets the common HOLD and its own POLL. At 12:30 D has no
// section, so only the HOLD remains. The send-to list opens with the event's letter, followed by
// the polled address.
TEST_F(EventTest, SectionsOfTheRouteFile) {
  write("ROUTE.QZ", kRouteFile);
  event('B', 8 * 60, 18 * 60);
  event('D', 12 * 60, 13 * 60);
  struct Case {
    int hour;
    W hold, poll, send_to;
  } cases[] = {
      {7, {"", "1:2/3"}, {"", "1:2/4"}, {"A", "1:2/4"}},
      {9, {"", "1:2/3"}, {"", "1:2/5"}, {"B", "1:2/5"}},
      {12, {"", "1:2/3"}, {""}, {""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hour);
    at(3, 3, c.hour, 30);
    begin_event();
    EXPECT_EQ(words(hold_list), c.hold);
    EXPECT_EQ(words(poll_list), c.poll);
    EXPECT_EQ(words(send_to_list), c.send_to);
    // Lists that got no entries still have their empty head; they are not null once a route file
    // has been read.
    for (const _PatternNode* l : {except_hold_list, unhold_list, except_unhold_list,
                                  no_route_list, direct_list, host_route_list, hub_route_list,
                                  deny_list, no_route_boss_list})
      EXPECT_EQ(words(l), W{""});
  }
}

TEST_F(EventTest, KeptTextOfASection) {
  write("ROUTE.QZ", "  Hold 1:2/3  \n\tSCHEDULE B A ; two events\nDIRECT 1:2/*\nSCHEDULE C\nPOLL 9:9/9\n"
                    "SCHEDULE A\nDENY 1:1/1");
  // The returned text belongs to the caller and is freed with delete[]; null is shown as "(none)".
  auto kept = [](char letter) {
    char* text = load_route_section(letter);
    std::string s = text ? text : "(none)";
    delete[] text;
    return s;
  };
  // The kept text is in capitals, without comments and without blanks at the ends of lines. The
  // later SCHEDULE A with its DENY is missing: the first section that names the letter is the one
  // used.
  EXPECT_EQ(kept('a'), "HOLD 1:2/3\nSCHEDULE B A\nDIRECT 1:2/*\n");
  EXPECT_EQ(kept('C'), "HOLD 1:2/3\nSCHEDULE C\nPOLL 9:9/9\n");
  EXPECT_EQ(kept('Z'), "HOLD 1:2/3\n");
  // A last line without a line end is kept with a blank.
  write("ROUTE.QZ", "SCHEDULE A\nDENY 1:1/1");
  EXPECT_EQ(kept('A'), "SCHEDULE A\nDENY 1:1/1 ");
}

TEST_F(EventTest, KeptTextIsBoundedByTheFileLimit) {
  std::string big;
  while (big.size() < 40000) big += "POLL 1:2/3 1:2/4 1:2/5 1:2/6 1:2/7 1:2/8\n";
  write("ROUTE.QZ", big);
  char* text = load_route_section('A');
  ASSERT_NE(text, nullptr);
  // The file has 976 lines of 41 bytes, 40016 in all. The text may pass 30000 by less than 128
  // bytes, room for the line in hand, and the check below makes sure that it was not cut much
  // earlier.
  EXPECT_LE(std::strlen(text), 30000u + 128u - 1);
  EXPECT_GT(std::strlen(text), 29000u);
  delete[] text;
}

TEST_F(EventTest, LineRouteFileBeforeTheCommonOne) {
  options.route_debug = true;
  write("ROUTE.QZ", "HOLD 1:1/1\n");
  set_line_number("2");
  at(3, 3, 10, 0);
  begin_event();
  EXPECT_EQ(words(hold_list), (W{"", "1:1/1"}));
  std::string log = log_text();
  EXPECT_NE(log.find(fmt(GetResource("ROUTENOTFND"), path("ROUTE2.QZ").c_str())), std::string::npos);
  EXPECT_NE(log.find(fmt(GetResource("ROUTEUSING"), path("ROUTE.QZ").c_str())), std::string::npos);

  // The name on disk is in small letters and is still found, while the log shows it in capitals.
  write("route2.qz", "HOLD 2:2/2\n");
  // Without this the messages of the first call could satisfy the check below.
  clear_log();
  begin_event();
  EXPECT_EQ(words(hold_list), (W{"", "2:2/2"}));
  EXPECT_NE(log_text().find(fmt(GetResource("ROUTEUSING"), path("ROUTE2.QZ").c_str())),
            std::string::npos);
}

TEST_F(EventTest, NoRouteFileLeavesNoListsAndNoTargets) {
  write("ROUTE.QZ", "HOLD 1:2/3\nRoute-To 1:2/100 1:2/*\n");
  at(3, 3, 10, 0);
  begin_event();
  // Lists and targets must exist first, or the null checks after the file is gone would prove
  // nothing.
  ASSERT_NE(hold_list, nullptr);
  ASSERT_NE(route_targets, nullptr);
  std::filesystem::remove(path("ROUTE.QZ"));
  clear_log();
  begin_event();
  // Null, not an empty head: with no route file the old lists are freed and none are made in their
  // place.
  EXPECT_EQ(hold_list, nullptr);
  EXPECT_EQ(send_to_list, nullptr);
  EXPECT_EQ(route_targets, nullptr);
  EXPECT_NE(log_text().find("? "), std::string::npos);
}

TEST_F(EventTest, RouteTargetsOfTheSection) {
  write("ROUTE.QZ",
        "Route-To 1:2/100 1:2/*\nSCHEDULE A\nRoute-Files 1:2/200 1:*\nExcept 1:2/7\n"
        "SCHEDULE B\nRoute-To 1:3/1 1:3/*\n");
  at(3, 3, 10, 0);
  begin_event();
  ASSERT_NE(FindRouteTarget("1:2/5.0"), nullptr);
  EXPECT_STREQ(FindRouteTarget("1:2/5.0")->address, "1:2/100.0");
  // Its rule stands in section B, while A is the current event.
  EXPECT_EQ(FindRouteTarget("1:3/5.0"), nullptr);
  ASSERT_NE(FindFilesTarget("1:5/5.0"), nullptr);
  EXPECT_STREQ(FindFilesTarget("1:5/5.0")->address, "1:2/200.0");
  // The address matches 1:*, but the Except line takes it out again.
  EXPECT_EQ(FindFilesTarget("1:2/7.0"), nullptr);
}

// The value must be the single word Phone in any case. Given twice, the two values are joined with
// blanks between them and no longer match, so the field keeps what it had.
TEST_F(EventTest, AnswerKeywords) {
  struct Case {
    const char* section;
    int before, after;
  } cases[] = {
      {"NO-ANSWER Phone\n", 1, 0},
      {"answer phone\n", 0, 1},
      {"NO-ANSWER Phone\nANSWER Phone\n", 1, 1},
      {"ANSWER Phone\nNO-ANSWER Phone\n", 1, 1},  // ANSWER is looked at last
      {"NO-ANSWER Phone\nNO-ANSWER Phone\n", 1, 1},  // "PHONE  PHONE" is no "Phone"
      {"NO-ANSWER Modem\n", 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.section);
    write("ROUTE.QZ", c.section);
    // Set anew for each case, so that a field left alone can be told from one that was set.
    event_table[0].answer = static_cast<std::uint16_t>(c.before);
    at(3, 3, 10, 0);
    begin_event();
    EXPECT_EQ(event_table[0].answer, c.after);
  }
}

TEST_F(EventTest, WordsOfTheKeptText) {
  const char text[] = "HOLD  1:2/3\nLONG";
  std::size_t pos = 0;
  char word[Eventos::kWordSize];
  W got;
  while (pos < std::strlen(text)) {
    Eventos::Sgets(text, &pos, word);
    got.push_back(word);
  }
  // Each call ends at one blank or line end and steps over it, so two blanks in a row give an
  // empty word between them.
  EXPECT_EQ(got, (W{"HOLD", "", "1:2/3", "LONG"}));
  EXPECT_EQ(pos, std::strlen(text));

  const std::string longer(100, 'X');
  pos = 0;
  Eventos::Sgets((longer + " Y").c_str(), &pos, word);
  // A word is cut to 78 characters, but the position still passes the whole of it: 100 letters and
  // the blank make 101. The rest of a long word therefore does not come back as the next one.
  EXPECT_EQ(std::string(word), std::string(78, 'X'));
  EXPECT_EQ(pos, 101u);

  Eventos::Sgets(nullptr, &pos, word);
  // A null text still leaves a valid, empty word in the buffer, besides the error in the log.
  EXPECT_STREQ(word, "");
  EXPECT_NE(log_text().find("Error de validación en Eventos::Sgets"), std::string::npos);
}

TEST_F(EventTest, ValuesOfAKeyword) {
  struct Case {
    const char* text;
    const char* keyword;
    const char* want;
  } cases[] = {
      {"POLL 1:2/4\n", "POLL", "1:2/4"},
      {"POLL 1:2/4\nHOLD 1:2/5\nPOLL   1:2/6 1:2/7\n", "poll", "1:2/4  1:2/6 1:2/7"},
      {"POLL\nHOLD 1:2/5\n", "POLL", ""},
      {"HOLD 1:2/5 POLL 1:2/6\n", "POLL", "1:2/6"},
      {"EXCEPT-HOLD 1:2/5\n", "HOLD", ""},
      // The value's own words are walked too: POLL POLL X gives "POLL X" and "X".
      {"POLL POLL X\n", "POLL", "POLL X  X"},
      {"SCHEDULE A B\nPOLL 1:2/4 ", "SCHEDULE", "A B"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The keyword counts in any case and anywhere in a line, but only as a whole word, so
    // EXCEPT-HOLD is not HOLD. A value runs to the end of its line, and several values are joined
    // with two blanks.
    EXPECT_EQ(Eventos::Valores(c.text, c.keyword), c.want);
  }
  std::string many;
  for (int i = 0; i < 200; ++i) many += "POLL 1:2/" + std::to_string(1000 + i) + "\n";
  std::string values = Eventos::Valores(many.c_str(), "POLL");
  // 200 values of 8 characters with two blanks between them would make about 2000, so the result
  // shows the limit near 800. The 12 either way leave room for one value and its blanks.
  EXPECT_GE(values.size(), 800u - 12);
  EXPECT_LT(values.size(), 800u + 12);
}

TEST_F(EventTest, LoadingAList) {
  _PatternNode head{};
  Eventos::carga("1:2/3  1:2/4", &head);
  Eventos::carga((std::string(60, '9') + " x").c_str(), &head);
  // New nodes go to the end of the list, so the second call adds to the first. The empty word
  // between two blanks makes no node, and the 60 nines are cut to 49.
  EXPECT_EQ(words(&head), (W{"", "1:2/3", "1:2/4", std::string(49, '9'), "x"}));
  for (_PatternNode* p = head.next; p; p = p->next) EXPECT_EQ(p->scan_mark, 0);
  _PatternNode* rest = head.next;
  // The head is a local variable and must not be deleted; just the nodes behind it, made by
  // carga(), are freed here.
  head.next = nullptr;
  while (rest) {
    _PatternNode* next = rest->next;
    delete rest;
    rest = next;
  }
  Eventos::carga("x", nullptr);
  Eventos::carga(nullptr, &head);
  // A null list and a null text are both refused with a message of their own, and nothing is
  // added.
  EXPECT_EQ(head.next, nullptr);
  std::string log = log_text();
  EXPECT_NE(log.find("Eventos::carga(1)"), std::string::npos);
  EXPECT_NE(log.find("Eventos::carga(2)"), std::string::npos);
}

// The search covers the rest of today and the whole of tomorrow. On Friday at 23:00 an event for
// Sunday is too far off, which gives 1439 and a blank for the letter; on Saturday the same event
// is 179 minutes away. Sunday to Monday shows that the weekday wraps round.
TEST_F(EventTest, MinutesToEventsThatRefuseHumans) {
  struct Case {
    int day, hour;   // of March 2026; 7 is a Saturday, 8 a Sunday
    int days;        // of the refusing event at 02:00
    int want;
    char letter;
  } cases[] = {
      {3, 23, DAY_ALL, 179, 'N'},  // 1439 - 1380 + 120
      {3, 1, DAY_ALL, 60, 'N'},
      {7, 23, DAY_SUN, 179, 'N'},
      {6, 23, DAY_SUN, 1439, ' '},
      {8, 23, DAY_MON, 179, 'N'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt("day %d %02d:00", c.day, c.hour));
    // Writes N again with this case's days, in place of the one from the round before.
    event('N', 120, 240, c.days).humans = 0;
    at(3, c.day, c.hour, 0);
    clear_log();
    EXPECT_EQ(minutes_to_no_users(), c.want);
    EXPECT_NE(log_text().find(fmt(GetResource("TIMETONEXTNU"), c.want, c.letter)),
              std::string::npos);
  }
}

TEST_F(EventTest, RequestsAndTheVipList) {
  std::snprintf(cfg.vip_request_list, sizeof cfg.vip_request_list, "%s/vip.lst", dir.c_str());
  // The configuration says vip.lst and the file is VIP.LST, so the name is matched in any case.
  // The entries carry a comment, leading blanks and extra words, all of which must be ignored, and
  // 2:999/5 has to match 2:999/5.0.
  write("VIP.LST", "; friends\n\t2:999/5 ; old friend\n  1:2/3.4 extra words\n\n");
  _EventRecord& r = event('R', 14 * 60, 15 * 60);
  struct Case {
    int requests;
    const char* address;
    int want;
  } cases[] = {
      {0, "2:999/5.0", 0}, {1, "2:999/5.0", 1}, {2, "2:999/5.0", 1},
      {2, "1:2/3.4", 1},   {2, "2:999/6.0", 0}, {3, "2:999/5.0", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt("%d %s", c.requests, c.address));
    r.requests = static_cast<std::uint16_t>(c.requests);
    // With 0 requests are refused, with 1 they are allowed, and with 2 just the addresses on the
    // list may make them. Another value, such as 3, refuses even a listed address.
    EXPECT_EQ(requests_allowed('R' - 'A', c.address), c.want);
  }
  r.requests = 2;
  at(3, 3, 12, 0);
  // From 12:00 (720) to the start of R at 14:00 (840) is 120 minutes. The listed address is not
  // stopped by R, so it gets 1439.
  EXPECT_EQ(minutes_to_request_block("2:999/6.0"), 120);
  EXPECT_EQ(minutes_to_request_block("2:999/5.0"), 1439);
  cfg.vip_request_list[0] = 0;
  // With no list named, nobody is on it, and a setting of 2 refuses everyone.
  EXPECT_EQ(requests_allowed('R' - 'A', "2:999/5.0"), 0);
  // Index 26 is one past Z and is answered with a refusal.
  EXPECT_EQ(requests_allowed(26, "2:999/5.0"), 0);
}

TEST_F(EventTest, TargetPointMask) {
  // The point, whether missing, given or just a bare dot, is replaced by a star, so the mask
  // covers the node and all its points.
  EXPECT_EQ(target_point_mask("1:2/3"), "1:2/3.*");
  EXPECT_EQ(target_point_mask("1:2/3.4"), "1:2/3.*");
  EXPECT_EQ(target_point_mask("1:2/3."), "1:2/3.*");
}

}  // namespace
