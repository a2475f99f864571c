/*
 * Drives two operator dialogs, request_files_screen and new_transmission, and checks what they
 * leave in the task list, the netmail directory and last_call_time. Each dialog runs to its end
 * inside one call, so its keys must be queued beforehand and in the order of its questions. These
 * are an address, lines of names closed by an empty line, and whether to write a note, whose
 * editor ends on kAltX. The fixtures supply the nodelist and the call delay, and the helpers turn
 * the task's lists into strings that are easy to compare.
 */
#include "mailer/outbound/transmission.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mailer/control/call_step.h"
#include "mailer/core/config.h"
#include "mailer/outbound/msg.h"
#include "mailer/outbound/request_file.h"
#include "mailer/outbound/task_list.h"
#include "tests/mailer/outbound/dialogs/dialog_fixture.h"

namespace qztest {
namespace {

constexpr std::uint16_t kAltX = 0x2D00;

// Makes a nodelist entry in which only the address and the keyword vary. The keyword decides
// whether the dialog asks first: Hold and Down do, an empty one does not.
_NodeRecord node(const char* address, const char* keyword = "") {
  _NodeRecord n{};
  std::snprintf(n.address, sizeof n.address, "%s", address);
  std::snprintf(n.keyword, sizeof n.keyword, "%s", keyword);
  std::snprintf(n.system_name, sizeof n.system_name, "Answer node");
  std::snprintf(n.location, sizeof n.location, "Loopback");
  std::snprintf(n.sysop, sizeof n.sysop, "Answer Sysop");
  std::snprintf(n.phone, sizeof n.phone, "1-555-0001");
  std::snprintf(n.flags, sizeof n.flags, "CM,XA");
  n.speed = 33600;
  return n;
}

// Pairs a header with its attributes because msg_read_header leaves the attributes in the global
// msg_attr and not in the header.
struct Stored {
  _MsgHeader header;
  _MsgAttr attr;
};

Stored read_msg(const fs::path& path) {
  Stored s{};
  plat::FilePtr f(std::fopen(path.string().c_str(), "rb"));
  // EXPECT and not ASSERT, since ASSERT can only be used in functions that return void. If the
  // file does not open, the header stays zeroed and the test goes on.
  EXPECT_TRUE(f) << path;
  if (f) msg_read_header(f.get(), &s.header);
  // Copied at once, because reading another message would replace the global.
  s.attr = msg_attr;
  return s;
}

// The names of a list of the task, in the order the task walks them.
std::vector<std::string> requests_of(TaskList& t) {
  std::vector<std::string> v;
  // This walk gives the oldest request first, whereas the two lists below start at Head() with the
  // newest entry.
  for (const char* n = t.LastRequest(); n; n = t.PrevRequestName()) v.push_back(n);
  return v;
}
std::vector<std::string> files_of(TaskList& t) {
  std::vector<std::string> v;
  for (_TaskEntry* e = t.Current()->files.Head(); e; e = e->next)
    v.push_back(std::string(e->name.get()) + "@" + std::to_string(e->pending));
  return v;
}
std::vector<std::string> messages_of(TaskList& t) {
  std::vector<std::string> v;
  for (_TaskEntry* e = t.Current()->messages.Head(); e; e = e->next)
    v.push_back(std::string(e->name.get()) + "/" + std::to_string(e->pending));
  return v;
}

class RequestDialog : public DialogTest {
 protected:
  // The zero in last_call_time lets a test tell that no call was scheduled. The base SetUp runs
  // first, so that these values are set on top of its own.
  void SetUp() override {
    DialogTest::SetUp();
    test_nodelist = {node("2:999/1.0"), node("2:999/5.0"), node("2:999/6.0", "Hold"),
                     node("2:999/7.0", "Down")};
    modem_block.call_delay = 20;
    last_call_time = 0;
  }
};

TEST_F(RequestDialog, QueuesThePollWithItsNote) {
  type("2:999/1");
  then();
  type("FILES NEWFILES !secret");
  type("SECRET.ZIP!pw");
  type("");
  key('Y');
  key(kAltX);  // the note's editor
  request_files_screen();
  ASSERT_TRUE(task_list.Find("2:999/1", 0));
  EXPECT_EQ(requests_of(task_list),
            (std::vector<std::string>{"FILES", "NEWFILES", "!secret", "SECRET.ZIP!pw"}));
  EXPECT_EQ(task_list.Flags(), TASK_POLL);
  EXPECT_EQ(task_list.Current()->last_attempt, 1);
  // The next call 5 seconds from now.
  EXPECT_EQ(last_call_time, snap.epoch() - 20 + 5);
  // One note, written from our first user to the system's sysop.
  ASSERT_EQ(messages_of(task_list), (std::vector<std::string>{"1/0"}));
  Stored m = read_msg(netmail() / "1.MSG");
  // Each word is written with a blank after it, hence the one at the end. Both typed lines went
  // into one subject.
  EXPECT_STREQ(m.header.subject, "FILES NEWFILES !secret SECRET.ZIP!pw ");
  EXPECT_STREQ(m.header.from, "Our Sysop");
  EXPECT_STREQ(m.header.to, "Answer Sysop");
  // A note without requests has 0x10181 in the test further down, so 0x0800 is the bit that the
  // requests add.
  EXPECT_EQ(m.attr, 0x10981u);
  EXPECT_EQ(m.header.dest_node, 1);
  // The node window showed the system's entry.
  EXPECT_TRUE(shown("Answer node")) << "no node window";
  EXPECT_TRUE(shown("1-555-0001"));
  // Both spellings of a password give the same line of the request file.
  const char* path = build_request_file();
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(read_file(path), "FILES\r\nNEWFILES !secret\r\nSECRET.ZIP !pw\r\n");
}

// Five words take 50 characters and a sixth would make 60, which is no longer below the limit, so
// a second note is begun. The length decides and not the typed line: in the test above two typed
// lines share a subject.
TEST_F(RequestDialog, SubjectsArePackedBelowSixtyCharacters) {
  type("2:999/1");
  // Ten words of 9 characters, each with its blank: 50 characters fit a subject.
  type("FILE0.ZIP FILE1.ZIP FILE2.ZIP FILE3.ZIP FILE4.ZIP");
  type("FILE5.ZIP FILE6.ZIP FILE7.ZIP FILE8.ZIP FILE9.ZIP");
  type("");
  key('y');
  key(kAltX);
  request_files_screen();
  ASSERT_TRUE(task_list.Find("2:999/1", 0));
  EXPECT_EQ(task_list.RequestCount(), 10);
  ASSERT_EQ(messages_of(task_list), (std::vector<std::string>{"2/0", "1/0"}));
  EXPECT_STREQ(read_msg(netmail() / "1.MSG").header.subject,
               "FILE0.ZIP FILE1.ZIP FILE2.ZIP FILE3.ZIP FILE4.ZIP ");
  EXPECT_STREQ(read_msg(netmail() / "2.MSG").header.subject,
               "FILE5.ZIP FILE6.ZIP FILE7.ZIP FILE8.ZIP FILE9.ZIP ");
}

TEST_F(RequestDialog, ANoteWithoutRequestsIsAPlainNote) {
  task_list.Find("2:999/1", 1);
  task_list.SetFlags(TASK_HOLD | TASK_TIMED | TASK_CRASH);
  type("2:999/1");
  // The list of names is closed at once, so the note is all there is to queue.
  type("");
  key('y');
  key(kAltX);
  request_files_screen();
  ASSERT_TRUE(task_list.Find("2:999/1", 0));
  EXPECT_EQ(task_list.RequestCount(), 0);
  EXPECT_EQ(task_list.MessageCount(), 1);
  EXPECT_EQ(read_msg(netmail() / "1.MSG").attr, 0x10181u);
  // The old hold, timed and crash flags are all gone. new_transmission differs here, as it keeps
  // TASK_TIMED.
  EXPECT_EQ(task_list.Flags(), TASK_POLL);
}

TEST_F(RequestDialog, AnUnlistedSystemIsQueuedAllTheSame) {
  type("2:999/4");
  then();
  // The address is missing from test_nodelist, which brings up a box that takes one key before the
  // dialog goes on to the names.
  key(' ');  // the "not found" box
  then();
  type("FILES");
  type("");
  key('n');
  request_files_screen();
  EXPECT_TRUE(shown(GetResource("FREQHOLD")));
  char not_found[128];
  std::snprintf(not_found, sizeof not_found, GetResource("REQDIRNOTFOUND"), "2:999/4");
  EXPECT_TRUE(shown(not_found));
  ASSERT_TRUE(task_list.Find("2:999/4", 0));
  EXPECT_EQ(requests_of(task_list), (std::vector<std::string>{"FILES"}));
  EXPECT_EQ(task_list.MessageCount(), 0);
}

TEST_F(RequestDialog, ASystemOnHoldOrDownIsConfirmedFirst) {
  struct Case {
    const char* address;
    std::uint16_t answer;
    bool queued;
    const char* question;
  } cases[] = {
      {"2:999/6", 'y', true, "REQSYSTEMHOLD"},
      {"2:999/6", 'n', false, "REQSYSTEMHOLD"},
      {"2:999/7", 'Y', true, "REQSYSTEMDOWN"},
      {"2:999/7", plat::kKeyEscape, false, "REQSYSTEMDOWN"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.address) + " " + std::to_string(c.answer));
    // A task left by the case before would make Find succeed even when this answer refused the
    // system.
    task_list.DeleteAll();
    snap.shots.clear();
    type(c.address);
    then();
    key(c.answer);
    type("FILES");
    type("");
    key('n');
    request_files_screen();
    // A refusal ends the dialog before FILES and the later keys are read. They are dropped here,
    // or the next case would take them as its own input.
    plat::key_flush();
    snap.batches.clear();
    EXPECT_EQ(task_list.Find(c.address, 0) != nullptr, c.queued);
    EXPECT_TRUE(shown(std::string(GetResource(c.question)).substr(0, 20)));
  }
}

TEST_F(RequestDialog, TheDestinationByAliasNameOrNodelist) {
  write_file(root / "ALIASES.QZ", "; aliases\r\nbob 2:999/5\r\nJOE 2:999/1\r\njoe 2:999/7\r\n");
  struct Case {
    const char* typed;
    // For both pickers 1 means an address was picked, 0 that nothing was found and -1 that the
    // operator left.
    int browse, search;  // what the pickers give
    const char* picked;   // the address they pick
    const char* queued;   // the task made, or ""
  } cases[] = {
      {"joe", 0, 0, "", "2:999/1"},       // the first matching alias line counts
      {"BOB", 0, 0, "", "2:999/5"},
      {"Answer Sysop", 0, 1, "2:999/5", "2:999/5"},
      {"Nobody", 0, 0, "", ""},           // nothing found: the box, then closed
      {"Nobody", 0, -1, "", ""},          // the operator left the search
      {"2:999/?", 1, 0, "2:999/1", "2:999/1"},
      {"", 1, 0, "2:999/5", "2:999/5"},
      {"2:999/?", -1, 0, "", ""},
      {"1", 0, 0, "", "2:999/1"},         // a bare number is a node of our net
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    task_list.DeleteAll();
    std::string browsed, searched;
    test_browse = [&](const char* text) {
      browsed = text;
      std::snprintf(node_record.address, sizeof node_record.address, "%s", c.picked);
      return c.browse;
    };
    test_sysop_search = [&](char* name) {
      searched = name;
      std::snprintf(node_record.address, sizeof node_record.address, "%s", c.picked);
      return c.search;
    };
    type(c.typed);
    // A case that queues nothing may stop at a box, which this key closes. Whatever is left unread
    // is flushed after the call.
    if (!c.queued[0]) key(' ');
    type("FILES");
    type("");
    key('n');
    request_files_screen();
    plat::key_flush();
    snap.batches.clear();
    _Task* t = task_list.First();
    // The task stores its address with a point, so 2:999/1 comes back as 2:999/1.0.
    EXPECT_EQ(t ? std::string(t->address) : "", c.queued[0] ? std::string(c.queued) + ".0" : "");
    // The picker must receive the text just as it was typed, with the question mark or empty.
    if (c.browse) {
      EXPECT_EQ(browsed, c.typed);
    }
    if (c.search) {
      EXPECT_EQ(searched, c.typed);
    }
  }
}

TEST_F(RequestDialog, EscapeLeavesNothingBehind) {
  key(plat::kKeyEscape);
  request_files_screen();
  EXPECT_EQ(task_list.First(), nullptr);
  EXPECT_EQ(last_call_time, 0);
  // The window time limit must be back at zero, or it would carry over to whatever is opened next.
  EXPECT_EQ(ventana::w_querytimeout(), 0);
}

class SendDialog : public RequestDialog {
 protected:
  // Two files share an extension so that one mask can match both, while C.TXT has to be named by
  // itself.
  void SetUp() override {
    RequestDialog::SetUp();
    fs::create_directories(root / "out");
    write_file(root / "out" / "A.ZIP", std::string(100, 'a'));
    write_file(root / "out" / "B.ZIP", std::string(200, 'b'));
    write_file(root / "out" / "C.TXT", "c");
  }
  std::string out(const char* name) const { return (root / "out" / name).string(); }
};

TEST_F(SendDialog, FilesWithNotesTiedToThem) {
  task_list.Find("2:999/1", 1);
  task_list.SetFlags(TASK_HOLD | TASK_TIMED | TASK_CRASH);
  type("2:999/1");
  // A blank separates the entries of a line, so a mask and a full path can be typed together.
  type((root / "out" / "*.ZIP").string() + " " + out("C.TXT"));
  type("");
  key('y');
  // The editor is closed only once although three files are sent: the one text is written as three
  // notes, one for each file.
  key(kAltX);
  new_transmission();
  ASSERT_TRUE(task_list.Find("2:999/1", 0));
  // The picker's order, each file after its note; the newest entry first.
  EXPECT_EQ(files_of(task_list), (std::vector<std::string>{out("C.TXT") + "@3", out("B.ZIP") + "@2",
                                                           out("A.ZIP") + "@1"}));
  EXPECT_EQ(messages_of(task_list), (std::vector<std::string>{"3/1", "2/1", "1/1"}));
  Stored m = read_msg(netmail() / "1.MSG");
  EXPECT_EQ(std::string(m.header.subject), out("A.ZIP"));
  // Against the 0x10181 of a plain note, the file adds the bit 0x0010.
  EXPECT_EQ(m.attr, 0x10191u);
  EXPECT_STREQ(m.header.to, "Answer Sysop");
  // A poll, still timed when it was: only hold and crash go.
  EXPECT_EQ(task_list.Flags(), TASK_POLL | TASK_TIMED);
  EXPECT_EQ(task_list.Current()->last_attempt, 1);
  EXPECT_EQ(last_call_time, snap.epoch() - 20 + 5);
}

TEST_F(SendDialog, WithoutANoteTheFilesStandAlone) {
  type("2:999/1");
  type(out("A.ZIP"));
  type("");
  key('n');
  new_transmission();
  ASSERT_TRUE(task_list.Find("2:999/1", 0));
  EXPECT_EQ(files_of(task_list), (std::vector<std::string>{out("A.ZIP") + "@0"}));
  EXPECT_EQ(task_list.MessageCount(), 0);
  EXPECT_TRUE(names_in(netmail()).empty());
}

// A file whose name holds a blank is queued whole, and its note names it so that
// the netmail scan queues it whole again.
TEST_F(SendDialog, AFileWithABlankInItsName) {
  write_file(root / "out" / "D E.ZIP", "de");
  type("2:999/1");
  // The name is reached through a mask, because the blank in it would split it into two entries if
  // typed as it is.
  type(out("D*.ZIP"));
  type("");
  key('y');
  key(kAltX);
  new_transmission();
  ASSERT_TRUE(task_list.Find("2:999/1", 0));
  EXPECT_EQ(files_of(task_list), (std::vector<std::string>{out("D E.ZIP") + "@1"}));
  Stored m = read_msg(netmail() / "1.MSG");
  EXPECT_EQ(std::string(m.header.subject), "\"" + out("D E.ZIP") + "\"");
  // The view owns no characters, so m has to stay alive while name is in use.
  std::string_view name;
  EXPECT_NE(next_file_name(m.header.subject, name), nullptr);
  EXPECT_EQ(name, out("D E.ZIP"));
}

// A valid address alone makes no task. The mask matches no file, so neither a task nor a call time
// may result.
TEST_F(SendDialog, NothingChosenQueuesNothing) {
  type("2:999/1");
  type(out("*.ARJ"));
  type("");
  key('n');
  new_transmission();
  EXPECT_EQ(task_list.First(), nullptr);
  EXPECT_EQ(last_call_time, 0);
}

}  // namespace
}  // namespace qztest
