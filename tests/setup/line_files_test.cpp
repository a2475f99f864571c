// The per-line files: event table, modem block and event commands of a line.
#include "setup/setup_boxes.h"
#include "setup/setup_line_files.h"
#include "setup_fixture.h"
#include "tests/file_size_limit.h"

namespace {

using LineFilesTest = SetupTest;

TEST_F(LineFilesTest, LineZeroWritesOnlyTheEventsAndKeepsTheModemInTheRecord) {
  work_modem.max_rate = 9600;
  setup_events[1].letter = 'B';
  switch_line_files(0, -1);
  EXPECT_EQ(size_of("EVENTS.QZ"), 7488u);
  EXPECT_EQ(+setup_cfg.modem.max_rate, 9600u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
}

TEST_F(LineFilesTest, MissingFilesGiveTheDefaultsAndChangesCreateThem) {
  setup_cfg.modem.max_rate = 19200;
  // A leftover of the line before: loading has to clear the whole table, not just fill slot 0.
  setup_events[5].letter = 'F';
  switch_line_files(-1, 7);
  EXPECT_EQ(+setup_events[0].days, DAY_ALL);
  EXPECT_EQ(+setup_events[0].start, 0);
  EXPECT_EQ(+setup_events[0].end, 1439);
  EXPECT_EQ(+setup_events[0].call_delay, 20);
  EXPECT_EQ(+setup_events[0].humans, 1);
  EXPECT_EQ(+setup_events[0].letter, 0);
  EXPECT_EQ(+setup_events[5].letter, 0);
  // A line without a modem file starts from the block in the main record.
  EXPECT_EQ(+work_modem.max_rate, 19200u);
  // The defaults just loaded are what changes are measured against, so a new line does not ask for
  // files nobody edited.
  EXPECT_FALSE(line_files_changed(7));
  setup_events[1].letter = 'B';
  work_modem.max_rate = 2400;
  EXPECT_TRUE(line_files_changed(7));
  EXPECT_TRUE(save_line_files(7));
  EXPECT_EQ(size_of("EVENTS07.QZ"), 7488u);
  EXPECT_EQ(size_of("QZMCFG07.QZ"), 1975u);
  // A successful save makes the saved contents the new state to compare with.
  EXPECT_FALSE(line_files_changed(7));
}

// A line without an event table of its own starts from the main line's, which
// its mailer uses until then.
TEST_F(LineFilesTest, NewLineStartsFromTheMainLinesEvents) {
  _EventRecord main_line[kEventCount]{};
  set_base_event(main_line[0]);
  main_line[0].letter = 'A';
  main_line[0].call_delay = 45;
  main_line[2].letter = 'C';
  main_line[2].start = 600;
  write_file("EVENTS.QZ", main_line, sizeof main_line);
  switch_line_files(-1, 7);
  EXPECT_EQ(std::memcmp(setup_events, main_line, sizeof main_line), 0);
  // Unchanged, the table stays the main line's: nothing is written for line 7.
  EXPECT_FALSE(line_files_changed(7));
  // Having nothing to write counts as success.
  EXPECT_TRUE(save_line_files(7));
  EXPECT_FALSE(exists("EVENTS07.QZ"));
  EXPECT_FALSE(exists("QZMCFG07.QZ"));
}

// Only the files whose contents changed are written; the others stay untouched.
TEST_F(LineFilesTest, OnlyChangedFilesAreWritten) {
  _EventRecord events[kEventCount]{};
  set_base_event(events[0]);
  events[0].letter = 'A';
  write_file("EVENTS07.QZ", events, sizeof events);
  _ModemBlock modem = setup_cfg.modem;
  modem.max_rate = 57600;
  write_file("QZMCFG07.QZ", &modem, sizeof modem);
  ::chmod(path("EVENTS07.QZ").c_str(), 0640);
  ::chmod(path("QZMCFG07.QZ").c_str(), 0640);
  switch_line_files(-1, 7);
  EXPECT_FALSE(line_files_changed(7));
  work_modem.max_rate = 9600;
  EXPECT_TRUE(line_files_changed(7));
  EXPECT_TRUE(save_line_files(7));
  EXPECT_EQ(mode_of("EVENTS07.QZ"), 0640);  // not rewritten
  // A replaced file gets mode 0644, so the 0640 set above remains only on a file that was not
  // written.
  EXPECT_EQ(mode_of("QZMCFG07.QZ"), 0644);
  _ModemBlock saved{};
  std::memcpy(&saved, read_file("QZMCFG07.QZ").data(), sizeof saved);
  EXPECT_EQ(+saved.max_rate, 9600u);
}

TEST_F(LineFilesTest, ChangingTheLineSavesTheOldAndLoadsTheNew) {
  _ModemBlock line2 = setup_cfg.modem;
  line2.max_rate = 57600;
  write_file("QZMCFG02.QZ", &line2, sizeof line2);
  work_modem.max_rate = 2400;
  setup_events[0].call_delay = 99;
  switch_line_files(0, 2);
  EXPECT_EQ(+setup_cfg.modem.max_rate, 2400u);  // line 0's block went into the record
  EXPECT_EQ(+work_modem.max_rate, 57600u);
  EXPECT_EQ(+setup_events[0].call_delay, 99);   // no EVENTS02.QZ: the main line's
  _EventRecord saved[kEventCount]{};
  std::memcpy(saved, read_file("EVENTS.QZ").data(), sizeof saved);
  EXPECT_EQ(saved[0].call_delay, 99);
}

TEST_F(LineFilesTest, TaskTokenInTheMainPathNamesEachLinesOwnDirectory) {
  std::filesystem::create_directory(path("L"));
  std::filesystem::create_directory(path("L3"));
  set_text(setup_cfg.main_path, dir + "/L$TASK$/");
  line_number = 3;
  setup_events[0].call_delay = 33;
  // From line 0 to line 3: line 0's table belongs in L/, not in L3/.
  switch_line_files(0, 3);
  EXPECT_TRUE(exists("L/EVENTS.QZ"));
  EXPECT_FALSE(exists("L3/EVENTS.QZ"));
  setup_events[0].call_delay = 34;
  work_modem.max_rate = 4800;
  switch_line_files(3, -1);
  EXPECT_TRUE(exists("L3/EVENTS03.QZ"));
  EXPECT_TRUE(exists("L3/QZMCFG03.QZ"));
}

TEST_F(LineFilesTest, UnwritableFileIsReportedAndTheProgramGoesOn) {
  set_text(setup_cfg.main_path, dir + "/missing/");
  clock.then([&] {
    EXPECT_TRUE(on_screen("Error al abrir " + dir + "/missing/EVENTS.QZ para escritura"));
    keys({13});
  });
  // The failure is shown in a box and returned as false; the program does not end, unlike a
  // configuration file that cannot be created.
  EXPECT_FALSE(save_line_files(0));
  EXPECT_TRUE(clock.done());
}

// A failed write keeps the old file whole.
TEST_F(LineFilesTest, AFailedWriteKeepsTheOldFile) {
  _EventRecord events[kEventCount]{};
  set_base_event(events[0]);
  write_file("EVENTS.QZ", events, sizeof events);
  switch_line_files(-1, 0);
  setup_events[3].letter = 'D';
  clock.then([&] {
    EXPECT_TRUE(on_screen("Error al abrir " + dir + "/EVENTS.QZ para escritura"));
    keys({13});
  });
  {
    // The limit holds for the whole process, so the inner block ends it before the files are read
    // back. The table needs 7488 bytes and fails at 1000.
    FileSizeLimit full(1000);
    EXPECT_FALSE(save_line_files(0));
  }
  EXPECT_TRUE(clock.done());
  EXPECT_EQ(read_file("EVENTS.QZ"), std::string(reinterpret_cast<const char*>(events), sizeof events));
  // The unfinished new contents are removed as well, leaving only the old table.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
}

TEST_F(LineFilesTest, EventCommandsLiveInTheirSlots) {
  switch_line_files(-1, 0);
  write_event_command('C', "run.cmd");
  EXPECT_FALSE(exists("CMDEVT.QZ"));  // written with the event table
  EXPECT_TRUE(line_files_changed(0));
  EXPECT_TRUE(save_line_files(0));
  // A slot has 128 bytes and the file ends after the last used one: C is the third, so the size is
  // 3 * 128 = 384 and its text starts at 256.
  EXPECT_EQ(size_of("CMDEVT.QZ"), 384u);
  std::string bytes = read_file("CMDEVT.QZ");
  EXPECT_EQ(bytes.substr(0, 256), std::string(256, '\0'));
  EXPECT_EQ(bytes.substr(256, 8), std::string("run.cmd") + '\0');
  EXPECT_STREQ(read_event_command('C'), "run.cmd");
  EXPECT_STREQ(read_event_command('A'), "");
  EXPECT_STREQ(read_event_command('Z'), "");  // beyond the end of the file
  write_event_command('Z', "");               // nor grown for an empty slot
  EXPECT_FALSE(line_files_changed(0));
  write_event_command('A', "first");
  switch_line_files(0, 4);
  EXPECT_EQ(size_of("CMDEVT.QZ"), 384u);  // the other slots kept
  EXPECT_STREQ(read_event_command('C'), "");  // CMDEVT04.QZ does not exist
  write_event_command('B', "four");
  EXPECT_TRUE(save_line_files(4));
  // B is the second slot, so this line's file ends at 2 * 128 = 256 bytes.
  EXPECT_EQ(size_of("CMDEVT04.QZ"), 256u);
  switch_line_files(-1, 0);
  EXPECT_STREQ(read_event_command('A'), "first");
  EXPECT_STREQ(read_event_command('C'), "run.cmd");
  // Each file replaced whole, with nothing left beside.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 2);
}

TEST_F(LineFilesTest, FreeAndNewEvents) {
  EXPECT_EQ(first_free_event(), 'A');
  for (int i = 0; i < kEventCount; ++i) setup_events[i].letter = static_cast<std::uint16_t>('A' + i);
  EXPECT_EQ(first_free_event(), 0);
  // The search goes by letters of 0 and takes the lowest free slot: slot 9 is J.
  setup_events[9].letter = 0;
  EXPECT_EQ(first_free_event(), 'J');
  _EventRecord e;
  // Filling the record with 0xFF first makes any field that the initialisation leaves out show up
  // as a wrong value.
  std::memset(&e, 0xFF, sizeof e);
  init_new_event(e);
  // The letter stays 0, so the caller has to set it before the slot counts as taken.
  EXPECT_EQ(+e.letter, 0);
  EXPECT_EQ(+e.days, 0x80);
  EXPECT_EQ(+e.start, 0);
  EXPECT_EQ(+e.end, 1439);
  EXPECT_EQ(+e.call_delay, 20);
  EXPECT_EQ(+e.chat, 1);
  EXPECT_EQ(+e.sounds, 1);
  EXPECT_EQ(+e.crash_only, 0);
  EXPECT_EQ(+e.humans, 1);
  EXPECT_EQ(+e.requests, 1);
  EXPECT_EQ(+e.errorlevel, 0);
  EXPECT_EQ(+e.description[0], 0);
}

}  // namespace
