/*
 * Drives the job editor, its time and address dialogs and its task card on a headless screen. Each
 * test fills task_list, queues the keys, then calls the editor, which runs until the keys leave it
 * or its time-out ends it; the checks then read task_list and the pictures that snap took at each
 * wait. Keys queued after then() are held back until the program next waits, which also yields a
 * picture of the screen before they act. The task list, the key queue and the current task are
 * shared state, so tests with several cases clear the list and flush the keys between them.
 */
#include "mailer/outbound/job_editor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "mailer/core/config.h"
#include "mailer/outbound/msg.h"
#include "mailer/outbound/task_list.h"
#include "tests/mailer/outbound/dialogs/dialog_fixture.h"

namespace qztest {
namespace {

using plat::kKeyDown;
using plat::kKeyEnter;
using plat::kKeyEscape;
// These codes have a zero low byte, so they cannot be mistaken for characters, which are passed as
// values up to 255.
constexpr std::uint16_t kF1 = 0x3B00, kF2 = 0x3C00, kF3 = 0x3D00, kF6 = 0x4000, kF7 = 0x4100,
                        kF9 = 0x4300;

// The address must be given in canonical form with its point, because the tests' get_phone
// compares it by strcmp: "2:999/1" would not be found. The flags text is 10 + 50 characters,
// longer than the card has room for.
_NodeRecord listed(const char* address, std::uint32_t speed) {
  _NodeRecord n{};
  std::snprintf(n.address, sizeof n.address, "%s", address);
  std::snprintf(n.system_name, sizeof n.system_name, "Far Away");
  std::snprintf(n.location, sizeof n.location, "Some Town");
  std::snprintf(n.sysop, sizeof n.sysop, "Bob Sysop");
  std::snprintf(n.phone, sizeof n.phone, "1-555-0001");
  std::snprintf(n.flags, sizeof n.flags, "CM,XA,V34,%s", std::string(50, 'F').c_str());
  n.speed = speed;
  return n;
}

class JobEditor : public DialogTest {
 protected:
  // The base set-up comes first: it creates the folders and configuration and empties
  // test_nodelist, so a nodelist filled earlier would be lost. The modem rate is what a task to an
  // unlisted address is estimated with.
  void SetUp() override {
    DialogTest::SetUp();
    modem_block.max_rate = 28800;
    test_nodelist = {listed("2:999/1.0", 9600), listed("1:1/1.0", 2400)};
    fs::create_directories(root / "out");
  }
  // A task with files of these sizes (a negative size: a file that is missing),
  // messages of these sizes and these requests.
  _Task* task(const char* address, std::vector<long> files, std::vector<std::uint32_t> messages,
              const char* requests = "", std::uint8_t flags = TASK_POLL) {
    // Find with 1 creates the task when there is none and makes it the current one. The Add calls
    // below name no task, so they depend on this choice.
    _Task* t = task_list.Find(address, 1);
    t->flags = flags;
    for (long size : files) {
      // The counter runs across all tasks of a test, so two tasks do not share a file name. The
      // path is queued even when the file is not written.
      fs::path p = root / "out" / ("F" + std::to_string(++files_made) + ".ZIP");
      if (size >= 0) write_file(p, std::string(static_cast<std::size_t>(size), 'x'));
      task_list.AddFile(p.string().c_str(), 0, 0, 0);
    }
    // Raised before use, so the first message of every task is 101 and the second 102.
    int m = 100;
    for (std::uint32_t size : messages) task_list.AddMessage(std::to_string(++m).c_str(), size, 0, 0);
    if (requests[0]) task_list.AddRequest(requests, 0);
    return t;
  }
  int files_made = 0;
  // The rows of the list in the last picture that shows the editor.
  std::vector<std::string> list_rows() const {
    // Searched from the newest picture back, skipping those where a card covers the title row, so
    // the list is seen as it last stood.
    for (auto shot = snap.shots.rbegin(); shot != snap.shots.rend(); ++shot) {
      if ((*shot)[0].find(GetResource("JOBEDITOR")) == std::string::npos) continue;
      std::vector<std::string> rows;
      // The list lies in rows 2 to 21, between the header row and the frame's bottom line in row
      // 22. Column 0 is the frame and is left out, and blank rows are dropped.
      for (int r = 2; r < 22; ++r) {
        std::string row = (*shot)[static_cast<std::size_t>(r)].substr(1, 76);
        if (row.find_first_not_of(' ') != std::string::npos) rows.push_back(row);
      }
      return rows;
    }
    return {};
  }
};

TEST_F(JobEditor, AnEmptyQueueShowsOnlyItsNotice) {
  job_editor();
  // One wait means one picture: the notice is shown and nothing is drawn after it.
  ASSERT_EQ(snap.shots.size(), 1u);
  EXPECT_NE(snap.shots[0][13].find(GetResource("NOTASKS")), std::string::npos);
  EXPECT_EQ(snap.shots[0][0].find(GetResource("JOBEDITOR")), std::string::npos);
  // Closed by the time-out, which is back as it was.
  EXPECT_GE(snap.now_ms() - clock.now_ms(), 30000);
  EXPECT_EQ(ventana::w_querytimeout(), 0);
}

TEST_F(JobEditor, OneLinePerTaskWithItsEstimate) {
  // 2:999/1 listed at 9600: 300000 + 60000 bytes (a missing file counts 0) take
  // 375 s; 3:3/3 not listed: the modem's 28800; 1:1/1 with a speed of its own.
  _Task* a = task("2:999/1", {300000, -1}, {60000}, "FILES !pw", TASK_HOLD | TASK_CRASH);
  // Busy and failed calls fill the last two columns. "FILES !pw" counts as two requests, since the
  // password is an entry of its own.
  a->busy_count = 4;
  a->fail_count = 2;
  _Task* b = task("3:3/3", {28800}, {});
  _Task* c = task("1:1/1", {}, {1200, 1200});
  // The task's own speed goes before the 2400 listed for 1:1/1: 2400 bytes at ten bits each take
  // 20 s at 1200.
  c->speed = 1200;
  job_editor();
  // The lines are in address order, not in the order of creation. The times follow from bytes * 10
  // / speed: 360000 * 10 / 9600 = 375 s, shown as 6:15, and 28800 * 10 / 28800 = 10 s.
  EXPECT_EQ(list_rows(),
            (std::vector<std::string>{
                "  1:1/1.0                 0      0       2          Poll     0:20      0   0",
                "  2:999/1.0               2      2       1    Hold Crash     6:15      4   2",
                "  3:3/3.0                 0      1       0          Poll     0:10      0   0"}));
  // Drawing the list also stores the estimate and the speed in each task, which is what these
  // checks read.
  EXPECT_EQ(a->estimated_bytes, 360000u);
  EXPECT_EQ(a->speed, 9600u);
  EXPECT_EQ(b->speed, 28800u);
  EXPECT_EQ(c->speed, 1200u);
  const std::string& header = snap.shots.back()[1];
  EXPECT_NE(header.find(GetResource("EDITTASKHDR")), std::string::npos);
  EXPECT_EQ(snap.shots.back()[22].substr(0, 3), "\xD4\xCD\xCD");
  EXPECT_EQ(ventana::w_querytimeout(), 0);
}

// Each case runs on a held crash task with a set time and both counters raised, so a key that
// changes more than it should is noticed. F1 keeps the time while F3 clears it, and F9 touches
// only the counters.
TEST_F(JobEditor, KeysOnTheChosenTask) {
  struct Case {
    const char* name;
    std::vector<std::uint16_t> keys;  // after Down to the second line, 2:999/1
    std::uint8_t flags;
    std::time_t not_before;
    int busy, failed;
    // When false the task is gone, and the expected values before it are only fillers that are not
    // compared.
    bool kept;
  } cases[] = {
      {"F1 makes a held crash task a poll", {kF1}, TASK_POLL, 5, 3, 4, true},
      {"F3 holds it", {kF3}, TASK_HOLD, 0, 3, 4, true},
      {"F9 resets its counters", {kF9}, TASK_HOLD | TASK_CRASH, 5, 0, 0, true},
      {"F7 and yes deletes it", {kF7, 'Y'}, 0, 0, 0, 0, false},
      {"F7 and no keeps it", {kF7, 'n'}, TASK_HOLD | TASK_CRASH, 5, 3, 4, true},
      {"another key does nothing", {0x3E00, 'x'}, TASK_HOLD | TASK_CRASH, 5, 3, 4, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    task_list.DeleteAll();
    // A second task keeps the editor open after a deletion, and as it sorts first, Down is needed
    // to reach 2:999/1.
    task("1:1/1", {}, {}, "", TASK_POLL);
    _Task* t = task("2:999/1", {}, {}, "", TASK_HOLD | TASK_CRASH);
    t->not_before = 5;
    t->busy_count = 3;
    t->fail_count = 4;
    key(kKeyDown);
    for (std::uint16_t k : c.keys) key(k);
    key(kKeyEscape);
    job_editor();
    // Keys the editor did not take would otherwise be read by the next case.
    plat::key_flush();
    // Looked up afresh with 0, which does not create a task; t may point to a deleted one by now.
    _Task* after = task_list.Find("2:999/1", 0);
    ASSERT_EQ(after != nullptr, c.kept);
    EXPECT_TRUE(task_list.Find("1:1/1", 0));
    if (!after) continue;
    EXPECT_EQ(after->flags, c.flags);
    EXPECT_EQ(after->not_before, c.not_before);
    EXPECT_EQ(after->busy_count, c.busy);
    EXPECT_EQ(after->fail_count, c.failed);
  }
}

TEST_F(JobEditor, DeletingTheLastTaskClosesTheEditor) {
  task("2:999/1", {}, {});
  // No Escape is queued, so the editor has to end by itself once the list is empty.
  key(kF7);
  key('y');
  job_editor();
  EXPECT_EQ(task_list.First(), nullptr);
  // No key was waited for after the deletion: the time-out never ran.
  EXPECT_LT(snap.now_ms() - clock.now_ms(), 30000);
}

TEST_F(JobEditor, ATimedCall) {
  struct Case {
    const char* name;
    // A value out of range makes the dialog ask for the same field again, so such cases carry one
    // more entry for each refusal: "24" is followed by "23" for the hour.
    std::vector<std::string> fields;  // hour, minute, day, month, year as typed
    std::vector<int> want;            // hour, minute, day, month, year; empty: cancelled
  } cases[] = {
      {"a time", {"7", "30", "24", "12", "2026"}, {7, 30, 24, 12, 2026}},
      {"hour 24 is asked again", {"24", "23", "59", "31", "12", "2026"}, {23, 59, 31, 12, 2026}},
      {"minute 60 and month 13 too", {"0", "60", "0", "1", "13", "1", "2027"}, {0, 0, 1, 1, 2027}},
      {"31 April is 1 May", {"12", "0", "31", "4", "2027"}, {12, 0, 1, 5, 2027}},
      {"Esc leaves the time as it was", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    task_list.DeleteAll();
    // All three flags are set so that the check below shows a timed call replaces them instead of
    // adding to them.
    _Task* t = task("2:999/1", {}, {}, "", TASK_HOLD | TASK_POLL | TASK_CRASH);
    key(kF2);
    for (const std::string& f : c.fields) {
      // The fields come filled with a starting value; four backspaces clear even the year, the
      // longest of them.
      for (int i = 0; i < 4; ++i) key(plat::kKeyBackspace);
      type(f);
    }
    // With no fields typed, this Escape leaves the time dialog and the next one leaves the editor.
    if (c.fields.empty()) key(kKeyEscape);
    key(kKeyEscape);
    job_editor();
    plat::key_flush();
    if (c.want.empty()) {
      EXPECT_EQ(t->not_before, 0);
      EXPECT_EQ(t->flags, TASK_HOLD | TASK_POLL | TASK_CRASH);
      continue;
    }
    EXPECT_EQ(t->flags, TASK_TIMED);
    // The time is entered as local time, so it is split the same way. Day 31 of April has been
    // carried over to 1 May by then.
    const std::tm* tm = std::localtime(&t->not_before);
    ASSERT_NE(tm, nullptr);
    EXPECT_EQ((std::vector<int>{tm->tm_hour, tm->tm_min, tm->tm_mday, tm->tm_mon + 1,
                                tm->tm_year + 1900}),
              c.want);
    EXPECT_EQ(tm->tm_sec, 0);
  }
}

TEST_F(JobEditor, TheTimeDialogStartsFromTheTasksTime) {
  std::tm start{};
  start.tm_year = 2027 - 1900;
  start.tm_mon = 2;
  start.tm_mday = 9;
  start.tm_hour = 8;
  start.tm_min = 5;
  // Lets mktime work out whether daylight saving time applies, so the hour stays 8 in any time
  // zone.
  start.tm_isdst = -1;
  const std::time_t t0 = std::mktime(&start);
  // Holds the keys back until the dialog waits, so that the first picture shows the starting
  // values before anything is typed.
  then();
  for (int field = 0; field < 5; ++field) type("");
  // The dialog is called without the editor around it, so the test sets the time-out itself and
  // clears it afterwards.
  ventana::w_settimeout(30);
  // Five bare Enters accept every field, and the same time must come back to the second.
  EXPECT_EQ(ask_call_time(t0), t0);
  ventana::w_settimeout(0);
  ASSERT_FALSE(snap.shots.empty());
  const auto& shot = snap.shots[0];
  char hour[32], year[32];
  std::snprintf(hour, sizeof hour, GetResource("ASKTIME3"), static_cast<short>(8));
  std::snprintf(year, sizeof year, GetResource("ASKTIME6"), static_cast<short>(2027));
  EXPECT_EQ(shot[13].substr(28, std::strlen(hour)), hour);
  EXPECT_EQ(shot[15].substr(46, std::strlen(year)), year);
}

TEST_F(JobEditor, MovingATask) {
  struct Case {
    const char* name;
    const char* typed;
    const char* existing;  // a task already at the new address, or ""
    bool moved;
  } cases[] = {
      {"to a new address", "2:999/9", "", true},
      {"into a task that is there", "2:999/9", "2:999/9", true},
      {"to the address it has", "2:999/1", "", false},
      {"to the same address written otherwise", "2:999/1.0", "", false},
      {"to a text that is no address", "nowhere", "", false},
      {"to nothing", "", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    task_list.DeleteAll();
    // The target is made first with values unlike those of the moved task, so that it can be told
    // afterwards which side each value came from.
    if (c.existing[0]) {
      _Task* e = task(c.existing, {}, {7}, "OLD", TASK_CRASH);
      e->busy_count = 1;
    }
    _Task* t = task("2:999/1", {10, 20}, {100, 200}, "FILES NEWFILES !pw", TASK_POLL);
    t->busy_count = 9;
    t->not_before = 77;
    const std::vector<std::string> files = {t->files.Head()->name.get(), t->files.Tail()->name.get()};
    // move_task takes no argument and works on the current task, which this look-up selects.
    task_list.Find("2:999/1", 0);
    type(c.typed);
    EXPECT_EQ(move_task(), c.moved ? 1 : 0);
    plat::key_flush();
    if (!c.moved) {
      EXPECT_TRUE(task_list.Find("2:999/1", 0));
      continue;
    }
    EXPECT_EQ(task_list.Find("2:999/1", 0), nullptr);
    _Task* n = task_list.Find(c.typed, 0);
    ASSERT_NE(n, nullptr);
    // Flags are joined when the target exists: a poll moved into a crash task is both.
    EXPECT_EQ(n->flags, c.existing[0] ? TASK_POLL | TASK_CRASH : TASK_POLL);
    // The time of 77 is not carried over, and neither is the busy count of 9: a new task starts at
    // 0 and an existing one keeps its own 1.
    EXPECT_EQ(n->not_before, 0);
    EXPECT_EQ(n->busy_count, c.existing[0] ? 1 : 0);
    // The requests keep their order, so the password stays with its name.
    std::vector<std::string> requests;
    // The walk starts at the last entry and goes backwards, which gives the requests in the order
    // they were added. It reads the current task, chosen by the Find above.
    for (const char* r = task_list.LastRequest(); r; r = task_list.PrevRequestName())
      requests.push_back(r);
    std::vector<std::string> want_requests = {"FILES", "NEWFILES", "!pw"};
    if (c.existing[0]) want_requests.insert(want_requests.begin(), "OLD");
    EXPECT_EQ(requests, want_requests);
    EXPECT_EQ(task_list.FileCount(), 2);
    EXPECT_EQ(task_list.MessageCount(), c.existing[0] ? 3 : 2);
    // Sizes go with the messages.
    std::uint32_t total = 0;
    // 100 + 200 = 300 from the moved task, and 7 more when the target already had its message.
    for (_TaskEntry* m = n->messages.Head(); m; m = m->next) total += m->size;
    EXPECT_EQ(total, c.existing[0] ? 307u : 300u);
  }
}

TEST_F(JobEditor, MovingFromTheEditorGoesBackToTheFirstLine) {
  task("2:999/1", {}, {});
  task("2:999/5", {}, {});
  key(kKeyDown);
  // The new address is typed only once the dialog waits for it; the wait after that, back in the
  // list, gives the picture that the rows are read from.
  key(kF6);
  then();
  type("1:1/7");
  then();
  key(kKeyEscape);
  job_editor();
  EXPECT_EQ(task_list.Find("2:999/5", 0), nullptr);
  EXPECT_TRUE(task_list.Find("1:1/7", 0));
  const std::vector<std::string> rows = list_rows();
  ASSERT_EQ(rows.size(), 2u);
  // 1:1/7 sorts before 2:999/1, so the moved task is now in the first row although it was in the
  // second.
  EXPECT_EQ(rows[0].substr(0, 12), "  1:1/7.0   ");
}

class TaskView : public JobEditor {
 protected:
  // The last picture of the card that Enter opens from the job editor.
  std::vector<std::string> shown_card() {
    // Enter opens the card of the first task. The first Escape closes the card and the second the
    // editor, both held back until the card has been pictured.
    key(kKeyEnter);
    then();
    key(kKeyEscape);
    key(kKeyEscape);
    job_editor();
    std::vector<std::string> card;
    // The card covers the whole screen, so its frame corner starts row 0, unlike the list with its
    // title. The last such picture wins, and the result is empty if there is none.
    for (const auto& shot : snap.shots)
      if (shot[0].rfind("\xDA\xC4", 0) == 0) card = shot;
    return card;
  }
  // A poll of 2:999/1 asking for 60 files, more than the card's rows hold.
  void many_requests() {
    _Task* t = task_list.Find("2:999/1", 1);
    t->flags = TASK_POLL;
    std::string names;
    // The names are separated by blanks, and AddRequest splits the text into 60 requests.
    for (int i = 0; i < 60; ++i) names += "REQUEST" + std::to_string(i) + ".ZIP ";
    task_list.AddRequest(names.c_str(), 0);
  }
};

TEST_F(TaskView, TheCardOfATask) {
  _Task* t = task("2:999/1", {300000}, {60000, 0}, "FILES NEWFILES !pw");
  // The head of the list is the entry added last, so of messages 101 and 102 it is 102.
  t->messages.Head()->hold = 1;  // message 102
  t->files.Head()->hold = 1;
  std::vector<std::string> card = shown_card();
  ASSERT_FALSE(card.empty());
  // The node box: 351 KB take 6 minutes at 9600 bps.
  char estimate[128];
  // Whole units, rounded down: 360000 / 1024 gives 351 KB, and 375 s give 6 minutes.
  std::snprintf(estimate, sizeof estimate, GetResource("MINUTESSELECTED"), 351LL, 6LL, "s", 9600UL);
  auto row_has = [&](int row, const std::string& text) {
    return card[static_cast<std::size_t>(row)].find(text) != std::string::npos;
  };
  EXPECT_TRUE(row_has(2, estimate)) << card[2];
  EXPECT_TRUE(row_has(4, "Far Away  2:999/1.0"));
  EXPECT_TRUE(row_has(5, "Bob Sysop"));
  EXPECT_TRUE(row_has(6, "Some Town, 1-555-0001"));
  // The blank after the 30th F shows that the flags are cut at 40 characters, of the 60 the node
  // has.
  EXPECT_TRUE(row_has(7, "CM,XA,V34," + std::string(30, 'F') + " "));
  EXPECT_TRUE(row_has(9, GetResource("READABORT")));
  // The messages, newest first, a held one marked, in the box at the left.
  int row = 1;
  while (row < 10 && card[static_cast<std::size_t>(row)].substr(1, 17).find(" 102 ->") == std::string::npos)
    ++row;
  // The box ends at the frame line in row 10, so 102 must stand above row 9 to leave a row for 101
  // below it.
  ASSERT_LT(row, 9);
  EXPECT_NE(card[static_cast<std::size_t>(row + 1)].substr(1, 17).find(" 101"), std::string::npos);
  // Files and requests.
  char files[64], requests[64];
  std::snprintf(files, sizeof files, GetResource("FILESTOSEND"), 1, "", ':');
  // Three requests, as the password counts too, so the plural ending is filled in; the single file
  // above gets an empty one.
  std::snprintf(requests, sizeof requests, GetResource("FILESTOREQ"), 3, GetResource("FILESTOREQs"),
                ':');
  EXPECT_TRUE(row_has(12, files)) << card[12];
  // A held file is marked with (*), where a held message has an arrow.
  EXPECT_TRUE(row_has(12, ".ZIP(*)")) << card[12];
  EXPECT_TRUE(row_has(18, std::string(requests) + "FILES, NEWFILES, !pw")) << card[18];
  // The frame's lines.
  EXPECT_EQ(card[10].substr(0, 20), "\xC3" + std::string(17, '\xC4') + "\xC1\xC4");
  EXPECT_EQ(card[24].substr(0, 3), "\xC0\xC4\xC4");
}

TEST_F(TaskView, ManyNamesEndWithDots) {
  many_requests();
  std::vector<std::string> card = shown_card();
  ASSERT_FALSE(card.empty());
  // Five rows from row 18 of the screen, none past column 73 of the box.
  for (int r = 18; r <= 22; ++r) {
    const std::string row = card[static_cast<std::size_t>(r)].substr(1, 78);
    // A blank row fails this as well, since find_last_not_of then returns npos, so all five rows
    // must be filled.
    EXPECT_LE(row.find_last_not_of(' '), 73u) << row;
  }
  // A row after the first goes on at column 3 of the box.
  EXPECT_EQ(card[19].substr(1, 10), "   REQUEST");
  // Row 23 is joined in because the dots may fall there when row 22 is full; no name may, as the
  // last check says.
  std::string all;
  for (int r = 18; r <= 23; ++r) all += card[static_cast<std::size_t>(r)];
  EXPECT_NE(all.find("..."), std::string::npos);
  EXPECT_EQ(all.find("REQUEST59"), std::string::npos);
  EXPECT_EQ(card[23].find("REQUEST"), std::string::npos);
}

// On 24 rows the card ends a row higher: the requests keep four rows and the
// dots, and the frame's bottom line is the screen's last row.
TEST_F(TaskView, OnTwentyFourRowsTheCardEndsOnTheLastRow) {
  plat::use_headless_screen(80, 24);
  { ventana probe(1, 1, nullptr, nullptr, 0x07, 0); }  // the windows learn the new size
  many_requests();
  std::vector<std::string> card = shown_card();
  // Put back before the checks, because a failing ASSERT leaves the test at once and would skip
  // it.
  plat::use_headless_screen(80, 25);
  { ventana probe(1, 1, nullptr, nullptr, 0x07, 0); }
  ASSERT_EQ(card.size(), 24u);
  EXPECT_EQ(card[23], "\xC0" + std::string(78, '\xC4') + "\xD9");
  EXPECT_EQ(card[22].front(), '\xB3');
  EXPECT_EQ(card[22].back(), '\xB3');
  // Row 21 is the fourth and last row of names; row 22 may hold only the dots.
  EXPECT_EQ(card[21].substr(1, 10), "   REQUEST");
  EXPECT_NE((card[21] + card[22]).find("..."), std::string::npos) << card[21];
  EXPECT_EQ(card[22].find("REQUEST"), std::string::npos) << card[22];
}

TEST_F(TaskView, EnterOpensAMessageInTheReader) {
  std::string path;
  // The file is named 101 because task() gives that number to its first message, and the reader
  // has to find it by that name.
  plat::FilePtr f = msg_write_header(path = (netmail() / "101.MSG").string(), "2:999/1",
                                     "2:999/1", "Our Sysop", "Bob Sysop", "A subject to read",
                                     MSG_PRIVATE);
  std::fputs("Hello there\r", f.get());
  // Closes the file, so that the text is written out before the reader opens it.
  f.reset();
  task("2:999/1", {}, {10});
  // Each step waits for the screen it acts on: Enter opens the card, Enter opens its message, and
  // the Escapes leave the reader, the card and the editor in turn.
  key(kKeyEnter);
  then();
  key(kKeyEnter);
  then();
  key(kKeyEscape);
  then();
  key(kKeyEscape);
  key(kKeyEscape);
  job_editor();
  EXPECT_TRUE(shown("A subject to read"));
  EXPECT_TRUE(shown("Hello there"));
}

}  // namespace
}  // namespace qztest
