// Session history files: record layout and the length-prefixed texts, the
// first record written twice, the records made from the remote-system record,
// the daily packing, and the shared lock that a history object holds.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "mailer/control/eventos.h"
#include "mailer/core/history.h"
#include "mailer/core/remote_record.h"
#include "mailer/core/lock_file.h"
#include "tests/mailer/core/event_fixture.h"

namespace {

// Runs the history code on real files under a fake clock, then checks raw bytes, log text and the
// semaphore file. Records enter through append() or through the logging calls, which build them
// from the shared remote and the line number. A history object keeps the semaphore until it is
// destroyed, so tests close it in a block of its own before they open another or expect the
// semaphore gone.
class HistoryTest : public EventDir {
 public:
  void SetUp() override {
    EventDir::SetUp();
    cfg.history_days = 7;
    remote = _RemoteInfo{};
    remote.addresses[0] = 0;
  }

  // A session record of a day of 2026 at noon.
  static _HistRecord on(int month, int day, const char* name = "Sys") {
    _HistRecord r{};
    r.year = 2026;
    r.month = static_cast<std::uint16_t>(month);
    r.day = static_cast<std::uint16_t>(day);
    r.hour = 12;
    std::snprintf(r.system_name, sizeof r.system_name, "%s", name);
    return r;
  }
  // A failed ASSERT returns from this helper only; the calling test runs on.
  static void append(_HistRecord r) {
    OutHist h;
    ASSERT_TRUE(h.usable());
    ASSERT_EQ(h.Append(&r), 1);
  }
  // First() starts at the first session, not at the header copy in front of it, so two appended
  // records give two names.
  static std::vector<std::string> names() {
    std::vector<std::string> out;
    OutHist h;
    for (_HistRecord* r = h.First(); r; r = h.Next()) out.push_back(r->system_name);
    return out;
  }
};

TEST_F(HistoryTest, FirstRecordIsAlsoTheHeader) {
  append(on(3, 2, "First"));
  append(on(3, 2, "Second"));
  const std::string bytes = read("OUTBOUND.HIS");
  // Two sessions make three records: the first append writes its record twice, the second once.
  ASSERT_EQ(bytes.size(), 3 * 102u);
  EXPECT_EQ(bytes.substr(0, 102), bytes.substr(102, 102));
  // Texts carry their length in front in the file.
  EXPECT_EQ(bytes[102 + 20], 5);
  EXPECT_EQ(bytes.substr(102 + 21, 5), "First");
  // The name takes 31 bytes, a length byte and up to 30 characters, so the next text's length byte
  // is at 20 + 31 = 51; 0 is an empty text.
  EXPECT_EQ(bytes[102 + 51], 0);
  EXPECT_EQ(names(), (std::vector<std::string>{"First", "Second"}));
  EXPECT_FALSE(exists("$$SM$$.SEM"));
}

TEST_F(HistoryTest, RecordsFromTheRemoteSystem) {
  set_line_number("5");
  clock.set_local(2026, 3, 3, 14, 15, 16);
  std::snprintf(remote.system_name, sizeof remote.system_name, "%s",
                std::string(40, 'N').c_str());
  std::snprintf(remote.city, sizeof remote.city, "%s",
                std::string(45, 'C').c_str());
  remote.session_seconds = 125;
  remote.bytes_received = 70000;
  remote.bytes_sent = 512;
  log_outbound_history("1:2/3.4");
  // The inbound call takes no address argument: it uses the first of this list, without its
  // domain.
  std::snprintf(remote.addresses, sizeof remote.addresses,
                "2:999/5.0@fidonet 2:999/6.0");
  set_line_number(nullptr);
  log_inbound_history();

  // Copied by value, because the object behind First() has to be gone, with its semaphore, before
  // InHist opens.
  _HistRecord r_out{};
  {
    OutHist out;
    ASSERT_NE(out.First(), nullptr);
    r_out = *out.First();
  }
  _HistRecord* r = &r_out;
  EXPECT_EQ(r->year, 2026);
  EXPECT_EQ(r->month, 3);
  EXPECT_EQ(r->day, 3);
  EXPECT_EQ(r->hour, 14);
  EXPECT_EQ(r->minute, 15);
  EXPECT_EQ(r->second, 16);
  EXPECT_EQ(r->zone, 1);
  EXPECT_EQ(r->net, 2);
  EXPECT_EQ(r->node, 3);
  EXPECT_EQ(r->point, 4);
  EXPECT_EQ(std::string(r->system_name), std::string(30, 'N'));
  EXPECT_EQ(std::string(r->location), std::string(37, 'C'));
  EXPECT_EQ(r->line, 5);
  EXPECT_EQ(r->duration, 125);
  EXPECT_EQ(r->bytes_received, 70000u);
  EXPECT_EQ(r->bytes_sent, 512u);

  InHist in;
  r = in.First();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->zone, 2);
  EXPECT_EQ(r->net, 999);
  EXPECT_EQ(r->node, 5);
  EXPECT_EQ(r->point, 0);
  EXPECT_EQ(r->line, 0);
  EXPECT_EQ(in.Next(), nullptr);
}

TEST_F(HistoryTest, PackingKeepsTheConfiguredDays) {
  clock.set_local(2026, 3, 1, 9, 0, 0);
  append(on(3, 3, "Third"));
  append(on(3, 4, "Fourth"));
  append(on(3, 9, "Ninth"));
  // With 7 days kept, on the 10th the record of the 3rd is 7 days old and goes, while that of the
  // 4th is 6 days old and stays.
  clock.set_local(2026, 3, 10, 0, 1, 0);
  {
    OutHist h;
    h.Pack();
    EXPECT_TRUE(h.usable());
  }
  EXPECT_EQ(names(), (std::vector<std::string>{"Fourth", "Ninth"}));
  const std::string bytes = read("OUTBOUND.HIS");
  ASSERT_EQ(bytes.size(), 3 * 102u);
  // The raw bytes still have the length in front of the text, so system_name[0] is a count and not
  // a letter. Packing dates the header today at midnight but leaves its name.
  _HistRecord header;
  std::memcpy(&header, bytes.data(), sizeof header);
  EXPECT_EQ(header.year, 2026);
  EXPECT_EQ(header.month, 3);
  EXPECT_EQ(header.day, 10);
  EXPECT_EQ(header.hour + header.minute + header.second, 0);
  EXPECT_EQ(header.system_name[0], 5);  // "Third" as the first record left it
  std::string log = log_text();
  char line[200];
  std::snprintf(line, sizeof line, GetResource("PCKSAVED"), 2L, 1L);
  EXPECT_NE(log.find(line), std::string::npos) << log;
  EXPECT_FALSE(exists("XXBOUND.TMP"));

  // Dated today now: not packed again.
  clear_log();
  {
    OutHist h;
    h.Pack();
  }
  EXPECT_EQ(read("OUTBOUND.HIS"), bytes);
  EXPECT_EQ(log_text().find("Packing"), std::string::npos);
}

TEST_F(HistoryTest, NewYearDropsLastYear) {
  // 400 days would cover a record one day old, so only the change of year can drop it.
  cfg.history_days = 400;
  clock.set_local(2026, 12, 31, 9, 0, 0);
  append(on(12, 31, "Old"));
  clock.set_local(2027, 1, 1, 9, 0, 0);
  pack_history_files();
  EXPECT_TRUE(names().empty());
  EXPECT_EQ(read("OUTBOUND.HIS").size(), 102u);
  EXPECT_FALSE(exists("INBOUND.HIS") && read("INBOUND.HIS").size() > 0);
}

TEST_F(HistoryTest, PackingWithoutItsTemporaryFileLeavesTheHistory) {
  clock.set_local(2026, 3, 1, 9, 0, 0);
  append(on(3, 1, "Kept"));
  const std::string before = read("OUTBOUND.HIS");
  // A folder in the place of the temporary file makes opening it for writing fail. 19 days on, the
  // record would be dropped if packing went ahead.
  std::filesystem::create_directory(path("XXBOUND.TMP"));
  clock.set_local(2026, 3, 20, 9, 0, 0);
  {
    OutHist h;
    h.Pack();
  }
  EXPECT_EQ(read("OUTBOUND.HIS"), before);
  EXPECT_NE(log_text().find("Cannot write the packed history"), std::string::npos);
}

TEST_F(HistoryTest, TheObjectHoldsTheSharedLock) {
  {
    InHist h;
    EXPECT_TRUE(exists("$$SM$$.SEM"));
    // The same line, with a history object alive, cannot do forced-event work.
    const std::int64_t t0 = clock.now_ms();
    // The semaphore does not let its own line in twice: the second take waits its 40 seconds on
    // the fake clock and gives up with -1.
    EXPECT_EQ(forced_done_today(1), -1);
    EXPECT_GE(clock.now_ms() - t0, 40000);
    // Giving up must not remove the file, which still belongs to h.
    EXPECT_TRUE(exists("$$SM$$.SEM"));
  }
  EXPECT_FALSE(exists("$$SM$$.SEM"));
}

TEST_F(HistoryTest, ARecordIsKeptWhenTheLockIsHeldTooLong) {
  ASSERT_EQ(lock_semaphore(kLockShared), 1);  // another line's viewer, running
  const std::int64_t t0 = clock.now_ms();
  log_outbound_history("1:2/3");
  EXPECT_GE(clock.now_ms() - t0, 40000);
  // Appended without the lock; the viewer keeps its lock.
  EXPECT_EQ(read("OUTBOUND.HIS").size(), 2 * 102u);
  EXPECT_TRUE(exists("$$SM$$.SEM"));
  std::string log = log_text();
  char line[200];
  std::snprintf(line, sizeof line, GetResource("PCKERROROPENSEM"), kLockShared);
  EXPECT_NE(log.find(line), std::string::npos);
  unlock_semaphore(kLockShared);
}

// An owner that no longer runs is passed over at once; with no owner named, the full wait comes
// first. Either way the stale file is gone after the append.
TEST_F(HistoryTest, LocksLeftBehind) {
  struct Case {
    const char* what;
    const char* text;      // of the lock file
    std::int64_t wait_ms;  // before the record is appended
  } cases[] = {
      {"by a mailer that died", "line 2 process 99999999\r\n", 0},
      {"by an older program, naming no owner", "", 40000},
  };
  // Starts at 1 for the header copy; ++records then expects 2, 3, 4 and 5 records over the four
  // appends.
  std::size_t records = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write("$$SM$$.SEM", c.text);
    const std::int64_t t0 = clock.now_ms();
    log_outbound_history("1:2/3");
    EXPECT_GE(clock.now_ms() - t0, c.wait_ms);
    EXPECT_LT(clock.now_ms() - t0, c.wait_ms + 1000);
    EXPECT_EQ(read("OUTBOUND.HIS").size(), ++records * 102u);
    EXPECT_FALSE(exists("$$SM$$.SEM"));
    // The next operation finds the lock free.
    const std::int64_t t1 = clock.now_ms();
    log_outbound_history("1:2/3");
    EXPECT_EQ(clock.now_ms(), t1);
    EXPECT_EQ(read("OUTBOUND.HIS").size(), ++records * 102u);
  }
}

TEST_F(HistoryTest, ARecordTheFileCannotTakeGoesToTheLog) {
  // A folder of that name cannot be opened as a file, so the record's contents have to survive in
  // the log text.
  std::filesystem::create_directory(path("OUTBOUND.HIS"));
  clock.set_local(2026, 3, 3, 14, 15, 16);
  std::snprintf(remote.system_name, sizeof remote.system_name, "Far Away BBS");
  std::snprintf(remote.city, sizeof remote.city, "Nowhere");
  remote.session_seconds = 125;
  remote.bytes_received = 70000;
  remote.bytes_sent = 512;
  log_outbound_history("1:2/3.4");
  const std::string log = log_text();
  EXPECT_NE(log.find("OUTBOUND.HIS: record not written: 2026-03-03 14:15:16 1:2/3.4 line 0"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("OUTBOUND.HIS: \"Far Away BBS\", \"Nowhere\", 125 s, 70000 bytes received, "
                     "512 sent"),
            std::string::npos)
      << log;
  EXPECT_FALSE(exists("$$SM$$.SEM"));
}

TEST_F(HistoryTest, FileThatCannotBeOpened) {
  std::snprintf(cfg.flag_dir, sizeof cfg.flag_dir, "%s/gone/", dir.c_str());
  {
    OutHist h;
    EXPECT_FALSE(h.usable());
    // An object that failed to open still answers: null from First() and 0 from Append().
    EXPECT_EQ(h.First(), nullptr);
    _HistRecord r = on(3, 3);
    EXPECT_EQ(h.Append(&r), 0);
  }
  EXPECT_NE(log_text().find("History file error"), std::string::npos);
}

}  // namespace
