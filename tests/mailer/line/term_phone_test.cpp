// The terminal's phone directory: TermPhon.QZ as written and read, its older
// form, the list line, and the directory screen's keys on a headless screen.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "mailer/core/config.h"
#include "mailer/core/log.h"
#include "platform/clock.h"
#include "mailer/line/term_phone.h"
#include "platform/keyboard.h"
#include "platform/keymap.h"
#include "platform/screen.h"
#include "support/lang.h"

// Fields of packed records are checked as copies (+field): a check binds a
// reference, which a misaligned field cannot take.

namespace {

namespace fs = std::filesystem;

_PhoneDirRecord entry(const char* name, const char* phone, const char* password,
                      std::uint16_t rate) {
  _PhoneDirRecord r{};
  std::snprintf(r.name, sizeof r.name, "%s", name);
  std::snprintf(r.phone, sizeof r.phone, "%s", phone);
  std::snprintf(r.password, sizeof r.password, "%s", password);
  r.rate = rate;
  return r;
}

class PhoneDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(LoadResource(QZ_SOURCE_DIR "/lang/TSRON.LNG"), 0);
    dir = fs::temp_directory_path() / ("qzphone" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    path = (dir / kPhoneDirFile).string();
  }
  void TearDown() override { fs::remove_all(dir); }

  std::string bytes() {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  void write_bytes(const std::string& data) {
    std::ofstream f(path, std::ios::binary);
    f << data;
  }

  fs::path dir;
  std::string path;
};

TEST_F(PhoneDirTest, WrittenEntriesReadBackInOrder) {
  std::vector<_PhoneDirRecord> in = {
      entry("Alpha BBS", "1-555-0100", "secret", 38400),
      entry("Beta", "0049 30 1234567 890 1234 5678 9012", "", 1200),  // 34 characters
      entry("A name of thirty characters..", "7", "sixteen chars ok", 19200),
  };
  ASSERT_TRUE(write_phone_records(path, in));
  std::string b = bytes();
  ASSERT_EQ(b.size(), 3 * 107u);
  // Length-prefixed texts at their offsets, the rate little-endian, zeros after.
  EXPECT_EQ(b[0], 9);
  EXPECT_EQ(b.substr(1, 9), "Alpha BBS");
  EXPECT_EQ(b[31], 10);
  EXPECT_EQ(b.substr(32, 10), "1-555-0100");
  EXPECT_EQ(b[66], 6);
  EXPECT_EQ(b.substr(67, 6), "secret");
  EXPECT_EQ(static_cast<unsigned char>(b[83]), 0x00);
  EXPECT_EQ(static_cast<unsigned char>(b[84]), 0x96);
  EXPECT_EQ(b.substr(85, 22), std::string(22, '\0'));
  EXPECT_EQ(b[107 + 31], 34);

  std::vector<_PhoneDirRecord> out = read_phone_records(path);
  ASSERT_EQ(out.size(), in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    EXPECT_STREQ(out[i].name, in[i].name);
    EXPECT_STREQ(out[i].phone, in[i].phone);
    EXPECT_STREQ(out[i].password, in[i].password);
    EXPECT_EQ(+out[i].rate, +in[i].rate);
  }
}

TEST_F(PhoneDirTest, TheDirectoryIsTheOwnersOnlyAndReplacedWhole) {
  // An old directory, readable by all, that a reader holds open.
  write_bytes(std::string(107, 'x'));
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                            fs::perms::others_read);
  std::ifstream reader(path, std::ios::binary);
  ASSERT_TRUE(write_phone_records(path, {entry("Alpha BBS", "1-555-0100", "secret", 38400)}));
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  // The new file took the name; the reader still has the old one whole.
  std::string seen((std::istreambuf_iterator<char>(reader)), std::istreambuf_iterator<char>());
  EXPECT_EQ(seen, std::string(107, 'x'));
  EXPECT_EQ(bytes().substr(67, 6), "secret");
  // Nothing is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(PhoneDirTest, OlderFormAndOversizedLengths) {
  std::string rec(107, '\0');
  // A NUL-terminated name (its first byte is printable), a NUL-terminated number
  // that fills its field, a length byte beyond the password's capacity.
  std::memcpy(&rec[0], "Old BBS", 7);
  std::memcpy(&rec[31], std::string(35, '9').data(), 35);
  rec[66] = 17;
  std::memcpy(&rec[67], std::string(16, 'p').data(), 16);
  rec[83] = static_cast<char>(0x80);
  rec[84] = 0x25;  // 9600
  std::string second(107, '\0');
  second[0] = 31;  // the name's whole field, one more than it keeps
  std::memcpy(&second[1], std::string(30, 'n').data(), 30);
  // A trailing piece shorter than a record is not an entry.
  write_bytes(rec + second + std::string(50, 'x'));

  std::vector<_PhoneDirRecord> out = read_phone_records(path);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_STREQ(out[0].name, "Old BBS");
  EXPECT_EQ(std::string(out[0].phone), std::string(34, '9'));
  EXPECT_EQ(std::string(out[0].password), std::string(16, 'p'));
  EXPECT_EQ(+out[0].rate, 9600);
  EXPECT_EQ(std::string(out[1].name), std::string(30, 'n'));
}

TEST_F(PhoneDirTest, MissingFileIsAnEmptyDirectory) {
  EXPECT_TRUE(read_phone_records(path).empty());
}

TEST_F(PhoneDirTest, PascalFormsInPlace) {
  char field[17] = "abc";
  to_pascal_string(field, sizeof field);
  EXPECT_EQ(field[0], 3);
  EXPECT_EQ(std::string(field + 1, 3), "abc");
  EXPECT_EQ(field[4], 0);
  from_pascal_string(field, sizeof field);
  EXPECT_STREQ(field, "abc");
}

TEST_F(PhoneDirTest, ListLineShowsThePasswordAsStars) {
  std::string line = phone_list_line(entry("Alpha BBS", "1-555-0100", "abcdef", 2400));
  EXPECT_EQ(line, std::string("Alpha BBS") + std::string(16, ' ') + " 1-555-0100" +
                      std::string(10, ' ') + " 2400  " + " ******" + std::string(11, ' '));
  EXPECT_EQ(phone_list_line(entry("A", "1", "", 1200)).substr(54), std::string(17, ' '));
}

// The directory screen on a headless screen, keys pushed before it runs.
class PhoneDirScreenTest : public PhoneDirTest {
 protected:
  void SetUp() override {
    PhoneDirTest::SetUp();
    plat::use_headless_screen(80, 25);
    plat::key_flush();
    cfg = _SetupConfig{};
    std::snprintf(cfg.main_path, sizeof cfg.main_path, "%s/", dir.c_str());
  }
  void TearDown() override {
    plat::key_flush();
    PhoneDirTest::TearDown();
  }
  void type(const std::string& text) {
    for (char c : text) plat::key_push(static_cast<unsigned char>(c));
  }
};

TEST_F(PhoneDirScreenTest, LeavingCreatesTheFile) {
  plat::key_push(plat::kKeyEscape);
  EXPECT_EQ(phonedir(), 3);
  EXPECT_TRUE(fs::exists(path));
  EXPECT_EQ(fs::file_size(path), 0u);
}

TEST_F(PhoneDirScreenTest, NewEntryEditAndDelete) {
  // Ins: name, the third rate, number, password.
  plat::key_push(plat::kKeyInsert);
  type("Gamma BBS\r");
  plat::key_push(plat::kKeyDown);
  plat::key_push(plat::kKeyDown);
  type("\r5550123\rpw12\r");
  // Ins with Esc in the number drops the entry.
  plat::key_push(plat::kKeyInsert);
  type("Dropped\r\r");
  plat::key_push(plat::kKeyEscape);
  plat::key_push(plat::kKeyEscape);
  EXPECT_EQ(phonedir(), 3);
  std::vector<_PhoneDirRecord> got = read_phone_records(path);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_STREQ(got[0].name, "Gamma BBS");
  EXPECT_STREQ(got[0].phone, "5550123");
  EXPECT_STREQ(got[0].password, "pw12");
  EXPECT_EQ(+got[0].rate, 9600);

  // F6: the name is kept (Esc), the rate menu starts at 9600 and moves up, the
  // number gets a digit more, the password stays (Esc).
  plat::key_push(0x4000);
  plat::key_push(plat::kKeyEscape);
  plat::key_push(plat::kKeyUp);
  type("\r");
  plat::key_push(plat::kKeyEnd);  // a first character typed would replace the number
  type("9\r");
  plat::key_push(plat::kKeyEscape);
  plat::key_push(plat::kKeyEscape);
  EXPECT_EQ(phonedir(), 3);
  got = read_phone_records(path);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_STREQ(got[0].name, "Gamma BBS");
  EXPECT_EQ(+got[0].rate, 2400);
  EXPECT_STREQ(got[0].phone, "55501239");
  EXPECT_STREQ(got[0].password, "pw12");

  // Del removes it at once.
  plat::key_push(plat::kKeyDelete);
  plat::key_push(plat::kKeyEscape);
  EXPECT_EQ(phonedir(), 3);
  EXPECT_TRUE(read_phone_records(path).empty());
}

// A directory that cannot be written is told, in the log with its path and the
// reason and in a box, not dropped in silence.
TEST_F(PhoneDirScreenTest, ASaveThatFailsIsTold) {
  fs::create_directories(path);  // nothing can take the directory's name
  const std::string log_path = (dir / "qz.log").string();
  log_close();  // a log another test left open would take the line
  std::snprintf(cfg.log_file, sizeof cfg.log_file, "%s", log_path.c_str());
  cfg.log_mask = 0x8000;
  struct PeekClock : plat::FakeClock {
    void sleep_ms(std::uint32_t ms) override {
      for (int r = 0; r < 25; ++r) screen += plat::screen().text(r) + "\n";
      plat::FakeClock::sleep_ms(ms);
    }
    std::string screen;
  } clock;
  plat::ScopedClock scoped(clock);
  plat::key_push(plat::kKeyInsert);
  type("Gamma BBS\r\r5550123\rpw12\r");
  plat::key_push(plat::kKeyEscape);
  EXPECT_EQ(phonedir(), 3);
  log_close();
  std::ifstream f(log_path);
  const std::string log((std::istreambuf_iterator<char>(f)), {});
  EXPECT_NE(log.find(path + " was not saved"), std::string::npos) << log;
  EXPECT_NE(clock.screen.find(GetResource("T_PHONENOTSAVEDBOX")), std::string::npos) << clock.screen;
  cfg.log_file[0] = 0;
}

}  // namespace
