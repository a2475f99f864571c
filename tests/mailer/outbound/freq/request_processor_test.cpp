/*
 * Checks how a received file request is handed to an external processor and how that program's
 * answer becomes queued files. The fixture builds a scratch directory tree, a remote system's
 * details and an empty task list, and call_request_processor() then works on that shared state.
 * Where a test needs to look inside the run, a scoped starter takes the place of the program and
 * reads the information file while it still exists; elsewhere a real shell script on PATH does the
 * work. Set the command and the request file before the call, since both are read during it.
 */
#include "mailer/outbound/request_processor.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "mailer/core/config.h"
#include "mailer/core/globals.h"
#include "mailer/line/remote_info.h"
#include "mailer/line/zmodem.h"
#include "mailer/outbound/task_list.h"
#include "platform/process.h"
#include "support/lang.h"
#include "tests/mailer/line/emsi/emsi_peers.h"
#include "tests/mailer/line/emsi/fake_line.h"

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

void write_file(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

// Holds the state shared by the tests. cfg, remote, receive_directory and tasks are globals, so
// SetUp fills them afresh and a test changes just the fields it is about.
class RequestProcessor : public testing::Test {
 protected:
  void SetUp() override {
    configure();
    dir = fs::path(scratch_dir()) / "freq";
    // Removes what an earlier test left, since a stray request or answer file would change whether
    // a processor runs and what gets queued.
    fs::remove_all(dir);
    for (const char* d : {"main", "pkt", "in", "bin"}) fs::create_directories(dir / d);
    set_path(cfg.main_path, "main");
    set_path(cfg.packets_dir, "pkt");
    std::snprintf(receive_directory, sizeof receive_directory, "%s/", (dir / "in").c_str());
    // The last AKA gets an address whose net and node, 4 and 7, differ from the main address, so a
    // request named 00040007 can match through this entry alone.
    std::snprintf(cfg.aka[19], sizeof cfg.aka[19], "%s", "21:4/7");
    // No SETUP.QZ where the runner looks after the program: ours stays as it is.
    setenv("QZ", (dir / "main").c_str(), 1);
    old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    // The scratch bin directory goes first, so a script written by a test is found before an
    // installed program of the same name, while the shell and its tools stay reachable through the
    // old PATH.
    setenv("PATH", ((dir / "bin").string() + ":" + old_path).c_str(), 1);
    unsetenv("COMSPEC");

    // Zeroes the whole record first, so the text fields not set below are empty and those filled
    // later with memset keep a final zero byte.
    std::memset(&remote, 0, sizeof remote);
    std::snprintf(remote.main_address, sizeof remote.main_address, "2:999/1");
    std::snprintf(remote.addresses, sizeof remote.addresses, "2:999/1 2:999/1.4");
    std::snprintf(remote.system_name, sizeof remote.system_name, "Far Away BBS");
    std::snprintf(remote.sysop, sizeof remote.sysop, "Joe Smith");
    std::snprintf(remote.city, sizeof remote.city, "Some Town");
    std::snprintf(remote.phone, sizeof remote.phone, "1-555 0001");
    std::snprintf(remote.flags, sizeof remote.flags, "CM,XA,V34");
    std::snprintf(remote.remote_trx, sizeof remote.remote_trx, "6B235528");
    std::snprintf(remote.mailer_serial, sizeof remote.mailer_serial, "SER-1");
    std::snprintf(remote.password, sizeof remote.password, "SECRET");
    std::snprintf(remote.handshake, sizeof remote.handshake, "EMSI");
    remote.password_protected = 1;
    remote.listed = 1;
    connect_rate = 33600;
    tasks = &task_list;
  }
  void TearDown() override {
    // task_list is destroyed with the fixture, so the global pointer must not outlive it.
    tasks = nullptr;
    setenv("PATH", old_path.c_str(), 1);
    unsetenv("QZ");
  }
  void set_path(char* field, const char* sub) {
    // The 50 is a size the caller has to honour: field is a bare pointer here, so sizeof cannot
    // give its length. A longer path is cut. The slash at the end lets file names be appended
    // directly.
    std::snprintf(field, 50, "%s/", (dir / sub).c_str());
  }
  // The received request file for one of our addresses (net and node).
  fs::path request(const char* hex = "03E70002") {
    // The name is net and node as four hex digits each: 03E7 is 999 and 0002 is 2, giving 999/2.
    fs::path p = dir / "in" / (std::string(hex) + ".REQ");
    write_file(p, "FILES\r\n");
    return p;
  }
  fs::path info_file() const { return dir / "main" / "R.RQP"; }
  fs::path answer_file() const { return dir / "pkt" / "F.FRS"; }
  // A processor of our own on PATH: a shell script.
  void script(const char* name, const std::string& body) {
    fs::path p = dir / "bin" / name;
    write_file(p, "#!/bin/sh\n" + body);
    // A file made by ofstream has no execute permission, so without this the script could not be
    // started by name.
    chmod(p.c_str(), 0755);
  }
  void command(const std::string& text) {
    std::snprintf(cfg.request_processor, sizeof cfg.request_processor, "%s", text.c_str());
  }
  // Lists a task's entries as the after_sending digit followed by the file name, so "2/x/A.ZIP"
  // means value 2 for /x/A.ZIP. Gives an empty list when the address has no task.
  std::vector<std::string> files_of(const char* address) {
    std::vector<std::string> v;
    _Task* t = task_list.Find(address, 0);
    if (!t) return v;
    // Walking from the tail through previous yields the entries in the order the answer file named
    // them.
    for (_TaskEntry* e = t->files.Tail(); e; e = e->previous)
      v.push_back(std::to_string(e->after_sending) + e->name.get());
    return v;
  }

  FakeLine line;
  fs::path dir;
  std::string old_path;
  TaskList task_list;
};

TEST_F(RequestProcessor, TheInformationFileByteForByte) {
  request();
  std::string info;
  plat::ScopedProgramStarter starter([&](const plat::ProgramStart&, plat::ProgramEnd&) {
    // The file has to be read here, inside the starter, because call_request_processor() deletes
    // it before returning.
    info = read_file(info_file());
    return 0;
  });
  command("freqproc =F");
  call_request_processor();
  // 389 bytes of fixed record, a two-byte count and nine bytes of address list: 400 in all.
  ASSERT_EQ(info.size(), 389u + 2 + 9);
  // Reads a length-prefixed text: the byte at the offset is the length, and the characters follow.
  // The unsigned cast keeps a length above 127 from turning negative.
  auto text = [&](std::size_t at) { return info.substr(at + 1, static_cast<unsigned char>(info[at])); };
  // Reads two bytes, low one first: E7 03 gives 0x03E7, which is 999.
  auto u16 = [&](std::size_t at) {
    return static_cast<unsigned>(static_cast<unsigned char>(info[at]) |
                                 static_cast<unsigned char>(info[at + 1]) << 8);
  };
  EXPECT_EQ(text(0), "Far_Away_BBS");
  EXPECT_EQ(text(81), "Joe_Smith");
  EXPECT_EQ(text(162), "Some_Town");
  EXPECT_EQ(text(203), "1-555_0001");
  EXPECT_EQ(info[230], 0);
  // The rate takes four bytes, low word first. 33600 fits in the low word, so the high word must
  // be zero.
  EXPECT_EQ(u16(260) | u16(262) << 16, 33600u);
  EXPECT_EQ(text(264), "CM,XA,V34");  // no underscores: not an identity text
  EXPECT_EQ(u16(316), 2u);
  EXPECT_EQ(u16(318), 999u);
  EXPECT_EQ(u16(320), 1u);
  EXPECT_EQ(u16(322), 0u);
  EXPECT_EQ(info.substr(324, 4), std::string(4, '\0'));
  EXPECT_EQ(text(328), "6B235528");
  EXPECT_EQ(text(339), "SER-1");
  EXPECT_EQ(text(371), "SECRET");
  EXPECT_EQ(u16(389), 1u);
  // The explicit length 9 is needed because the zero bytes would otherwise end the string early.
  // The words are 2, 999, 1 and 0, the same address as at offset 316, then one more zero byte.
  EXPECT_EQ(info.substr(391), std::string("\x02\x00\xE7\x03\x01\x00\x00\x00\x00", 9));
  // Gone afterwards, with the received request.
  EXPECT_FALSE(fs::exists(info_file()));
  EXPECT_FALSE(fs::exists(dir / "in" / "03E70002.REQ"));
}

TEST_F(RequestProcessor, TextsAreCutAndAnUncheckedPasswordIsNotPassedOn) {
  request();
  remote.password_protected = 0;
  // Fills all but the last byte, which stays zero from SetUp, so the name is as long as its field
  // allows.
  std::memset(remote.system_name, 'n', sizeof remote.system_name - 1);
  std::string info;
  plat::ScopedProgramStarter starter([&](const plat::ProgramStart&, plat::ProgramEnd&) {
    info = read_file(info_file());
    return 0;
  });
  command("freqproc");
  call_request_processor();
  // The same 400 bytes as with short texts and a password: texts sit in fixed-size fields, so
  // their length does not move what follows.
  ASSERT_EQ(info.size(), 400u);
  EXPECT_EQ(static_cast<unsigned char>(info[0]), 50u);  // the record's 50, within 80
  EXPECT_EQ(info[371], 0);                               // no password
}

TEST_F(RequestProcessor, TheMacros) {
  const std::string req = request().string();
  struct Case {
    const char* configured;
    std::string expanded;
  } cases[] = {
      {"proc =F =T =A =O", "proc " + info_file().string() + " " + answer_file().string() +
                               " 2:999/1.0 Joe_Smith"},
      {"=B =C =D =R", "33600 0 INBOUND " + req},
      {"=W =X =Z", "LISTED SECURE EMSI"},
      {"=Q stays, = stays, =1 stays", "=Q stays, = stays, =1 stays"},
      {"x=Ay", "x2:999/1.0y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.configured);
    // With false the values are put in bare; the quoted form is checked at the end of this test.
    EXPECT_EQ(request_command_line(c.configured, false), c.expanded);
  }
  // An unknown macro stays in the text and is also logged, whereas the lone = and =1 are expected
  // to pass through as they are.
  EXPECT_TRUE(log_has("Unknown macro =Q")) << log_text();
  remote.listed = 0;
  remote.password_protected = 0;
  for (auto [type, name] : {std::pair{"FTS-006/ZedZAP", "WAZOO"}, std::pair{"FTS-0001", "OTHER"}}) {
    std::snprintf(remote.handshake, sizeof remote.handshake, "%s", type);
    EXPECT_EQ(request_command_line("=W =X =Z", false), std::string("UNLISTED UNSECURE ") + name);
  }
  // Minutes to the next events: numbers of the day.
  int g = std::atoi(request_command_line("=G", false).c_str());
  int h = std::atoi(request_command_line("=H", false).c_str());
  // The result depends on the clock, so just the range is checked: a day has 1440 minutes, giving
  // 0 to 1439.
  EXPECT_GE(g, 0);
  EXPECT_LE(g, 1439);
  EXPECT_GE(h, 0);
  EXPECT_LE(h, 1439);
  // The sysop's name without the command processor's special characters.
  std::snprintf(remote.sysop, sizeof remote.sysop, "Jo&e |Sm<i>t^h(x)%%\"\x1b");
  // snprintf turns %% into one %, which is dropped along with & | < > ^ ( ) the double quote and
  // the escape character. The blank becomes an underscore.
  EXPECT_EQ(request_command_line("=O", false), "Joe_Smithx");
  // Quoted for a command processor.
  std::snprintf(remote.sysop, sizeof remote.sysop, "O'Brien;ls");
  // A single quote inside a value is written as '\'' : close the quotes, an escaped quote, open
  // them again. Each macro is quoted by itself, so the adjoining 'O'\''Brien;ls' and '0' still
  // read as one shell word, O'Brien;ls0.
  EXPECT_EQ(request_command_line("proc =O=C", true), "proc 'O'\\''Brien;ls''0'");
}

TEST_F(RequestProcessor, TheProcessorsFilesAreQueued) {
  request();
  const std::string a = (dir / "A.ZIP").string(), b = (dir / "B.ZIP").string(),
                    c = (dir / "C.ZIP").string(), d = (dir / "D.ZIP").string(),
                    e = (dir / "E F.ZIP").string();
  // The processor: its arguments into a file, and its answer.
  script("freqproc", "printf '%s\\n' \"$@\" > \"" + (dir / "args").string() + "\"\n"
                     "printf -- '-" + a + "\\n+" + b + " ; served\\r\\n*" + c + "\\n+" + e + "\\n-" + d +
                     "' > \"$2\"\n");
  // The configured name is upper case with .EXE, yet the script called freqproc has to be the one
  // that runs. Its second argument, from =T, is where it writes the answer.
  command("FREQPROC.EXE =F =T =A =O");
  // A task for the same address exists beforehand with other flags, which shows that queueing the
  // answer leaves it with TASK_HOLD alone.
  _Task* other = task_list.Find("2:999/1", 1);
  other->flags = TASK_POLL | TASK_CRASH;
  call_request_processor();
  EXPECT_EQ(read_file(dir / "args"), info_file().string() + "\n" + answer_file().string() +
                                         "\n2:999/1.0\nJoe_Smith\n");
  // '-' deletes after sending; a name with a blank is one file; the last line,
  // without its line end, is not taken.
  EXPECT_EQ(files_of("2:999/1"), (std::vector<std::string>{"2" + a, "0" + b, "0" + c, "0" + e}));
  EXPECT_EQ(task_list.Find("2:999/1", 0)->flags, TASK_HOLD);
  EXPECT_FALSE(fs::exists(answer_file()));
  EXPECT_FALSE(fs::exists(info_file()));
}

TEST_F(RequestProcessor, ANameFromTheRemoteNeverBecomesACommand) {
  request();
  const fs::path victim = dir / "victim";
  // Tries three ways for a shell to run a command from the name: after a semicolon, through $( )
  // between single quotes, and through backquotes. Any of them would create the victim file.
  std::snprintf(remote.sysop, sizeof remote.sysop, "x;touch %s;'$(touch %s)'`touch %s`",
                victim.c_str(), victim.c_str(), victim.c_str());
  script("freqproc", "printf '%s\\n' \"$@\" > \"" + (dir / "args").string() + "\"\n");
  command("freqproc =O =A");  // no program named: the command processor runs it
  call_request_processor();
  EXPECT_FALSE(fs::exists(victim));
  const std::string args = read_file(dir / "args");
  // The script prints one argument per line, so the rest after the first line being just the
  // address proves the whole name arrived as a single argument.
  EXPECT_EQ(args.substr(args.find('\n') + 1), "2:999/1.0\n");
  EXPECT_EQ(args.rfind("x;touch_", 0), 0u) << args;
}

TEST_F(RequestProcessor, WhereTheRequestIs) {
  struct Case {
    const char* file;  // the received request, "" none
    bool runs;
  } cases[] = {
      {"03E70002", true},  // for the main address, 2:999/2
      {"00040007", true},  // for the last AKA, 21:4/7
      {"00040008", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // Starts each round with an empty inbound directory, since a request that matched no address
    // stays there and would carry over into the next case.
    for (const auto& e : fs::directory_iterator(dir / "in")) fs::remove(e.path());
    if (c.file[0]) request(c.file);
    int runs = 0;
    plat::ScopedProgramStarter starter([&](const plat::ProgramStart&, plat::ProgramEnd&) {
      ++runs;
      return 0;
    });
    command("freqproc");
    call_request_processor();
    EXPECT_EQ(runs, c.runs ? 1 : 0);
  }
}

TEST_F(RequestProcessor, FailuresAreLogged) {
  request();
  // Without the main directory the information file cannot be created, and the processor must then
  // not be started.
  fs::remove_all(dir / "main");
  int runs = 0;
  plat::ScopedProgramStarter starter([&](const plat::ProgramStart&, plat::ProgramEnd&) {
    ++runs;
    return 0;
  });
  command("freqproc");
  call_request_processor();
  EXPECT_EQ(runs, 0);
  EXPECT_TRUE(log_has("? Unable to create " + info_file().string())) << log_text();
  // A processor that writes no answer: logged, nothing queued.
  fs::create_directories(dir / "main");
  command("freqproc =F =F =F =F");
  const std::size_t length = request_command_line(cfg.request_processor, false).size();
  // Makes sure the line is long enough for the warning below; its length depends on the scratch
  // path, which =F repeats four times.
  ASSERT_GT(length, 118u);
  call_request_processor();
  // The length warning does not stop the run. No new request was made either, so the failed first
  // call must have left the request in place.
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(log_has("? Warning, command line is " + std::to_string(length) + " charslong"))
      << log_text();
  // Error 2 is ENOENT: the starter returned success but wrote no answer file.
  EXPECT_TRUE(log_has("? Error 2 opening " + answer_file().string())) << log_text();
  EXPECT_EQ(task_list.First(), nullptr);
}

TEST_F(RequestProcessor, TheInformationFileIsTheOwnersOnly) {
  request();
  // Starts with a value no real file gives, so the test fails if the starter is not called at all.
  fs::perms mode = fs::perms::unknown;
  plat::ScopedProgramStarter starter([&](const plat::ProgramStart&, plat::ProgramEnd&) {
    mode = fs::status(info_file()).permissions() & fs::perms::all;
    return 0;
  });
  command("freqproc =F");
  call_request_processor();
  EXPECT_EQ(mode, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(RequestProcessor, AnInformationFileNotWrittenWholeRunsNoProcessor) {
  request();
  int runs = 0;
  plat::ScopedProgramStarter starter([&](const plat::ProgramStart&, plat::ProgramEnd&) {
    ++runs;
    return 0;
  });
  command("freqproc =F");
  // Room for the first bytes only, as on a disk that fills up.
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit small = old;
  // 100 bytes is less than the 389-byte fixed record, so the file can be created but its writing
  // fails part way.
  small.rlim_cur = 100;
  // Passing the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets the
  // write return an error that the code can handle.
  void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  call_request_processor();
  // Restored before the checks, because the limit covers the whole process and would also cut
  // other files it writes. The hard limit was left alone, so raising the soft one again is
  // allowed.
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, previous);
  EXPECT_EQ(runs, 0);
  EXPECT_TRUE(log_has("? Unable to create " + info_file().string())) << log_text();
  EXPECT_TRUE(log_has("? Request processor not run")) << log_text();
  EXPECT_FALSE(fs::exists(info_file()));
  // The directory must be empty, so a partly written file under another name would be noticed too.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "main"), fs::directory_iterator()), 0);
}

TEST(RequestHelpers, TextForms) {
  char text[16] = "a b  c";
  blanks_to_underscores(text);
  EXPECT_STREQ(text, "a_b__c");
  to_length_prefixed(text);
  // Length byte 6 plus six characters make 7. The conversion is done in place, so the buffer needs
  // a spare byte. The literal is split because \x06a would be read as one hex escape.
  EXPECT_EQ(std::string(text, 7), std::string("\x06" "a_b__c"));
  char words[] = " one,two  three";
  char* at = nullptr;
  // With a null third argument the position is kept inside the function; passing &at keeps it with
  // the caller. The two walks are interleaved below to show that neither disturbs the other.
  char* internal_walk = strtok_keep(words, " ,", nullptr);
  EXPECT_STREQ(internal_walk, "one");
  char other[] = "x y";
  EXPECT_STREQ(strtok_keep(other, " ", &at), "x");
  EXPECT_STREQ(strtok_keep(nullptr, " ,", nullptr), "two");
  EXPECT_STREQ(strtok_keep(nullptr, " ", &at), "y");
  // The two blanks before "three" count as one separator, so no empty word comes between.
  EXPECT_STREQ(strtok_keep(nullptr, " ,", nullptr), "three");
  EXPECT_EQ(strtok_keep(nullptr, " ,", nullptr), nullptr);
  // A finished walk gives null, and the caller's own position ends the same way as the internal
  // one.
  EXPECT_EQ(strtok_keep(nullptr, " ", &at), nullptr);
}

}  // namespace
