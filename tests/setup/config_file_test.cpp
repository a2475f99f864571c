// Loading, creating and saving SETUP.QZ, with the checksum and the password
// scramble, and the exits on the way.
#include <sys/stat.h>

#include "layouts/scramble.h"
#include "setup/setup_line_files.h"
#include "setup/setup_program.h"
#include "setup_fixture.h"
#include "tests/file_size_limit.h"

namespace {

using ConfigFileTest = SetupTest;
using ::testing::ExitedWithCode;

// A valid file as a save would leave it: passwords scrambled, checksum stamped.
_SetupConfig stored_config(const std::string& dir, const char* password) {
  _SetupConfig c{};
  set_default_config(c);
  // The line files are looked up under the main path, so it has to point into the test's own
  // directory.
  std::snprintf(c.main_path, sizeof c.main_path, "%s/", dir.c_str());
  std::snprintf(c.user_password[0], sizeof c.user_password[0], "%s", password);
  scramble_string(c.user_password[0]);
  // The checksum comes last, so that it belongs to the record as stored, with the password already
  // scrambled.
  stamp_config_checksum(c);
  return c;
}

TEST_F(ConfigFileTest, MissingFileSpaceFillsDefaultsAndCreatesNothing) {
  // The 'x' is no answer and is passed over; the space accepts.
  keys({'x', ' '});
  load_configuration();
  // Accepting only fills the record in memory. The file appears when the operator saves.
  EXPECT_FALSE(exists("SETUP.QZ"));
  EXPECT_STREQ(setup_cfg.signature, "PBrenko");
  EXPECT_STREQ(setup_cfg.main_address, "2:0/0.0");
  EXPECT_EQ(+setup_cfg.main_zone, 2);
  EXPECT_EQ(+setup_cfg.modem.max_rate, 1200u);
  EXPECT_STREQ(setup_cfg.modem.init[0], "AT&C1&D2|");
  EXPECT_EQ(+setup_cfg.log_mask, 0x7F);
  EXPECT_EQ(load_checksum, 0);
}

TEST_F(ConfigFileTest, NotFoundBoxNamesThePath) {
  clock.then([&] {
    EXPECT_TRUE(on_screen(std::string(config_path) + " not found"));
    EXPECT_TRUE(on_screen("Press space to create or escape to abort"));
    keys({' '});
  });
  load_configuration();
  EXPECT_TRUE(clock.done());
}

TEST_F(ConfigFileTest, EscapeAtNotFoundEndsWithOne) {
  // EXPECT_EXIT runs its statement in a child process, so keys pushed and records changed inside
  // it do not reach the test that follows.
  EXPECT_EXIT(
      {
        keys({27});
        load_configuration();
      },
      ExitedWithCode(1), "");
}

TEST_F(ConfigFileTest, UncreatableFileEndsWithFive) {
  // The directory does not exist, so the file can be neither found nor created.
  std::snprintf(config_path, sizeof config_path, "%s/missing/SETUP.QZ", dir.c_str());
  // Two boxes come one after the other, each with its own step: the space answers "not found",
  // then the second step meets the exit box.
  clock.then([] { keys({' '}); });
  clock.then([&] {
    // A failed expectation in the child process would not fail the test. What the child sees is
    // therefore written to stderr, where EXPECT_EXIT matches it against its pattern.
    if (on_screen(std::string("Unable to create ") + config_path) &&
        on_screen("Press any key to exit to OS/2"))
      std::fputs("exit box shown\n", stderr);
    keys({'x'});
  });
  EXPECT_EXIT(load_configuration(), ExitedWithCode(5),
              "Error fatal:: No such file or directory(.|\n)*exit box shown");
}

TEST_F(ConfigFileTest, NewConfigurationIsSavedWholeWithChecksumAndScrambledPasswords) {
  keys({' '});
  load_configuration();
  // Loading leaves the passwords as they are stored; this toggle makes them plain for editing, and
  // saving scrambles them again. A test that left it out would save them the wrong way round.
  toggle_password_scramble();
  set_text(setup_cfg.main_path, dir + "/");
  set_text(setup_cfg.user_password[0], "Secret");
  set_text(setup_cfg.keylock_password, "lock");
  // A new configuration counts as changed: the question comes, 'y' saves.
  EXPECT_EXIT(
      {
        dump_screen_at_exit();
        keys({'y'});
        save_and_exit();
      },
      ExitedWithCode(0), "");
  ASSERT_TRUE(exists("SETUP.QZ"));
  // The record ends with its checksum, four hexadecimal digits and a terminating zero: 12330 + 5 =
  // 12335 bytes.
  EXPECT_EQ(size_of("SETUP.QZ"), 12335u);
  EXPECT_EQ(mode_of("SETUP.QZ"), 0600);
  std::string bytes = read_file("SETUP.QZ");
  _SetupConfig saved{};
  std::memcpy(&saved, bytes.data(), sizeof saved);
  char crc[8];
  std::snprintf(crc, sizeof crc, "%04X", config_checksum(saved));
  // The zero is appended by hand, because a std::string made from crc stops before it and the
  // comparison would miss the last byte of the file.
  EXPECT_EQ(bytes.substr(12330), std::string(crc) + '\0');
  EXPECT_STRNE(saved.user_password[0], "Secret");
  EXPECT_STREQ(scramble_string(saved.user_password[0]), "Secret");
  EXPECT_STREQ(scramble_string(saved.keylock_password), "lock");
  // Line 0 keeps its event table beside the configuration.
  EXPECT_EQ(size_of("EVENTS.QZ"), 7488u);
}

// One answer to the save question: the key pushed, and whether the files must have changed
// afterwards.
struct AnswerCase {
  const char* name;
  std::uint16_t key;
  bool saves;
};

// A save that creates SETUP.QZ gives it mode 0600. The file is set to 0644 beforehand, so the mode
// tells afterwards whether it was replaced, even by the same bytes.
TEST_F(ConfigFileTest, UnchangedConfigurationEndsAtOnceWithoutWriting) {
  _SetupConfig c = stored_config(dir, "pw");
  write_file("SETUP.QZ", &c, sizeof c);
  ::chmod(path("SETUP.QZ").c_str(), 0644);
  load_configuration();
  toggle_password_scramble();
  EXPECT_STREQ(setup_cfg.user_password[0], "pw");
  switch_line_files(-1, 0);
  // No key is pushed: a question would time out as Escape and come back.
  EXPECT_EXIT(save_and_exit(), ExitedWithCode(0), "");
  EXPECT_EQ(mode_of("SETUP.QZ"), 0644);  // not rewritten
  EXPECT_FALSE(exists("EVENTS.QZ"));     // nor the line files
}

// The line files are written only when the operator saves; a change of them
// alone asks as a change of the record does.
TEST_F(ConfigFileTest, LineFilesAreWrittenOnlyWhenTheOperatorSaves) {
  const AnswerCase cases[] = {{"y saves", 'y', true}, {"n leaves them", 'n', false}};
  for (const AnswerCase& a : cases) {
    _SetupConfig c = stored_config(dir, "pw");
    write_file("SETUP.QZ", &c, sizeof c);
    ::chmod(path("SETUP.QZ").c_str(), 0644);
    load_configuration();
    toggle_password_scramble();
    switch_line_files(-1, 0);
    // Only the event table is changed, so the question can come from the line files alone.
    setup_events[3].letter = 'D';
    EXPECT_EXIT(
        {
          clock.then([&] {
            if (on_screen("Save changes? (y/n/Esc)")) std::fputs("[asked]\n", stderr);
            keys({a.key});
          });
          save_and_exit();
        },
        ExitedWithCode(0), "asked")
        << a.name;
    EXPECT_EQ(exists("EVENTS.QZ"), a.saves) << a.name;
    EXPECT_EQ(mode_of("SETUP.QZ"), 0644) << a.name;  // the record did not change
    // The next case has to start without the file, or its check for EVENTS.QZ would see the one
    // saved here.
    std::filesystem::remove(path("EVENTS.QZ"));
  }
}

// A save that fails is told, keeps the old file and ends with a code of its own.
TEST_F(ConfigFileTest, AFailedSaveIsReportedAndEndsWithSeven) {
  _SetupConfig c = stored_config(dir, "pw");
  write_file("SETUP.QZ", &c, sizeof c);
  load_configuration();
  toggle_password_scramble();
  // The line files are loaded first, so that the changed system name is the only difference to
  // save.
  switch_line_files(-1, 0);
  set_text(setup_cfg.system_name, "Changed");
  EXPECT_EXIT(
      {
        FileSizeLimit full(1000);
        clock.then([] { keys({'y'}); });
        clock.then([] {
          if (on_screen("Unable to save configuration file")) std::fputs("[told]\n", stderr);
          keys({13});
        });
        save_and_exit();
      },
      ExitedWithCode(SETUP_EXIT_SAVE_FAILED), "told");
  // Every byte of the old file must still be there, which would not hold if the save wrote into
  // SETUP.QZ directly.
  EXPECT_EQ(read_file("SETUP.QZ"), std::string(reinterpret_cast<const char*>(&c), sizeof c));
  // The one entry is SETUP.QZ itself: no half-written file stays beside it and no event table was
  // created.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
}

// SETUP.QZ and the line files are saved as one change: a line file that cannot
// be written keeps the record as it was too.
TEST_F(ConfigFileTest, ALineFileThatCannotBeWrittenKeepsTheRecordAsItWas) {
  _SetupConfig c = stored_config(dir, "pw");
  write_file("SETUP.QZ", &c, sizeof c);
  load_configuration();
  toggle_password_scramble();
  switch_line_files(-1, 0);
  // The path is changed only after the line files were loaded. SETUP.QZ is still found through
  // config_path in a directory that can be written, while EVENTS.QZ now belongs in one that does
  // not exist.
  set_text(setup_cfg.main_path, dir + "/missing/");
  setup_events[3].letter = 'D';
  EXPECT_EXIT(
      {
        clock.then([] { keys({'y'}); });
        clock.then([&] {
          if (on_screen("Error al abrir " + dir + "/missing/EVENTS.QZ para escritura"))
            std::fputs("[told]\n", stderr);
          keys({13});
        });
        save_and_exit();
      },
      ExitedWithCode(SETUP_EXIT_SAVE_FAILED), "told");
  // The record could have been written, since only the event table's directory is missing. That it
  // is unchanged shows that neither file is put in place unless both can be.
  EXPECT_EQ(read_file("SETUP.QZ"), std::string(reinterpret_cast<const char*>(&c), sizeof c));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
}

// A save cut short by a kill is settled at the next start, before SETUP.QZ is
// read: finished when its files were whole, else undone, and nothing is left
// beside the files, nor what saves of older versions left.
TEST_F(ConfigFileTest, ASaveCutShortIsSettledAtTheNextStart) {
  _SetupConfig old_record = stored_config(dir, "old");
  _SetupConfig new_record = stored_config(dir, "new");
  const std::string old_bytes(reinterpret_cast<const char*>(&old_record), sizeof old_record);
  const std::string new_bytes(reinterpret_cast<const char*>(&new_record), sizeof new_record);
  // The journal names the files of one save under a first line "pending" or "commit". New
  // contents, those of the journal too, wait under the name with ".qz-new" added until they
  // replace the old file.
  const std::string journal = "SETUP.QZ.qz-journal";
  // Each case is a state in which a kill can leave the directory. Only a journal that already
  // reads "commit" under its own name lets the save be finished. A commit still waiting under
  // ".qz-new" does not count, even when both new files are whole.
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> left;  // files a kill left
    bool finished;
  } cases[] = {
      {"an older version's temporary file", {{"SETUP.QZ.a1B2c3", new_bytes}}, false},
      {"a journal cut short", {{journal + ".qz-new", "pen"}}, false},
      {"files not yet whole",
       {{journal, "pending\n" + dir + "/SETUP.QZ\n" + dir + "/EVENTS.QZ\n"},
        {"SETUP.QZ.qz-new", new_bytes}},
       false},
      {"files whole, the journal's commit cut short",
       {{journal, "pending\n" + dir + "/SETUP.QZ\n" + dir + "/EVENTS.QZ\n"},
        {journal + ".qz-new", "commit\n" + dir + "/SETUP.QZ\n"},
        {"SETUP.QZ.qz-new", new_bytes},
        {"EVENTS.QZ.qz-new", "new events"}},
       false},
      {"files whole, none in place",
       {{journal, "commit\n" + dir + "/SETUP.QZ\n" + dir + "/EVENTS.QZ\n"},
        {"SETUP.QZ.qz-new", new_bytes},
        {"EVENTS.QZ.qz-new", "new events"}},
       true},
      {"files whole, one in place",
       {{journal, "commit\n" + dir + "/SETUP.QZ\n" + dir + "/EVENTS.QZ\n"},
        {"SETUP.QZ", new_bytes},
        {"EVENTS.QZ.qz-new", "new events"}},
       true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    for (const auto& e : std::filesystem::directory_iterator(dir)) std::filesystem::remove_all(e);
    write_file("SETUP.QZ", old_bytes.data(), old_bytes.size());
    write_file("EVENTS.QZ", "old events", 10);
    // The leftovers are written over the old files, so a case that lists SETUP.QZ itself starts
    // with that file already replaced.
    for (const auto& [name, bytes] : k.left) write_file(name, bytes.data(), bytes.size());
    // No key is pushed: settling the save asks nothing, and the record read afterwards has a valid
    // checksum in either outcome.
    load_configuration();
    EXPECT_EQ(read_file("SETUP.QZ"), k.finished ? new_bytes : old_bytes);
    EXPECT_EQ(read_file("EVENTS.QZ"), k.finished ? "new events" : "old events");
    // Just the two files remain; the journal and every waiting file are gone, whether the save was
    // finished or undone.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 2);
  }
}

TEST_F(ConfigFileTest, ChangedConfigurationAsks) {
  const AnswerCase cases[] = {{"y saves", 'Y', true}, {"n leaves it", 'n', false}};
  for (const AnswerCase& a : cases) {
    _SetupConfig c = stored_config(dir, "pw");
    write_file("SETUP.QZ", &c, sizeof c);
    load_configuration();
    toggle_password_scramble();
    // The working block is made equal to the stored one, so that the system name is the only
    // change.
    work_modem = setup_cfg.modem;
    set_text(setup_cfg.system_name, "Changed");
    EXPECT_EXIT(
        {
          keys({'q', a.key});
          save_and_exit();
        },
        ExitedWithCode(0), "")
        << a.name;
    std::string bytes = read_file("SETUP.QZ");
    EXPECT_EQ(bytes.find("Changed") != std::string::npos, a.saves) << a.name;
  }
}

TEST_F(ConfigFileTest, EscapeAtTheQuestionGoesOnWithPlainPasswords) {
  _SetupConfig c = stored_config(dir, "pw");
  write_file("SETUP.QZ", &c, sizeof c);
  load_configuration();
  toggle_password_scramble();
  work_modem = setup_cfg.modem;
  set_text(setup_cfg.system_name, "Changed");
  // Escape makes save_and_exit return, so this runs in the test's own process and expectations in
  // the step count directly.
  clock.then([&] {
    EXPECT_TRUE(on_screen("Save changes? (y/n/Esc)"));
    keys({27});
  });
  save_and_exit();
  EXPECT_TRUE(clock.done());
  // The passwords must be plain again after the return. Left scrambled, they would show so in the
  // screens, and the next save would turn them plain in the file.
  EXPECT_STREQ(setup_cfg.user_password[0], "pw");
  EXPECT_EQ(read_file("SETUP.QZ").find("Changed"), std::string::npos);
  EXPECT_FALSE(exists("EVENTS.QZ"));
}

TEST_F(ConfigFileTest, ChangedModemBlockOfLineZeroCountsAsChange) {
  _SetupConfig c = stored_config(dir, "");
  write_file("SETUP.QZ", &c, sizeof c);
  load_configuration();
  toggle_password_scramble();
  work_modem = setup_cfg.modem;
  work_modem.max_rate = 38400;
  EXPECT_EXIT(
      {
        keys({'y'});
        save_and_exit();
      },
      ExitedWithCode(0), "");
  _SetupConfig saved{};
  // The string from read_file lives until the end of this statement, just long enough for the
  // copy.
  std::memcpy(&saved, read_file("SETUP.QZ").data(), sizeof saved);
  EXPECT_EQ(+saved.modem.max_rate, 38400u);
}

TEST_F(ConfigFileTest, DamagedFileShowsBothChecksums) {
  _SetupConfig c = stored_config(dir, "");
  std::uint16_t stored = config_checksum(c);
  // The name is changed after stamping, so the checksum in the record still belongs to the old
  // contents.
  c.system_name[0] = 'X';
  std::uint16_t computed = config_checksum(c);
  write_file("SETUP.QZ", &c, sizeof c);
  char expect[64];
  // "Expected" is the sum computed from the contents and "read" the one stored in the file. Any
  // key that declines ends with code 4 and leaves the file alone, here 'N'.
  std::snprintf(expect, sizeof expect, "Expected %04X, read %04X", computed, stored);
  EXPECT_EXIT(
      {
        dump_screen_at_exit();
        keys({'N'});
        load_configuration();
      },
      ExitedWithCode(4), expect);
}

TEST_F(ConfigFileTest, DamagedFileAcceptedIsReadAndCountsAsChanged) {
  _SetupConfig c = stored_config(dir, "");
  c.system_name[0] = 'X';
  write_file("SETUP.QZ", &c, sizeof c);
  // 'c' accepts the damaged record as it is. Nothing is edited afterwards, yet the save still
  // asks, and its 'y' gives the file a checksum that fits again.
  keys({'c'});
  load_configuration();
  EXPECT_EQ(+setup_cfg.system_name[0], 'X');
  toggle_password_scramble();
  work_modem = setup_cfg.modem;
  EXPECT_EXIT(
      {
        keys({'y'});
        save_and_exit();
      },
      ExitedWithCode(0), "");
  _SetupConfig saved{};
  std::memcpy(&saved, read_file("SETUP.QZ").data(), sizeof saved);
  std::uint16_t v = 0;
  // The stored checksum is text and has to be parsed; v means nothing if that fails, so the test
  // stops here.
  ASSERT_TRUE(stored_config_checksum(saved, v));
  EXPECT_EQ(v, config_checksum(saved));
}

TEST_F(ConfigFileTest, ScrambleIsItsOwnInverseOverAllPasswordFields) {
  for (int i = 0; i < kUserCount; ++i) set_text(setup_cfg.user_password[i], "p" + std::to_string(i));
  set_text(setup_cfg.keylock_password, "keylock");
  set_text(setup_cfg.vip_password, "VIP");
  // The copy is compared byte by byte at the end. Two toggles must therefore restore every field,
  // and also leave alone the bytes behind the end of each text.
  _SetupConfig before = setup_cfg;
  toggle_password_scramble();
  for (int i = 0; i < kUserCount; ++i)
    EXPECT_STRNE(setup_cfg.user_password[i], before.user_password[i]);
  EXPECT_STRNE(setup_cfg.keylock_password, "keylock");
  EXPECT_STREQ(setup_cfg.vip_password, "VIP");  // stored as typed
  toggle_password_scramble();
  EXPECT_EQ(std::memcmp(&before, &setup_cfg, sizeof before), 0);
}

}  // namespace
