// The per-line files: event table, modem block and event commands of a line.
#include "setup/setup_boxes.h"
#include "setup/setup_line_files.h"
#include "setup_fixture.h"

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

TEST_F(LineFilesTest, MissingFilesGiveTheDefaultsAndSavingCreatesThem) {
  setup_cfg.modem.max_rate = 19200;
  setup_events[5].letter = 'F';
  // EVENTS.QZ of the line without number is not a fallback for line 7.
  _EventRecord other[kEventCount]{};
  other[0].letter = 'A';
  other[0].start = 600;
  write_file("EVENTS.QZ", other, sizeof other);
  switch_line_files(-1, 7);
  EXPECT_EQ(+setup_events[0].days, DAY_ALL);
  EXPECT_EQ(+setup_events[0].start, 0);
  EXPECT_EQ(+setup_events[0].end, 1439);
  EXPECT_EQ(+setup_events[0].call_delay, 20);
  EXPECT_EQ(+setup_events[0].humans, 1);
  EXPECT_EQ(+setup_events[0].letter, 0);
  EXPECT_EQ(+setup_events[5].letter, 0);
  EXPECT_EQ(+work_modem.max_rate, 19200u);
  switch_line_files(7, -1);
  EXPECT_EQ(size_of("EVENTS07.QZ"), 7488u);
  EXPECT_EQ(size_of("QZMCFG07.QZ"), 1975u);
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
  EXPECT_EQ(+setup_events[0].call_delay, 20);   // no EVENTS02.QZ: the default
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
  switch_line_files(0, -1);
  EXPECT_TRUE(clock.done());
}

TEST_F(LineFilesTest, EventCommandsLiveInTheirSlots) {
  write_event_command('C', "run.cmd");
  EXPECT_EQ(size_of("CMDEVT.QZ"), 384u);
  std::string bytes = read_file("CMDEVT.QZ");
  EXPECT_EQ(bytes.substr(0, 256), std::string(256, '\0'));
  EXPECT_EQ(bytes.substr(256, 8), std::string("run.cmd") + '\0');
  EXPECT_STREQ(read_event_command('C'), "run.cmd");
  EXPECT_STREQ(read_event_command('A'), "");
  EXPECT_STREQ(read_event_command('Z'), "");  // beyond the end of the file
  write_event_command('A', "first");
  EXPECT_EQ(size_of("CMDEVT.QZ"), 384u);       // written in place
  EXPECT_STREQ(read_event_command('C'), "run.cmd");
  line_number = 4;
  EXPECT_STREQ(read_event_command('C'), "");  // CMDEVT04.QZ does not exist
  write_event_command('B', "four");
  EXPECT_EQ(size_of("CMDEVT04.QZ"), 256u);
}

TEST_F(LineFilesTest, FreeAndNewEvents) {
  EXPECT_EQ(first_free_event(), 'A');
  for (int i = 0; i < kEventCount; ++i) setup_events[i].letter = static_cast<std::uint16_t>('A' + i);
  EXPECT_EQ(first_free_event(), 0);
  setup_events[9].letter = 0;
  EXPECT_EQ(first_free_event(), 'J');
  _EventRecord e;
  std::memset(&e, 0xFF, sizeof e);
  init_new_event(e);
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
