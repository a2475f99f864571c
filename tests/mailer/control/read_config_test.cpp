// The configuration reader: its results for good and bad files, the per-line
// file choice, the derived values and the node-password list.
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "config_fixture.h"
#include "layouts/line_files.h"
#include "layouts/scramble.h"
#include "platform/screen.h"

// Fields of packed records are checked as copies (+field): a check binds a
// reference, which a misaligned field cannot take.

namespace {

using ReadConfig = ConfigDir;

// One row of the damage table: apply receives a fresh record that the reader would accept, and
// must itself put onto the disk whatever the row calls for. A row that writes nothing, like
// "missing", leaves the directory without the file.
struct Damage {
  const char* name;
  int result;
  // Zero stands for a failure that is reported by the result alone, without a box that holds the
  // program up.
  std::int64_t waited_ms;  // the error box stays this long
  // A plain function pointer, so the lambdas in the table can capture nothing and reach the
  // directory only through the fixture passed in.
  void (*apply)(ReadConfig&, _SetupConfig&);
};

// The rows tell two failures apart: -1 when there is no file to open, -2 when a file is there but
// its contents are refused. Of the refusals only a wrong version and a wrong checksum wait, 500
// and 2000 ms.
const Damage damages[] = {
    {"intact", 0, 0, [](ReadConfig& t, _SetupConfig& c) { t.write_config(c); }},
    {"missing", -1, 0, [](ReadConfig&, _SetupConfig&) {}},
    {"a directory", -1, 0,
     [](ReadConfig& t, _SetupConfig&) { mkdir((t.dir + "/SETUP.QZ").c_str(), 0755); }},
    {"empty", -2, 0, [](ReadConfig& t, _SetupConfig&) { t.write("SETUP.QZ", "", 0); }},
    {"one byte short", -2, 0,
     [](ReadConfig& t, _SetupConfig& c) { t.write("SETUP.QZ", &c, sizeof c - 1); }},
    {"cut at the checksum", -2, 0,
     [](ReadConfig& t, _SetupConfig& c) { t.write("SETUP.QZ", &c, 12330); }},
    {"another signature", -2, 0,
     [](ReadConfig& t, _SetupConfig& c) {
       // The checksum is stamped again after the change, so the signature is the only thing wrong
       // with the record and the refusal cannot come from the checksum test.
       c.signature[6] = 'O';
       stamp_config_checksum(c);
       t.write_config(c);
     }},
    {"another version", -2, 500,
     [](ReadConfig& t, _SetupConfig& c) {
       // Stamped again for the same reason: with a checksum that did not fit, the wait could be
       // the 2000 ms of the checksum box instead of the 500 ms of the version box.
       c.version[5] = '6';
       stamp_config_checksum(c);
       t.write_config(c);
     }},
    {"byte 5000 changed", -2, 2000,
     [](ReadConfig& t, _SetupConfig& c) {
       // Flipping one bit without a new stamp leaves the stored checksum as it was, so it no
       // longer fits the contents.
       reinterpret_cast<unsigned char*>(&c)[5000] ^= 1;
       t.write_config(c);
     }},
    {"checksum text unreadable", -2, 2000,
     [](ReadConfig& t, _SetupConfig& c) {
       // Here the contents are whole and only the stored checksum text is spoilt; the reader
       // treats that like a sum that does not fit.
       c.checksum[0] = 'G';
       t.write_config(c);
     }},
    {"checksum text in lower case", 0, 0,
     [](ReadConfig& t, _SetupConfig& c) {
       // The text is compared by its value and not by its letters: the same checksum in lower case
       // is accepted, with no wait.
       for (char& ch : c.checksum) ch = static_cast<char>(std::tolower(ch));
       t.write_config(c);
     }},
    {"bytes after the record", 0, 0,
     [](ReadConfig& t, _SetupConfig& c) {
       // The file is 100 bytes longer than the record. A longer file is accepted, while one that
       // is a single byte short is not.
       std::vector<char> longer(sizeof c + 100, 'x');
       std::memcpy(longer.data(), &c, sizeof c);
       t.write("SETUP.QZ", longer.data(), longer.size());
     }},
    {"name in another case", 0, 0,
     [](ReadConfig& t, _SetupConfig& c) { t.write("setup.qz", &c, sizeof c); }},
};

// Runs each row against an otherwise equal directory and checks both the result and the time spent
// waiting.
TEST_F(ReadConfig, ResultForEachKindOfFile) {
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.name);
    // remove_all also takes away the directory that one row makes under this name, and does not
    // complain when nothing is there. Both spellings go, since a file left under the other one
    // could be found in place of the row's own.
    std::filesystem::remove_all(dir + "/SETUP.QZ");
    std::filesystem::remove_all(dir + "/setup.qz");
    // A new record for each row keeps one row's damage out of the next.
    _SetupConfig c = good_config();
    d.apply(*this, c);
    // Time on the fake clock advances by the sleeps, so the difference is exactly how long a box
    // stayed up and the test itself need not wait.
    std::int64_t before = clock.now_ms();
    EXPECT_EQ(read_config(), d.result);
    EXPECT_EQ(clock.now_ms() - before, d.waited_ms);
  }
}

// A clock that keeps the screen as it is when an error box starts to wait.
class ScreenAtWait : public plat::FakeClock {
 public:
  // The box is gone again by the time read_config returns, so the picture has to be taken from
  // inside the wait. Only the first sleep takes it, because rows is no longer empty after that;
  // each sleep is still passed on so that the time moves and the wait can end.
  void sleep_ms(std::uint32_t ms) override {
    if (rows.empty())
      for (int r = 0; r < 25; ++r) {
        rows.push_back(plat::screen().text(r));
        std::vector<plat::Cell> cells;
        for (int c = 0; c < 80; ++c) cells.push_back(plat::screen().cell(c, r));
        attrs.push_back(cells);
      }
    FakeClock::sleep_ms(ms);
  }
  std::vector<std::string> rows;
  // Indexed by row and then column, the reverse of the order in which cell() takes them.
  std::vector<std::vector<plat::Cell>> attrs;
};

// Checks the text, place and colour of both boxes while they stand, and that the screen is blank
// after each.
TEST_F(ReadConfig, ErrorBoxesShowTheirTextsInTheirPlaces) {
  struct Line {
    int row;  // of the box's interior
    std::string text;
  };
  struct Case {
    const char* name;
    void (*apply)(_SetupConfig&);
    // Where the interior of the box lies on the screen, counted from 0; the frame is outside it,
    // so its top edge is at row - 1.
    int column, row, width;
    std::vector<Line> lines;
  };
  // The same change that the second case makes. The box names two sums: first the one worked out
  // over the changed record, then the one of the untouched record, which the file still carries.
  _SetupConfig probe = good_config();
  reinterpret_cast<unsigned char*>(&probe)[5000] ^= 1;
  char expected[80];
  std::snprintf(expected, sizeof expected, GetResource("CFGCRCEXPECTED"),
                static_cast<unsigned>(config_checksum(probe)),
                static_cast<unsigned>(config_checksum(good_config())));
  const Case cases[] = {
      {"another version",
       [](_SetupConfig& c) {
         c.version[5] = '6';
         stamp_config_checksum(c);
       },
       15, 10, 55, {{1, GetResource("CFGVERERROR")}}},
      {"byte 5000 changed",
       [](_SetupConfig& c) { reinterpret_cast<unsigned char*>(&c)[5000] ^= 1; }, 20, 10, 40,
       {{1, GetResource("CFGCRCERROR")}, {3, expected}}},
  };
  // Set before the reads because a refused file does not replace the colours in use, so the boxes
  // must be drawn with this value.
  colour_table[CLR_ERROR_BOX] = 0x4E;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    plat::use_headless_screen(80, 25);
    // A new clock for each case starts with no rows and so takes a new picture. It is declared
    // before the scoped clock that refers to it and therefore outlives it.
    ScreenAtWait looking;
    plat::ScopedClock scoped_looking(looking);
    _SetupConfig c = good_config();
    k.apply(c);
    write_config(c);
    EXPECT_EQ(read_config(), -2);
    ASSERT_EQ(looking.rows.size(), 25u);
    // The title on the frame's top row.
    const std::string title = std::string(" ") + GetResource("ERROR") + " ";
    EXPECT_NE(looking.rows[k.row - 1].find(title), std::string::npos) << looking.rows[k.row - 1];
    for (const Line& l : k.lines) {
      const int len = static_cast<int>(l.text.size());
      // The texts are centred, with both halves rounded down. In the box at column 15 with width
      // 55, a text of 20 characters starts at 15 + 27 - 10 = 32.
      const int at = k.column + k.width / 2 - len / 2;
      const std::string& shown = looking.rows[k.row + l.row];
      EXPECT_EQ(shown.substr(at, len), l.text) << shown;
      // The colour is checked cell by cell over the text, since the row's characters say nothing
      // about it.
      for (int col = at; col < at + len; ++col)
        EXPECT_EQ(looking.attrs[k.row + l.row][col].attr, 0x4E) << col;
    }
    // Removed again, and nothing written to the console beside it.
    for (int r = 0; r < 25; ++r) EXPECT_EQ(plat::screen().text(r), std::string(80, ' ')) << r;
  }
}

// A good read fills the globals, then a refused file and a missing one must each leave them
// untouched: the configuration, the values derived from it and the password list.
TEST_F(ReadConfig, RefusedFileLeavesTheConfigurationInUse) {
  _SetupConfig c = good_config();
  put(c.system_name, "First");
  put(c.user_password[0], "pw");
  // Passwords lie scrambled in the files and plain in memory, so the test scrambles them in place
  // before it stamps and writes the record.
  scramble_string(c.user_password[0]);
  c.modem.max_rate = 2400;
  stamp_config_checksum(c);
  write_config(c);
  _NodePassword rec{};
  put(rec.address, "2:240/7");
  put(rec.password, "PW7");
  scramble_string(rec.password);
  write("PASSWORD.QZ", &rec, sizeof rec);
  ASSERT_EQ(read_config(), 0);

  // Name and rate differ from the first file, so a reader that copied anything before its checks
  // were done would be caught by the values below.
  put(c.system_name, "Second");
  c.modem.max_rate = 9600;
  reinterpret_cast<unsigned char*>(&c)[100] ^= 0xFF;  // checksum no longer fits
  write_config(c);
  // With this file gone, the entry found below can only be the one from the first read.
  std::filesystem::remove(dir + "/PASSWORD.QZ");
  EXPECT_EQ(read_config(), -2);

  EXPECT_STREQ(cfg.system_name, "First");
  EXPECT_STREQ(cfg.user_password[0], "pw");  // still plain, not scrambled twice
  EXPECT_EQ(+modem_block.max_rate, 2400u);
  EXPECT_EQ(connect_rate, 2400u);
  ASSERT_NE(password_list, nullptr);
  EXPECT_STREQ(password_list->password, "PW7");

  std::filesystem::remove(dir + "/SETUP.QZ");
  EXPECT_EQ(read_config(), -1);
  EXPECT_STREQ(cfg.system_name, "First");
}

TEST_F(ReadConfig, QzWithOrWithoutSeparatorAndUnset) {
  write_config(good_config());
  for (std::string qz : {dir, dir + "/", dir + "\\"}) {
    setenv("QZ", qz.c_str(), 1);
    EXPECT_EQ(read_config(), 0) << qz;
  }
  // The last part looks for the file in the current directory. That directory belongs to the whole
  // process, so it is saved here and put back at the end, before the scratch directory is removed.
  std::string cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  unsetenv("QZ");
  EXPECT_EQ(read_config(), 0);
  setenv("QZ", "", 1);
  EXPECT_EQ(read_config(), 0);
  std::filesystem::current_path(cwd);
}

TEST_F(ReadConfig, DerivedValues) {
  _SetupConfig c = good_config();
  // The address text decides. The zone 7 and point 9 stored beside it are replaced by what the
  // text gives: zone 2, net 240, node 5 and, as no point is written, point 0.
  put(c.main_address, "2:240/5");
  c.main_zone = 7;
  c.main_point = 9;
  // The name has 31 characters and comes out as its first 22, so the space after "Bach" stays at
  // the end.
  put(c.user_name[0], "Johann Sebastian Bach the Sysop");
  // Zero rings are raised to one.
  c.rings = 0;
  c.colours[CLR_ERROR_BOX] = 0x1C;
  c.modem.port = 1;
  c.modem.max_rate = 19200;
  put(c.user_password[3], "letmein");
  scramble_string(c.user_password[3]);
  put(c.keylock_password, "lock");
  scramble_string(c.keylock_password);
  stamp_config_checksum(c);
  write_config(c);

  // Each pass starts again from the file, where the port is 1, and so gets 1 - 1 = 0 both times.
  // The last check of a pass unscrambles the keylock password in place, so the second pass also
  // shows that the read brings the scrambled form back.
  for (int pass = 0; pass < 2; ++pass) {  // a second read lowers the port no further
    ASSERT_EQ(read_config(), 0);
    EXPECT_EQ(+cfg.main_zone, 2);
    EXPECT_EQ(+cfg.main_net, 240);
    EXPECT_EQ(+cfg.main_node, 5);
    EXPECT_EQ(+cfg.main_point, 0);
    EXPECT_STREQ(sysop_name, "Johann Sebastian Bach ");
    EXPECT_EQ(+cfg.rings, 1);
    EXPECT_EQ(colour_table[CLR_ERROR_BOX], 0x1C);
    EXPECT_EQ(+modem_block.port, 0);
    EXPECT_EQ(connect_rate, 19200u);
    EXPECT_STREQ(cfg.user_password[3], "letmein");
    // The keyboard-lock password is left scrambled: start-up takes it once.
    EXPECT_STREQ(scramble_string(cfg.keylock_password), "lock");
  }
}

TEST_F(ReadConfig, TaskTokenInThePaths) {
  _SetupConfig c = good_config();
  // SETUP.QZ itself stays in the scratch directory; only the line's modem file is looked for below
  // the expanded path, in the subdirectory 3.
  put(c.main_path, dir + "/$TASK$/");
  put(c.netmail_dir, "/mail/$TASK$/in/");
  put(c.request_processor, "proc $TASK$ x");
  put(c.secure_inbound_dir, "/sec$TASK$/");
  put(c.further_dir_11704, "/not/$TASK$/");  // not among the expanded fields
  stamp_config_checksum(c);
  write_config(c);
  // The directory carries the line number as it was given, "3", while the file name inside it has
  // two digits, "03".
  std::filesystem::create_directory(dir + "/3");
  _ModemBlock line3{};
  line3.max_rate = 2400;
  line3.port = 2;
  std::ofstream(dir + "/3/QZMCFG03.QZ", std::ios::binary)
      .write(reinterpret_cast<const char*>(&line3), sizeof line3);

  set_line_number("3");
  ASSERT_EQ(read_config(), 0);
  EXPECT_EQ(std::string(cfg.main_path), dir + "/3/");
  EXPECT_STREQ(cfg.netmail_dir, "/mail/3/in/");
  EXPECT_STREQ(cfg.request_processor, "proc 3 x");
  EXPECT_STREQ(cfg.secure_inbound_dir, "/sec3/");
  EXPECT_STREQ(cfg.further_dir_11704, "/not/$TASK$/");
  EXPECT_EQ(+modem_block.max_rate, 2400u);  // found in the expanded main path

  // Without a line number the token is replaced by nothing, and the two slashes around it remain
  // side by side.
  set_line_number(nullptr);
  ASSERT_EQ(read_config(), 0);
  EXPECT_STREQ(cfg.netmail_dir, "/mail//in/");
}

// The token's 6 characters would become 10, making 43 + 10 = 53 where 49 fit. The number is cut to
// "123456", and packets_dir is checked to show that nothing ran on into it.
TEST_F(ReadConfig, LongLineNumberStaysInsideItsField) {
  _SetupConfig c = good_config();
  std::string path = "/" + std::string(42, 'p') + "$TASK$";  // 49 characters
  put(c.inbound_dir, path);
  put(c.packets_dir, "/next/");
  stamp_config_checksum(c);
  write_config(c);
  set_line_number("1234567890");
  ASSERT_EQ(read_config(), 0);
  EXPECT_EQ(std::strlen(cfg.inbound_dir), 49u);
  EXPECT_EQ(std::string(cfg.inbound_dir), "/" + std::string(42, 'p') + "123456");
  EXPECT_STREQ(cfg.packets_dir, "/next/");
}

// Which per-line files a line reads. Modem blocks are told apart by their rate,
// event tables by event A's call delay.
struct LineCase {
  const char* name;
  // Null means that the mailer runs without a line number.
  const char* task;
  std::vector<std::pair<std::string, int>> files;  // name, marker; -1 = a directory
  // 1200 is the rate in the block of SETUP.QZ, so it shows that no modem file of the line was
  // used.
  unsigned rate;
  // 20 is the delay of the built-in event, which stands when neither the line's table nor the
  // shared one could be read.
  unsigned delay;
};

// The two choices are made separately. The modem block comes from the line's file or else from
// SETUP.QZ; the events come from the line's file, else from EVENTS.QZ, else from the built-in
// event. Without a number, or with number 0, the numbered files are passed over even when they
// exist.
const LineCase line_cases[] = {
    {"own files", "3", {{"QZMCFG03.QZ", 2400}, {"EVENTS03.QZ", 33}, {"EVENTS.QZ", 44}}, 2400, 33},
    {"own modem, shared events", "3", {{"QZMCFG03.QZ", 2400}, {"EVENTS.QZ", 44}}, 2400, 44},
    {"own events only", "3", {{"EVENTS03.QZ", 33}}, 1200, 33},
    {"no files", "3", {}, 1200, 20},
    {"no line number", nullptr, {{"QZMCFG03.QZ", 2400}, {"EVENTS03.QZ", 33}, {"EVENTS.QZ", 44}},
     1200, 44},
    {"line number 0", "0", {{"QZMCFG00.QZ", 2400}, {"EVENTS00.QZ", 33}, {"EVENTS.QZ", 44}}, 1200,
     44},
    {"other line's files", "4", {{"QZMCFG03.QZ", 2400}, {"EVENTS03.QZ", 33}}, 1200, 20},
    {"names in lower case", "3", {{"qzmcfg03.qz", 2400}, {"events03.qz", 33}}, 2400, 33},
    {"directories in their place", "3", {{"QZMCFG03.QZ", -1}, {"EVENTS03.QZ", -1}}, 1200, 20},
};

TEST_F(ReadConfig, PerLineFileChoice) {
  for (const LineCase& lc : line_cases) {
    SCOPED_TRACE(lc.name);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directory(dir);
    // The reader leaves records alone that no file supplies, so the table is cleared to keep the
    // previous row's events from being taken for this row's.
    for (auto& e : event_table) e = _EventRecord{};
    write_config(good_config());
    for (auto& [name, marker] : lc.files) {
      if (marker < 0) {
        std::filesystem::create_directory(dir + "/" + name);
      } else if (name.rfind("QZMCFG", 0) == 0 || name.rfind("qzmcfg", 0) == 0) {
        // A complete default block, so that it differs from a usable one in nothing but the rate
        // that marks it.
        _ModemBlock m{};
        set_default_modem_block(m);
        m.max_rate = static_cast<std::uint32_t>(marker);
        write(name, &m, sizeof m);
      } else {
        _EventRecord table[kEventCount] = {};
        table[0].letter = 'A';
        table[0].call_delay = static_cast<std::uint16_t>(marker);
        write(name, table, sizeof table);
      }
    }
    set_line_number(lc.task);
    ASSERT_EQ(read_config(), 0);
    EXPECT_EQ(+modem_block.max_rate, lc.rate);
    EXPECT_EQ(+event_table[0].call_delay, lc.delay);
  }
}

// A save of the setup program cut short after its files were whole: the mailer
// finishes it before it reads them, so that SETUP.QZ and the line files it reads
// are of one save.
TEST_F(ReadConfig, ASetupSaveCutShortIsFinishedBeforeTheRead) {
  // The old pair carries 2 rings and delay 11, the new pair 5 and 55. A mixture of the two saves
  // would therefore show in one of the checks.
  _SetupConfig old_record = good_config();
  old_record.rings = 2;
  stamp_config_checksum(old_record);
  write_config(old_record);
  _EventRecord table[kEventCount] = {};
  table[0].letter = 'A';
  table[0].call_delay = 11;
  write("EVENTS.QZ", table, sizeof table);
  _SetupConfig new_record = good_config();
  new_record.rings = 5;
  stamp_config_checksum(new_record);
  // The new contents wait beside the old files under names of their own, and the journal, opened
  // by the word "commit", lists the files they are to replace.
  write("SETUP.QZ.qz-new", &new_record, sizeof new_record);
  table[0].call_delay = 55;
  write("EVENTS.QZ.qz-new", table, sizeof table);
  const std::string journal = "commit\n" + dir + "/SETUP.QZ\n" + dir + "/EVENTS.QZ\n";
  write("SETUP.QZ.qz-journal", journal.data(), journal.size());
  set_line_number(nullptr);
  ASSERT_EQ(read_config(), 0);
  EXPECT_EQ(+cfg.rings, 5);
  EXPECT_EQ(+event_table[0].call_delay, 55);
  // Just SETUP.QZ and EVENTS.QZ are left: both waiting files and the journal are gone once the
  // save is finished.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 2);
}

// With no event file, the built-in event is laid over record 0. It sets the fields checked below
// but keeps the action already there, and record 5 is not touched.
TEST_F(ReadConfig, DefaultEventKeepsTheOtherRecords) {
  write_config(good_config());
  event_table[0].letter = 'A';
  event_table[0].action = EVACT_EXIT;
  event_table[5].letter = 'F';
  ASSERT_EQ(read_config(), 0);
  EXPECT_EQ(+event_table[0].days, DAY_ALL);
  EXPECT_EQ(+event_table[0].start, 0);
  // The last minute of the day, 23 * 60 + 59, so the event covers all of it.
  EXPECT_EQ(+event_table[0].end, 1439);
  EXPECT_EQ(+event_table[0].call_delay, 20);
  EXPECT_EQ(+event_table[0].chat, 1);
  EXPECT_EQ(+event_table[0].sounds, 1);
  EXPECT_EQ(+event_table[0].humans, 1);
  EXPECT_EQ(+event_table[0].requests, 1);
  EXPECT_EQ(+event_table[0].action, EVACT_EXIT);
  EXPECT_EQ(+event_table[5].letter, 'F');
}

TEST_F(ReadConfig, PerLineFilesOfTheWrongSize) {
  write_config(good_config());
  set_line_number("3");
  _ModemBlock m{};
  set_default_modem_block(m);
  m.max_rate = 2400;

  // Part of a block is not used: the line keeps the whole block of SETUP.QZ.
  write("QZMCFG03.QZ", &m, 1000);
  ASSERT_EQ(read_config(), 0);
  EXPECT_EQ(+modem_block.max_rate, 1200u);
  // The init string belongs to SETUP.QZ as well, so the 1000 bytes were not laid over the start of
  // its block.
  EXPECT_STREQ(modem_block.init[0], "AT&C1&D2|");

  // Bytes after the block are not read.
  std::vector<char> longer(sizeof m + 25, 'x');
  std::memcpy(longer.data(), &m, sizeof m);
  write("QZMCFG03.QZ", longer.data(), longer.size());
  ASSERT_EQ(read_config(), 0);
  EXPECT_EQ(+modem_block.max_rate, 2400u);

  // A short event table gives its whole records; the rest keep what they held.
  _EventRecord shared[kEventCount] = {};
  // The shared table has its own delay, so a fall back to it can be told from the line's table,
  // with 60 and 61, and from the 7 already in memory.
  shared[0].call_delay = 44;
  write("EVENTS.QZ", shared, sizeof shared);
  _EventRecord table[kEventCount] = {};
  for (int i = 0; i < 3; ++i) {
    table[i].letter = static_cast<std::uint16_t>('A' + i);
    table[i].call_delay = static_cast<std::uint16_t>(60 + i);
  }
  for (auto& e : event_table) e = _EventRecord{};
  event_table[2].call_delay = 7;
  // Two whole records and the first 100 bytes of a third. The third must not be taken in part:
  // record 2 keeps its delay of 7 and its letter 0 instead of getting 62 and 'C'.
  write("EVENTS03.QZ", table, 2 * sizeof(_EventRecord) + 100);
  ASSERT_EQ(read_config(), 0);
  EXPECT_EQ(+event_table[0].call_delay, 60);
  EXPECT_EQ(+event_table[1].call_delay, 61);
  EXPECT_EQ(+event_table[2].call_delay, 7);
  EXPECT_EQ(+event_table[2].letter, 0);

  // One that holds no whole record counts as unreadable: the shared table.
  write("EVENTS03.QZ", table, 0);
  ASSERT_EQ(read_config(), 0);
  EXPECT_EQ(+event_table[0].call_delay, 44);
}

// The line's own modem block is cut like the one in SETUP.QZ.
TEST_F(ReadConfig, TextsThatFillTheLineBlocksFieldsAreCut) {
  write_config(good_config());
  set_line_number("3");
  _ModemBlock m{};
  set_default_modem_block(m);
  // The field is filled to its last byte, with no room for an ending zero. The reader has to give
  // up the last character for one.
  std::memset(m.ok, 'K', sizeof m.ok);
  std::memset(m.init[2], 'I', sizeof m.init[2]);
  write("QZMCFG03.QZ", &m, sizeof m);
  ASSERT_EQ(read_config(), 0);
  // strnlen stops at the field's end, so a missing zero would give the full size and fail the
  // check rather than read on into the next field.
  EXPECT_EQ(strnlen(modem_block.ok, sizeof modem_block.ok), sizeof modem_block.ok - 1);
  EXPECT_EQ(strnlen(modem_block.init[2], sizeof modem_block.init[2]),
            sizeof modem_block.init[2] - 1);
}

TEST_F(ReadConfig, TextsThatFillTheirFieldsAreCut) {
  _SetupConfig c = good_config();
  std::memset(c.system_name, 'S', sizeof c.system_name);
  std::memset(c.modem.hangup, 'H', sizeof c.modem.hangup);
  // Password 0 has no ending zero and password 1 lies directly behind it, so an unscramble that
  // ran past the first field would spoil the second.
  std::memset(c.user_password[0], 'P', sizeof c.user_password[0]);
  std::memset(c.user_password[1], 'Q', sizeof c.user_password[1] - 1);
  c.user_password[1][9] = '\0';
  stamp_config_checksum(c);
  write_config(c);
  ASSERT_EQ(read_config(), 0);
  EXPECT_EQ(std::strlen(cfg.system_name), sizeof cfg.system_name - 1);
  EXPECT_EQ(std::strlen(modem_block.hangup), sizeof modem_block.hangup - 1);
  // The unscramble stays inside each password's field.
  char nine_q[10];
  // The Qs went into the file as they are, so reading turns them into their scrambled form. The
  // same function serves both directions, which lets the test work out the expected text with it.
  std::memset(nine_q, 'Q', 9);
  nine_q[9] = '\0';
  scramble_string(nine_q);
  EXPECT_STREQ(cfg.user_password[1], nine_q);
}

// The list keeps the file's order and both entries for the same address, and leaves out the record
// marked inactive.
TEST_F(ReadConfig, NodePasswordList) {
  write_config(good_config());
  _NodePassword recs[4] = {};
  const char* addresses[] = {"2:240/7", "2:240/8", "1:2/3.4@fidonet", "2:240/7"};
  const char* passwords[] = {"PW7", "PW8", "Eight_ch", "again"};
  for (int i = 0; i < 4; ++i) {
    put(recs[i].address, addresses[i]);
    put(recs[i].password, passwords[i]);
    scramble_string(recs[i].password);
    recs[i].permissions = static_cast<std::uint16_t>(0x10 + i);
  }
  recs[1].inactive = 1;
  write("PASSWORD.QZ", recs, sizeof recs);
  ASSERT_EQ(read_config(), 0);

  // Addresses are brought to one form: a missing point becomes ".0" and the domain is dropped. The
  // permissions skip 0x11, which belonged to the inactive record.
  struct { const char* address; const char* password; unsigned perms; } want[] = {
      {"2:240/7.0", "PW7", 0x10}, {"1:2/3.4", "Eight_ch", 0x12}, {"2:240/7.0", "again", 0x13},
  };
  const _PasswordItem* item = password_list;
  for (auto& w : want) {
    // An ASSERT ends the test at once, so a list that is too short is never followed through a
    // null pointer.
    ASSERT_NE(item, nullptr);
    EXPECT_STREQ(item->address, w.address);
    EXPECT_STREQ(item->password, w.password);
    EXPECT_EQ(item->permissions, w.perms);
    EXPECT_EQ(item->inactive, 0);
    item = item->next;
  }
  EXPECT_EQ(item, nullptr);

  // A partial record at the end is left out.
  std::vector<char> partial(sizeof recs[0] + 50, 0);
  std::memcpy(partial.data(), &recs[0], sizeof recs[0]);
  write("PASSWORD.QZ", partial.data(), partial.size());
  ASSERT_EQ(read_config(), 0);
  ASSERT_NE(password_list, nullptr);
  EXPECT_EQ(password_list->next, nullptr);

  // A missing file keeps the list; an empty one empties it.
  std::filesystem::remove(dir + "/PASSWORD.QZ");
  ASSERT_EQ(read_config(), 0);
  EXPECT_NE(password_list, nullptr);
  write("PASSWORD.QZ", "", 0);
  ASSERT_EQ(read_config(), 0);
  EXPECT_EQ(password_list, nullptr);
}

}  // namespace
