/*
 * Checks the list of systems to call and the files, requests and messages queued for each. Most
 * operations work on a cursor that NewTask, Find, First, Next, PickNextCall and NextPointTask
 * move, so a test first makes or finds a task and then adds to it. New entries go to the head,
 * which makes plain walks run from newest to oldest. A file can carry the number of the message it
 * belongs to; FileSent counts that message's files down and marks it sent with the last one, which
 * needs the global tasks pointer set to this list. Times come from the fake clock, so ties and
 * window edges are exact.
 */
#include "mailer/outbound/task_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "outbound_fixture.h"

namespace {

using qztest::OutboundTest;

class TaskListTest : public OutboundTest {
 protected:
  void SetUp() override {
    OutboundTest::SetUp();
    tasks = &list;  // the list that marking a message sent works on
  }
  std::vector<std::string> messages() {
    std::vector<std::string> v;
    for (const char* n = list.ResetMessages(); n; n = list.NextMessageName()) v.push_back(n);
    return v;
  }

  // Names of a list walked as the session layer walks it.
  std::vector<std::string> files() {
    std::vector<std::string> v;
    // This walk moves the file position that FileSent works on, so the tests of FileSent look at
    // messages() while they step through files.
    for (const char* n = list.ResetFiles(); n; n = list.NextFileName()) v.push_back(n);
    return v;
  }
  std::vector<std::string> requests_in_order() {
    std::vector<std::string> v;
    // Walking back from the tail gives requests in the order added, as new ones go to the head.
    // The order matters because a password has to come right after its name.
    for (const char* n = list.LastRequest(); n; n = list.PrevRequestName()) v.push_back(n);
    return v;
  }
  void at(int hour, int minute) { clock.set_local(2026, 12, 17, hour, minute, 0); }

  TaskList list;
};

TEST_F(TaskListTest, FilesComeNewestFirstAndRequestsInTheOrderAdded) {
  ASSERT_TRUE(list.NewTask("7:70/7.0"));
  EXPECT_EQ(list.AddFile("A.ZIP B.ZIP", 2, 0, 0), 1);
  EXPECT_EQ(files(), (std::vector<std::string>{"B.ZIP", "A.ZIP"}));
  // The flags given once apply to the names in the text; B.ZIP, at the head, shows the 2.
  EXPECT_EQ(list.FirstFileSentFlags(), 2);
  EXPECT_EQ(list.FileCount(), 2);

  // A password word follows the name it belongs to.
  EXPECT_EQ(list.AddRequest("FILES !secret  NODELIST", 0), 1);
  EXPECT_EQ(requests_in_order(), (std::vector<std::string>{"FILES", "!secret", "NODELIST"}));
  ASSERT_STREQ(list.LastRequest(), "FILES");
  // This looks one entry ahead without moving, as the next check shows. A password is an entry of
  // its own, so the count below is 3.
  EXPECT_STREQ(list.RequestNameBefore(), "!secret");
  EXPECT_STREQ(list.CurrentRequestName(), "FILES");
  EXPECT_EQ(list.RequestCount(), 3);

  // After the number come the size, the count of files still to be sent and the hold flag.
  EXPECT_EQ(list.AddMessage("12", 345, 0, 1), 1);
  EXPECT_STREQ(list.ResetMessages(), "12");
  EXPECT_EQ(list.FirstMessageSize(), 345u);
  EXPECT_EQ(list.MessageHoldFlag(), 1u);
  EXPECT_EQ(list.NextMessageName(), nullptr);
}

// A file name with a blank is queued whole when it stands in quotes; names
// without quotes split at blanks as before.
TEST_F(TaskListTest, FileNamesWithBlanks) {
  ASSERT_TRUE(list.NewTask("7:70/7.0"));
  struct Case {
    const char* text;
    std::vector<std::string> names;  // newest first
  } cases[] = {
      {"/out/A.ZIP /out/B.ZIP", {"/out/B.ZIP", "/out/A.ZIP"}},
      {"\"/my out/a b.zip\"", {"/my out/a b.zip"}},
      {" \"/my out/a b.zip\"  /out/B.ZIP \"/c d\"", {"/c d", "/out/B.ZIP", "/my out/a b.zip"}},
      {"\"/x/we say \"hi\".txt\"", {"/x/we say \"hi\".txt"}},
      {"\"/never/closed x", {"x", "\"/never/closed"}},
      {"\"\" C.ZIP", {"C.ZIP"}},
  };
  // A quote closes a name only where a blank or the end follows, so the quotes around hi stay part
  // of the name. A quote left open counts as an ordinary character and the text splits at blanks;
  // an empty pair queues nothing. Expected names are in reverse order because the newest comes
  // first.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    list.Current()->files.Clear();
    EXPECT_EQ(list.AddFile(c.text, 0, 0, 0), 1);
    EXPECT_EQ(files(), c.names);
  }
  // Any name, written as a word of such a list, comes back as it was.
  for (const char* name : {"/out/A.ZIP", "/my out/a b.zip", "/x/tab\there", "\"quoted\"",
                           "/x/we say \"hi\".txt", "C:\\My Files\\A.ZIP"}) {
    SCOPED_TRACE(name);
    list.Current()->files.Clear();
    EXPECT_EQ(list.AddFile(file_list_word(name).c_str(), 0, 0, 0), 1);
    EXPECT_EQ(files(), std::vector<std::string>{name});
  }
  // A name that needs no quotes is left bare.
  EXPECT_EQ(file_list_word("/out/A.ZIP"), "/out/A.ZIP");
}

TEST_F(TaskListTest, EmptyTextsAndNoCursorChangeNothing) {
  EXPECT_EQ(list.AddFile("A", 0, 0, 0), 0);
  // Without a current task a count is -1, which tells it apart from the 0 of a task with nothing
  // queued.
  EXPECT_EQ(list.FileCount(), -1);
  EXPECT_EQ(list.MessageCount(), -1);
  EXPECT_EQ(list.RequestCount(), -1);
  EXPECT_EQ(list.ResetFiles(), nullptr);
  EXPECT_EQ(list.FileSent(), 0);
  EXPECT_EQ(list.NewTask(""), nullptr);
  EXPECT_EQ(list.Find("not an address", 1), nullptr);
  ASSERT_TRUE(list.NewTask("1:2/3.0"));
  EXPECT_EQ(list.AddFile("", 0, 0, 0), 0);
  // Only an empty text is refused; blanks alone return 1 although they queue nothing.
  EXPECT_EQ(list.AddFile("   ", 0, 0, 0), 1);
  EXPECT_EQ(list.FileCount(), 0);
  EXPECT_EQ(list.RemoveFile(""), 0);
}

TEST_F(TaskListTest, RemovingTakesTheFirstEntryOfTheNameInAnyCase) {
  ASSERT_TRUE(list.NewTask("1:2/3.0"));
  list.AddFile("a.zip b.zip a.zip", 0, 0, 0);
  // The list reads a.zip, b.zip, a.zip from the head, and the match nearest the head goes, which
  // is the one added last.
  EXPECT_EQ(list.RemoveFile("A.ZIP"), 1);
  EXPECT_EQ(files(), (std::vector<std::string>{"b.zip", "a.zip"}));
  EXPECT_EQ(list.RemoveFile("C.ZIP"), 0);
  list.AddMessage("5 6", 0, 0, 0);
  EXPECT_EQ(list.RemoveMessage("6"), 1);
  EXPECT_EQ(list.MessageCount(), 1);
  list.AddRequest("X", 0);
  EXPECT_EQ(list.RemoveRequest("x"), 1);
  EXPECT_EQ(list.RequestCount(), 0);
}

TEST_F(TaskListTest, FindCompletesTheAddressAndIgnoresCase) {
  _Task* t = list.Find("7:70/7", 1);
  ASSERT_TRUE(t);
  EXPECT_STREQ(t->address, "7:70/7.0");
  // A task made by Find is stamped with the current time.
  EXPECT_EQ(t->last_attempt, clock.epoch());
  // This moves the cursor away, so the next look-up has to bring it back to t.
  list.NewTask("7:70/8.0");
  EXPECT_EQ(list.Find("7:70/7.0", 0), t);
  EXPECT_EQ(list.Current(), t);
  // With 0 as the second argument a miss makes no task, and the cursor stays on t.
  EXPECT_EQ(list.Find("7:70/9", 0), nullptr);
  EXPECT_EQ(list.Current(), t);
  // The address of the main zone and net completes like the stored one.
  set_main("7:70/1");
  EXPECT_EQ(list.Find("7", 0), t);
}

// The task of an address is found by its numbers, whatever the spelling; a text
// whose parts pass 16 bits wraps to no other system's task.
TEST_F(TaskListTest, FindComparesAddressesAsNumbers) {
  _Task* point = list.Find("2:999/1.5", 1);
  _Task* node = list.Find("2:999/1", 1);
  for (const char* a : {"2:999/1.5", "2:0999/1.5", "02:999/01.05", "2:999/1.5@fidonet"})
    EXPECT_EQ(list.Find(a, 0), point) << a;
  for (const char* a : {"2:999/1.00", "2:0999/1", "02:999/1"}) EXPECT_EQ(list.Find(a, 0), node) << a;
  // Cut to 16 bits, 66535 would be 999, 65536 would be 0 and 65541 would be 5, so each text would
  // then name one of the two stored tasks.
  for (const char* a : {"2:66535/1", "2:999/1.65536", "2:999/1.65541", "2:66535/1.5"})
    EXPECT_EQ(list.Find(a, 0), nullptr) << a;
}

TEST_F(TaskListTest, NextPointTaskTakesNoWrappedBoss) {
  _Task* p = list.NewTask("2:999/1.5");
  // 66535 and 66537 would wrap to 999 and 1, and point 65536 to 0, all giving the boss 2:999/1.
  // The last text is a point and so no boss at all.
  for (const char* boss : {"2:66535/1", "2:999/1.65536", "2:999/66537", "2:999/1.5"}) {
    list.ResetPointTask();
    EXPECT_EQ(list.NextPointTask(boss), nullptr) << boss;
  }
  for (const char* boss : {"2:0999/1", "02:999/1.00"}) {
    // The search goes on behind the last point it returned, so without the reset the second
    // spelling would find nothing.
    list.ResetPointTask();
    EXPECT_EQ(list.NextPointTask(boss), p) << boss;
  }
}

TEST_F(TaskListTest, NewTasksGoToTheHead) {
  list.NewTask("1:1/1.0");
  list.NewTask("1:1/2.0");
  ASSERT_TRUE(list.First());
  EXPECT_STREQ(list.Current()->address, "1:1/2.0");
  EXPECT_STREQ(list.Next()->address, "1:1/1.0");
  EXPECT_EQ(list.Next(), nullptr);
}

TEST_F(TaskListTest, FileSentMarksTheMessageAfterItsLastFile) {
  ASSERT_TRUE(list.NewTask("1:2/3.0"));
  // Both files belong to message 17, which is added below with a count of 2. Message 18 has a
  // count too but no file that names it, so it stays.
  list.AddFile("A.ZIP B.ZIP", 0, 17, 0);
  list.AddFile("C.ZIP", 0, 0, 0);
  list.AddMessage("17", 100, 2, 0);
  list.AddMessage("18", 100, 1, 0);

  ASSERT_STREQ(list.ResetFiles(), "C.ZIP");  // attached by no message
  EXPECT_EQ(list.FileSent(), 0);
  list.NextFileName();
  // B.ZIP takes the count of message 17 from 2 to 1, so the message remains; A.ZIP then takes it
  // to 0.
  EXPECT_EQ(list.FileSent(), 1);
  EXPECT_EQ(messages(), (std::vector<std::string>{"18", "17"}));
  list.NextFileName();
  EXPECT_EQ(list.FileSent(), 1);
  // Marked sent: the message leaves the task.
  EXPECT_EQ(messages(), std::vector<std::string>{"18"});
  // Its files find no message any more.
  list.ResetPendingCounts();
  list.ResetFiles();
  list.NextFileName();
  EXPECT_EQ(list.FileSent(), 0);
}

TEST_F(TaskListTest, ResetPendingCountsUndoesAFailedAttempt) {
  ASSERT_TRUE(list.NewTask("1:2/3.0"));
  list.AddFile("A.ZIP B.ZIP", 0, 17, 0);
  list.AddMessage("17", 100, 2, 0);
  list.ResetFiles();
  EXPECT_EQ(list.FileSent(), 1);
  // The count of 17 goes from 1 back to 2, so A.ZIP leaves it at 1. Without the reset it would
  // reach 0 and the message would be marked sent although B.ZIP has to go again.
  list.ResetPendingCounts();
  list.NextFileName();
  EXPECT_EQ(list.FileSent(), 1);
  // Two files again after the reset: one sent is not enough.
  EXPECT_EQ(messages(), std::vector<std::string>{"17"});
}

TEST_F(TaskListTest, PickNextCallSkipsHeldAndWaitingTasks) {
  at(12, 0);
  const std::time_t now = clock.epoch();
  _Task* held = list.NewTask("1:1/1.0");
  held->flags = TASK_HOLD;
  held->last_attempt = 10;
  _Task* later = list.NewTask("1:1/2.0");
  later->not_before = now + 60;
  later->last_attempt = 10;
  _Task* timed = list.NewTask("1:1/3.0");
  // The timed flag lifts the hold once not_before has passed. Its attempt is newer than those of
  // the other two, so it can be picked only if both are skipped.
  timed->flags = TASK_HOLD | TASK_TIMED;
  timed->not_before = now - 60;
  timed->last_attempt = 20;
  // A time of 0 stands for the present.
  EXPECT_EQ(list.PickNextCall(0), timed);
  // At a time given by the caller, the waiting task is due too.
  EXPECT_EQ(list.PickNextCall(now + 60), later);
  // A task is due at the very second of its not_before; here it wins with attempt 10 against 20.
  // The pick also becomes the current task.
  EXPECT_EQ(list.Current(), later);
}

TEST_F(TaskListTest, PickNextCallTakesTheOldestAttemptAndTheHeadOnATie) {
  at(12, 0);
  _Task* scanned1 = list.NewTask("1:1/1.0");
  _Task* scanned2 = list.NewTask("1:1/2.0");
  // The fake clock stands still, so both stamps are equal and the order in the list has to decide.
  EXPECT_EQ(scanned1->last_attempt, scanned2->last_attempt);
  EXPECT_EQ(list.PickNextCall(0), scanned2);
  // A manual poll stamps 1.
  list.Find("1:1/1", 0);
  // A stamp of 1 is older than that of the other task, so the polled one goes first even though it
  // is not at the head.
  list.SetAttemptTime(1);
  EXPECT_EQ(list.PickNextCall(0), scanned1);
  // The pick made scanned1 current, so this stamps it with the present time; the two are level
  // again and the head wins.
  list.TouchAttempt();
  EXPECT_EQ(list.PickNextCall(0), scanned2);
}

TEST_F(TaskListTest, CallWindowsLeaveBothEndsOutside) {
  struct Case {
    int start, end, hour, minute;
    bool open;
  } cases[] = {
      {22 * 60, 6 * 60, 23, 0, true},  {22 * 60, 6 * 60, 5, 59, true},
      {22 * 60, 6 * 60, 22, 0, false}, {22 * 60, 6 * 60, 6, 0, false},
      {22 * 60, 6 * 60, 12, 0, false}, {8 * 60, 9 * 60, 8, 30, true},
      {8 * 60, 9 * 60, 8, 0, false},   {8 * 60, 9 * 60, 9, 0, false},
      {8 * 60, 9 * 60, 10, 0, false},  {0, 0, 0, 0, false},
      {0, 0, 0, 1, true},              {0, 0, 23, 59, true},
  };
  // Windows are in minutes after midnight. From 22:00 to 6:00 is 1320 to 360, a start above its
  // end, so the window runs over midnight: 23:00 and 5:59 are inside, 12:00 is not. With 0 and 0
  // the whole day is open except minute 0, which is both ends at once.
  for (const Case& c : cases) {
    // A fresh list for each case keeps the tasks of earlier cases from being picked.
    TaskList l;
    _Task* t = l.NewTask("1:1/1.0");
    t->window_start = static_cast<std::uint32_t>(c.start);
    t->window_end = static_cast<std::uint32_t>(c.end);
    at(c.hour, c.minute);
    EXPECT_EQ(l.PickNextCall(0) != nullptr, c.open)
        << c.start << "-" << c.end << " at " << c.hour << ":" << c.minute;
  }
}

TEST_F(TaskListTest, NoTaskLeavesTheCursor) {
  at(12, 0);
  _Task* t = list.NewTask("1:1/1.0");
  t->flags = TASK_HOLD;
  EXPECT_EQ(list.PickNextCall(0), nullptr);
  EXPECT_EQ(list.Current(), t);
}

TEST_F(TaskListTest, NextPointTaskWalksThePointsOfANode) {
  _Task* p1 = list.NewTask("7:70/7.1");
  list.NewTask("7:70/8.1");
  list.NewTask("7:70/7.0");
  _Task* p2 = list.NewTask("7:70/7.2");

  // A point is no boss, even when a task has just that address.
  EXPECT_EQ(list.NextPointTask("7:70/7.1"), nullptr);
  // From the head the list is 7.2, 7.0, 8.1, 7.1. The walk returns 7.2 and then 7.1, passing over
  // the node's own task and the other node's point.
  EXPECT_EQ(list.NextPointTask("7:70/7.0"), p2);
  EXPECT_EQ(list.NextPointTask("7:70/7"), p1);
  EXPECT_EQ(list.Current(), p1);
  // Moving the cursor does not restart the walk, which remembers its place separately; only
  // ResetPointTask does.
  list.First();
  EXPECT_EQ(list.NextPointTask("7:70/7.0"), nullptr);
  EXPECT_EQ(list.Current(), p2);  // back where it was
  list.ResetPointTask();
  EXPECT_EQ(list.NextPointTask("7:70/7.0"), p2);

  // Deleting the remembered task forgets it.
  list.DeleteCurrent();
  EXPECT_EQ(list.Current(), nullptr);
  // The walk was standing on the deleted p2, so it starts again from the head and reaches p1.
  EXPECT_EQ(list.NextPointTask("7:70/7.0"), p1);
}

TEST_F(TaskListTest, LogShowsEveryTaskWithItsMarks) {
  capture_log();
  list.NewTask("1:2/3.0")->flags = TASK_TIMED | TASK_HOLD;
  list.NewTask("1:2/3.4")->flags = TASK_CRASH | TASK_POLL;
  list.NewTask("1:2/5.0");
  list.Log();
  std::string log = captured_log();
  // The address padded to 20 columns, a blank, the marks.
  auto line = [](std::string addr, const char* marks) {
    // A point of 0 is left out of the address, and the blank after the padding is there even
    // without marks.
    addr.resize(20, ' ');
    return "  " + addr + " " + marks + "\n";
  };
  EXPECT_NE(log.find(line("1:2/5", "")), std::string::npos) << log;
  // The letters come in a fixed order, whatever order the flags were joined in.
  EXPECT_NE(log.find(line("1:2/3.4", "(PC)")), std::string::npos) << log;
  EXPECT_NE(log.find(line("1:2/3", "(HT)")), std::string::npos) << log;
  EXPECT_LT(log.find("1:2/5"), log.find("1:2/3.4"));
  // Logging uses up the cursor, so a caller that needs a current task has to find it again.
  EXPECT_EQ(list.Current(), nullptr);
}

TEST_F(TaskListTest, DeleteAllEmptiesTheList) {
  list.NewTask("1:2/3.0");
  list.AddFile("A B C", 0, 0, 0);
  list.NewTask("1:2/4.0");
  // The task with files is not the current one here, so the deletion has to cover more than the
  // cursor's task.
  list.DeleteAll();
  EXPECT_EQ(list.First(), nullptr);
  EXPECT_EQ(list.Find("1:2/3", 0), nullptr);
}

}  // namespace
