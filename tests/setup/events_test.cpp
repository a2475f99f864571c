// The event table editor: list, form, days, behaviour and command line.
#include "setup/events_editor.h"
#include "setup/setup_boxes.h"
#include "setup/setup_line_files.h"
#include "setup/setup_program.h"
#include "setup_fixture.h"

namespace {

using plat::kKeyDelete;
using plat::kKeyDown;
using plat::kKeyEnter;
using plat::kKeyEscape;
using plat::kKeyHome;
using plat::kKeyInsert;
using ::testing::ExitedWithCode;

// Starts each test with a table that holds only event A in slot 0. The tests push the keys first
// and then call the screen, which plays them and returns at the last Escape.
class EventsTest : public SetupTest {
 protected:
  void SetUp() override {
    SetupTest::SetUp();
    init_new_event(setup_events[0]);
    // The letter is set after the initialisation, which clears it; a letter of 0 means that the
    // slot is free.
    setup_events[0].letter = 'A';
  }
  void add_event(char letter, const char* description) {
    // The slot follows from the letter: 'A' is 0 and 'C' is 2. The screens and the command file
    // rely on the same order.
    _EventRecord& e = setup_events[letter - 'A'];
    init_new_event(e);
    e.letter = static_cast<std::uint16_t>(letter);
    set_text(e.description, description);
  }
  // Fields open with their old text and the cursor at its end, so a test erases it before typing:
  // "00:00" takes five Backspaces.
  static void erase(int n) {
    for (int i = 0; i < n; ++i) keys({plat::kKeyBackspace});
  }
};

TEST_F(EventsTest, TextsOfDaysAndTimes) {
  // Bits 0 to 6 are the days from Monday to Sunday, and bit 7 means every day. 0x41 sets bits 0
  // and 6 and so shows the first and the seventh letter.
  EXPECT_STREQ(day_letters(0x80), "-------T");
  EXPECT_STREQ(day_letters(0x1F), "LMMJV---");
  EXPECT_STREQ(day_letters(0x41), "L-----D-");
  EXPECT_STREQ(minutes_text(0), "00:00");
  EXPECT_STREQ(minutes_text(1439), "23:59");
  struct Case {
    const char* text;
    std::uint16_t minute;
  };
  // The hour is read from at most two digits: "123" is 12 hours, 720 minutes, and "7" is 7 * 60 =
  // 420. "23:5" is 5 minutes past, 1385, and times beyond the day end at 1439.
  const Case cases[] = {{"02:30", 150}, {"99:99", 1439}, {"7", 420},  {":15", 15},
                        {"", 0},        {"23:5", 1385},  {"123", 720}};
  for (const Case& c : cases) EXPECT_EQ(parse_minutes(c.text), c.minute) << c.text;
}

TEST_F(EventsTest, ListShowsEventAWholeWeek) {
  setup_events[0].start = 100;  // forced back on entry
  clock.then([&] {
    EXPECT_EQ(row_text(1).substr(1, 30), "    A  -------T  00:00  23:59 ") << screen_text();
    EXPECT_TRUE(on_screen("Enter Edit"));
    keys({kKeyEscape});
  });
  events_list_screen();
  EXPECT_EQ(+setup_events[0].start, 0);
}

TEST_F(EventsTest, StatesAndDeletionOnLeaving) {
  add_event('C', "c");
  add_event('D', "d");
  add_event('E', "e");
  // Rows: A, C, D, E. C: Delete (D). D: Delete twice (kept). E: F1 (I), Delete (D), F1 (I).
  keys({kKeyHome, kKeyDown, kKeyDelete, kKeyDown, kKeyDelete, kKeyDelete, kKeyDown,
        plat::kKeyF1, kKeyDelete, plat::kKeyF1});
  // This step sees the marks left by the keys above. Column 2 of each row holds the mark, and
  // event A stands in row 1.
  clock.then([&] {
    EXPECT_EQ(row_text(2)[2], 'D');
    EXPECT_EQ(row_text(3)[2], ' ');
    EXPECT_EQ(row_text(4)[2], 'I');
    keys({kKeyHome, kKeyDelete});  // ignored on event A
  });
  clock.then([&] {
    EXPECT_EQ(row_text(1)[2], ' ');
    keys({plat::kKeyF1});  // refused on event A
  });
  clock.then([&] {
    EXPECT_TRUE(on_screen("Event A always covers the whole week"));
    // The Enter closes the notice and the Escape leaves the list, which is when event C is
    // removed.
    keys({13, kKeyEscape});
  });
  events_list_screen();
  EXPECT_EQ(+setup_events[2].letter, 0);
  EXPECT_EQ(+setup_events[2].description[0], 0);
  EXPECT_EQ(+setup_events[3].letter, 'D');
  EXPECT_EQ(+setup_events[4].letter, 'E');
  EXPECT_EQ(+setup_events[4].state, EVSTATE_INACTIVE);
  EXPECT_EQ(+setup_events[0].state, EVSTATE_ACTIVE);
}

TEST_F(EventsTest, TimesAreClampedSoThatTheStartStaysBeforeTheEnd) {
  struct Case {
    const char* start;
    const char* end;
    std::uint16_t s, e;
  };
  // The start goes up to 1438 at most, so that a minute is left for the end. An end at or before
  // the start is moved behind it: start 600 with end 540 gives 601.
  const Case cases[] = {
      {"23:59", nullptr, 1438, 1439},
      {"99:99", nullptr, 1438, 1439},
      {"10:00", "09:00", 600, 601},
      {"10:00", "10:00", 600, 601},
      {"01:00", "02:30", 60, 150},
  };
  for (const Case& c : cases) {
    add_event('B', "b");
    // The end starts at the last minute, so a case that types only a start is limited by the day
    // and not by an earlier end.
    setup_events[1].end = 1439;
    // Three rows below the description is the start, and the end follows it.
    keys({kKeyHome, kKeyDown, kKeyDown, kKeyDown, kKeyEnter});
    erase(5);
    type(c.start);
    keys({kKeyEnter});
    if (c.end) {
      keys({kKeyDown, kKeyEnter});
      erase(5);
      type(c.end);
      keys({kKeyEnter});
    }
    keys({kKeyEscape});
    event_form(1);
    EXPECT_EQ(+setup_events[1].start, c.s) << c.start;
    EXPECT_EQ(+setup_events[1].end, c.e) << c.start;
  }
}

TEST_F(EventsTest, EventAKeepsItsWeekButNotItsDescription) {
  keys({kKeyHome, kKeyEnter});
  type("Base");
  // After the description the keys go two rows down and try that row with Enter; the days must
  // still read 0x80 at the end.
  keys({kKeyEnter, kKeyDown, kKeyDown, kKeyEnter, 13, kKeyEscape});
  event_form(0);
  EXPECT_STREQ(setup_events[0].description, "Base");
  EXPECT_EQ(+setup_events[0].days, 0x80);
}

TEST_F(EventsTest, NewEventTakesTheFirstFreeLetter) {
  add_event('B', "b");
  keys({kKeyHome, kKeyEnter});
  type("Night");
  keys({kKeyEnter, kKeyEscape});
  clock.then([&] {
    EXPECT_TRUE(on_screen(" Creation "));
    EXPECT_NE(row_text(18).find("C"), std::string::npos) << screen_text();
  });
  // The index -1 asks for a new event. A and B are taken, so it goes to slot 2 with the letter C
  // and the defaults of a new event.
  event_form(-1);
  EXPECT_EQ(+setup_events[2].letter, 'C');
  EXPECT_STREQ(setup_events[2].description, "Night");
  EXPECT_EQ(+setup_events[2].call_delay, 20);
  for (int i = 0; i < kEventCount; ++i) setup_events[i].letter = static_cast<std::uint16_t>('A' + i);
  std::string before = screen_text();
  // No keys are pushed here: with every letter taken the form has to return without waiting for
  // one.
  event_form(-1);  // no free letter: nothing shown
  EXPECT_EQ(screen_text(), before);
}

TEST_F(EventsTest, ChangingTheLetterMovesTheEvent) {
  add_event('E', "moved");
  add_event('F', "taken");
  write_event_command('E', "cmd");
  // F is taken: ignored. G is free: taken.
  keys({kKeyHome, kKeyDown, kKeyEnter, plat::kKeyBackspace, 'f', kKeyEnter});
  // After the refused 'f' the field holds E again and the cursor is still on the letter row, so a
  // single Backspace is enough. The lower-case 'g' is taken as G.
  keys({kKeyEnter, plat::kKeyBackspace, 'g', kKeyEnter, kKeyEscape});
  event_form(4);
  // The slot belongs to the letter, so a new letter moves the whole record from slot 4 to slot 6
  // and clears the old one.
  EXPECT_EQ(+setup_events[4].letter, 0);
  EXPECT_EQ(+setup_events[4].description[0], 0);
  EXPECT_STREQ(setup_events[5].description, "taken");
  EXPECT_EQ(+setup_events[6].letter, 'G');
  EXPECT_STREQ(setup_events[6].description, "moved");
  // The command line went with the event; F's slot was not touched.
  EXPECT_STREQ(read_event_command('G'), "cmd");
  EXPECT_STREQ(read_event_command('E'), "");
  EXPECT_STREQ(read_event_command('F'), "");
}

TEST_F(EventsTest, ADeletedEventLosesItsCommandLine) {
  add_event('C', "c");
  add_event('D', "d");
  write_event_command('C', "c.cmd");
  write_event_command('D', "d.cmd");
  // C deleted; D marked and unmarked.
  keys({kKeyHome, kKeyDown, kKeyDelete, kKeyDown, kKeyDelete, kKeyDelete, kKeyEscape});
  events_list_screen();
  EXPECT_EQ(+setup_events[2].letter, 0);
  EXPECT_STREQ(read_event_command('C'), "");
  EXPECT_STREQ(read_event_command('D'), "d.cmd");
}

// The command file changes with EVENTS.QZ when the operator saves, and not at
// all when the changes are declined.
TEST_F(EventsTest, CommandSlotsAreSavedOnlyWithTheEventTable) {
  struct Case {
    const char* name;
    std::uint16_t answer;
    bool saves;
  };
  const Case cases[] = {{"n keeps both", 'n', false}, {"y writes both", 'y', true}};
  for (const Case& c : cases) {
    // The list and the form run in the test's own process and change the table, so each case
    // builds it anew.
    for (auto& e : setup_events) e = _EventRecord{};
    add_event('A', "a");
    add_event('C', "c");
    add_event('E', "e");
    write_file("EVENTS.QZ", setup_events, sizeof setup_events);
    const std::string events = read_file("EVENTS.QZ");
    // The file ends after the last used slot: five slots reach up to E. C's command starts at slot
    // 2 and E's at slot 4.
    std::string commands(5 * sizeof(_CmdEvtSlot), '\0');
    commands.replace(2 * sizeof(_CmdEvtSlot), 5, "c.cmd");
    commands.replace(4 * sizeof(_CmdEvtSlot), 5, "e.cmd");
    write_file("CMDEVT.QZ", commands.data(), commands.size());
    // Loading the files just written makes them the state that later changes are compared with.
    switch_line_files(-1, 0);
    // C deleted; E moved to G.
    keys({kKeyHome, kKeyDown, kKeyDelete, kKeyEscape});
    events_list_screen();
    keys({kKeyHome, kKeyDown, kKeyEnter, plat::kKeyBackspace, 'g', kKeyEnter, kKeyEscape});
    event_form(4);
    ASSERT_EQ(+setup_events[6].letter, 'G') << c.name;
    // The moved command can be read at once although the file is still the old one: edits of
    // commands are held in memory until the save.
    EXPECT_STREQ(read_event_command('G'), "e.cmd") << c.name;
    EXPECT_EQ(read_file("CMDEVT.QZ"), commands) << c.name << ": written before the question";
    EXPECT_EXIT(
        {
          clock.then([&] {
            if (on_screen("Save changes? (y/n/Esc)")) std::fputs("[asked]\n", stderr);
            keys({c.answer});
          });
          save_and_exit();
        },
        ExitedWithCode(0), "asked")
        << c.name;
    if (!c.saves) {
      EXPECT_EQ(read_file("EVENTS.QZ"), events) << c.name;
      EXPECT_EQ(read_file("CMDEVT.QZ"), commands) << c.name;
      continue;
    }
    _EventRecord saved[kEventCount] = {};
    std::string bytes = read_file("EVENTS.QZ");
    ASSERT_EQ(bytes.size(), sizeof saved) << c.name;
    std::memcpy(saved, bytes.data(), sizeof saved);
    EXPECT_EQ(+saved[2].letter, 0) << c.name;
    EXPECT_EQ(+saved[4].letter, 0) << c.name;
    EXPECT_EQ(+saved[6].letter, 'G') << c.name;
    // G needs slot 6, so the file grows to seven slots. The slots of the deleted C and of E's old
    // letter stay in place, filled with zeros.
    std::string moved(7 * sizeof(_CmdEvtSlot), '\0');
    moved.replace(6 * sizeof(_CmdEvtSlot), 5, "e.cmd");
    EXPECT_EQ(read_file("CMDEVT.QZ"), moved) << c.name;
  }
}

TEST_F(EventsTest, DaysDialog) {
  struct Case {
    const char* name;
    std::uint16_t start;
    std::vector<int> rows;  // toggled in order
    std::uint16_t result;
  };
  // Row n toggles bit n, and row 7 is "every day". Single days and that bit exclude each other:
  // the first day on 0x80 gives 0x01, while all seven days, 0x7F, are turned into 0x80.
  const Case cases[] = {
      {"a day clears every day", 0x80, {0}, 0x01},
      {"all seven days become every day", 0x00, {0, 1, 2, 3, 4, 5, 6}, 0x80},
      {"every day row sets exactly every day", 0x05, {7}, 0x80},
      {"every day row cleared leaves no day", 0x80, {7}, 0x00},
      {"a day toggled off", 0x03, {1}, 0x01},
  };
  for (const Case& c : cases) {
    std::uint16_t days = c.start;
    for (int r : c.rows) {
      // Home comes before each toggle, so that the Downs count from the first row and not from the
      // row used last.
      keys({kKeyHome});
      for (int i = 0; i < r; ++i) keys({kKeyDown});
      keys({' '});
    }
    keys({kKeyEscape});
    days_dialog(days);
    EXPECT_EQ(days, c.result) << c.name;
  }
}

TEST_F(EventsTest, BehaviourRowsAndCommandLine) {
  add_event('B', "b");
  _EventRecord& e = setup_events[1];
  e.forced = 7;  // not 0 or 1: becomes 0
  e.humans = 0;
  // Row 10 (humans) three times: 0 -> 2 -> 1 -> 0; row 8 (call delay) 45; row 4 on.
  keys({kKeyHome});
  for (int i = 0; i < 10; ++i) keys({kKeyDown});
  keys({kKeyEnter, kKeyEnter});
  keys({kKeyHome});
  for (int i = 0; i < 8; ++i) keys({kKeyDown});
  // The two Backspaces remove the 20 that a new event has as its call delay.
  keys({kKeyEnter, plat::kKeyBackspace, plat::kKeyBackspace, '4', '5', kKeyEnter});
  keys({kKeyHome, kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeyEnter});
  // Row 3: the command line sets the action to 2.
  keys({kKeyHome, kKeyDown, kKeyDown, kKeyDown, kKeyEnter});
  // The command line opens an entry of its own, so its text is typed in this step; the next step
  // runs when the form is back.
  clock.then([&] {
    EXPECT_TRUE(on_screen("Command run when the event starts"));
    type("mail.cmd");
    keys({kKeyEnter});
  });
  clock.then([&] {
    EXPECT_NE(row_text(4 + 10).find("Yes"), std::string::npos);  // humans: 0, Vip, Yes
    EXPECT_NE(row_text(4 + 3).find("mail.cmd"), std::string::npos);
    EXPECT_NE(row_text(4 + 8).find("45"), std::string::npos);
    keys({kKeyEscape});
  });
  event_behaviour_form(e);
  EXPECT_EQ(+e.forced, 0);
  // Two Enters on row 10 took the value from 0 over 2 to 1.
  EXPECT_EQ(+e.humans, 1);
  EXPECT_EQ(+e.call_delay, 45);
  EXPECT_EQ(+e.act_netmail, 1);
  // The action was not chosen by hand; entering a command set it.
  EXPECT_EQ(+e.action, EVACT_COMMAND);
  EXPECT_STREQ(read_event_command('B'), "mail.cmd");

  // Opened again and left: action 2 and the command stay.
  keys({kKeyEscape});
  // Opening the form without an edit must not count as entering the command again or clearing it.
  event_behaviour_form(e);
  EXPECT_EQ(+e.action, EVACT_COMMAND);
  EXPECT_STREQ(read_event_command('B'), "mail.cmd");
  // The action row toggles 2 to 1.
  keys({kKeyHome, kKeyEnter, kKeyEscape});
  event_behaviour_form(e);
  EXPECT_EQ(+e.action, EVACT_EXIT);
}

// Clearing the command line takes back "run a command"; an exit stays.
TEST_F(EventsTest, ClearingTheCommandLineResetsRunningIt) {
  struct Case {
    std::uint16_t action;
    std::uint16_t after;
  } cases[] = {{EVACT_COMMAND, EVACT_NONE}, {EVACT_EXIT, EVACT_EXIT}};
  for (const Case& c : cases) {
    add_event('B', "b");
    _EventRecord& e = setup_events[1];
    e.action = c.action;
    write_event_command('B', "mail.cmd");
    keys({kKeyHome, kKeyDown, kKeyDown, kKeyDown, kKeyEnter});
    // "mail.cmd" has eight characters, so this leaves the command empty. An action that runs a
    // command would then have nothing to run and is reset; an exit does not use the command.
    erase(8);
    keys({kKeyEnter, kKeyEscape});
    event_behaviour_form(e);
    EXPECT_EQ(+e.action, c.after) << c.action;
    EXPECT_STREQ(read_event_command('B'), "");
  }
}

// An event's errorlevel becomes the mailer's exit code: up to 255.
TEST_F(EventsTest, EventErrorlevelGoesUpTo255) {
  struct Case {
    const char* typed;
    std::uint16_t stored;
    bool refused;
  } cases[] = {{"5", 5, false}, {"255", 255, false}, {"256", 40, true}, {"999", 40, true}};
  for (const Case& c : cases) {
    add_event('B', "b");
    _EventRecord& e = setup_events[1];
    // A refused entry has to leave this 40 as it was. It has two digits, and the third Backspace
    // does nothing on the empty field.
    e.errorlevel = 40;
    keys({kKeyHome, kKeyDown, kKeyEnter});
    erase(3);
    type(c.typed);
    keys({kKeyEnter});
    if (c.refused)
      clock.then([&] {
        EXPECT_TRUE(on_screen("Errorlevels go up to 255")) << c.typed;
        keys({13});
      });
    clock.then([] { keys({kKeyEscape}); });
    event_behaviour_form(e);
    EXPECT_TRUE(clock.done());
    EXPECT_EQ(+e.errorlevel, c.stored) << c.typed;
  }
}

}  // namespace
