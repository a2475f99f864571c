// The pick list: paging, stepping over items that are not selectable, type-ahead,
// choosing, exit keys and feeding one key at a time.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/keymap.h"
#include "ventanas/DropDown.h"
#include "window_fixture.h"

namespace {

// kNormal colours the window and plain rows, kHigh the row of the current item; the tests tell by
// it where the highlight is.
constexpr int kNormal = 0x17;
constexpr int kHigh = 0x70;

// Item functions are plain function pointers and carry no state of their own, so the ids they
// receive are collected in a global that SetUp empties.
std::vector<std::uint16_t> g_calls;
void record_call(std::uint16_t id) { g_calls.push_back(id); }

class DropDownTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    g_calls.clear();
    win_ = std::make_unique<ventana>(30, 10, "Pick", nullptr, kNormal, 1);
    // The tests read most rows from the window's own cells, so the window need not repaint the
    // screen at each write. The interior is 30 by 10 at (5, 3), which makes a page ten items long.
    win_->w_autoupdate(0);
    win_->w_setwrap(0);
    win_->w_showw(5, 3);
  }

  // Selectable items with owned texts "Item 01".. unless texts are given.
  void fill(DropDown& d, int n, unsigned char action = 0x04) {
    // Numbering restarts at 1 with each call, so after a second fill the text and data of an item
    // no longer match its place in the list. The data pointer holds the number itself, which lets
    // a test see whose data came back.
    for (int i = 1; i <= n; ++i) {
      char text[16];
      std::snprintf(text, sizeof text, "Item %02d", i);
      add(d, text, kDropShow | kDropSelectable, action, reinterpret_cast<void*>(static_cast<intptr_t>(i)));
    }
  }
  static void add(DropDown& d, const char* text, unsigned char display, unsigned char action = 0x04,
                  void* data = nullptr) {
    // The text is a heap copy handed to the list. The data is a number in a pointer's clothing and
    // must never be freed, hence kDropDataNotOwned on each item added here.
    _DropItem item{strdup(text), static_cast<unsigned char>(display | kDropDataNotOwned), data, action,
                   record_call, 0};
    // kSortTail appends, so places in the list follow the order of the calls.
    ASSERT_NE(d.AddItem(&item, text, kSortTail), 0);
  }
  void push(std::initializer_list<std::uint16_t> keys) {
    for (std::uint16_t k : keys) plat::key_push(k);
  }
  std::string row(int r) { return row_text(*win_, r); }
  int attr(int r) { return win_->w_cell(0, r).attr; }
  // The text of the window's bottom frame line on the screen.
  std::string bottom_line() { return screen_text(4, 3 + 10, 32); }

  // A test's DropDown is a local of the test body and is destroyed before this member, so the
  // window outlives the list that points to it.
  std::unique_ptr<ventana> win_;
};

TEST_F(DropDownTest, UpStopsAtTheFirstSelectableItem) {
  DropDown d(0, kNormal, kHigh, win_.get());
  add(d, "sep1", kDropSeparator);
  add(d, "sep2", kDropSeparator);
  fill(d, 8);
  // The last argument packs the starting place: item index in the high 16 bits, counted from 1,
  // and window row in the low 16, counted from 0. Here it is item 3 on row 2.
  EXPECT_EQ(d.SendMessageCO(0, plat::kKeyUp, (3u << 16) | 2), nullptr);
  EXPECT_EQ(d.GetIdx(), 3);
  EXPECT_EQ(d.GetPosY(), 2);
  EXPECT_EQ(row(2).substr(0, 7), "Item 01");
  EXPECT_EQ(attr(2), kHigh);
  // A separator is drawn as a line of dashes; its own text does not appear.
  EXPECT_EQ(row(0).substr(0, 14), "------------- ");
}

TEST_F(DropDownTest, StepsOverItemsThatAreNotSelectable) {
  DropDown d(0, kNormal, kHigh, win_.get());
  fill(d, 3);
  add(d, "--", kDropSeparator);
  add(d, "note", kDropShow);
  fill(d, 2);
  // Items 4 and 5 cannot be selected, so Down from item 3 lands on item 6. The row advances by the
  // same three steps, from 2 to 5, because the skipped items still take up rows.
  d.SendMessageCO(0, plat::kKeyDown, (3u << 16) | 2);
  EXPECT_EQ(d.GetIdx(), 6);
  EXPECT_EQ(d.GetPosY(), 5);
  // The row that was left must lose its highlight, or two rows would look selected.
  EXPECT_EQ(attr(2), kNormal);
  EXPECT_EQ(attr(5), kHigh);
  d.SendMessageCO(0, plat::kKeyUp, (6u << 16) | 5);
  EXPECT_EQ(d.GetIdx(), 3);
  EXPECT_EQ(d.GetPosY(), 2);
}

// One key pressed from a given item and row, with the item, row and top line expected afterwards.
struct PageCase {
  const char* name;
  int index, row;
  std::uint16_t key;
  int want_index, want_row;
  const char* top_row;  // text of row 0 afterwards
};

class DropDownPaging : public DropDownTest, public ::testing::WithParamInterface<PageCase> {};

TEST_P(DropDownPaging, MovesAndShowsThePage) {
  const PageCase& c = GetParam();
  DropDown d(0, kNormal, kHigh, win_.get());
  fill(d, 30);
  // The Escape ends the loop after the one key under test; without it RunCO would go on reading
  // keys.
  push({c.key, plat::kKeyEscape});
  EXPECT_EQ(d.RunCO(c.index, c.row, nullptr, 0), nullptr);
  EXPECT_EQ(d.GetIdx(), c.want_index);
  EXPECT_EQ(d.GetPosY(), c.want_row);
  EXPECT_EQ(row(0).substr(0, 7), c.top_row);
  EXPECT_EQ(attr(c.want_row), kHigh);
  char current[16];
  std::snprintf(current, sizeof current, "Item %02d", c.want_index);
  EXPECT_EQ(row(c.want_row).substr(0, 7), current);
}

// With 30 items and 10 rows, PgDn from item 25 on the last row is held at item 30, so the page
// runs from 21 to 30. When the highlight is not yet at the page's edge, the key moves it there
// first: PgDn from item 1 gives item 10 on the same page. Row 10 lies outside rows 0..9, so the
// start falls back to row 0 with item 12 on top.
INSTANTIATE_TEST_SUITE_P(
    Keys, DropDownPaging,
    ::testing::Values(PageCase{"PgDnToTheEnd", 25, 9, plat::kKeyPgDn, 30, 9, "Item 21"},
                      PageCase{"PgUpFromTheEnd", 30, 9, plat::kKeyPgUp, 21, 0, "Item 21"},
                      PageCase{"PgUpNearTheTop", 7, 6, plat::kKeyPgUp, 1, 0, "Item 01"},
                      PageCase{"PgDnFromTheTop", 1, 0, plat::kKeyPgDn, 10, 9, "Item 01"},
                      PageCase{"DownScrollsAtTheLastRow", 10, 9, plat::kKeyDown, 11, 9, "Item 02"},
                      PageCase{"UpScrollsAtTheFirstRow", 11, 0, plat::kKeyUp, 10, 0, "Item 10"},
                      PageCase{"DownOnTheLastStays", 30, 9, plat::kKeyDown, 30, 9, "Item 21"},
                      PageCase{"UpOnTheFirstStays", 1, 0, plat::kKeyUp, 1, 0, "Item 01"},
                      PageCase{"RowOffThePageStartsAtTheTop", 12, 10, plat::kKeyEscape, 12, 0,
                               "Item 12"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DropDownTest, TypeAheadFindsTheFirstItemContainingTheText) {
  DropDown d(0, kNormal, kHigh, win_.get());
  for (const char* t : {"alpha", "beta", "Password", "network", "Sword", "gamma", "delta", "eta",
                        "theta", "iota", "kappa", "lambda"})
    add(d, t, kDropShow | kDropSelectable);
  // The list keeps the search text between calls, but the place comes in with each message. The
  // following calls therefore pass on the index and row that the previous one left.
  d.SendMessageCO(0, 'w', (1u << 16) | 0);
  d.SendMessageCO(0, 'o', (static_cast<std::uint32_t>(d.GetIdx()) << 16) | d.GetPosY());
  d.SendMessageCO(0, 'r', (static_cast<std::uint32_t>(d.GetIdx()) << 16) | d.GetPosY());
  // "passWORd" comes before "netWORk" and "sWORd" in list order.
  EXPECT_EQ(d.GetIdx(), 3);
  EXPECT_EQ(d.GetPosY(), 2);  // half a page (5), but never above item 1
  // The search text stands in the bottom frame line with a blank on each side.
  EXPECT_NE(bottom_line().find(" wor "), std::string::npos) << bottom_line();
  d.SendMessageCO(0, plat::kKeyBackspace, (3u << 16) | 2);
  EXPECT_NE(bottom_line().find(" wo "), std::string::npos) << bottom_line();
  // An arrow clears the search text and the title.
  d.SendMessageCO(0, plat::kKeyDown, (3u << 16) | 2);
  EXPECT_EQ(bottom_line().find("wo"), std::string::npos) << bottom_line();
  // The arrow still does its normal work and moves from item 3 to item 4.
  EXPECT_EQ(d.GetIdx(), 4);
}

TEST_F(DropDownTest, TypeAheadPutsAFarItemInTheMiddleOfThePage) {
  DropDown d(0, kNormal, kHigh, win_.get());
  fill(d, 30);
  // The '2' alone already matches item 2; adding the '7' moves on to item 27. Placed on row 5,
  // half of the ten rows, it leaves item 22 at the top.
  push({'2', '7', plat::kKeyEscape});
  d.RunCO(1, 0, nullptr, 0);
  EXPECT_EQ(d.GetIdx(), 27);
  EXPECT_EQ(d.GetPosY(), 5);
  EXPECT_EQ(row(0).substr(0, 7), "Item 22");
  EXPECT_EQ(row(5).substr(0, 7), "Item 27");
  EXPECT_EQ(attr(5), kHigh);
}

TEST_F(DropDownTest, TypeAheadThatFindsNothingKeepsTheCharacter) {
  DropDown d(0, kNormal, kHigh, win_.get());
  fill(d, 5);
  d.SendMessageCO(0, 'z', (2u << 16) | 1);
  // A failed search leaves the current item alone but keeps the character, so the next one makes
  // the text "zq" and not "q".
  EXPECT_EQ(d.GetIdx(), 2);
  EXPECT_NE(bottom_line().find(" z "), std::string::npos) << bottom_line();
  d.SendMessageCO(0, 'q', (2u << 16) | 1);
  EXPECT_NE(bottom_line().find(" zq "), std::string::npos) << bottom_line();
}

TEST_F(DropDownTest, TypeAheadStopsAtTheWindowWidthLessFour) {
  // A width of 8 leaves 4 characters of search text. "abcd" is first found in item 1; had the 'X'
  // been accepted, "abcdX" would have moved to item 2.
  ventana narrow(8, 5, nullptr, nullptr, kNormal, 1);
  narrow.w_showw(40, 3);
  DropDown d(0, kNormal, kHigh, &narrow);
  add(d, "abcdefgh", kDropShow | kDropSelectable);
  add(d, "abcdX", kDropShow | kDropSelectable);
  push({'a', 'b', 'c', 'd', 'X', plat::kKeyEscape});
  d.RunCO(1, 0, nullptr, 0);
  EXPECT_EQ(d.GetIdx(), 1);  // the 'X' found no room in the search text
}

TEST_F(DropDownTest, EnterCallsTheFunctionAndReturnsTheDataWhenAsked) {
  DropDown d(0, kNormal, kHigh, win_.get());
  // Items 1 and 2 call their function and return data; the next two only call. The second pair
  // again holds data 1 and 2 but has ids 3 and 4, so a null result for item 4 comes from its
  // action flags and not from missing data.
  fill(d, 2, kDropCall | kDropReturnData);
  fill(d, 2, kDropCall);
  push({plat::kKeyEnter});
  EXPECT_EQ(d.RunCO(2, 1, nullptr, 0), reinterpret_cast<void*>(2));
  EXPECT_EQ(g_calls, std::vector<std::uint16_t>{2});
  push({plat::kKeyEnter});
  EXPECT_EQ(d.RunCO(4, 3, nullptr, 0), nullptr);
  EXPECT_EQ(g_calls, (std::vector<std::uint16_t>{2, 4}));
  // A key handed in alone ends the same way.
  EXPECT_EQ(d.RunCO(1, 0, nullptr, plat::kKeyEnter), reinterpret_cast<void*>(1));
  EXPECT_EQ(g_calls, (std::vector<std::uint16_t>{2, 4, 1}));
}

TEST_F(DropDownTest, EscapeAndTheTimeOutReturnNull) {
  DropDown d(0, kNormal, kHigh, win_.get());
  fill(d, 3, kDropCall | kDropReturnData);
  push({plat::kKeyEscape});
  EXPECT_EQ(d.RunCO(1, 0, nullptr, 0), nullptr);
  plat::FakeClock fake;
  fake.set_local(2026, 3, 2, 10, 0, 0);
  plat::ScopedClock use(fake);
  // The time-out belongs to the class and not to this window. With no key pushed, the wait runs on
  // the fake clock until the 30 seconds are over.
  ventana::w_settimeout(30);
  std::int64_t start = fake.now_ms();
  EXPECT_EQ(d.RunCO(1, 0, nullptr, 0), nullptr);
  EXPECT_GE(fake.now_ms() - start, 30000);
  // Neither way out may run the item's function, although the action asks for it on Enter.
  EXPECT_TRUE(g_calls.empty());
}

TEST_F(DropDownTest, ExitKeysEndTheLoopOnlyWithAKeyOutPlace) {
  DropDown d(0, kNormal, kHigh, win_.get());
  fill(d, 3, kDropReturnData);
  std::uint16_t out = 0;
  push({plat::kKeyF1});
  // With a place for the key, F1 ends the loop and the result is the current item's data, as
  // kDropReturnData asks.
  EXPECT_EQ(d.RunCO(2, 1, &out, 0), reinterpret_cast<void*>(2));
  EXPECT_EQ(out, plat::kKeyF1);
  push({'\t'});
  EXPECT_EQ(d.RunCO(3, 2, &out, 0), reinterpret_cast<void*>(3));
  EXPECT_EQ(out, '\t');
  // Without one, F1 changes nothing and the loop goes on to the Escape.
  push({plat::kKeyF1, plat::kKeyEscape});
  EXPECT_EQ(d.RunCO(2, 1, nullptr, 0), nullptr);
  EXPECT_EQ(d.GetIdx(), 2);
  // Both keys must have been read, which shows that the loop passed over F1 and ended on the
  // Escape.
  EXPECT_FALSE(plat::key_waiting());
}

TEST_F(DropDownTest, KeyOutSeesEveryKey) {
  DropDown d(0, kNormal, kHigh, win_.get());
  fill(d, 5);
  std::uint16_t out = 0;
  push({plat::kKeyDown, plat::kKeyDown, plat::kKeyEscape});
  d.RunCO(1, 0, &out, 0);
  // The place holds the last key read: each Down was overwritten by the next key, and the Escape
  // that ended the loop remains.
  EXPECT_EQ(out, plat::kKeyEscape);
  EXPECT_EQ(d.GetIdx(), 3);
}

TEST_F(DropDownTest, AGivenKeyThatCannotMoveReturnsAtOnce) {
  DropDown d(0, kNormal, kHigh, win_.get());
  fill(d, 5);
  // This text serves as a marker: had the list been drawn, row 0 would show "Item 01" instead.
  win_->w_putsxy(0, 0, "untouched");
  EXPECT_EQ(d.SendMessageCO(0, plat::kKeyPgUp, (1u << 16)), nullptr);
  EXPECT_EQ(row(0).substr(0, 9), "untouched");
  // From item 1 a Down could move, but with a first argument of 1 nothing is moved or drawn.
  EXPECT_EQ(d.SendMessageCO(1, plat::kKeyDown, (1u << 16)), nullptr);
  EXPECT_EQ(row(0).substr(0, 9), "untouched");
}

TEST_F(DropDownTest, SendMessageMovesToTheNextSelectableItem) {
  DropDown d(0, kNormal, kHigh, win_.get());
  fill(d, 5);
  add(d, "--", kDropSeparator);
  fill(d, 4);
  // The separator is item 6, so Down goes from item 5 on row 2 to item 7 on row 4. The page does
  // not scroll: item 3 stays at the top and item 5 on row 2.
  EXPECT_EQ(d.SendMessageCO(0, plat::kKeyDown, (5u << 16) | 2), nullptr);
  EXPECT_EQ(d.GetIdx(), 7);
  EXPECT_EQ(d.GetPosY(), 4);
  EXPECT_EQ(win_->w_wherey(), 4);  // the window cursor sits on the highlight row
  EXPECT_EQ(row(2).substr(0, 7), "Item 05");
  EXPECT_EQ(attr(2), kNormal);
  EXPECT_EQ(attr(4), kHigh);
}

TEST_F(DropDownTest, ArrowAndTextAttributes) {
  DropDown d(0, kNormal, kHigh, win_.get());
  add(d, "Sub", kDropShow | kDropSelectable | kDropArrow);
  // The byte 0x1b announces an attribute byte, here 0x1E, and neither is shown. The literal is
  // split because 'C' is a hex digit and would otherwise be read as part of the \x1e escape.
  add(d, "\x1b\x1e" "Coloured", kDropShow | kDropSelectable);
  // Without kDropShow the text is not drawn, yet the item keeps its row, which stays blank.
  add(d, "hidden", kDropSelectable);
  d.Show(1);
  EXPECT_EQ(row(0).substr(0, 6), "Sub-> ");
  EXPECT_EQ(attr(0), kHigh);
  EXPECT_EQ(row(1).substr(0, 9), "Coloured ");
  EXPECT_EQ(win_->w_cell(0, 1).attr, 0x1E);
  EXPECT_EQ(row(2).substr(0, 6), "      ");
}

TEST_F(DropDownTest, ShowDrawsOnePage) {
  DropDown d(0, kNormal, kHigh, win_.get());
  fill(d, 25);
  d.SetPosY(4);
  d.Show(3);
  // Show puts the given item on row 0 and the highlight with it, so the row set just before does
  // not survive.
  EXPECT_EQ(d.GetPosY(), 0);
  for (int r = 0; r < 10; ++r) {
    char want[16];
    std::snprintf(want, sizeof want, "Item %02d", r + 3);
    EXPECT_EQ(row(r).substr(0, 7), want);
    EXPECT_EQ(attr(r), r == 0 ? kHigh : kNormal) << r;
  }
  // After Goto(2), Show(3) still starts the page at item 3 but highlights row 2, which holds item
  // 5.
  d.Goto(2);
  d.Show(3);
  EXPECT_EQ(attr(0), kNormal);
  EXPECT_EQ(attr(2), kHigh);
}

TEST_F(DropDownTest, GotoOffsetsTheStartingPlace) {
  DropDown d(0, kNormal, kHigh, win_.get());
  fill(d, 30);
  // On a page of ten rows this value yields 9, the offset of the last row.
  EXPECT_EQ(d.Goto(0x8000), 9);
  d.SendMessageCO(0, plat::kKeyDown, (1u << 16));
  // The offset is added to both item and row, giving item 10 on row 9. Down then reaches item 11,
  // and the page scrolls because row 9 is the last.
  EXPECT_EQ(d.GetIdx(), 11);  // started from 1 + 9 at row 0 + 9
  EXPECT_EQ(d.GetPosY(), 9);
  // A list without a window must answer 0 and null instead of using the missing window.
  DropDown none(0, kNormal, kHigh, nullptr);
  EXPECT_EQ(none.Goto(0x8003), 0);
  EXPECT_EQ(none.RunCO(1, 0, nullptr, 0), nullptr);
}

TEST_F(DropDownTest, RemovingTheCurrentLastItemMovesTheIndexBack) {
  DropDown d(0, kNormal, kHigh, win_.get());
  fill(d, 10);
  EXPECT_EQ(d.GetNum(), 10);
  d.SetIdx(10);
  // KillItem returns the place it removed, or 0 if there was none. The index stood on that last
  // item, so it drops to 9 to stay inside the list.
  EXPECT_EQ(d.KillItem(10), 10);
  EXPECT_EQ(d.GetIdx(), 9);
  EXPECT_EQ(d.GetNum(), 9);
  EXPECT_EQ(d.KillItem(0), 0);
  // Nine items are left, so 10 is now out of range.
  EXPECT_EQ(d.KillItem(10), 0);
  EXPECT_EQ(d.KillItem(kKillHead), 1);
  EXPECT_STREQ(d.GetItem(1)->text, "Item 02");
  // Removing the head left eight items, "Item 02" to "Item 09". The tail goes from place 8, and
  // place 7 then holds "Item 08".
  EXPECT_EQ(d.KillItem(kKillTail), 8);
  EXPECT_STREQ(d.GetItem(7)->text, "Item 08");
  EXPECT_EQ(d.GetItem(8), nullptr);
  d.KillAll();
  EXPECT_EQ(d.Total(), 0);
  EXPECT_EQ(d.GetNum(), 0);
}

TEST_F(DropDownTest, IdsAndSubstitution) {
  DropDown d(0, kNormal, kHigh, win_.get());
  fill(d, 3);
  // fill passes an id of 0, so the 3 was assigned by AddItem.
  EXPECT_EQ(d.GetItem(3)->id, 3);
  d.SetIdx(2);
  EXPECT_EQ(d.GetID(), 2);
  // Neither NotOwned flag is set, so text and data both come from the heap for the list to
  // release. Unlike AddItem, SubstItem keeps the id it is given, here 77.
  _DropItem fresh{strdup("Fresh"), kDropShow | kDropSelectable, std::malloc(4), 0x04, nullptr, 77};
  EXPECT_EQ(d.SubstItem(2, &fresh), 2);
  EXPECT_STREQ(d.GetItem(2)->text, "Fresh");
  EXPECT_EQ(d.GetID(), 77);
  EXPECT_EQ(d.SubstItem(9, &fresh), 0);
  // Index 0 means no current item, and GetID answers 0 for it.
  d.SetIdx(0);
  EXPECT_EQ(d.GetID(), 0);
  // Sorted insertion: the id is the count after the insertion, not the place.
  _DropItem first{"aaa", kDropShow | kDropTextNotOwned | kDropDataNotOwned, nullptr, 0, nullptr, 0};
  // The text is a literal that must not be freed, hence kDropTextNotOwned. The result is 4, the
  // new number of items, although the item stands first.
  EXPECT_EQ(d.AddItem(&first, "aaa", kSortHead), 4);
  EXPECT_EQ(d.GetItem(1)->id, 4);
}

}  // namespace
