// The waiting screen: the nine windows at their places on 80 x 25, the lamps,
// the information panel's texts and the modem status line.
#include <cstring>
#include <ctime>

#include "mailer/core/daily_stats.h"
#include "mailer/core/day_clock.h"
#include "mailer/line/com.h"
#include "screen_log_fixture.h"

namespace {

class MainScreenTest : public ScreenLog {
 protected:
  void SetUp() override {
    ScreenLog::SetUp();
    for (auto& e : event_table) e = _EventRecord{};
    set_base_event(event_table[0]);
    event_table[0].answer = 1;
    cfg.human_callers = 1;
    cfg.shadows = 1;
    today_record = _TodayRecord{};
    lastin_present = lastout_present = false;
    personal_mail = false;
    build_main_screen();
    screen_ready = true;
  }
  void TearDown() override {
    destroy_main_screen();
    ScreenLog::TearDown();
  }
  static unsigned char ch(int col, int row) { return plat::screen().cell(col, row).ch; }
  static int attr(int col, int row) { return plat::screen().cell(col, row).attr; }
  // The lamp of a row of the panel (column 68 + 8 on 80 columns).
  static plat::Cell lamp(int row) { return plat::screen().cell(76, 2 + row); }

  // Frame corners: the interior's top-left corner minus one, plus the size.
  struct Frame {
    const char* what;
    int col, row, width, height;
    const char* title;
  };
  template <std::size_t N>
  static void expect_frames(const Frame (&frames)[N]) {
    for (const Frame& f : frames) {
      int left = f.col - 1, right = f.col + f.width, top = f.row - 1, bottom = f.row + f.height;
      EXPECT_EQ(ch(left, top), 0xDA) << f.what;
      EXPECT_EQ(ch(right, top), 0xBF) << f.what;
      EXPECT_EQ(ch(left, bottom), 0xC0) << f.what;
      EXPECT_EQ(ch(right, bottom), 0xD9) << f.what;
      EXPECT_EQ(ch(left, f.row), 0xB3) << f.what;
      // The title from interior column 1, after a blank, in 0x1A.
      std::string title = std::string(" ") + f.title + " ";
      EXPECT_EQ(screen_text(f.col, top, static_cast<int>(title.size())), title) << f.what;
      EXPECT_EQ(attr(f.col + 1, top), 0x1A) << f.what;
      // Shadow below the frame, from its second column.
      EXPECT_EQ(attr(left + 1, bottom + 1), 0x08) << f.what;
    }
  }
};

TEST_F(MainScreenTest, WindowsAtTheirPlacesOn80x25) {
  const Frame frames[] = {
      {"log", 2, 3, 45, 9, "Log"},
      {"modem", 51, 3, 15, 9, "Modem"},
      {"last inbound", 2, 15, 38, 2, "Last inbound"},
      {"event", 44, 15, 33, 2, "Events"},
      {"last outbound", 2, 20, 38, 2, "Last outbound"},
      {"activity", 44, 20, 33, 2, "Activity"},
  };
  expect_frames(frames);
  // The lamp panel at column 68, row 2: labels, bars at 7 and 9.
  const char* labels[] = {"Mail", "Fax", "Humans", "Chat", "Answer", "Calls", "NoDial"};
  for (int i = 0; i < 7; ++i) {
    std::string want = (std::string(labels[i]) + "       ").substr(0, 7);
    EXPECT_EQ(screen_text(68, 2 + i, 7), want) << i;
    EXPECT_EQ(ch(75, 2 + i), 0xB3) << i;
    EXPECT_EQ(ch(77, 2 + i), 0xB3) << i;
  }
  // Background: shade from row 1, the bottom row with the hint and the version.
  EXPECT_EQ(ch(0, 1), 0xB1);
  EXPECT_EQ(ch(79, 23), 0xB1);
  EXPECT_EQ(attr(0, 1), colour_table[CLR_BACKGROUND]);
  std::string hint = GetResource("PRESSALTM");
  EXPECT_EQ(screen_text(0, 24, static_cast<int>(hint.size())), hint);
  EXPECT_EQ(attr(0, 24), colour_table[CLR_BOTTOM_ROW]);
  std::string version = GetResource("OS2VERSION");
  EXPECT_EQ(screen_text(67, 24, static_cast<int>(version.size())), version);
  EXPECT_EQ(attr(67, 24), 0x4F);
  // The title line is the top row, over the background.
  EXPECT_NE(ch(0, 0), 0xB1);
}

// On 24 rows the log and modem windows give up a row; the information windows
// keep their distance from the bottom row, which holds the hints.
TEST_F(MainScreenTest, WindowsAtTheirPlacesOn80x24) {
  destroy_main_screen();
  plat::use_headless_screen(80, 24);
  { ventana probe(1, 1, nullptr, nullptr, 0x07, 0); }  // the windows learn the new size
  build_main_screen();
  const Frame frames[] = {
      {"log", 2, 3, 45, 8, "Log"},
      {"modem", 51, 3, 15, 8, "Modem"},
      {"last inbound", 2, 14, 38, 2, "Last inbound"},
      {"event", 44, 14, 33, 2, "Events"},
      {"last outbound", 2, 19, 38, 2, "Last outbound"},
      {"activity", 44, 19, 33, 2, "Activity"},
  };
  expect_frames(frames);
  EXPECT_EQ(ch(79, 22), 0xB1);
  std::string hint = GetResource("PRESSALTM");
  EXPECT_EQ(screen_text(0, 23, static_cast<int>(hint.size())), hint);
  std::string version = GetResource("OS2VERSION");
  EXPECT_EQ(screen_text(67, 23, static_cast<int>(version.size())), version);
  // The next test finds the windows sized for 80 x 25 again.
  destroy_main_screen();
  plat::use_headless_screen(80, 25);
  { ventana probe(1, 1, nullptr, nullptr, 0x07, 0); }
  build_main_screen();
}

TEST_F(MainScreenTest, DestroyingTheScreenBringsBackWhatWasBeneath) {
  destroy_main_screen();
  plat::Screen& s = plat::screen();
  for (int c = 0; c < 80; ++c) s.write_cell(c, 10, plat::Cell{'x', 0x05});
  build_main_screen();
  EXPECT_EQ(ch(0, 10), 0xB1);
  destroy_main_screen();
  EXPECT_EQ(plat::screen().text(10), std::string(80, 'x'));
  EXPECT_EQ(log_window, nullptr);
  EXPECT_EQ(background_window, nullptr);
}

TEST_F(MainScreenTest, EventLineAndLampsOfTheEvent) {
  update_info_panel();
  // Only the current event: no next one.
  EXPECT_EQ(screen_text(45, 15, 26), "Now:  event A  00:00-23:59");
  EXPECT_EQ(screen_text(44, 16, 33), std::string(33, ' '));

  struct Case {
    int humans, bbs, chat, answer, no_calls;
    int humans_lamp, chat_lamp, answer_lamp, calls_lamp;
  } cases[] = {
      {1, 1, 1, 1, 0, CLR_LAMP_ON, CLR_LAMP_ON, CLR_LAMP_ON, CLR_LAMP_ON},
      {2, 1, 0, 0, 1, CLR_LAMP_ALERT, CLR_LAMP_OFF, CLR_LAMP_OFF, CLR_LAMP_OFF},
      {0, 1, 1, 1, 0, CLR_LAMP_OFF, CLR_LAMP_ON, CLR_LAMP_ON, CLR_LAMP_ON},
      // Without a bulletin board humans are off whatever the event says.
      {1, 0, 1, 1, 0, CLR_LAMP_OFF, CLR_LAMP_ON, CLR_LAMP_ON, CLR_LAMP_ON},
      {2, 0, 1, 1, 0, CLR_LAMP_OFF, CLR_LAMP_ON, CLR_LAMP_ON, CLR_LAMP_ON},
  };
  for (const Case& c : cases) {
    _EventRecord& e = event_table[0];
    e.humans = static_cast<std::uint16_t>(c.humans);
    e.chat = static_cast<std::uint16_t>(c.chat);
    e.answer = static_cast<std::uint16_t>(c.answer);
    e.no_calls = static_cast<std::uint16_t>(c.no_calls);
    cfg.human_callers = static_cast<std::uint16_t>(c.bbs);
    update_info_panel();
    EXPECT_EQ(lamp(2), (plat::Cell{0xFE, static_cast<std::uint8_t>(colour_table[c.humans_lamp])}))
        << c.humans << c.bbs;
    EXPECT_EQ(lamp(3).attr, colour_table[c.chat_lamp]) << c.chat;
    EXPECT_EQ(lamp(4).attr, colour_table[c.answer_lamp]) << c.answer;
    EXPECT_EQ(lamp(5).attr, colour_table[c.calls_lamp]) << c.no_calls;
  }
  // Personal mail: the first lamp in the alert colour.
  personal_mail = true;
  update_info_panel();
  EXPECT_EQ(lamp(0).attr, colour_table[CLR_LAMP_ALERT]);
  personal_mail = false;
  update_info_panel();
  EXPECT_EQ(lamp(0).attr, colour_table[CLR_LAMP_OFF]);
  // The flag-file lamps stay blank until something sets them.
  EXPECT_EQ(lamp(1).ch, ' ');
  EXPECT_EQ(lamp(6).ch, ' ');
}

TEST_F(MainScreenTest, ActivityLine) {
  struct Case {
    int humans, mail;
    std::uint32_t bytes;
    const char* line;
  } cases[] = {
      {0, 0, 5000, ""},
      {1, 0, 0, "1 call, 1 human, 0K requested"},
      {0, 1, 2048, "1 call, 0 human, 2K requested"},
      {1, 1, 0, "2 calls, 1 human, 0K requested"},
      // The kilobytes as a 16-bit number.
      {0, 3, 65537u * 1024u, "3 calls, 0 human, 1K requested"},
  };
  for (const Case& c : cases) {
    today_record.humans = static_cast<std::uint16_t>(c.humans);
    today_record.mail_sessions = static_cast<std::uint16_t>(c.mail);
    today_record.request_bytes = c.bytes;
    update_info_panel();
    std::string want = c.line;
    want.resize(32, ' ');
    EXPECT_EQ(screen_text(45, 20, 32), want);
    if (*c.line) {
      EXPECT_EQ(attr(45, 20), colour_table[CLR_LAMP_PANEL]);
    }
  }
}

TEST_F(MainScreenTest, LastSessions) {
  std::tm t{};
  t.tm_year = 100;
  t.tm_mon = 0;
  t.tm_mday = 1;
  t.tm_hour = 9;
  t.tm_min = 5;
  t.tm_isdst = -1;
  std::time_t when = std::mktime(&t);
  EXPECT_STREQ(session_time_text(when), "01-01-00  09:05");

  lastin_record = _LastSessionRecord{};
  std::snprintf(lastin_record.system_name, sizeof lastin_record.system_name, "Far Away BBS");
  std::snprintf(lastin_record.location, sizeof lastin_record.location, "Madrid");
  std::snprintf(lastin_record.address, sizeof lastin_record.address, "2:341/7");
  lastin_record.time = static_cast<std::uint32_t>(when);
  lastin_present = true;
  // A system name that fills its field has no terminator.
  lastout_record = _LastSessionRecord{};
  std::memset(lastout_record.system_name, 'S', sizeof lastout_record.system_name);
  std::snprintf(lastout_record.location, sizeof lastout_record.location, "Oslo");
  std::memset(lastout_record.address, '9', sizeof lastout_record.address);
  lastout_present = true;
  update_info_panel();
  EXPECT_EQ(screen_text(3, 15, 20), "Far Away BBS, Madrid");
  EXPECT_EQ(screen_text(3, 16, 24), "2:341/7, 01-01-00  09:05");
  EXPECT_EQ(attr(3, 15), colour_table[CLR_INFO_WINDOWS]);
  EXPECT_EQ(screen_text(3, 20, 37), std::string(37, 'S'));
  EXPECT_EQ(screen_text(3, 21, 37), std::string(35, '9') + ", ");

  lastin_present = lastout_present = false;
  update_info_panel();
  EXPECT_EQ(screen_text(2, 15, 38), std::string(38, ' '));
}

TEST_F(MainScreenTest, ModemStatusLinesCentredOneUnderTheOther) {
  cfg.modem_present = 1;
  mensaje_modem("RING");
  mensaje_modem("NO\x01 CARRIER");
  // 15 columns: a text of n starts at 7 - n / 2.
  EXPECT_EQ(screen_text(51, 3, 15), "     RING      ");
  EXPECT_EQ(screen_text(51, 4, 15), "  NO CARRIER   ");
  EXPECT_EQ(screen_text(51, 5, 15), std::string(15, ' '));
}

}  // namespace
