// The netmail writer and reader on a headless screen driven by pushed keys, the
// display re-flow of stored texts, and the notice and question boxes.
#include "mailer/outbound/netmail_ui.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>

#include "mailer/core/globals.h"
#include "mailer/outbound/msg.h"
#include "mailer/outbound/outbound_ui.h"
#include "tests/mailer/outbound/screen_fixture.h"

namespace qztest {
namespace {

// A null result becomes a text of its own, so a failed call shows up as a mismatch instead of a
// crash.
std::string reflowed(const std::string& text) {
  std::unique_ptr<char[]> out = reflow_text(text.c_str());
  return out ? out.get() : "(null)";
}

// Rows hold 80 columns, counted from 0. A blank at column 75 or later is replaced by the break;
// with no such blank the row is cut at 80. When a '>' stands among the first ten characters, the
// next row starts with " > ": of "AB> " and 100 x, 76 x fit the first row and 24 follow the mark.
// The empty line behind leading kludges is dropped with them.
TEST(Reflow, BreaksQuotesAndKludges) {
  const std::string a80(80, 'a'), a20(20, 'a');
  struct Case {
    const char* what;
    std::string text;
    std::string shown;
  } cases[] = {
      {"a long line without blanks keeps every character", std::string(100, 'a'), a80 + "\n" + a20},
      {"a quoted line continues with the quote mark", "AB> " + std::string(100, 'x'),
       "AB> " + std::string(76, 'x') + "\n > " + std::string(24, 'x')},
      {"a '>' beyond the first ten characters does not quote",
       std::string(10, ' ') + ">" + std::string(79, 'x') + "yy",
       std::string(10, ' ') + ">" + std::string(69, 'x') + "\n" + std::string(10, 'x') + "yy"},
      {"kludge lines go with their line ends",
       "\x01MSGID: 1:2/3 1\r\n\x01INTL 1:2/3 2:3/4\r\n\r\nHello\r\n\x01Via x\r\n", "Hello\n"},
      {"CR, LF, CR LF and LF CR end one line each", "a\rb\nc\r\nd\n\re\r\n\r\nf",
       "a\nb\nc\nd\ne\n\nf"},
      {"a blank from column 75 becomes the line break", std::string(75, 'a') + " bcd",
       std::string(75, 'a') + "\nbcd"},
      {"a blank before column 75 stays", std::string(74, 'a') + " bcd",
       std::string(74, 'a') + " bcd"},
      {"every line counts its own columns", std::string(79, 'a') + "\r\n" + std::string(79, 'b'),
       std::string(79, 'a') + "\n" + std::string(79, 'b')},
      {"an empty text", "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(reflowed(c.text), c.shown) << c.what;
}

// Each name takes four characters with its blank. The order is the table's and not that of the
// bits in the expression, and a bit without a name, here 0x0400, adds nothing.
TEST(MsgAttrText, NamesInTableOrderUpToSixtyCharacters) {
  struct Case {
    _MsgAttr attributes;
    const char* text;
  } cases[] = {
      {0, ""},
      {MSG_DIR | MSG_PRIVATE, "Pvt Dir "},
      {MSG_LOCKED | MSG_KFS | 0x0400, "Lok Dfs "},
      // Fifteen names make 60 characters: no more are added.
      {0x1FFFFF, "Pvt Crs Rcv Snt Fil Fwd Orp Kil Loc Hld Frc Rrq Rrc Arq Urq "},
  };
  for (const Case& c : cases) EXPECT_EQ(msg_attr_text(c.attributes), c.text) << c.attributes;
}

class NetmailTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    // The slash is needed because file names are appended to the folder as they are.
    folder = netmail().string() + "/";
  }

  std::string message(long number) {
    return read_file(netmail() / (std::to_string(number) + ".MSG"));
  }
  // Returns one screen row, counted from 0, without its trailing blanks. A row of blanks gives an
  // empty string, since npos + 1 is 0. The row must exist: past the last line end the search would
  // start again at the top.
  static std::string row_of(const std::string& screen, int row) {
    std::size_t at = 0;
    for (int r = 0; r < row; ++r) at = screen.find('\n', at) + 1;
    std::string s = screen.substr(at, screen.find('\n', at) - at);
    return s.substr(0, s.find_last_not_of(' ') + 1);
  }

  std::string folder;
};

constexpr _MsgAttr kAttach = MSG_PRIVATE | MSG_FILE | MSG_KILL | MSG_LOCAL | MSG_DIR;

TEST_F(NetmailTest, WriterSavesOnlyWithAltXAndTheReaderReadsItBack) {
  // Each step is one wait for keys: the screen is kept first, then the step's keys are given. So
  // screens[0] is the empty editor, screens[1] shows "Hello", screens[2] the notice F2 brought up,
  // and screens[3] the editor after Enter closed it.
  script({typed("Hello"), {kEsc, kF2}, {kEnter}, {kAltX}});
  const long number = netmail_write("2:999/1.3", "Ann Sysop", "Bob Remote", "1:2/3",
                                    "/files/report.zip", kAttach, folder.c_str());
  EXPECT_EQ(number, 1);
  ASSERT_EQ(screens.size(), 4u);

  // The header panel, the editor between and the status line on the last row.
  const std::string& first = screens[0];
  EXPECT_EQ(row_of(first, 0), std::string(80, '\xC4'));
  EXPECT_EQ(row_of(first, 1), " Attr: Pvt Fil Kil Loc Dir");
  const std::string from = row_of(first, 2), to = row_of(first, 3);
  EXPECT_TRUE(from.starts_with(" From: Ann Sysop ")) << from;
  EXPECT_TRUE(shows(from, " 2:999/1.3 ")) << from;
  EXPECT_TRUE(from.ends_with(msg_shown_date(operator_clock.epoch()))) << from;
  EXPECT_TRUE(to.starts_with(" To:   Bob Remote ")) << to;
  EXPECT_TRUE(to.ends_with(" 1:2/3")) << to;
  // With MSG_FILE set the subject holds file names and is labelled File; without it the label is
  // Subj.
  EXPECT_EQ(row_of(first, 4), " File: /files/report.zip");
  EXPECT_EQ(row_of(first, 5), std::string(80, '\xC4'));
  EXPECT_TRUE(shows(row_of(first, 24), "Column 1, line 1")) << row_of(first, 24);
  // Escape did nothing; F2 brought the notice, and the editor ran again after it.
  EXPECT_TRUE(shows(row_of(screens[1], 6), "Hello"));
  EXPECT_TRUE(shows(row_of(screens[1], 24), "Column 6, line 1")) << row_of(screens[1], 24);
  EXPECT_FALSE(shows(screens[1], GetResource("PRESS_ALTX")));
  EXPECT_TRUE(shows(screens[2], GetResource("PRESS_ALTX")));
  EXPECT_TRUE(shows(screens[2], GetResource("PRESSKEYCONT")));
  EXPECT_FALSE(shows(screens[3], GetResource("PRESS_ALTX")));

  const std::string bytes = message(1);
  // Kludge lines end in CR alone, the editor's lines in CR LF, and an empty line parts the text
  // from the tear line. The literal is split after \x01 because a hex escape takes in every hex
  // digit that follows, and F is one.
  EXPECT_TRUE(
      bytes.ends_with("\x01"
                      "FLAGS DIR\r\rHello\r\n\r\n--- Tessaron/2+ 1.04"))
      << bytes.substr(190);
  EXPECT_TRUE(shows(bytes,
                    "\x01"
                    "FMPT 3\r"));
  EXPECT_FALSE(shows(bytes, "TOPT"));
  EXPECT_TRUE(shows(bytes,
                    "\x01"
                    "MSGID: 2:999/1.3 "));
  EXPECT_TRUE(shows(bytes,
                    "\x01"
                    "INTL 1:2/3 2:999/1.3\r"));
  plat::FilePtr f{std::fopen((netmail() / "1.MSG").c_str(), "rb")};
  _MsgHeader h;
  ASSERT_EQ(msg_read_header(f.get(), &h), 1);
  EXPECT_STREQ(h.from, "Ann Sysop");
  EXPECT_STREQ(h.to, "Bob Remote");
  EXPECT_STREQ(h.subject, "/files/report.zip");
  EXPECT_EQ(h.orig_zone, 2);
  EXPECT_EQ(h.orig_net, 999);
  EXPECT_EQ(h.orig_node, 1);
  EXPECT_EQ(h.orig_point, 3);
  EXPECT_EQ(h.dest_zone, 1);
  EXPECT_EQ(h.dest_net, 2);
  EXPECT_EQ(h.dest_node, 3);
  EXPECT_EQ(h.dest_point, 0);
  // DIR travels in the FLAGS line and the other bits in the header, so equality here needs both
  // halves.
  EXPECT_EQ(msg_attr, kAttach);
}

TEST_F(NetmailTest, EmptyNoteHasNoTearLine) {
  script({{kAltX}});
  // Saving with nothing typed still makes a message and returns its number.
  EXPECT_EQ(netmail_write("2:999/1", "Ann", "Bob", "2:999/2", "", MSG_PRIVATE, folder.c_str()), 1);
  const std::string bytes = message(1);
  EXPECT_FALSE(shows(bytes, "---"));
  // The kludges' closing empty line, then the editor's one empty line.
  EXPECT_TRUE(bytes.ends_with("\r\r\n")) << bytes.substr(190);
  EXPECT_EQ(row_of(screens[0], 4), " Subj:");
}

TEST_F(NetmailTest, WriterTellsWhenTheFileCannotBeMade) {
  // Alt-X tries to save, and Enter closes the notice that the failure brings up. The result is
  // then 0, which no message has, as numbers start at 1.
  script({{kAltX}, {kEnter}});
  EXPECT_EQ(netmail_write("2:999/1", "Ann", "Bob", "2:999/2", "x", 0,
                          (root / "missing/").string().c_str()),
            0);
  ASSERT_EQ(screens.size(), 2u);
  EXPECT_TRUE(shows(screens[1], GetResource("UNABLE_CREATEMSG")));
  EXPECT_TRUE(script_done());
}

TEST_F(NetmailTest, PlainNoteTakesTheNextNumberAndHoldsNoText) {
  write_file(netmail() / "7.MSG", std::string(200, 'x'));
  write_file(netmail() / "12.MSG", std::string(200, 'x'));
  EXPECT_EQ(
      netmail_write_plain("2:999/1", "Ann", "Bob", "2:999/2.4", "FILES", MSG_FREQ, folder.c_str()),
      13);
  // No screen was kept, so the plain writer never waited for a key: it runs without the editor.
  EXPECT_TRUE(screens.empty());
  const std::string bytes = message(13);
  EXPECT_TRUE(
      bytes.ends_with("\x01"
                      "INTL 2:999/2.4 2:999/1\r\r"))
      << bytes.substr(190);
  EXPECT_TRUE(shows(bytes,
                    "\x01"
                    "TOPT 4\r"));

  script({{kEnter}});
  EXPECT_EQ(netmail_write_plain("2:999/1", "Ann", "Bob", "2:999/2", "x", 0,
                                (root / "missing/").string().c_str()),
            0);
  ASSERT_EQ(screens.size(), 1u);
  EXPECT_TRUE(shows(screens[0], GetResource("UNABLE_CREATEMSG")));
}

// A stored message with kludges, a long line, a quoted line and bytes after its NUL.
long store_message(const std::string& folder, const char* date) {
  std::string path = folder + std::to_string(msg_next_number(folder.c_str())) + ".MSG";
  plat::FilePtr f = msg_write_header(path, "2:999/1.3", "1:2/3", "Ann Sysop", "Bob Remote",
                                     "Re: things", MSG_PRIVATE | MSG_CRASH | MSG_DIR);
  EXPECT_TRUE(f);
  const std::string text = "\x01PID: test 1\r\nFirst line\r\n" + std::string(100, 'z') +
                           "\r\nBR> " + std::string(90, 'q') + "\r\n" + std::string(1, '\0') +
                           "hidden after the end";
  // The length is passed because the text holds a NUL; a write that stopped there would leave out
  // the bytes the reader must not show.
  std::fwrite(text.data(), 1, text.size(), f.get());
  // The date field starts at byte 144. All 20 bytes are replaced, so nothing of the date the
  // writer put there remains behind a shorter one.
  std::fseek(f.get(), 144, SEEK_SET);
  char field[20] = {};
  std::snprintf(field, sizeof field, "%s", date);
  std::fwrite(field, 1, sizeof field, f.get());
  // The number is taken from the path after the write, as the writer may have moved on to another
  // one. strtol stops at the dot: "1.MSG" gives 1.
  return std::strtol(path.c_str() + folder.size(), nullptr, 10);
}

// Builds the expected text from local time, with tm_isdst at -1 so that the library decides on
// summer time. It shares msg_shown_date with the screen, so the format itself needs a literal
// check elsewhere.
std::string date_shown(int day, int month0, int year, int hour, int minute) {
  std::tm tm{};
  tm.tm_mday = day;
  tm.tm_mon = month0;
  tm.tm_year = year - 1900;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_isdst = -1;
  return msg_shown_date(std::mktime(&tm));
}

TEST_F(NetmailTest, ReaderShowsTheStoredMessage) {
  const long number = store_message(folder, " 5 Jan 105  10:20");
  script({{kDown}, {kLeft}});
  const std::int64_t start = operator_clock.now_ms();
  netmail_read(folder.c_str(), static_cast<unsigned>(number));
  EXPECT_TRUE(script_done());
  EXPECT_LT(operator_clock.now_ms() - start, 30000) << "left by the key, not the time-out";
  ASSERT_EQ(screens.size(), 2u);

  const std::string& s = screens[0];
  EXPECT_EQ(row_of(s, 1), " Attr: Pvt Crs Dir");
  EXPECT_TRUE(shows(row_of(s, 2), "Ann Sysop")) << row_of(s, 2);
  EXPECT_TRUE(shows(row_of(s, 2), "2:999/1.3")) << row_of(s, 2);
  // Stored counted from 1900, shown in full: 105 is 2005.
  EXPECT_TRUE(row_of(s, 2).ends_with(date_shown(5, 0, 2005, 10, 20))) << row_of(s, 2);
  EXPECT_TRUE(row_of(s, 2).ends_with(" 5 Jan 2005  10:20")) << row_of(s, 2);
  EXPECT_TRUE(row_of(s, 3).ends_with("1:2/3")) << row_of(s, 3);
  EXPECT_EQ(row_of(s, 4), " Subj: Re: things");
  EXPECT_EQ(row_of(s, 6), "First line");
  // The 100 z fill a row of 80 and one of 20. The quoted line gives "BR> " and 76 q, then the
  // quote mark and the remaining 14.
  EXPECT_EQ(row_of(s, 7), std::string(80, 'z'));
  EXPECT_EQ(row_of(s, 8), std::string(20, 'z'));
  EXPECT_EQ(row_of(s, 9), "BR> " + std::string(76, 'q'));
  EXPECT_EQ(row_of(s, 10), " > " + std::string(14, 'q'));
  EXPECT_EQ(row_of(s, 11), "");
  for (const char* hidden : {"PID", "MSGID", "INTL", "FLAGS", "hidden"})
    EXPECT_FALSE(shows(s, hidden)) << hidden;
  EXPECT_TRUE(shows(row_of(s, 24), "Line 1")) << row_of(s, 24);
  EXPECT_TRUE(shows(row_of(screens[1], 24), "Line 2")) << row_of(screens[1], 24);
}

TEST_F(NetmailTest, ReaderDatesAndMonthNames) {
  // An unknown month name is shown as January, while a text that is no date shows none at all, so
  // the row ends with the zeroed header's address 0:0/0. Seconds are not shown.
  struct Case {
    const char* stored;
    std::string shown;
  } cases[] = {
      {" 5 Jan 105  10:20", date_shown(5, 0, 2005, 10, 20)},
      {"17 dec 98  04:13:59", date_shown(17, 11, 1998, 4, 13)},
      {" 3 Xyz 126  01:02", date_shown(3, 0, 2026, 1, 2)},
      {"17 Dec 26  04:13:36", date_shown(17, 11, 2026, 4, 13)},
      {"17 Dec 126  19:52", date_shown(17, 11, 2026, 19, 52)},
      {"01 Jan 79  00:00:00", date_shown(1, 0, 2079, 0, 0)},
      {"01 Jan 80  00:00:00", date_shown(1, 0, 1980, 0, 0)},
      {"Thu 17 Dec 26 04:13", date_shown(17, 11, 2026, 4, 13)},
      {"no date at all", "0:0/0"},  // nothing after the address
  };
  WindowPtr panel = make_plain_window(80, 6, 7);
  ASSERT_TRUE(panel);
  // With the panel at the top left corner, the row that ends in the date is screen row 2.
  panel->w_showw(0, 0);
  for (const Case& c : cases) {
    _MsgHeader h{};
    std::snprintf(h.date, sizeof h.date, "%s", c.stored);
    // The attributes are in a global outside h, so bits left by an earlier read would otherwise
    // carry over into this case.
    msg_attr = 0;
    show_stored_header(h, panel.get());
    EXPECT_TRUE(screen_row(2).ends_with(c.shown)) << c.stored << " -> " << screen_row(2);
  }
}

TEST_F(NetmailTest, UnattendedReaderClosesAfterTheTimeOut) {
  const long number = store_message(folder, " 1 Feb 126  00:00");
  const std::string before = screen_text();
  const std::int64_t start = operator_clock.now_ms();
  netmail_read(folder.c_str(), static_cast<unsigned>(number));
  // No keys are scripted, so only the time-out of 30 seconds on operator_clock can end the reader.
  // Afterwards the screen must be as it was before.
  EXPECT_GE(operator_clock.now_ms() - start, 30000);
  EXPECT_LT(operator_clock.now_ms() - start, 31000);
  EXPECT_EQ(screen_text(), before);
}

TEST_F(NetmailTest, MissingMessageShowsNothing) {
  const std::string before = screen_text();
  // The folder is empty, so there is no 99.MSG, and the reader must return without leaving a panel
  // behind.
  netmail_read(folder.c_str(), 99);
  EXPECT_EQ(screen_text(), before);
}

TEST_F(NetmailTest, BoxesAreSizedToTheirText) {
  struct Case {
    std::size_t length;
    int width;  // interior
  } cases[] = {{4, 35}, {40, 47}, {58, 65}, {90, 65}};
  // The inner width is the text plus 7, held between 35 and 65, and a longer text is cut to it: 90
  // characters show 65. Box and text are both centred with halves rounded down. For 40 characters
  // the width is 47, the box starts at column 16 and the text at 16 + 3 = 19.
  for (const Case& c : cases) {
    const std::string text(c.length, 'T');
    const std::string shown = text.substr(0, static_cast<std::size_t>(c.width));
    const int x = (80 - c.width) / 2;
    const int text_col = x + (c.width - static_cast<int>(shown.size())) / 2;

    script({{'Y'}});
    // The answer comes back in small letters whichever case was typed.
    EXPECT_EQ(ask_yes_no(text.c_str()), 'y');
    ASSERT_FALSE(screens.empty());
    // The question box is the text plus 7 columns, 3 rows at row 10.
    const int ask_width = std::min(std::max(static_cast<int>(c.length) + 7, 35), 65);
    const std::string ask_shown = text.substr(0, static_cast<std::size_t>(ask_width));
    EXPECT_EQ(row_of(screens.back(), 11).find(ask_shown),
              static_cast<std::size_t>((80 - ask_width) / 2 +
                                       (ask_width - static_cast<int>(ask_shown.size())) / 2))
        << c.length;

    script({{'n'}});
    // The notice takes any key, here one that would be an answer in the question box.
    press_key_box(text.c_str());
    const std::string& s = screens.back();
    EXPECT_EQ(row_of(s, 11).find(shown), static_cast<std::size_t>(text_col)) << c.length;
    EXPECT_TRUE(shows(row_of(s, 13), GetResource("PRESSKEYCONT")));
    EXPECT_FALSE(shows(row_of(s, 16), "\xC4")) << "five rows from row 10";
  }
  script({{'N'}});
  EXPECT_EQ(ask_yes_no("Sure?"), 'n');
  // Unanswered, the question times out as Escape.
  EXPECT_EQ(ask_yes_no("Sure?"), kEsc);
}

}  // namespace
}  // namespace qztest
