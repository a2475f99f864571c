// Menus: pull-downs and bars driven with pushed keys, hot keys, separators,
// scrolling with its arrows and scroll bar, help lines, once passes, the kept
// position, the field editor and the class-wide time-out.
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/keymap.h"
#include "ventanas/menu.h"
#include "window_fixture.h"

namespace {

// Each test pushes its keys first, runs a menu over them on a headless screen, then compares the
// returned key, the written-back item and row, and the screen cells. An Escape or Enter usually
// closes the key list so that run() returns; where none is pushed, a fake clock lets the wait time
// out. The fixture owns the item table and its strings, so a test describes one table at a time.
// Colours are attribute bytes, background in the high half: 0x1F is 15 on 1, 0x70 is 0 on 7.
constexpr int kColour = 0x1F;
constexpr int kSelected = 0x70;
constexpr int kMx = 10, kMy = 5;  // interior of the pull-downs

class MenuTest : public WindowTest {
 protected:
  // Items "Item 01".. with the first letter after "Item " as hot key where given.
  _menuitems* numbered(int n, int first = 0) {
    texts_.clear();
    texts_.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
      char t[32];
      std::snprintf(t, sizeof t, "Item %02d", i + 1);
      texts_.emplace_back(t);
    }
    items_ = {};
    // Pointers are taken in a second pass, once all strings are in place: a vector that grows
    // moves its strings and would leave earlier c_str() results dangling.
    for (int i = 0; i < n; ++i) {
      items_.opc[i] = texts_[static_cast<size_t>(i)].c_str();
      helps_[i] = "help " + std::to_string(i);
      items_.help[i] = helps_[i].c_str();
    }
    items_.first = static_cast<std::int16_t>(first);
    // last is the index of the final item, not a count: 20 items give 19.
    items_.last = static_cast<std::int16_t>(n - 1);
    return &items_;
  }
  // Fills the same items_ as numbered() and wipes what was there, help lines included. A nullptr
  // entry makes a separator. The literals are not copied here, only pointed to.
  _menuitems* table(std::initializer_list<const char*> opc, int first = 0) {
    items_ = {};
    int i = 0;
    for (const char* t : opc) items_.opc[i++] = t;
    items_.first = static_cast<std::int16_t>(first);
    items_.last = static_cast<std::int16_t>(i - 1);
    return &items_;
  }
  // With the default border the interior starts at kMx, kMy, so a test's row r is screen row kMy +
  // r. A nonzero help turns on the help line on the bottom screen row.
  std::unique_ptr<menu> vertical(_menuitems* items, int height, int width = 20, int help = 0,
                                 int border = 5) {
    return std::make_unique<menu>(items, kMx, kMy, width, height, nullptr, 0, kColour, kSelected,
                                  kMenuVertical, help, 1, border, 7);
  }
  // Shows a menu as a caller does, by running it (here until an Escape).
  static void show(menu& m) {
    // The Escape is queued before the run, so the menu draws itself and returns at once; the
    // position is thrown away.
    int item = 0, row = 0;
    plat::key_push(plat::kKeyEscape);
    m.run(&row, &item, 0);
  }
  static void push(std::initializer_list<std::uint16_t> keys) {
    for (std::uint16_t k : keys) plat::key_push(k);
  }
  // Screen text of the menu's interior row r.
  static std::string line_at(int r, int n = 12) { return screen_text(kMx, kMy + r, n); }
  // Column 0 of an item row is a blank margin, so the text starts at column 1. Where that letter
  // is a hot key it has its own colour, and tests look at column 2 instead.
  static int attr_at(int col, int r) { return at(kMx + col, kMy + r).attr; }

  // Menus are handed raw pointers into these members, so they must be destroyed before the fixture
  // is; as locals of the test body they are.
  _menuitems items_{};
  std::vector<std::string> texts_;
  std::string helps_[kMenuMaxItems];
};

// item is an index into the table, row a line of the window, so item - row is the first item
// shown. The start values must fit together: item 14 on row 6 means that the page starts at item
// 8.
struct NavCase {
  const char* name;
  int n, height;
  int item, row;
  std::vector<std::uint16_t> keys;
  int want_item, want_row;
};

class MenuNavigation : public MenuTest, public ::testing::WithParamInterface<NavCase> {};

TEST_P(MenuNavigation, MovesTheSelection) {
  const NavCase& c = GetParam();
  auto m = vertical(numbered(c.n), c.height);
  for (std::uint16_t k : c.keys) plat::key_push(k);
  plat::key_push(plat::kKeyEscape);
  int item = c.item, row = c.row;
  EXPECT_EQ(m->run(&row, &item, 0), plat::kKeyEscape);
  EXPECT_EQ(item, c.want_item);
  EXPECT_EQ(row, c.want_row);
  // Item texts count from 1 while indexes count from 0, hence the + 1.
  char want[32];
  std::snprintf(want, sizeof want, " Item %02d", c.want_item + 1);
  EXPECT_EQ(line_at(c.want_row, 8), want);
  EXPECT_EQ(attr_at(1, c.want_row), kSelected);
  // An empty queue proves that the Escape ended the run, and not an earlier key.
  EXPECT_FALSE(plat::key_waiting());
}

// Menus that fit their window wrap at the ends; scrolling ones stop there. Home and PgDn move
// within the page: from item 14, row 6, the page starts at 8, so Home gives item 8, row 0. End
// from item 15, row 3 would need item 12 + 9 = 21, past the last index 19, and so changes nothing.
INSTANTIATE_TEST_SUITE_P(
    Keys, MenuNavigation,
    ::testing::Values(
        NavCase{"UpOnTheFirstWraps", 5, 5, 0, 0, {plat::kKeyUp}, 4, 4},
        NavCase{"DownOnTheLastWraps", 5, 5, 4, 4, {plat::kKeyDown}, 0, 0},
        NavCase{"DownScrollsAtTheBottom", 20, 10, 9, 9, {plat::kKeyDown}, 10, 9},
        NavCase{"UpScrollsAtTheTop", 20, 10, 10, 0, {plat::kKeyUp}, 9, 0},
        NavCase{"DownOnTheLastOfAScrollingMenuStays", 20, 10, 19, 9, {plat::kKeyDown}, 19, 9},
        NavCase{"UpOnTheFirstOfAScrollingMenuStays", 20, 10, 0, 0, {plat::kKeyUp}, 0, 0},
        NavCase{"HomeGoesToTheTopLine", 20, 10, 14, 6, {plat::kKeyHome}, 8, 0},
        NavCase{"PgDnGoesToTheBottomLine", 20, 10, 8, 0, {plat::kKeyPgDn}, 17, 9},
        NavCase{"EndPastTheLastDoesNothing", 20, 10, 15, 3, {plat::kKeyEnd}, 15, 3},
        NavCase{"StepsDownThenUp", 5, 5, 1, 1, {plat::kKeyDown, plat::kKeyDown, plat::kKeyUp}, 2, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MenuTest, ScrollingShowsTheArrowsInTheBottomTitle) {
  auto m = vertical(numbered(20), 10);
  // Down on row 9 moves the page by one, so it shows items 1 to 10 and there is more both above
  // and below.
  push({plat::kKeyDown, plat::kKeyEscape});
  int item = 9, row = 9;
  m->run(&row, &item, 0);
  EXPECT_EQ(line_at(0, 8), " Item 02");
  EXPECT_EQ(line_at(9, 8), " Item 11");
  // The bottom frame line: down and up arrows from column width - 4, in blanks.
  std::string bottom = screen_text(kMx + 15, kMy + 10, 4);
  EXPECT_EQ(bottom, std::string(" \x19\x18 "));
  // The run goes on from item 10, row 9: Home picks item 1 on row 0, and Up scrolls to item 0.
  // Nothing is left above, so the up arrow goes and the frame line returns in its last column.
  push({plat::kKeyHome, plat::kKeyUp, plat::kKeyEscape});
  m->run(&row, &item, 0);
  EXPECT_EQ(item, 0);
  EXPECT_EQ(screen_text(kMx + 15, kMy + 10, 4), std::string(" \x19 \xc4"));
}

TEST_F(MenuTest, SeparatorsAreSteppedOver) {
  auto m = vertical(table({"~One", "~Two", "T~hree", nullptr, "~Five"}), 5);
  show(*m);
  EXPECT_EQ(line_at(3, 20), std::string(20, '\xc4'));
  EXPECT_EQ(attr_at(0, 3), 0x19);  // background 1, foreground 1 + 8
  // Index 3 is the separator, so one Down from 2 must land on 4. The second run starts from that 4
  // and must come back to 2 with one Up.
  push({plat::kKeyDown, plat::kKeyEscape});
  int item = 2, row = 2;
  m->run(&row, &item, 0);
  EXPECT_EQ(item, 4);
  EXPECT_EQ(row, 4);
  push({plat::kKeyUp, plat::kKeyEscape});
  m->run(&row, &item, 0);
  EXPECT_EQ(item, 2);
  EXPECT_EQ(row, 2);
}

TEST_F(MenuTest, HotKeysChooseInEitherCase) {
  auto m = vertical(table({"~Open", "~Save", "Save ~As", "E~xit", "~Quit"}), 5);
  show(*m);
  // Hot keys in the hot-key colour; the '~' is gone.
  EXPECT_EQ(line_at(2, 10), " Save As  ");
  EXPECT_EQ(attr_at(6, 2), (kColour & 0xF0) | 0x0C);
  EXPECT_EQ(attr_at(5, 2), kColour);
  for (std::uint16_t key : {std::uint16_t{'x'}, std::uint16_t{'X'}}) {
    int item = 0, row = 0;
    push({key});
    // A hot key counts as choosing the item: run() returns 13, the code of Enter, and not the
    // letter.
    EXPECT_EQ(m->run(&row, &item, 0), 13);
    EXPECT_EQ(item, 3);
    EXPECT_EQ(row, 3);
    EXPECT_EQ(attr_at(1, 3), kSelected);
    // On the selected row the hot key keeps its foreground 0x0C but takes the selection's
    // background, giving 0x7C.
    EXPECT_EQ(attr_at(2, 3), (kSelected & 0xF0) | 0x0C);
    // Column 2 is the 'p' of "Open"; column 1 holds its hot key and would not show the plain
    // colour.
    EXPECT_EQ(attr_at(2, 0), kColour);
  }
  int item = 1, row = 1;
  push({'z'});
  // A letter that is nobody's hot key ends the run and is returned as it is, with the selection
  // unmoved.
  EXPECT_EQ(m->run(&row, &item, 0), 'z');
  EXPECT_EQ(item, 1);
}

TEST_F(MenuTest, AHotKeyBelowThePageBringsItIntoView) {
  numbered(20);
  items_.opc[15] = "~Zulu";
  auto m = vertical(&items_, 10);
  int item = 0, row = 0;
  push({'z'});
  EXPECT_EQ(m->run(&row, &item, 0), 13);
  EXPECT_EQ(item, 15);
  // The page scrolls only as far as needed: item 15 comes in on the bottom row, so items 6 to 15
  // are shown.
  EXPECT_EQ(row, 9);
  EXPECT_EQ(line_at(9, 5), " Zulu");
  EXPECT_EQ(attr_at(2, 9), kSelected);
}

TEST_F(MenuTest, LeftAndRightEndAPullDownButMoveInABar) {
  auto m = vertical(numbered(5), 5);
  int item = 2, row = 2;
  push({plat::kKeyLeft});
  EXPECT_EQ(m->run(&row, &item, 0), plat::kKeyLeft);
  push({plat::kKeyRight});
  EXPECT_EQ(m->run(&row, &item, 0), plat::kKeyRight);
  EXPECT_EQ(item, 2);

  // table() rewrites the items_ that m was built on, so m is not run again from here on.
  menu bar(table({"~File", "~Edit", "~Help"}), 0, 0, 80, 1, nullptr, 0, kColour, kSelected, kMenuBar,
           0, 0, 3, 7);
  int bi = 0, br = 0;
  push({plat::kKeyLeft, plat::kKeyEscape});
  EXPECT_EQ(bar.run(&br, &bi, 0), plat::kKeyEscape);
  EXPECT_EQ(bi, 2);  // wrapped from the first to the last
  push({plat::kKeyRight, plat::kKeyEnter});
  EXPECT_EQ(bar.run(&br, &bi, 0), 13);
  EXPECT_EQ(bi, 0);
  // Hot keys mean nothing in a bar: the key ends it.
  push({'h'});
  EXPECT_EQ(bar.run(&br, &bi, 0), 'h');
  EXPECT_EQ(bi, 0);
}

TEST_F(MenuTest, BarSpreadsItsItemsAndHighlightsTheCurrentOne) {
  // 3 texts of 4 letters across 30 columns: gap (30 - 12 - 1) / 2 = 8, and
  // 12 + 2 * 8 < 30 keeps it.
  menu bar(table({"~File", "~Edit", "~Help"}), 5, 2, 30, 1, nullptr, 0, kColour, kSelected, kMenuBar,
           0, 0, 3, 7);
  int bi = 1, br = 0;
  push({plat::kKeyEscape});
  bar.run(&br, &bi, 0);
  EXPECT_EQ(screen_text(5, 2, 30), " File        Edit        Help ");
  EXPECT_EQ(at(6, 2).attr, kColour);
  // The margin and "File" fill columns 5 to 9 and the gap 10 to 17, so "Edit" is at 18 to 21. The
  // highlight covers just the word: column 22 is already plain.
  EXPECT_EQ(at(18, 2).attr, kSelected);
  EXPECT_EQ(at(22, 2).attr, kColour);
}

TEST_F(MenuTest, ATightBarLosesABlankOfGap) {
  // (13 - 12 - 1) / 2 = 0 already; with 12 columns of text in 12, -1 becomes 0.
  menu bar(table({"~File", "~Edit", "~Help"}), 5, 2, 12, 1, nullptr, 0, kColour, kSelected, kMenuBar,
           0, 0, 3, 7);
  int bi = 0, br = 0;
  push({plat::kKeyEscape});
  bar.run(&br, &bi, 0);
  // The leading blank takes one of the 12 columns, so the last of the 12 letters falls off the
  // right edge.
  EXPECT_EQ(screen_text(5, 2, 12), " FileEditHel");
}

TEST_F(MenuTest, OnceHandlesOneKey) {
  auto m = vertical(numbered(5), 5);
  int item = 0, row = 0;
  push({plat::kKeyDown, plat::kKeyDown});
  // With the last argument 1, run() returns 0 after a key that does not end the menu, and the
  // caller calls again with the same item and row.
  EXPECT_EQ(m->run(&row, &item, 1), 0);
  EXPECT_EQ(item, 1);
  EXPECT_EQ(attr_at(1, 1), kSelected);
  EXPECT_EQ(attr_at(1, 0), kColour);
  EXPECT_TRUE(plat::key_waiting());  // the second Down is left for later
  // The queue now holds the unread Down and this Enter: the next pass moves to item 2 and the one
  // after returns 13.
  push({plat::kKeyEnter});
  EXPECT_EQ(m->run(&row, &item, 1), 0);
  EXPECT_EQ(m->run(&row, &item, 1), 13);
  EXPECT_EQ(item, 2);
}

TEST_F(MenuTest, SendMessageFeedsABarOneKey) {
  menu bar(table({"~File", "~Edit", "~Help"}), 0, 0, 80, 1, nullptr, 0, kColour, kSelected, kMenuBar,
           0, 0, 3, 7);
  int bi = 1, br = 0;
  EXPECT_EQ(bar.sendmessage(0, plat::kKeyLeft, 0), plat::kKeyLeft);
  // No key was pushed, so the move from 1 to 0 can only come from the key given to sendmessage.
  EXPECT_EQ(bar.run(&br, &bi, 1), 0);
  EXPECT_EQ(bi, 0);
  bar.sendmessage(0, plat::kKeyEnter, 0);
  EXPECT_EQ(bar.run(&br, &bi, 0), 13);
  EXPECT_EQ(bi, 0);
  // A nonzero first argument is what comes back, in place of the key. With both arguments 0, the
  // result is the key waiting in the queue.
  EXPECT_EQ(bar.sendmessage(5, 'x', 0), 5);
  plat::key_push('q');
  EXPECT_EQ(bar.sendmessage(0, 0, 0), 'q');
}

TEST_F(MenuTest, WithoutPointersARunStartsWhereTheLastRunEnded) {
  auto a = vertical(numbered(8), 8);
  int item = 5, row = 5;
  push({plat::kKeyDown, plat::kKeyEscape});
  a->run(&row, &item, 0);
  // The old menu has to go before numbered() clears the strings it points to. The new one still
  // starts at item 6, so the kept position belongs to the class and not to one object.
  a.reset();
  auto b = vertical(numbered(8), 8);
  push({plat::kKeyDown, plat::kKeyEnter});
  EXPECT_EQ(b->run(nullptr, nullptr, 0), 13);
  EXPECT_EQ(attr_at(1, 7), kSelected);  // started on a's item 6, then one down
  EXPECT_EQ(attr_at(1, 0), kColour);
  // Pointers given: they are read, and written back.
  item = 2;
  row = 2;
  push({plat::kKeyEscape});
  b->run(&row, &item, 0);
  EXPECT_EQ(attr_at(1, 2), kSelected);
  // The run with pointers also updated the kept position: this one starts at 2 and moves up to 1.
  push({plat::kKeyUp, plat::kKeyEscape});
  b->run(nullptr, nullptr, 0);
  EXPECT_EQ(attr_at(1, 1), kSelected);
}

TEST_F(MenuTest, HelpLineFollowsTheCurrentItem) {
  auto m = vertical(numbered(5), 5, 20, 1);
  int item = 0, row = 0;
  push({plat::kKeyDown, plat::kKeyEscape});
  m->run(&row, &item, 0);
  EXPECT_EQ(screen_text(0, 24, 8), "help 1  ");
  EXPECT_EQ(at(0, 24).attr, kColour);
  m->sethcolor(0x4E);
  push({plat::kKeyDown, plat::kKeyEscape});
  m->run(&row, &item, 0);
  EXPECT_EQ(screen_text(0, 24, 8), "help 2  ");
  EXPECT_EQ(at(0, 24).attr, 0x4E);
}

TEST_F(MenuTest, ScrollBarShowsTheThumbAtThePosition) {
  auto m = vertical(numbered(20), 10);
  m->setscrollb(1);
  // Reads the rightmost of the 20 interior columns from top to bottom: an arrow, eight track cells
  // and an arrow.
  auto column = [] {
    std::string s;
    for (int r = 0; r < 10; ++r) s += static_cast<char>(at(kMx + 19, kMy + r).ch);
    return s;
  };
  int item = 0, row = 0;
  push({plat::kKeyEscape});
  m->run(&row, &item, 0);
  // Thumb length 10 * 8 / 19 = 4 from row 1.
  EXPECT_EQ(column(), std::string("\x1e\xdb\xdb\xdb\xdb\xb1\xb1\xb1\xb1\x1f"));
  item = 19;
  row = 9;
  push({plat::kKeyEscape});
  m->run(&row, &item, 0);
  // p = (10 - 4 - 2) * 19 / 19 = 4: rows 5 to 8.
  EXPECT_EQ(column(), std::string("\x1e\xb1\xb1\xb1\xb1\xdb\xdb\xdb\xdb\x1f"));
  // With the scroll bar off, the same column is filled with the character set by setnobarchr.
  m->setscrollb(0);
  m->setnobarchr(0xB3);
  push({plat::kKeyEscape});
  m->run(&row, &item, 0);
  EXPECT_EQ(column(), std::string(10, '\xb3'));
}

TEST_F(MenuTest, LeadingLinesAreNeverCurrent) {
  auto m = vertical(table({"Head ~line", "-----", "~Alpha", "~Beta", "~Gamma"}, 2), 5);
  show(*m);
  // Items below first are drawn as they stand, so the '~' stays visible and marks no hot key.
  EXPECT_EQ(line_at(0, 11), " Head ~line");
  EXPECT_EQ(attr_at(1, 0), 7);
  int item = 2, row = 2;
  // Home aims at row 0, but that is a leading line, so the selection stays on item 2.
  push({plat::kKeyHome, plat::kKeyEscape});
  m->run(&row, &item, 0);
  EXPECT_EQ(item, 2);
  EXPECT_EQ(row, 2);
  push({plat::kKeyUp, plat::kKeyEscape});
  m->run(&row, &item, 0);
  EXPECT_EQ(item, 4);  // wrapped past the leading lines to the end
  push({plat::kKeyDown, plat::kKeyEscape});
  m->run(&row, &item, 0);
  EXPECT_EQ(item, 2);
  push({'l'});
  EXPECT_EQ(m->run(&row, &item, 0), 'l');  // a leading line's hot key is not one
}

// A clock that looks at the screen while a key read waits on it.
class SpyClock : public plat::FakeClock {
 public:
  // look runs on the first sleep only and is then cleared, so a test must set it again before each
  // wait. The base call must still follow: it moves the fake time on, and the time-out depends on
  // that.
  void sleep_ms(std::uint32_t ms) override {
    if (look) look();
    look = nullptr;
    FakeClock::sleep_ms(ms);
  }
  std::function<void()> look;
};

TEST_F(MenuTest, TheBorderShowsWhetherTheMenuIsActive) {
  SpyClock clock;
  plat::ScopedClock use(clock);
  ventana::w_settimeout(1);
  auto m = vertical(numbered(3), 3, 20, 0, 2);
  m->setvscolor(0x1E);
  m->setvnscolor(0x17);
  int seen = -1;
  auto border = [] { return static_cast<int>(at(kMx - 1, kMy).attr); };
  clock.look = [&] { seen = border(); };
  int item = 0, row = 0;
  // With no key pushed the run has to sleep, which lets the clock sample the border while the menu
  // is active; the time-out then returns as an Escape.
  EXPECT_EQ(m->run(&row, &item, 0), plat::kKeyEscape);  // timed out
  EXPECT_EQ(seen, 0x1E);
  EXPECT_EQ(border(), 0x17);
  char buffer[8] = "ab";
  seen = -1;
  clock.look = [&] { seen = border(); };
  EXPECT_EQ(m->edits(10, 0, 5, buffer, 0), buffer);
  EXPECT_EQ(seen, 0x1E);
  EXPECT_EQ(border(), 0x17);
}

TEST_F(MenuTest, HidingTheMenuRestoresTheScreen) {
  fill_pattern();
  std::vector<std::string> before;
  for (int r = 0; r < 25; ++r) before.push_back(plat::screen().text(r));
  {
    auto m = vertical(numbered(5), 5, 20, 1);
    int item = 0, row = 0;
    push({plat::kKeyDown, plat::kKeyEscape});
    m->run(&row, &item, 0);
    // Shows that the menu did cover the pattern; without this, the comparison below would also
    // pass for a menu that drew nothing.
    EXPECT_NE(plat::screen().text(kMy), before[kMy]);
  }
  for (int r = 0; r < 25; ++r) EXPECT_EQ(plat::screen().text(r), before[static_cast<size_t>(r)]) << r;
}

TEST_F(MenuTest, TheThirtySecondTimeOutClosesPullDownAndBar) {
  plat::FakeClock fake;
  fake.set_local(2026, 4, 7, 9, 0, 0);
  plat::ScopedClock use(fake);
  menu bar(table({"~File", "~Edit"}), 0, 0, 80, 1, nullptr, 0, kColour, kSelected, kMenuBar, 0, 0, 3,
           7);
  ventana::w_settimeout(30);
  const std::int64_t start = fake.now_ms();
  int bi = 0, br = 0;
  push({plat::kKeyEnter});
  EXPECT_EQ(bar.run(&br, &bi, 0), 13);
  // A waiting key is taken without any sleep, so the fake time has not moved.
  EXPECT_EQ(fake.now_ms(), start);
  // The bar is still in use and was built on items_, so the pull-down needs a table of its own.
  _menuitems pull = {};
  pull.opc[0] = "~New";
  pull.opc[1] = "~Open";
  pull.last = 1;
  {
    menu down(&pull, 2, 2, 10, 2, nullptr, 0, kColour, kSelected, kMenuVertical, 0, 1, 5, 7);
    int item = 0, row = 0;
    EXPECT_EQ(down.run(&row, &item, 0), plat::kKeyEscape);
  }
  EXPECT_GE(fake.now_ms() - start, 30000);
  EXPECT_LT(fake.now_ms() - start, 31000);
  // The single w_settimeout call holds for both menus, and each run waits its own 30 seconds:
  // about 30 for the pull-down, then 30 more here, all in fake time.
  EXPECT_EQ(bar.run(&br, &bi, 0), plat::kKeyEscape);
  EXPECT_GE(fake.now_ms() - start, 60000);
  EXPECT_LT(fake.now_ms() - start, 61000);
}

TEST_F(MenuTest, FieldEditorReplacesAppendsAndCancels) {
  auto m = vertical(numbered(3), 3);
  show(*m);
  char buffer[8] = "abc";
  // A character typed as the first key replaces the whole text, so "abc" becomes "x".
  push({'x', plat::kKeyEnter});
  EXPECT_EQ(m->edits(10, 1, 5, buffer, 0), buffer);
  EXPECT_STREQ(buffer, "x");
  EXPECT_EQ(line_at(1, 15).substr(10), "x\xb0\xb0\xb0\xb0");
  // The text is shown with foreground and background swapped and the top bit cleared: 0x1F gives
  // 0xF1, then 0x71. The filler cells after it keep the menu's colour.
  EXPECT_EQ(attr_at(10, 1), ((kColour & 0x0F) << 4 | (kColour & 0xF0) >> 4) & 0x7F);
  EXPECT_EQ(attr_at(11, 1), kColour);
  // End as the first key keeps the old text, so the letters are appended, up to the field's length
  // of 5.
  push({plat::kKeyEnd, 'y', 'z', 'w', 'v', plat::kKeyEnter});
  m->edits(10, 1, 5, buffer, 0);
  EXPECT_STREQ(buffer, "xyzwv");
  // Editing happens in a working copy, so Escape leaves the caller's buffer as it was.
  push({plat::kKeyBackspace, 'q', plat::kKeyEscape});
  EXPECT_EQ(m->edits(10, 1, 5, buffer, 0), buffer);
  EXPECT_STREQ(buffer, "xyzwv");
  // The working copy takes at most the field's length.
  char longer[16] = "abcdefghij";
  push({plat::kKeyEnter});
  m->edits(10, 1, 4, longer, 0);
  EXPECT_STREQ(longer, "abcd");
}

TEST_F(MenuTest, FieldEditorMaskAndHiddenText) {
  auto m = vertical(numbered(3), 3);
  show(*m);
  m->setmask("0123456789");
  char buffer[8] = "";
  // 'a' is not in the mask and F1 is no character, so neither gets in. The last argument 1 shows
  // an asterisk for each character, while the buffer receives the real text.
  push({'1', 'a', '2', plat::kKeyF1, plat::kKeyEnter});
  m->edits(2, 0, 3, buffer, 1);
  EXPECT_STREQ(buffer, "12");
  EXPECT_EQ(screen_text(kMx + 2, kMy, 3), "**\xb0");
  m->setmask(nullptr);
  // Delete takes the '1' away and 'a' is inserted before the '2', not written over it. It is
  // accepted because a null mask lifts the restriction.
  push({plat::kKeyHome, plat::kKeyDelete, 'a', plat::kKeyEnter});
  m->edits(2, 0, 3, buffer, 0);
  EXPECT_STREQ(buffer, "a2");
}

TEST_F(MenuTest, FieldEditorOnABarReturnsTheBufferUntouched) {
  menu bar(table({"~File"}), 0, 0, 80, 1, nullptr, 0, kColour, kSelected, kMenuBar, 0, 0, 3, 7);
  char buffer[8] = "abc";
  push({'x'});
  EXPECT_EQ(bar.edits(1, 0, 5, buffer, 0), buffer);
  EXPECT_STREQ(buffer, "abc");
  // The 'x' is still queued: on a bar, edits() returns before it reads a key.
  EXPECT_TRUE(plat::key_waiting());
}

TEST_F(MenuTest, PutsxyDropsTheTildeAndClrxyClears) {
  // Width 30 leaves column 12 free to the right of the item texts, so the run's own drawing does
  // not cover what is written there.
  auto m = vertical(numbered(3), 3, 30);
  // Only the first '~' is a marker and is dropped; the second is printed.
  const char* t = "Va~lue ~1";
  EXPECT_EQ(m->putsxy(12, 1, t), t);
  m->putsxy(12, 2, "~x", 0x4E);
  m->clrxy(12, 0);
  int item = 0, row = 0;
  push({plat::kKeyEscape});
  m->run(&row, &item, 0);
  EXPECT_EQ(line_at(1, 21).substr(12), "Value ~1 ");
  EXPECT_EQ(attr_at(12, 2), 0x4E);
  EXPECT_EQ(menu::MaxItems(), 64);
}

using MenuDeathTest = MenuTest;

// EXPECT_EXIT runs its statement in a child process, so the abort does not end the test program.
// The pattern is matched against stderr, and the double backslashes make the brackets literal.
TEST_F(MenuDeathTest, AnUnknownTypeAborts) {
  EXPECT_EXIT(
      {
        menu m(table({"~A"}), 5, 5, 10, 1, nullptr, 0, kColour, kSelected, 7, 0, 0, 3, 7);
        m.run(nullptr, nullptr, 0);
      },
      ::testing::ExitedWithCode(3), "Valor interno incorrecto\\(W_TIPO\\).*Abnormal program termination");
}

TEST_F(MenuDeathTest, LeavingASeparatorThatBecameCurrentAborts) {
  // End lands on the separator in the last row; moving off it redraws it.
  auto body = [this] {
    auto m = vertical(table({"~A", "~B", "~C", "~D", nullptr}), 5);
    push({plat::kKeyEnd, plat::kKeyUp, plat::kKeyEscape});
    int item = 0, row = 0;
    m->run(&row, &item, 0);
  };
  EXPECT_EXIT(body(), ::testing::ExitedWithCode(3), "Assertion failed: items->opc\\[oldpx\\]");
}

}  // namespace
