// A configuration written by qzcfg reads back field by field, checked at the
// offsets of the file rather than through the layout's member names.
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "config_fixture.h"
#include "layouts/scramble.h"

namespace {

using ConfigTool = ConfigDir;

// Runs the real program through the shell, with the settings on its standard input and its output
// dropped. The arguments are not quoted, so the shell splits them at blanks into one setting each.
// Returns the exit code, or -1 if the program did not end by itself.
int run_qzcfg(const std::string& dir, const std::string& settings, const std::string& args = "") {
  std::string file = dir + "/settings.txt";
  // The stream is a temporary that closes at the end of this statement, so the file is complete
  // before the command reads it.
  std::ofstream(file) << settings;
  std::string cmd = std::string(QZ_BIN_DIR) + "/qzcfg '" + dir + "' " + args + " < '" + file +
                    "' > /dev/null 2>&1";
  int status = std::system(cmd.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

const unsigned char* raw(const void* p) { return static_cast<const unsigned char*>(p); }

std::string text_at(const void* record, std::size_t offset) {
  return reinterpret_cast<const char*>(raw(record) + offset);
}

// Puts width bytes together from the last to the first, the lowest byte being stored first: 00 96
// 00 00 becomes 0x9600, which is 38400.
unsigned long number_at(const void* record, std::size_t offset, int width) {
  unsigned long n = 0;
  for (int i = width - 1; i >= 0; --i) n = (n << 8) | raw(record)[offset + static_cast<std::size_t>(i)];
  return n;
}

// The settings also cover the forms the tool accepts: comments, blank lines, spaces around the
// equals sign, hex numbers, times as hours and minutes, and event letters in either case. Values
// that no setting names, such as the dial text "ATDP", must keep their defaults.
TEST_F(ConfigTool, WrittenConfigurationReadsBack) {
  std::string d = dir;
  std::string settings =
      "# a comment, then a blank line\n\n"
      "system_name=Test System\n"
      "main_address = 2:240/5\n"
      "aka.0=2:240/6.1\n"
      "aka.19=21:1/100\n"
      "keylock_password=lockme\n"
      "netmail_dir=" + d + "/net/\n"
      "inbound_dir=" + d + "/in\n"
      "main_path=" + d + "/main/\n"
      "secure_inbound_dir=" + d + "/secure/$TASK$/\n"
      "log_file=" + d + "/qz.log\n"
      "nodelist_dir=" + d + "/nl/\n"
      "vip_password=vip\n"
      "user_name.0=John Q. Sysop with a long name\n"
      "user_password.0=secret\n"
      "user_password.9=ninechars\n"
      "user_rights.1=0x0004\n"
      "rings=3\n"
      "request_min_speed=9600\n"
      "port_irq.2=7\n"
      "colours.20=0x1C\n"
      "log_mask=0x3F\n"
      "bbs_name=Board\n"
      "fkey.23.program=cmd /c x\n"
      "fkey.0.time=7:30\n"
      "modem.max_rate=38400\n"
      "modem.port=2\n"
      "modem.init.0=ATZ|\n"
      "modem.message_action.9=4\n"
      "event.A.call_delay=30\n"
      "event.c.start=22:00\n"
      "event.C.end=1439\n"
      "event.C.description=Night\n"
      "cmdevt.C=nightly.cmd\n"
      "password=2:240/7,PW7\n"
      "password=2:240/8,PW8,0x1F,inactive\n"
      "password=1:2/3.4,PW9,0x20\n";
  // main_path points here, and CMDEVT.QZ is looked for in this directory further down.
  std::filesystem::create_directories(dir + "/main");
  ASSERT_EQ(run_qzcfg(dir, settings), 0);
  ASSERT_EQ(read_config(), 0);

  struct Text { std::size_t offset; std::string text; };
  // Offsets with a product address one slot of an array: aka.19 is at 168 + 25 * 19, and the
  // program of fkey.23 at 7032 + 85 * 23 + 41. Directories come back with a closing slash, so
  // "/in" becomes "/in/". "$TASK$" vanishes because the fixture sets no line number, which leaves
  // "/secure//".
  const Text texts[] = {
      {0, "PBrenko"}, {8, "010795"}, {711, "Test System"}, {143, "2:240/5"},
      {168, "2:240/6.1"}, {168 + 25 * 19, "21:1/100"}, {1011, d + "/net/"},
      {911, d + "/in/"}, {1061, d + "/main/"}, {11287, d + "/secure//"}, {1111, d + "/qz.log"},
      {1361, d + "/nl/"}, {1511, "vip"}, {1885, "John Q. Sysop with a long name"},
      {2335, "secret"}, {2335 + 90, "ninechars"}, {11342, "Board"},
      {7032 + 85 * 23 + 41, "cmd /c x"}, {2501 + 1822, "ATZ|"}, {2501 + 6, "ATDP"},
  };
  for (const Text& t : texts) EXPECT_EQ(text_at(&cfg, t.offset), t.text) << "offset " << t.offset;

  struct Number { std::size_t offset; int width; unsigned long value; };
  // Times are stored as minutes since midnight, so 7:30 is 450. The width matters for neighbours:
  // port_irq.2 is one byte at 1843, while the rate at 2501 takes four.
  const Number numbers[] = {
      {1845, 2, 3}, {1829, 4, 9600}, {1843, 1, 7}, {2465, 2, 4}, {11152, 2, 0x1C},
      {11702, 2, 0x3F}, {7032 + 83, 2, 450}, {2485, 2, 2}, {2487, 2, 240}, {2489, 2, 5},
      {2491, 2, 0}, {2501, 4, 38400}, {2505, 2, 2}, {2501 + 1796 + 18, 2, 4}, {4476, 2, 1},
  };
  for (const Number& n : numbers)
    EXPECT_EQ(number_at(&cfg, n.offset, n.width), n.value) << "offset " << n.offset;

  // Stored scrambled, kept scrambled by the reader until start-up takes it.
  char lock[18];
  // Works on a copy, because scramble_string changes the text in place and cfg should stay as the
  // reader left it.
  std::memcpy(lock, cfg.keylock_password, sizeof lock);
  EXPECT_STRNE(lock, "lockme");
  EXPECT_STREQ(scramble_string(lock), "lockme");

  // The port in use counts from 0: the configured 2, still found at offset 2505 of cfg, becomes 1
  // here.
  EXPECT_EQ(modem_block.port, 1);
  EXPECT_EQ(connect_rate, 38400u);
  // The name is cut to 22 characters here, while the full one stays in cfg at 1885.
  EXPECT_STREQ(sysop_name, "John Q. Sysop with a l");

  // The letter picks the slot: A is 0, and C is 2 whether written as c or C. A was given only a
  // call delay, so its end of 1439 is the default. B was never named, and its slot stays zero.
  EXPECT_EQ(number_at(&event_table[0], 0, 2), 'A');
  EXPECT_EQ(number_at(&event_table[0], 12, 2), 30u);
  EXPECT_EQ(number_at(&event_table[0], 8, 2), 1439u);
  EXPECT_EQ(number_at(&event_table[2], 0, 2), 'C');
  EXPECT_EQ(number_at(&event_table[2], 6, 2), 1320u);
  EXPECT_EQ(number_at(&event_table[2], 8, 2), 1439u);
  EXPECT_EQ(text_at(&event_table[2], 109), "Night");
  EXPECT_EQ(number_at(&event_table[1], 0, 2), 0u);

  // The entry for 2:240/8 is inactive and must not reach the list. The others keep the order of
  // the settings; an address without a point gains ".0", and left-out permissions become 0x3F.
  struct { const char* address; const char* password; unsigned perms; } want[] = {
      {"2:240/7.0", "PW7", 0x3F}, {"1:2/3.4", "PW9", 0x20},
  };
  const _PasswordItem* item = password_list;
  for (auto& w : want) {
    ASSERT_NE(item, nullptr);
    EXPECT_STREQ(item->address, w.address);
    EXPECT_STREQ(item->password, w.password);
    EXPECT_EQ(item->permissions, w.perms);
    item = item->next;
  }
  EXPECT_EQ(item, nullptr);

  // The command slot of event C is the third: the first two are zero.
  std::ifstream cmd(dir + "/main/CMDEVT.QZ", std::ios::binary);
  std::vector<char> slots((std::istreambuf_iterator<char>(cmd)), std::istreambuf_iterator<char>());
  // One slot of 128 bytes for each letter up to the last one used, so C makes three.
  ASSERT_EQ(slots.size(), 3u * 128);
  EXPECT_EQ(std::count(slots.begin(), slots.begin() + 256, 0), 256);
  EXPECT_STREQ(slots.data() + 256, "nightly.cmd");
}

// The event setting is there so that EVENTS.QZ gets written too; it holds no password and may be
// read by others.
TEST_F(ConfigTool, FilesHoldingPasswordsArePrivate) {
  ASSERT_EQ(run_qzcfg(dir, "main_path=" + dir + "/\npassword=2:240/7,PW7\nevent.A.chat=0\n"), 0);
  struct { const char* name; unsigned mode; } files[] = {
      {"SETUP.QZ", 0600}, {"PASSWORD.QZ", 0600}, {"EVENTS.QZ", 0644},
  };
  for (auto& f : files) {
    struct stat st{};
    ASSERT_EQ(stat((dir + "/" + f.name).c_str(), &st), 0) << f.name;
    EXPECT_EQ(st.st_mode & 0777, f.mode) << f.name;
  }
}

TEST_F(ConfigTool, PerLineFilesOfLineThree) {
  ASSERT_EQ(run_qzcfg(dir, "", "main_path=" + dir + "/ modem.max_rate=9600 line3.modem.port=2 "
                               "line3.event.A.call_delay=33 line3.cmdevt.A=x"),
            0);
  for (const char* name : {"QZMCFG03.QZ", "EVENTS03.QZ", "CMDEVT03.QZ"})
    EXPECT_TRUE(std::filesystem::exists(dir + "/" + name)) << name;
  EXPECT_FALSE(std::filesystem::exists(dir + "/EVENTS.QZ"));
  // Has to come before read_config, which chooses the per-line files by this number.
  set_line_number("3");
  ASSERT_EQ(read_config(), 0);
  EXPECT_EQ(modem_block.max_rate, 9600u);  // the line's block starts from line 0's
  EXPECT_EQ(modem_block.port, 1);
  EXPECT_EQ(event_table[0].call_delay, 33);
}

// One bad setting must stop the run with exit code 2 before anything is written. Several cases lie
// just past a limit: 65536 no longer fits 16 bits, and aka.20 follows aka.19, which the first test
// uses. As no case leaves a SETUP.QZ behind, they can share one directory.
TEST_F(ConfigTool, BadSettingsWriteNothing) {
  const char* bad[] = {
      "no_such_field=1",  "rings=65536",          "rings=-1",       "rings=abc",
      "aka.20=1:1/1",     "aka=1:1/1",            "phone=0123456789012345678901234567890",
      "modem.nothing=1",  "event.1.start=0",      "line3.system_name=x", "password=2:240/7",
      "fkey.0=x",         "just text",
  };
  for (const char* b : bad) {
    EXPECT_EQ(run_qzcfg(dir, std::string(b) + "\n"), 2) << b;
    EXPECT_FALSE(std::filesystem::exists(dir + "/SETUP.QZ")) << b;
  }
}

}  // namespace
