// The list editors that write their own files: PASSWORD.QZ and MODEM.CNF.
#include "layouts/node_password.h"
#include "layouts/scramble.h"
#include "layouts/modem_cnf.h"
#include "setup/screens.h"
#include "setup_fixture.h"
#include "tests/file_size_limit.h"

namespace {

using plat::kKeyDelete;
using plat::kKeyDown;
using plat::kKeyEnter;
using plat::kKeyEscape;
using plat::kKeyInsert;

// Each test queues its keys before it starts an editor, because the call does not return until the
// editor is left. Steps given to clock.then look at the screen while the editor is still open.
// Afterwards the saved file is read back as raw records and compared field by field.
class ListEditorsTest : public SetupTest {
 protected:
  void SetUp() override {
    SetupTest::SetUp();
    // This address, 9:300/1, fills in what a typed one leaves out: "100" is taken as 9:300/100.0,
    // which makes it a duplicate of "9:300/100" below.
    setup_cfg.main_zone = 9;
    setup_cfg.main_net = 300;
    setup_cfg.main_node = 1;
  }
  // A refused address closes the dialog before the password (null) is asked.
  static void insert_node(const char* address, const char* password) {
    keys({kKeyInsert});
    type(address);
    keys({kKeyEnter});
    // An empty password is not the same as null: it types nothing but still sends the closing
    // Enter. After a refused address the dialog is gone, so further keys would reach the list
    // instead.
    if (!password) return;
    type(password);
    keys({kKeyEnter});
  }
  std::vector<_NodePassword> passwords() const {
    std::string bytes = read_file("PASSWORD.QZ");
    // The count comes from the file size, so an empty file gives an empty vector. The tests check
    // the count with ASSERT before they index into it.
    std::vector<_NodePassword> v(bytes.size() / sizeof(_NodePassword));
    std::memcpy(v.data(), bytes.data(), v.size() * sizeof(_NodePassword));
    return v;
  }
  std::vector<_ModemMgrEntry> table(const char* name = "MODEM.CNF") const {
    std::string bytes = read_file(name);
    std::vector<_ModemMgrEntry> v(bytes.size() / sizeof(_ModemMgrEntry));
    std::memcpy(v.data(), bytes.data(), v.size() * sizeof(_ModemMgrEntry));
    return v;
  }
  // The records go to disk in their memory layout, the same layout in which table() reads them
  // back.
  void write_table(std::initializer_list<_ModemMgrEntry> entries) {
    std::vector<_ModemMgrEntry> v(entries);
    write_file("MODEM.CNF", v.data(), v.size() * sizeof(_ModemMgrEntry));
  }
  static _ModemMgrEntry entry(const char* match, const char* send, std::uint8_t flags = 0) {
    // The braces zero the whole record, so "deleted" starts at 0 without being named. Text that is
    // too long is cut to the field by snprintf, which still ends it with a zero.
    _ModemMgrEntry e{};
    std::snprintf(e.match, sizeof e.match, "%s", match);
    std::snprintf(e.send, sizeof e.send, "%s", send);
    e.flags = flags;
    return e;
  }
  // Escape leaves the list and the key answers the save question that follows. This works only
  // after a change; without one no question comes and the key stays in the queue.
  static void answer(int key) {
    keys({kKeyEscape});
    plat::key_push(static_cast<std::uint16_t>(key));
  }
};

// Six inserts leave two records. The second and third repeat the first address, "MyNet" is
// refused, and an empty password drops 9:300/200.
TEST_F(ListEditorsTest, NewPasswordEntriesAreCheckedAndSavedScrambled) {
  insert_node("9:300/100", "secret");
  insert_node("9:300/100", nullptr);   // duplicate
  insert_node("100", nullptr);         // the same address once expanded
  insert_node("MyNet", nullptr);       // the expansion does not hold the text
  insert_node("9:300/*", "wild");
  insert_node("9:300/200", "");        // no password: nothing added
  // The keys that leave are pushed from inside this step, so the list is still on the screen while
  // its rows are read.
  clock.then([&] {
    EXPECT_NE(row_text(2).find("9:300/*.*"), std::string::npos) << screen_text();
    EXPECT_NE(row_text(3).find("9:300/100.0            ******   Yes  Yes   Yes   Yes    Yes    Yes  No "),
              std::string::npos) << row_text(3);
    EXPECT_FALSE(on_screen("secret"));
    answer('y');
  });
  node_passwords_editor();
  // Only the owner may read or write the file.
  EXPECT_EQ(mode_of("PASSWORD.QZ"), 0600);
  std::vector<_NodePassword> v = passwords();
  ASSERT_EQ(v.size(), 2u);
  // Inserted in ascending address order.
  EXPECT_STREQ(v[0].address, "9:300/*.*");
  EXPECT_STREQ(v[1].address, "9:300/100.0");
  // This check has to come before the next one, since scramble_string changes the buffer in place.
  EXPECT_STRNE(v[1].password, "secret");
  // Scrambling twice gives the plain text back, so the same function serves for writing and for
  // reading.
  EXPECT_STREQ(scramble_string(v[1].password), "secret");
  // The plus passes the field on as a plain number, so the macro binds to a copy and a byte-sized
  // field prints as digits.
  EXPECT_EQ(+v[1].permissions, PERM_DEFAULT);
  EXPECT_EQ(+v[1].inactive, 0);
}

TEST_F(ListEditorsTest, PasswordFlagsAndPasswordsOfExistingEntries) {
  _NodePassword recs[2]{};
  std::snprintf(recs[0].address, sizeof recs[0].address, "1:2/3.0");
  std::snprintf(recs[0].password, sizeof recs[0].password, "one");
  // The file holds passwords in scrambled form, so a record made by hand must be scrambled before
  // it is written.
  scramble_string(recs[0].password);
  recs[0].permissions = PERM_DEFAULT;
  std::snprintf(recs[1].address, sizeof recs[1].address, "1:2/4.0");
  std::snprintf(recs[1].password, sizeof recs[1].password, "two");
  scramble_string(recs[1].password);
  write_file("PASSWORD.QZ", recs, sizeof recs);
  // First entry: inactive, no requests (F2), FTS-0001 off (F4), F8 on.
  keys({plat::kKeyF1, 0x3C00, 0x3E00, 0x4200});
  // Second: a new password.
  keys({kKeyDown, kKeyEnter});
  // One Backspace for each letter of the old password "two".
  for (int i = 0; i < 3; ++i) keys({plat::kKeyBackspace});
  type("neu");
  keys({kKeyEnter});
  answer('y');
  node_passwords_editor();
  std::vector<_NodePassword> v = passwords();
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(+v[0].inactive, 1);
  // F2 to F8 belong to the seven Yes/No columns, of which a new entry has only the last at No. So
  // F2 and F4 clear a bit each and F8 sets one, while F1 changes the separate "inactive" field.
  EXPECT_EQ(+v[0].permissions, (PERM_DEFAULT & ~0x20 & ~0x01) | 0x40);
  EXPECT_STREQ(scramble_string(v[0].password), "one");
  EXPECT_STREQ(scramble_string(v[1].password), "neu");
}

// Answering 'n' drops the new entry, so the second run starts without a file again and has nothing
// to save.
TEST_F(ListEditorsTest, PasswordsLeftWithoutChangeOrWithNo) {
  insert_node("5", "pw");
  answer('n');
  node_passwords_editor();
  EXPECT_FALSE(exists("PASSWORD.QZ"));
  // No change: no question (a pushed 'y' would stay unread).
  keys({kKeyEscape, 'y'});
  node_passwords_editor();
  EXPECT_TRUE(plat::key_waiting());
  EXPECT_FALSE(exists("PASSWORD.QZ"));
}

TEST_F(ListEditorsTest, DeletingEveryEntryWritesAnEmptyFile) {
  insert_node("5", "pw");
  insert_node("6", "pw");
  // Two entries, three deletes: the last one meets an empty list and must do nothing.
  keys({kKeyDelete, kKeyDelete, kKeyDelete});
  answer('y');
  node_passwords_editor();
  ASSERT_TRUE(exists("PASSWORD.QZ"));
  EXPECT_EQ(size_of("PASSWORD.QZ"), 0u);
}

// Delete only marks a row here, and a second Delete takes the mark off. Marked rows stay visible
// with a D until the editor writes the file, so three entries become two on leaving.
TEST_F(ListEditorsTest, ModemManagerEntriesFlagsAndDeletion) {
  write_table({entry("V32B CM", "ATS0=1|"), entry("9600", "AT&N6|"), entry("2:5/7", "")});
  // 1: don't call (F2). 2: deleted. 3: deleted twice (kept), inactive (F1).
  keys({0x3C00, kKeyDown, kKeyDelete, kKeyDown, kKeyDelete, kKeyDelete, plat::kKeyF1});
  clock.then([&] {
    EXPECT_NE(row_text(2).find("1    X V32B CM"), std::string::npos) << row_text(2);
    EXPECT_NE(row_text(2).find("****** Don't call *****"), std::string::npos) << row_text(2);
    EXPECT_NE(row_text(3).find("2  D   9600"), std::string::npos) << row_text(3);
    EXPECT_NE(row_text(4).find("3   I  2:5/7"), std::string::npos) << row_text(4);
    keys({kKeyEscape});
  });
  modem_manager_editor();
  std::vector<_ModemMgrEntry> v = table();
  ASSERT_EQ(v.size(), 2u);
  EXPECT_STREQ(v[0].match, "V32B CM");
  EXPECT_STREQ(v[0].send, "ATS0=1|");  // kept behind the don't-call mark
  EXPECT_EQ(+v[0].flags, MODEMMGR_NO_CALL);
  EXPECT_STREQ(v[1].match, "2:5/7");
  EXPECT_EQ(+v[1].flags, MODEMMGR_INACTIVE);
  EXPECT_EQ(+v[1].deleted, 0);
}

TEST_F(ListEditorsTest, ModemManagerNewEntriesAndEdits) {
  keys({kKeyInsert, kKeyEnter});  // an empty string to match adds nothing
  keys({kKeyInsert});
  type("V34");
  keys({kKeyEnter});
  type("AT+MS=11|");
  keys({kKeyEnter});
  // Enter opens the text to match and End puts the cursor behind "V34", so the typed " CM" is
  // appended.
  keys({plat::kKeyHome, kKeyEnter, plat::kKeyEnd});
  type(" CM");
  // The first Enter ends the text to match, the second keeps the string to send, and Escape
  // leaves. This editor saves without asking, so no answer is queued.
  keys({kKeyEnter, kKeyEnter, kKeyEscape});
  modem_manager_editor();
  std::vector<_ModemMgrEntry> v = table();
  ASSERT_EQ(v.size(), 1u);
  EXPECT_STREQ(v[0].match, "V34 CM");
  EXPECT_STREQ(v[0].send, "AT+MS=11|");
  EXPECT_EQ(+v[0].flags, 0);
}

TEST_F(ListEditorsTest, ModemManagerAlwaysWritesItsFile) {
  keys({kKeyEscape});
  modem_manager_editor();
  ASSERT_TRUE(exists("MODEM.CNF"));
  EXPECT_EQ(size_of("MODEM.CNF"), 0u);
  // A line number other than 0 goes into the file name with two digits: 3 gives MODEM03.CNF.
  line_number = 3;
  keys({kKeyEscape});
  modem_manager_editor();
  EXPECT_TRUE(exists("MODEM03.CNF"));
  // A string longer than the list shows survives Enter on its row.
  line_number = 0;
  std::string longer(40, 'M');
  write_table({entry(longer.c_str(), "x")});
  // The three Enters open the row, accept the text to match and accept the string to send. All 40
  // characters must come through although the row shows fewer.
  keys({plat::kKeyHome, kKeyEnter, kKeyEnter, kKeyEnter, kKeyEscape});
  modem_manager_editor();
  EXPECT_EQ(std::string(table()[0].match), longer);
}

TEST_F(ListEditorsTest, ModemManagerTableThatCannotBeWrittenIsReportedAndKept) {
  write_table({entry("V32B CM", "ATS0=1|"), entry("9600", "AT&N6|"), entry("2:5/7", "")});
  const std::string old = read_file("MODEM.CNF");
  keys({kKeyInsert});
  type("V34");
  keys({kKeyEnter, kKeyEnter, kKeyEscape});
  clock.then([&] {
    EXPECT_TRUE(on_screen("Unable to open MODEM.CNF"));
    keys({13});
  });
  {
    // The limit lasts only to the end of this block, so the checks below run without it. Four
    // entries do not fit into 100 bytes, so the write fails partway.
    FileSizeLimit full(100);  // room for one entry, as on a full disk
    modem_manager_editor();
  }
  EXPECT_TRUE(clock.done());
  EXPECT_EQ(read_file("MODEM.CNF"), old);
  // The directory holds one entry, MODEM.CNF itself, so the failed write has left no partial file
  // beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
}

TEST_F(ListEditorsTest, MainPathMustBeDefined) {
  set_text(setup_cfg.main_path, "");
  for (auto editor : {node_passwords_editor, modem_manager_editor}) {
    clock.then([&] {
      EXPECT_TRUE(on_screen("Main path must be defined"));
      keys({13});
    });
    editor();
    // Without this check a message that never appeared would go unnoticed, because the expectation
    // inside the step would not have run.
    EXPECT_TRUE(clock.done());
  }
}

}  // namespace
