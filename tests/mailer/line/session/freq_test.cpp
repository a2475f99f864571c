// Inbound file requests: who is served, how each name is resolved within the
// limits, what never leaves the request directories, and the failure reply.
#include <cstring>

#include <sys/stat.h>

#include "mailer/line/procesfr.h"
#include "mailer/outbound/task_list.h"
#include "session_fixture.h"

namespace session_test {
namespace {

class Freq : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    write_text(root / "pub" / "FILES.TXT", std::string(1000, 'f'));
    write_text(root / "pub" / "OTHER.TXT", std::string(500, 'o'));
    write_text(root / "secret.txt", "private");
    fs::create_directories(root / "magic");
    write_text(root / "magic" / "news-1.txt", std::string(300, 'n'));
    write_text(root / "dirs.ctl", "; directories\r\n" + (root / "pub").string() + "\r\n");
    write_text(root / "magic.ctl", "NEWS " + (root / "magic" / "news-*.txt").string() +
                                       "\r\nSECRET " + (root / "magic" / "news-1.txt").string() +
                                       " Sesame\r\nSHORT\r\n");
    std::snprintf(cfg.request_file[0], 50, "%s", (root / "dirs.ctl").string().c_str());
    std::snprintf(cfg.request_file[2], 50, "%s", (root / "magic.ctl").string().c_str());
    cfg.request_policy = REQPOL_EVERYBODY;
    std::snprintf(remote.sysop, sizeof remote.sysop, "Bob Remote");
  }
  void TearDown() override {
    free_requested_files();
    free_failure_replies();
    SessionTest::TearDown();
  }

  fs::path request_path() { return root / "in" / "03E70002.REQ"; }
  void request(const std::string& lines) { write_text(request_path(), lines); }

  std::vector<std::string> queued() {
    std::vector<std::string> v;
    for (const _SendQueueEntry* e = requested_files; e; e = e->next) v.push_back(e->path);
    return v;
  }
  std::vector<std::pair<std::string, std::string>> refusals() {
    std::vector<std::pair<std::string, std::string>> v;
    for (const _FreqReplyEntry* e = failure_replies; e; e = e->next) v.emplace_back(e->name, e->reason);
    return v;
  }
  // The texts of the netmail folder's messages.
  std::vector<std::string> replies() {
    std::vector<std::string> v;
    for (const auto& e : fs::directory_iterator(root / "net")) v.push_back(text_of(read_bytes(e.path())));
    return v;
  }
  std::string pub(const char* name) { return (root / "pub" / name).string(); }
};

// Whether requests are served at all: the policy, the event and the connect rate.
TEST_F(Freq, WhoIsServed) {
  struct Case {
    const char* name;
    int policy;
    bool protected_session;
    bool in_vip_list;
    bool in_nodelist;
    int event_requests;
    std::uint32_t min_speed;
    const char* log_part;  // "" when served
    const char* reason;
  } cases[] = {
      {"everybody", REQPOL_EVERYBODY, false, false, false, 1, 0, "", ""},
      {"an unknown policy serves everybody", 9, false, false, false, 1, 0, "", ""},
      {"nobody", REQPOL_NOBODY, true, true, true, 1, 0, "? File request refused: FILES.TXT",
       "File requests are not served"},
      {"VIP list, listed", REQPOL_VIP_LIST, false, true, false, 1, 0, "", ""},
      {"VIP list, not listed", REQPOL_VIP_LIST, true, false, true, 1, 0,
       "? File request refused, not in the request list: FILES.TXT", "File requests are not served"},
      {"nodelist, listed", REQPOL_LISTED, false, false, true, 1, 0, "", ""},
      {"nodelist, not listed", REQPOL_LISTED, true, true, false, 1, 0,
       "? File request refused, not in the nodelist: FILES.TXT", "File requests are not served"},
      {"password, protected", REQPOL_PASSWORD, true, false, false, 1, 0, "", ""},
      {"password, unprotected", REQPOL_PASSWORD, false, true, true, 1, 0,
       "? File request refused, no password-protected session: FILES.TXT",
       "File requests are not served"},
      {"the event serves none", REQPOL_EVERYBODY, true, true, true, 0, 0,
       "? File request refused in this event: FILES.TXT", "No file requests at this hour"},
      {"the event serves the VIP list, listed", REQPOL_EVERYBODY, false, true, false, 2, 0, "", ""},
      {"the event serves the VIP list, not listed", REQPOL_EVERYBODY, true, false, true, 2, 0,
       "? File request refused, not in the request list: FILES.TXT",
       "No file requests at this hour"},
      {"too slow", REQPOL_EVERYBODY, true, true, true, 1, 33601,
       "? File request refused, connection too slow: FILES.TXT",
       "Connection too slow for file requests"},
      {"just fast enough", REQPOL_EVERYBODY, false, false, false, 1, 33600, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root / "net");
    fs::create_directories(root / "net");
    fs::remove(root / "QZ.LOG");
    task_list.DeleteAll();
    cfg.request_policy = static_cast<std::uint8_t>(c.policy);
    remote.password_protected = c.protected_session;
    write_text(root / "vip.lst", c.in_vip_list ? "; VIPs\r\n2:999/1\r\n" : "2:999/5\r\n");
    std::snprintf(cfg.vip_request_list, 50, "%s", (root / "vip.lst").string().c_str());
    fs::remove(root / "QZNC.CTL");
    free_phone_tables();
    if (c.in_nodelist) phone("2:999/1", "5551234");
    event_table[0].requests = static_cast<std::uint16_t>(c.event_requests);
    cfg.request_min_speed = c.min_speed;
    request("FILES.TXT\r\n");

    EXPECT_EQ(process_file_requests(), 0);
    EXPECT_FALSE(fs::exists(request_path()));
    EXPECT_TRUE(logged("% File request: FILES.TXT")) << log();
    if (!c.log_part[0]) {
      EXPECT_EQ(queued(), std::vector<std::string>{pub("FILES.TXT")});
      EXPECT_TRUE(replies().empty());
    } else {
      EXPECT_TRUE(queued().empty());
      EXPECT_TRUE(logged(c.log_part)) << log();
      const std::vector<std::string> r = replies();
      ASSERT_EQ(r.size(), 1u);
      char line[128];
      std::snprintf(line, sizeof line, " %-15.15s %-62.62s\r\n", "FILES.TXT", c.reason);
      EXPECT_NE(r[0].find(line), std::string::npos) << r[0];
    }
    free_requested_files();
  }
}

// Policy 5 in an unprotected session refuses every line, and the reply lists each.
TEST_F(Freq, EveryLineOfARefusedRequestIsListed) {
  cfg.request_policy = REQPOL_PASSWORD;
  request("FILES.TXT\r\nOTHER.TXT\r\nNEWS\r\n");
  process_file_requests();
  const std::vector<std::string> r = replies();
  ASSERT_EQ(r.size(), 1u);
  for (const char* name : {"FILES.TXT", "OTHER.TXT", "NEWS"}) {
    char line[128];
    std::snprintf(line, sizeof line, " %-15.15s %-62.62s\r\n", name, "File requests are not served");
    EXPECT_NE(r[0].find(line), std::string::npos) << name;
  }
  const std::string l = log();
  EXPECT_NE(l.find("? File request refused, no password-protected session: NEWS"), std::string::npos)
      << l;
}

// A remote without the request permission gets one refusal with no name.
TEST_F(Freq, ANodeWithoutThePermission) {
  set_password("2:999/1.0", "PW", 0x1F);
  request("FILES.TXT\r\n");
  process_file_requests();
  EXPECT_TRUE(queued().empty());
  EXPECT_FALSE(fs::exists(request_path()));
  EXPECT_TRUE(logged("? File request refused: ")) << log();
  const std::vector<std::string> r = replies();
  ASSERT_EQ(r.size(), 1u);
  char line[128];
  std::snprintf(line, sizeof line, " %-15.15s %-62.62s\r\n", "", "File requests are not served");
  EXPECT_NE(r[0].find(line), std::string::npos) << r[0];
}

// One name through the magic list and the directories, within the limits.
TEST_F(Freq, ResolvingANameWithinTheLimits) {
  struct Case {
    const char* name;
    const char* request;
    const char* password;
    std::uint16_t max_kb, max_minutes, max_files;
    std::uint32_t rate;
    std::vector<std::string> queued;  // names under the scratch folder
    std::vector<std::pair<std::string, std::string>> refusals;
  } cases[] = {
      {"a magic name", "news", "", 0, 0, 0, 33600, {"magic/news-1.txt"}, {}},
      {"a magic name and its password", "SECRET", "sesame", 0, 0, 0, 33600, {"magic/news-1.txt"}, {}},
      // The wrong password ends the search: not found, and no size check.
      {"a magic name with a wrong password", "SECRET", "guess", 1, 0, 0, 33600, {},
       {{"SECRET", "Password error"}, {"SECRET", "File not found"}}},
      {"a directory file", "files.txt", "", 0, 0, 0, 33600, {"pub/FILES.TXT"}, {}},
      {"wildcards within the directory", "*.TXT", "", 0, 0, 0, 33600,
       {"pub/FILES.TXT", "pub/OTHER.TXT"}, {}},
      {"the size limit", "*.TXT", "", 1, 0, 0, 33600, {"pub/FILES.TXT"},
       {{"*.TXT", "Size limit of the session reached"}}},
      {"the file limit", "*.TXT", "", 0, 0, 1, 33600, {"pub/FILES.TXT"},
       {{"*.TXT", "Too many files requested"}}},
      // 1000 bytes at 200 bps take 50 s, 1500 bytes 75 s: the second passes the minute.
      {"the time limit", "*.TXT", "", 0, 1, 0, 200, {"pub/FILES.TXT"},
       {{"*.TXT", "Time limit of the session reached"}}},
      {"nothing there", "NOPE.ZIP", "", 0, 0, 0, 33600, {}, {{"NOPE.ZIP", "File not found"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    free_requested_files();
    free_failure_replies();
    cfg.request_max_size = c.max_kb;
    cfg.request_max_minutes = c.max_minutes;
    cfg.request_max_files = c.max_files;
    connect_rate = c.rate;
    _FreqTotals totals;
    process_request_line(c.request, c.password, remote.addresses, totals);
    std::vector<std::string> want;
    for (const std::string& q : c.queued) want.push_back((root / q).string());
    EXPECT_EQ(queued(), want);
    EXPECT_EQ(refusals(), c.refusals);
    EXPECT_EQ(totals.count, static_cast<int>(c.queued.size()));
    EXPECT_FALSE(logged("sesame") || logged("guess")) << log();
  }
}

// The limits at their edges: a directory file that reaches the size limit exactly
// is served; the time limit refuses a directory file that reaches it and serves a
// magic file that does.
TEST_F(Freq, LimitsAtTheirEdges) {
  write_text(root / "pub" / "EXACT.BIN", std::string(1024, 'e'));
  cfg.request_max_size = 1;
  _FreqTotals totals;
  process_request_line("EXACT.BIN", "", remote.addresses, totals);
  EXPECT_EQ(queued(), std::vector<std::string>{pub("EXACT.BIN")});

  cfg.request_max_size = 0;
  cfg.request_max_minutes = 1;
  connect_rate = 300;  // 18 bytes take 0.6 s: 1800 bytes a minute
  write_text(root / "pub" / "MINUTE.BIN", std::string(1800, 'm'));
  write_text(root / "magic.ctl", "MINUTE " + pub("MINUTE.BIN") + "\r\n");
  for (const char* name : {"MINUTE.BIN", "MINUTE"}) {
    free_requested_files();
    free_failure_replies();
    _FreqTotals fresh;
    process_request_line(name, "", remote.addresses, fresh);
    const bool magic = std::strcmp(name, "MINUTE") == 0;
    EXPECT_EQ(queued().size(), magic ? 1u : 0u) << name;
  }
}

// A name from the remote never reaches outside the listed directories.
TEST_F(Freq, NamesThatLeaveTheDirectoriesAreRefused) {
  fs::create_directories(root / "pub" / "sub");
  write_text(root / "pub" / "sub" / "inner.txt", "inner");
  for (const char* name : {"../secret.txt", "..\\secret.txt", "..", "sub/inner.txt",
                           "sub\\inner.txt", "C:secret.txt", "/etc/passwd", "bad\x1bname", " ",
                           "bad\x9b" "2Jname", "\x85"}) {
    SCOPED_TRACE(name);
    free_requested_files();
    free_failure_replies();
    fs::remove(root / "QZ.LOG");
    _FreqTotals totals;
    process_request_line(name, "", remote.addresses, totals);
    EXPECT_TRUE(queued().empty());
    ASSERT_EQ(refusals().size(), 1u);
    EXPECT_EQ(refusals()[0].second, "File not found");
    EXPECT_TRUE(logged("? Requested name is not a plain file name: ")) << log();
    EXPECT_EQ(log().find_first_of("\x1b\x9b\x85"), std::string::npos);
  }
  // Nor does the request's own log line carry them.
  fs::remove(root / "QZ.LOG");
  request("bad\x9b" "2Jname\r\n");
  process_file_requests();
  EXPECT_TRUE(logged("% File request: bad2Jname")) << log();
  // A wildcard matches files of the directory only, not its subdirectories.
  free_requested_files();
  _FreqTotals totals;
  process_request_line("*", "", remote.addresses, totals);
  EXPECT_EQ(queued(), (std::vector<std::string>{pub("FILES.TXT"), pub("OTHER.TXT")}));
}

// Wildcards never serve dot-files, and no file is served from outside a listed
// directory, however a link in it points.
TEST_F(Freq, DotFilesAndLinksOutOfTheDirectories) {
  write_text(root / "pub" / ".netrc.TXT", "machine x password y");
  fs::create_symlink(root / "secret.txt", root / "pub" / "LINK.TXT");
  fs::create_symlink(root, root / "pub" / "UP");
  fs::create_symlink(root / "pub" / "OTHER.TXT", root / "pub" / "ALIAS.TXT");
  write_text(root / "magic.ctl", "DOTS " + pub("*rc.TXT") + "\r\nOUT " + pub("LINK.TXT") + "\r\n");
  struct Case {
    const char* request;
    std::vector<std::string> queued;
  } const cases[] = {
      {"*", {pub("ALIAS.TXT"), pub("FILES.TXT"), pub("OTHER.TXT")}},
      {"*.TXT", {pub("ALIAS.TXT"), pub("FILES.TXT"), pub("OTHER.TXT")}},
      {"?netrc.TXT", {}},
      {"LINK.TXT", {}},
      {"UP", {}},
      {"DOTS", {}},
      {"OUT", {}},
      {".netrc.TXT", {pub(".netrc.TXT")}},  // asked for by its whole name
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    free_requested_files();
    free_failure_replies();
    _FreqTotals totals;
    process_request_line(c.request, "", remote.addresses, totals);
    EXPECT_EQ(queued(), c.queued);
    if (c.queued.empty()) {
      EXPECT_EQ(refusals(), (std::vector<std::pair<std::string, std::string>>{
                                {c.request, "File not found"}}));
    }
  }
}

// No wildcard finds a dot-file; the mailer's own working files (the partial
// markers, an upload still unfinished, a packet being unpacked) and anything but a
// regular file are never served, whatever names them.
TEST_F(Freq, DotFilesWorkFilesAndFifosAreNotServed) {
  write_text(root / "pub" / ".htpasswd", "admin:secret");
  write_text(root / "pub" / ".netrc", "machine x password y");
  write_text(root / "pub" / ".qz-partial.UPLOAD.ZIP", "");
  write_text(root / "pub" / "UPLOAD.ZIP", "half of it");
  write_text(root / "pub" / "0000FFFF.UNP", "packet");
  ASSERT_EQ(::mkfifo(pub("PIPE.ZIP").c_str(), 0600), 0);
  write_text(root / "magic.ctl", "MARK " + pub(".qz-partial.UPLOAD.ZIP") + "\r\nPIPE " +
                                     pub("PIPE.ZIP") + "\r\nHALF " + pub("UPLOAD.ZIP") +
                                     "\r\nDOT " + pub(".netrc") + "\r\n");
  struct Case {
    const char* request;
    std::vector<std::string> queued;
  } const cases[] = {
      {".*", {}},
      {".?*", {}},
      {".h*", {}},
      {"?htpasswd", {}},
      {"*", {pub("FILES.TXT"), pub("OTHER.TXT")}},
      {"*.ZIP", {}},
      {".qz-partial.UPLOAD.ZIP", {}},
      {".QZ-PARTIAL.upload.zip", {}},
      {"UPLOAD.ZIP", {}},
      {"0000FFFF.UNP", {}},
      {"PIPE.ZIP", {}},
      {"MARK", {}},
      {"PIPE", {}},
      {"HALF", {}},
      // The operator's own dot-files, asked for by their whole name.
      {".htpasswd", {pub(".htpasswd")}},
      {"DOT", {pub(".netrc")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    free_requested_files();
    free_failure_replies();
    _FreqTotals totals;
    process_request_line(c.request, "", remote.addresses, totals);
    EXPECT_EQ(queued(), c.queued);
    if (c.queued.empty()) {
      EXPECT_EQ(refusals(), (std::vector<std::pair<std::string, std::string>>{
                                {c.request, "File not found"}}));
    }
  }
}

// A FIFO where the request file or the reply's appendix should be is not waited on.
TEST_F(Freq, AFifoForTheRequestFileIsNotWaitedOn) {
  ASSERT_EQ(::mkfifo(request_path().c_str(), 0600), 0);
  process_file_requests();
  EXPECT_TRUE(logged("? Cannot read the request file")) << log();
  EXPECT_TRUE(queued().empty());

  ASSERT_EQ(::mkfifo((root / "sorry.txt").c_str(), 0600), 0);
  std::snprintf(cfg.request_file[4], 50, "%s", (root / "sorry.txt").string().c_str());
  add_failure_reply("NOPE.ZIP", "File not found");
  write_failure_reply(remote.addresses);
  EXPECT_EQ(replies().size(), 1u);
}

// A wildcard that made the matcher backtrack without end is simply not found.
TEST_F(Freq, AWildcardOfManyStarsIsNotFound) {
  write_text(root / "pub" / "A-RATHER-LONG-FILE-NAME-FOR-MATCHING.TXT", "x");
  request("****************************************#\r\n");
  process_file_requests();
  EXPECT_TRUE(queued().empty());
  const std::vector<std::string> r = replies();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_NE(r[0].find(" ***************"), std::string::npos) << r[0];
}

// A flood of names: each file is queued once, the names past the bound are
// answered with one refusal, and the reply stays small.
TEST_F(Freq, RequestListsAreBounded) {
  struct Case {
    const char* name;
    int same, missing;
    std::uint16_t max_files;
    std::size_t refusals;
    const char* last;  // the last refusal's name
  } const cases[] = {
      {"one name listed 8000 times", 8000, 0, 0, 1, "FILES.TXT"},
      {"many names not found", 1, 30000, 0, kRequestNames, "NOPE99"},
      {"a file limit above the default raises the bound", 0, 300, 250, 251, "NOPE250"},
      {"a file limit below it does not lower it", 3, 150, 5, kRequestNames - 3 + 1, "NOPE97"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root / "net");
    fs::create_directories(root / "net");
    free_requested_files();
    cfg.request_max_files = c.max_files;
    std::string lines;
    for (int i = 0; i < c.same; ++i) lines += "FILES.TXT\r\n";
    for (int i = 0; i < c.missing; ++i) lines += "NOPE" + std::to_string(i) + "\r\n";
    request(lines);
    process_file_requests();
    EXPECT_EQ(queued(), c.same ? std::vector<std::string>{pub("FILES.TXT")} : std::vector<std::string>{});
    const std::vector<std::string> r = replies();
    ASSERT_EQ(r.size(), 1u);
    std::size_t entries = 0;  // lines of " %-15.15s %-62.62s"
    for (std::size_t at = 0, end; (end = r[0].find("\r\n", at)) != std::string::npos; at = end + 2)
      entries += end - at == 79;
    EXPECT_EQ(entries, c.refusals);
    char line[128];
    std::snprintf(line, sizeof line, " %-15.15s %-62.62s\r\n", c.last, "Too many files requested");
    EXPECT_NE(r[0].find(line), std::string::npos) << r[0].substr(r[0].size() - 400);
    EXPECT_LT(r[0].size(), 100u * 1024);
  }
}

// The search ends when its time is up: nothing more is queued, and the rest of
// the request is answered once.
TEST_F(Freq, RequestsStopAtTheirDeadline) {
  _FreqTotals totals;
  totals.deadline = clock.epoch();
  process_request_line("*.TXT", "", remote.addresses, totals);
  EXPECT_TRUE(queued().empty());

  // A clock that runs a second at every look: a minute is soon over.
  struct Hurried : plat::FakeClock {
    using FakeClock::FakeClock;
    std::time_t epoch() override {
      advance_ms(1000);
      return FakeClock::epoch();
    }
  } hurried(clock.now_ms());
  plat::set_clock(&hurried);
  free_failure_replies();
  cfg.request_max_minutes = 1;
  std::string lines = "FILES.TXT\r\n";
  for (int i = 0; i < 90; ++i) lines += "NOPE" + std::to_string(i) + "\r\n";
  request(lines);
  process_file_requests();
  plat::set_clock(&clock);
  EXPECT_EQ(queued(), std::vector<std::string>{pub("FILES.TXT")});
  const std::vector<std::string> r = replies();
  ASSERT_EQ(r.size(), 1u);
  const std::string late = "Time limit of the session reached";
  const std::size_t at = r[0].find(late);
  ASSERT_NE(at, std::string::npos) << r[0];
  EXPECT_EQ(r[0].find(late, at + 1), std::string::npos) << "answered once";
  EXPECT_EQ(r[0].find("NOPE89 "), std::string::npos) << r[0];
}

// A request line: blanks before "!" are not part of the name, the password follows,
// ";" starts a comment; passwords are never logged.
TEST_F(Freq, RequestLinesAndPasswords) {
  write_text(root / "dirs.ctl", (root / "pub").string() + " Door\r\n");
  request("  FILES.TXT   !dOOR ; the list\r\n; only a comment\r\nOTHER.TXT !wrong\r\n\r\n");
  process_file_requests();
  EXPECT_EQ(queued(), std::vector<std::string>{pub("FILES.TXT")});
  const std::string l = log();
  EXPECT_NE(l.find("% File request: FILES.TXT\n"), std::string::npos) << l;
  EXPECT_NE(l.find("% Request password given: ********"), std::string::npos) << l;
  EXPECT_NE(l.find("? Wrong request password for " + pub("OTHER.TXT") + ": '********', expected '********'"),
            std::string::npos)
      << l;
  for (const char* secret : {"dOOR", "Door", "wrong"}) EXPECT_EQ(l.find(secret), std::string::npos);
  // A directory password refusal skips the file without a reply entry.
  EXPECT_TRUE(replies().empty());
}

// A NUL byte ends its own line only: the next line is still a request, as is the
// line after one too long to be a name.
TEST_F(Freq, NulBytesAndLongLinesEndOnlyTheirLine) {
  using namespace std::string_literals;
  struct Case {
    const char* name;
    std::string lines;
    std::vector<std::string> queued;
  } const cases[] = {
      {"a NUL after the name", "FILES.TXT\0junk\r\nOTHER.TXT\r\n"s, {pub("FILES.TXT"), pub("OTHER.TXT")}},
      {"a NUL alone", "\0\r\nOTHER.TXT\r\n"s, {pub("OTHER.TXT")}},
      {"a NUL in a line without its end", "FILES.TXT\0\nOTHER.TXT"s, {pub("FILES.TXT"), pub("OTHER.TXT")}},
      {"a NUL past a long line's cut", std::string(200, 'x') + "\0\r\nOTHER.TXT\r\n"s, {pub("OTHER.TXT")}},
      {"a long line", std::string(300, 'x') + "\r\nFILES.TXT\r\n"s, {pub("FILES.TXT")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    free_requested_files();
    request(c.lines);
    process_file_requests();
    EXPECT_EQ(queued(), c.queued);
  }
  // The operator's lists are read the same way.
  write_text(root / "dirs.ctl", "; a comment\0\r\n"s + (root / "pub").string() + "\r\n");
  write_text(root / "magic.ctl", "NEWS " + pub("FILES.TXT") + "\0 trailer\r\nMORE "s + pub("OTHER.TXT") + "\r\n");
  free_requested_files();
  request("OTHER.TXT\r\nNEWS\r\nMORE\r\n");
  process_file_requests();
  EXPECT_EQ(queued(), (std::vector<std::string>{pub("OTHER.TXT"), pub("FILES.TXT")})) << log();
}

// Password guessing: after three lines whose password was wrong, no protected file
// is served in the session, not even for the right password; lines without a
// password, or with one that is right for some file, are no guesses.
TEST_F(Freq, WrongPasswordsEndTheGuessing) {
  fs::create_directories(root / "members");
  write_text(root / "members" / "MEMBERS.ZIP", "m");
  write_text(root / "dirs.ctl", (root / "pub").string() + " Door\r\n" + (root / "members").string() + " Club\r\n");
  const std::string club = (root / "members" / "MEMBERS.ZIP").string();
  struct Case {
    const char* name;
    std::string lines;
    std::vector<std::string> queued;
    int wrong_logged;  // "Wrong request password" lines
    bool locked;
  } const cases[] = {
      {"two guesses, then the right one", "FILES.TXT !a\r\nFILES.TXT !b\r\nFILES.TXT !door\r\n",
       {pub("FILES.TXT")}, 2, false},
      {"three guesses, then the right one",
       "FILES.TXT !a\r\nSECRET !b\r\nMEMBERS.ZIP !c\r\nNEWS !d\r\nFILES.TXT !door\r\nSECRET !Sesame\r\nMEMBERS.ZIP !club\r\n",
       {(root / "magic" / "news-1.txt").string()}, 3, true},
      {"many guesses", [] {
         std::string l;
         for (int i = 0; i < 99; ++i) l += "FILES.TXT !guess" + std::to_string(i) + "\r\n";
         return l + "FILES.TXT !Door\r\n";
       }(), {}, 3, true},
      {"no password given is no guess", "FILES.TXT\r\nFILES.TXT\r\nFILES.TXT\r\nSECRET\r\nMEMBERS.ZIP !club\r\n",
       {club}, 4, false},
      {"right for one directory, wrong for the other", "* !club\r\n* !club\r\n* !club\r\nFILES.TXT !door\r\n",
       {club, pub("FILES.TXT")}, 6, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    free_requested_files();
    fs::remove(root / "QZ.LOG");
    request(c.lines);
    process_file_requests();
    EXPECT_EQ(queued(), c.queued);
    const std::string l = log();
    int wrong = 0;
    for (std::size_t at = 0; (at = l.find("? Wrong request password for ", at)) != std::string::npos; ++at) ++wrong;
    EXPECT_EQ(wrong, c.wrong_logged) << l;
    EXPECT_EQ(logged("? Too many wrong request passwords: protected files refused for the rest of the session"),
              c.locked) << l;
    for (const char* secret : {"guess", "Door", "door", "club", "Club", "esame"})
      EXPECT_EQ(l.find(secret), std::string::npos) << secret;
  }
}

// The request file of any of our addresses is served, the main one first.
TEST_F(Freq, TheRequestFileOfAnAka) {
  std::snprintf(cfg.aka[19], sizeof cfg.aka[19], "2:999/77");
  write_text(root / "in" / "03E7004D.REQ", "FILES.TXT\r\n");
  EXPECT_EQ(find_request_file(cfg.main_address), nullptr);
  process_file_requests();
  EXPECT_EQ(queued(), std::vector<std::string>{pub("FILES.TXT")});
  EXPECT_FALSE(fs::exists(root / "in" / "03E7004D.REQ"));
}

// Control files and the VIP list that are not there.
TEST_F(Freq, MissingControlFiles) {
  cfg.request_file[0][0] = cfg.request_file[2][0] = 0;
  _FreqTotals totals;
  process_request_line("FILES.TXT", "", remote.addresses, totals);
  EXPECT_TRUE(queued().empty());
  EXPECT_EQ(refusals(), (std::vector<std::pair<std::string, std::string>>{{"FILES.TXT", "File not found"}}));
  EXPECT_TRUE(logged("? Unable to open Directory file")) << log();

  std::snprintf(cfg.vip_request_list, 50, "%s", (root / "none.lst").string().c_str());
  EXPECT_EQ(vip_freq_allowed(), 0);
  EXPECT_TRUE(logged("? Unable to open VIP-FREQ file:'" + (root / "none.lst").string() + "'")) << log();

  write_text(root / "magic.ctl", "SHORT\r\n");
  std::snprintf(cfg.request_file[2], 50, "%s", (root / "magic.ctl").string().c_str());
  process_request_line("SHORT", "", remote.addresses, totals);
  EXPECT_TRUE(logged("? Short line in magic file")) << log();
}

// The protected session's lists take over when they are set.
TEST_F(Freq, ProtectedSessionsUseTheirOwnLists) {
  fs::create_directories(root / "prot");
  write_text(root / "prot" / "ONLYPROT.ZIP", "p");
  write_text(root / "pdirs.ctl", (root / "prot").string() + "/\r\n");
  std::snprintf(cfg.request_file[1], 50, "%s", (root / "pdirs.ctl").string().c_str());
  for (bool prot : {false, true}) {
    free_requested_files();
    free_failure_replies();
    remote.password_protected = prot;
    _FreqTotals totals;
    process_request_line("ONLYPROT.ZIP", "", remote.addresses, totals);
    EXPECT_EQ(queued().size(), prot ? 1u : 0u);
  }
}

// The reply: the next message number, the header, the kludges, one line per
// refusal, the operator's text, and the task that carries it.
TEST_F(Freq, TheFailureReply) {
  for (int i = 1; i <= 41; ++i) write_text(root / "net" / (std::to_string(i) + ".MSG"), "x");
  set_main("2:999/2.3");
  std::snprintf(remote.addresses, sizeof remote.addresses, "2:999/1.4@fidonet 2:999/9");
  write_text(root / "sorry.txt", "Try again tomorrow.\r\n");
  std::snprintf(cfg.request_file[4], 50, "%s", (root / "sorry.txt").string().c_str());
  add_failure_reply("NOPE.ZIP", "File not found");
  add_failure_reply("A-VERY-LONG-NAME-INDEED.ZIP", "Size limit of the session reached");
  write_failure_reply(remote.addresses);

  const Bytes b = read_bytes(root / "net" / "42.MSG");
  ASSERT_GT(b.size(), 190u);
  _MsgHeader h;
  std::memcpy(&h, b.data(), sizeof h);
  EXPECT_STREQ(h.from, "Tessaron/2+");
  EXPECT_STREQ(h.to, "Bob Remote");
  EXPECT_STREQ(h.subject, "File request failed");
  EXPECT_STREQ(h.date, "17 Dec 26  04:13:36");
  EXPECT_EQ(h.orig_zone, 2);
  EXPECT_EQ(h.orig_net, 999);
  EXPECT_EQ(h.orig_node, 2);
  EXPECT_EQ(h.dest_node, 1);
  EXPECT_EQ(h.orig_point, 0);
  EXPECT_EQ(h.dest_point, 0);
  EXPECT_EQ(h.attr, 0x0081);
  const std::string text(b.begin() + 190, b.end());
  EXPECT_EQ(text.rfind("\x01MSGID: 2:999/2.3 ", 0), 0u) << text;
  EXPECT_NE(text.find("\r\x01TOPT 4\r\x01" "FMPT 3\r\x01INTL 2:999/1.4 2:999/2.3\r\r\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("Message created by Tessaron/2+ 1.04\r\n"), std::string::npos);
  EXPECT_NE(text.find(" NOPE.ZIP        File not found" + std::string(62 - 14, ' ') + "\r\n"),
            std::string::npos);
  EXPECT_NE(text.find(" A-VERY-LONG-NAM Size limit"), std::string::npos);
  EXPECT_NE(text.find("-----\r\nTry again tomorrow.\r\n\r--- Tessaron/2+ 1.04\r"), std::string::npos)
      << text;

  _Task* t = task_list.Find("2:999/1.4", 0);
  ASSERT_TRUE(t);
  EXPECT_EQ(names(t->messages), std::vector<std::string>{"42"});
  EXPECT_EQ(t->flags & TASK_HOLD, TASK_HOLD);
}

// With an external processor the request is not read here; the request files go.
TEST_F(Freq, AnExternalProcessorTakesTheRequest) {
  cfg.external_requests = 1;
  std::snprintf(cfg.request_processor, sizeof cfg.request_processor, "freq.exe =R");
  request("FILES.TXT\r\n");
  cfg.request_policy = REQPOL_NOBODY;
  process_file_requests();
  EXPECT_TRUE(fs::exists(request_path()));  // refused: left as it was
  cfg.request_policy = REQPOL_EVERYBODY;
  process_file_requests();
  EXPECT_FALSE(fs::exists(request_path()));
  EXPECT_TRUE(queued().empty());
  EXPECT_FALSE(logged("File request: FILES.TXT"));
}

// Processing stops when the carrier goes; what was refused is still answered.
TEST_F(Freq, CarrierLossStopsTheRequest) {
  request("NOPE.ZIP\r\nFILES.TXT\r\n");
  line.carrier = false;
  process_file_requests();
  EXPECT_TRUE(queued().empty());
  EXPECT_FALSE(fs::exists(request_path()));
  EXPECT_EQ(replies().size(), 1u);
}

// NUL bytes keep the remote waiting while a long request is processed.
TEST_F(Freq, KeepAlive) {
  freq_keep_alive(0);
  freq_keep_alive(1);
  EXPECT_TRUE(line.output.empty());
  clock.advance_ms(10100);
  freq_keep_alive(1);
  freq_keep_alive(1);
  EXPECT_EQ(line.output, Bytes{0});
}

TEST_F(Freq, TransferSeconds) {
  connect_rate = 2400;
  EXPECT_EQ(transfer_seconds(24000), 100);
  connect_rate = 0;
  EXPECT_EQ(transfer_seconds(24000), 0);
}

}  // namespace
}  // namespace session_test
