// The operator menu with pushed keys: the settings of the current event, the
// call-delay field, the modem-string editor, the main-address chooser, the
// console lock, the bar with Left and Right between pull-downs, the positions
// kept between runs, the 30-second time-outs, and the boxes' contents.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "mailer/control/operator_actions.h"
#include "mailer/control/operator_menu.h"
#include "mailer/control/title_line.h"
#include "mailer/control/waiting_keyboard.h"
#include "operator_fixture.h"
#include "platform/keymap.h"

// Fields of packed records are checked as copies (+field): a check binds a
// reference, which a misaligned field cannot take.

namespace {

using namespace plat;
constexpr std::uint16_t kAltM = 0x3200;

class MenuTest : public OperatorTest {
 protected:
  // The dialogs run under the menu's 30-second key time-out.
  void SetUp() override {
    OperatorTest::SetUp();
    ventana::w_settimeout(30);
  }
  // A step of a script: acts (pushes keys) and returns true once the screen is
  // as it waits for; tried each time the program sleeps.
  using Step = std::function<bool()>;
  void script(std::vector<Step> steps) {
    done = std::make_shared<std::size_t>(0);
    auto d = done;
    clock.probe = [steps = std::move(steps), d] {
      if (*d < steps.size() && steps[*d]()) ++*d;
    };
  }
  bool script_done(std::size_t n) const { return done && *done == n; }

  // Pushes the keys once the text shows.
  static Step when(const std::string& text, std::vector<std::uint16_t> keys) {
    return [text, keys] {
      if (!on_screen(text)) return false;
      for (std::uint16_t k : keys) key_push(k);
      return true;
    };
  }
  // An item's text as the menu shows it, up to its value when it has one.
  static std::string item(const char* key) {
    std::string t = GetResource(key);
    t.erase(t.find('~'), 1);
    return t.substr(0, t.find('%'));
  }
  // The bar's selected item, by its colour on row 0; -1 when the bar is not shown.
  static int bar_selected() {
    const char* keys[] = {"MENU1", "MENU2", "MENU3", "MENU4", "MENU5"};
    std::string row = screen().text(0);
    for (int i = 0; i < 5; ++i) {
      std::size_t at = row.find(item(keys[i]));
      if (at == std::string::npos) return -1;
      if (screen().cell(static_cast<int>(at), 0).attr == (colour_table[CLR_MENU_SELECTED] & 0xFF))
        return i;
    }
    return -1;
  }
  // Once the bar shows: moves to the item and opens its pull-down.
  static Step open_pulldown(int index) {
    return [index] {
      int at = bar_selected();
      if (at < 0) return false;
      for (int i = 0; i < (index - at + 5) % 5; ++i) key_push(kKeyRight);
      key_push(kKeyEnter);
      return true;
    };
  }
  // Runs the event-settings pull-down from its top line with the keys.
  int event_settings(std::vector<std::uint16_t> keys) {
    key_push(kKeyHome);
    for (std::uint16_t k : keys) key_push(k);
    key_push(kKeyEscape);
    return menu_event_settings();
  }

  std::shared_ptr<std::size_t> done;
};

// The switches of the event settings, reached by name: the records are packed, so
// a reference or member pointer to a field would be misaligned.
enum class Switch { answer, humans, large_blocks, no_calls };

void set_switch(Switch s, std::uint16_t v) {
  switch (s) {
    case Switch::answer: event_table[0].answer = v; break;
    case Switch::humans: event_table[0].humans = v; break;
    case Switch::large_blocks: cfg.large_zmodem_blocks = v; break;
    case Switch::no_calls: event_table[0].no_calls = v; break;
  }
}

std::uint16_t get_switch(Switch s) {
  switch (s) {
    case Switch::answer: return event_table[0].answer;
    case Switch::humans: return event_table[0].humans;
    case Switch::large_blocks: return cfg.large_zmodem_blocks;
    case Switch::no_calls: return event_table[0].no_calls;
  }
  return 0;
}

TEST_F(MenuTest, EventSettingsToggleAndCycle) {
  struct Case {
    const char* what;
    int down;  // rows below the top line
    Switch word;
    int before, after;
    int bbs;
  } cases[] = {
      {"answer on", 0, Switch::answer, 1, 0, 1},
      {"answer off", 0, Switch::answer, 0, 1, 1},
      {"answer other", 0, Switch::answer, 3, 1, 1},
      {"humans 2", 1, Switch::humans, 2, 0, 1},
      {"humans 0", 1, Switch::humans, 0, 1, 1},
      {"humans 1", 1, Switch::humans, 1, 2, 1},
      {"humans other", 1, Switch::humans, 5, 5, 1},
      {"humans without a board", 1, Switch::humans, 1, 1, 0},
      {"large blocks on", 3, Switch::large_blocks, 1, 0, 1},
      {"large blocks other", 3, Switch::large_blocks, 7, 0, 1},
      {"large blocks off", 3, Switch::large_blocks, 0, 1, 1},
      {"calls forbidden", 4, Switch::no_calls, 1, 0, 1},
      {"calls allowed", 4, Switch::no_calls, 0, 1, 1},
      {"calls other", 4, Switch::no_calls, 2, 1, 1},
  };
  for (const Case& c : cases) {
    cfg.human_callers = static_cast<std::uint16_t>(c.bbs);
    set_switch(c.word, static_cast<std::uint16_t>(c.before));
    std::vector<std::uint16_t> keys(static_cast<std::size_t>(c.down), kKeyDown);
    keys.push_back(kKeyEnter);
    EXPECT_EQ(event_settings(keys), 4) << c.what;
    EXPECT_EQ(get_switch(c.word), c.after) << c.what;
  }
}

TEST_F(MenuTest, EventSettingsShowTheirValues) {
  event_table[0].answer = 1;
  event_table[0].humans = 2;
  event_table[0].call_delay = 45;
  cfg.human_callers = 1;
  char answer_yes[128], answer_no[128], humans[128], delay[128];
  std::snprintf(answer_yes, sizeof answer_yes, GetResource("MENU21"), GetResource("YES"));
  std::snprintf(answer_no, sizeof answer_no, GetResource("MENU21"), GetResource("NO"));
  std::snprintf(humans, sizeof humans, GetResource("MENU22"), "Vip");
  std::snprintf(delay, sizeof delay, GetResource("MENU23"), 45u);
  auto strip = [](std::string s) { return s.erase(s.find('~'), 1); };
  // The shown value follows the change.
  script({[&] {
            if (!on_screen(strip(answer_yes)) || !on_screen(strip(humans)) || !on_screen(strip(delay)))
              return false;
            key_push(kKeyHome);
            key_push(kKeyEnter);
            return true;
          },
          when(strip(answer_no), {kKeyEscape})});
  EXPECT_EQ(menu_event_settings(), 4);
  EXPECT_TRUE(script_done(2));
  // Without a bulletin board there are no humans to let in.
  cfg.human_callers = 0;
  std::snprintf(humans, sizeof humans, GetResource("MENU22"), "n/a");
  script({when(strip(humans), {kKeyEscape})});
  EXPECT_EQ(menu_event_settings(), 4);
  EXPECT_TRUE(script_done(1));
}

TEST_F(MenuTest, CallDelayEditedInPlace) {
  struct Case {
    const char* typed;
    int delay;
  } cases[] = {{"45", 45}, {"1234", 123}, {"ab", 20}, {"", 20}};
  for (const Case& c : cases) {
    event_table[0].call_delay = 20;
    modem_block.call_delay = 99;
    std::vector<std::uint16_t> keys = {kKeyDown, kKeyDown, kKeyEnter};
    for (const char* p = c.typed; *p; ++p) keys.push_back(static_cast<unsigned char>(*p));
    keys.push_back(kKeyEnter);
    EXPECT_EQ(event_settings(keys), 4);
    EXPECT_EQ(+event_table[0].call_delay, c.delay) << c.typed;
    // The call scheduler's delay follows the event's in every case.
    EXPECT_EQ(+modem_block.call_delay, c.delay) << c.typed;
  }
}

TEST_F(MenuTest, EventModemString) {
  struct Case {
    std::vector<std::uint16_t> keys;
    const char* result;
  } cases[] = {
      {{'A', 'T', '&', 'F', '|', 'A', 'T', 'L', '0', kKeyEnter}, "AT&F\rATL0"},
      {{kKeyEnd, 'X', kKeyEnter}, "ATZ\rATM0X"},
      {{'Q', kKeyEscape}, "ATZ\rATM0"},
  };
  for (const Case& c : cases) {
    std::snprintf(event_table[0].modem_init, sizeof event_table[0].modem_init, "ATZ\rATM0");
    auto& seen = when_shown(GetResource("MENUINIT1"), c.keys);
    edit_event_modem_string();
    ASSERT_FALSE(seen.empty());
    // The carriage return shows as '|' in the field at column 8.
    EXPECT_EQ(seen[12].substr(10 + 8, 8), "ATZ|ATM0");
    EXPECT_STREQ(event_table[0].modem_init, c.result);
  }
  // The field takes no more than the event's string holds.
  event_table[0].modem_init[0] = 0;
  std::vector<std::uint16_t> keys(40, 'x');
  keys.push_back(kKeyEnter);
  when_shown(GetResource("MENUINIT1"), keys);
  edit_event_modem_string();
  EXPECT_EQ(std::string(event_table[0].modem_init), std::string(31, 'x'));
  EXPECT_EQ(+event_table[0].modem_init[31], 0);
}

TEST_F(MenuTest, MainAddressChooser) {
  std::snprintf(cfg.aka[0], sizeof cfg.aka[0], "2:341/7.1");
  std::snprintf(cfg.aka[2], sizeof cfg.aka[2], "21:1/100");
  std::snprintf(cfg.domain[1], sizeof cfg.domain[1], "fidonet");
  struct Case {
    std::vector<std::uint16_t> keys;
    int result;
    std::uint16_t zone, net, node, point;
  } cases[] = {
      {{kKeyDown, kKeyDown, kKeyEnter}, 1, 21, 1, 100, 0},
      {{kKeyDown, kKeyEnter}, 1, 2, 341, 7, 1},
      {{'x', kKeyDown, kKeyEscape}, 0, 2, 341, 7, 0},
  };
  for (const Case& c : cases) {
    parse_main_address(cfg);
    auto& seen = when_shown("2:341/7.1@fidonet", c.keys);
    EXPECT_EQ(select_main_aka_dialog(), c.result);
    ASSERT_FALSE(seen.empty());
    // One row per address in use, in slot order, at column 45 from row 3.
    EXPECT_EQ(seen[3].substr(46, 7), "2:341/7");
    EXPECT_EQ(seen[4].substr(46, 17), "2:341/7.1@fidonet");
    EXPECT_EQ(seen[5].substr(46, 8), "21:1/100");
    EXPECT_EQ(+cfg.main_zone, c.zone);
    EXPECT_EQ(+cfg.main_net, c.net);
    EXPECT_EQ(+cfg.main_node, c.node);
    EXPECT_EQ(+cfg.main_point, c.point);
  }
  // From the menu and the hot key, a new main address asks for a rescan.
  restart_request = false;
  script({when("21:1/100", {kKeyDown, kKeyDown, kKeyEnter}), [] {
            if (on_screen("21:1/100")) return false;
            key_push(kKeyEscape);
            return true;
          }});
  for (std::uint16_t k : {kKeyHome, kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeyEnter})
    key_push(k);
  EXPECT_EQ(menu_event_settings(), 4);
  EXPECT_TRUE(script_done(2));
  EXPECT_EQ(+cfg.main_zone, 21);
  EXPECT_TRUE(restart_request);
  restart_request = false;
  when_shown("21:1/100", {kKeyEscape});
  select_main_aka();
  EXPECT_FALSE(restart_request);
  EXPECT_TRUE(logged('-', GetResource("RESCAN")));
}

TEST_F(MenuTest, ConsoleLockLocksTheWaitingScreen) {
  when_shown(GetResource("MENULOCK2"), {'a', 'b', 'c', kKeyEnter});
  console_lock();
  EXPECT_STREQ(keylock_password_copy, "abc");
  auto& seen = when_shown(GetResource("KEYBOARDPWD"), {'b', 'c', kKeyEnter});
  key_push('a');
  idle_keyboard();
  EXPECT_FALSE(seen.empty());
  EXPECT_STREQ(keylock_password_copy, "");
}

TEST_F(MenuTest, LeftAndRightOpenTheNeighbours) {
  title_line();
  std::vector<int> opened;
  auto track = [&](const char* key, int index, std::vector<std::uint16_t> keys) -> Step {
    std::string text = item(key);
    return [&opened, text, index, keys] {
      if (!on_screen(text)) return false;
      opened.push_back(index);
      for (std::uint16_t k : keys) key_push(k);
      return true;
    };
  };
  script({open_pulldown(0), track("MENU11", 0, {kKeyRight}), track("MENU21", 1, {kKeyLeft}),
          track("MENU11", 0, {kKeyLeft}),  // wraps to the last
          track("MENU51", 4, {kKeyRight}),  // and back to the first
          track("MENU11", 0, {kKeyEscape}), [] {
            if (bar_selected() != 0 || on_screen(item("MENU11"))) return false;
            key_push(kKeyEscape);
            return true;
          }});
  key_push(kAltM);
  idle_keyboard();
  EXPECT_TRUE(script_done(7));
  EXPECT_EQ(opened, (std::vector<int>{0, 1, 0, 4, 0}));
  // The bar and its hint line are gone; the key time-out is back.
  EXPECT_FALSE(on_screen(GetResource("PRESSESCTORETURN")));
  EXPECT_EQ(ventana::w_querytimeout(), 30);
  EXPECT_NE(screen().text(0).find("Tessaron/2+"), std::string::npos) << screen().text(0);
}

TEST_F(MenuTest, UntouchedMenuClosesItselfAfterThirtySecondsEach) {
  script({open_pulldown(2)});
  std::int64_t t0 = clock.now_ms();
  menu_bar();
  std::int64_t ms = clock.now_ms() - t0;
  EXPECT_GE(ms, 60000);
  EXPECT_LT(ms, 61000);
  EXPECT_EQ(ventana::w_querytimeout(), 30);
}

TEST_F(MenuTest, BarAndPulldownsOpenWhereTheyWereLeft) {
  script({open_pulldown(3), when(item("MENU41"), {kKeyHome, kKeyDown, kKeyDown, kKeyEscape, kKeyEscape})});
  menu_bar();
  ASSERT_TRUE(script_done(2));
  // Enter on the bar opens the mail pull-down again, Enter there sends files.
  script({when(item("MENU41"), {kKeyEnter}),
          when(GetResource("TRXWINTIT2"), {kKeyEscape, kKeyEscape, kKeyEscape})});
  key_push(kKeyEnter);
  menu_bar();
  EXPECT_TRUE(script_done(2));
}

TEST_F(MenuTest, ProgramsAndMailItemsReachTheirActions) {
  struct Case {
    int pulldown;
    int down;
    const char* reached;
  } cases[] = {
      {0, 0, "run_program qznc /C"}, {0, 1, "run_program qzed"},
      {0, 2, "run_program qzsetup"}, {0, 4, "run_program /bin/sh"},
  };
  int (*const pulldowns[])() = {menu_programs, menu_event_settings, menu_information, menu_mail,
                                menu_help};
  for (const Case& c : cases) {
    programs_started.clear();
    key_push(kKeyHome);
    for (int i = 0; i < c.down; ++i) key_push(kKeyDown);
    key_push(kKeyEnter);
    // After the action the pull-down is still open.
    script({[] {
      if (on_screen("Not available yet")) return false;
      key_push(kKeyEscape);
      return true;
    }});
    EXPECT_EQ(pulldowns[c.pulldown](), 4);
    EXPECT_EQ(programs_started, std::vector<std::string>{c.reached});
  }
  // The request and send dialogs open with their address question, the job
  // editor with its notice of an empty queue; Esc leaves each, and then the
  // pull-down.
  struct Screen {
    int (*pulldown)();
    int down;
    const char* title;
  } screens[] = {{menu_mail, 1, "REQWINTIT2"}, {menu_mail, 2, "TRXWINTIT2"},
                 {menu_information, 1, "NOTASKS"}};
  for (const Screen& s : screens) {
    SCOPED_TRACE(s.title);
    key_push(kKeyHome);
    for (int i = 0; i < s.down; ++i) key_push(kKeyDown);
    key_push(kKeyEnter);
    script({when(GetResource(s.title), {kKeyEscape, kKeyEscape})});
    EXPECT_EQ(s.pulldown(), 4);
    EXPECT_TRUE(script_done(1));
  }
  // The last mail item asks for a rescan without the hot key's help.
  restart_request = false;
  key_push(kKeyEnd);
  key_push(kKeyEnter);
  key_push(kKeyEscape);
  EXPECT_EQ(menu_mail(), 4);
  EXPECT_TRUE(restart_request);
}

TEST_F(MenuTest, CurrentEventBox) {
  _EventRecord& e = event_table[0];
  e.start = 8 * 60 + 30;
  e.end = 17 * 60;
  e.days = DAY_MON | DAY_WED | DAY_FRI;
  e.action = 1;
  e.errorlevel = 99;
  e.act_echomail = 1;
  cfg.echomail_errorlevel = 50;
  e.act_netmail = 0;
  e.answer = 1;
  e.humans = 2;
  e.requests = 0;
  auto& seen = when_shown(GetResource("MENUEVT1"), {'x'});
  event_info_box();
  ASSERT_FALSE(seen.empty());
  auto row = [&](int r, const std::string& text) {
    EXPECT_EQ(seen[static_cast<std::size_t>(5 + r)].substr(16, text.size()), text) << r;
  };
  row(0, "Event A   08:30 - 17:00");
  row(1, "Days:        M-W-F---");
  row(3, "Exit:        Yes  (errorlevel 99)");
  row(4, "Echomail:    Yes  (errorlevel 50)");
  row(5, "Netmail:     No ");
  row(6, "Answer:      Yes");
  row(7, "Humans:      VIP");
  row(8, "Requests:    No ");
  e.days = DAY_ALL | DAY_SUN;
  e.humans = 7;
  when_shown(GetResource("MENUEVT1"), {'x'});
  event_info_box();
  row(1, "Days:        ------ST");
  row(7, "Humans:        ");
}

TEST_F(MenuTest, HelpAboutAndFunctionKeyBoxes) {
  // The texts carry their line ends.
  std::string first = GetResource("QUICKHELP1");
  first = first.substr(0, first.find('\r'));
  std::string last = GetResource("QUICKHELP10");
  auto& help = when_shown(first, {'x'});
  show_quick_help();
  ASSERT_FALSE(help.empty());
  // The texts from row 1 of the box at column 6, row 4; the hint on its last row.
  EXPECT_EQ(help[5].substr(6, first.size()), first);
  EXPECT_EQ(help[14].substr(6, last.size()), last);
  EXPECT_NE(help[16].find(GetResource("PRESSKEYCONT")), std::string::npos);

  auto& about = when_shown("Tessaron, version 1.04", {'x'});
  show_about();
  ASSERT_FALSE(about.empty());
  EXPECT_NE(about[12].find(GetResource("ABOUT2")), std::string::npos);
  EXPECT_NE(about[14].find(GetResource("PRESSKEYCONT")), std::string::npos);

  std::snprintf(cfg.fkey[0].title, sizeof cfg.fkey[0].title, "Backup of the whole system now please");
  std::snprintf(cfg.fkey[23].title, sizeof cfg.fkey[23].title, "Restore everything from tape");
  auto& keys = when_shown(GetResource("MENUKEYS1"), {'x'});
  show_hot_keys();
  ASSERT_FALSE(keys.empty());
  EXPECT_EQ(keys[4].substr(7, 2), "F1");
  EXPECT_EQ(keys[4].substr(11, 30), "Backup of the whole system no ");
  EXPECT_EQ(keys[15].substr(7, 3), "F12");
  EXPECT_EQ(keys[15].substr(41, 6), "Sh F12");
  EXPECT_EQ(keys[15].substr(48, 28), "Restore everything from tap\xb3");
  EXPECT_NE(keys[17].find(GetResource("PRESSKEYCONT")), std::string::npos);
  EXPECT_FALSE(on_screen(GetResource("MENUKEYS1")));
  EXPECT_EQ(ventana::w_querytimeout(), 30);
}

}  // namespace
