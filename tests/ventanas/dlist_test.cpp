// The linked list: placement by sort type, removal, indexing and ownership.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ventanas/DList.h"

namespace {

// Indexing moves the list's current node, and Curr() then gives access to its key. Afterwards the
// current node is the last one, so a test that relies on the cursor must set it again.
std::vector<std::string> keys(DList& l) {
  std::vector<std::string> out;
  for (int i = 0; i < l.Total(); ++i) {
    l[i];
    out.emplace_back(l.Curr()->key);
  }
  return out;
}

// AddItem returns 0 when it refuses a node, and the nodes added here carry no data.
void add_all(DList& l, const std::vector<const char*>& ks, int type) {
  for (const char* k : ks) ASSERT_NE(l.AddItem(nullptr, 0, k, type), 0) << k;
}

struct OrderCase {
  int type;
  std::vector<const char*> added;
  std::vector<std::string> expected;
};

class DListOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(DListOrder, PlacesEachNewNode) {
  DList l;
  add_all(l, GetParam().added, GetParam().type);
  EXPECT_EQ(keys(l), GetParam().expected);
}

// In the address case 2:34 comes before 2:250 because the parts are compared as numbers; as text,
// 250 would come first. 2:250/12 equals 2:250/12.0 and was added later, so it goes in front of it.
INSTANTIATE_TEST_SUITE_P(
    SortTypes, DListOrder,
    ::testing::Values(
        OrderCase{kSortTail, {"b", "a", "c"}, {"b", "a", "c"}},
        OrderCase{kSortHead, {"b", "a", "c"}, {"c", "a", "b"}},
        OrderCase{kSortAscending, {"b", "a", "c"}, {"a", "b", "c"}},
        OrderCase{kSortDescending, {"b", "a", "c"}, {"c", "b", "a"}},
        // Byte order, case-sensitive, unsigned: upper case first, 0xE9 last.
        OrderCase{kSortAscending, {"b", "\xe9", "B", "a"}, {"B", "a", "b", "\xe9"}},
        // Numeric, not text order; a missing point counts 0.
        OrderCase{kSortAddress,
                  {"2:250/12.0", "2:34/999.0", "2:250/12.1", "2:250/12", "1:999/1"},
                  {"1:999/1", "2:34/999.0", "2:250/12", "2:250/12.0", "2:250/12.1"}},
        // A key that is no address counts as 0:0/0.0.
        OrderCase{kSortAddress, {"2:5/1", "nothing", "0:0/0.1"}, {"nothing", "0:0/0.1", "2:5/1"}}));

// The later node goes first in each of the sorted types, so equal keys come out in the reverse of
// the order they were added.
TEST(DList, EqualKeysGoBeforeTheExistingOnes) {
  for (int type : {kSortAscending, kSortDescending, kSortAddress}) {
    DList l;
    int first = 1, second = 2;
    l.AddItem(&first, 0, "2:5/1", type);
    l.AddItem(&second, 0, "2:5/1", type);
    EXPECT_EQ(l[0], &second) << type;
    EXPECT_EQ(l[1], &first) << type;
  }
}

// A key keeps at most 127 characters, and a null key is stored as an empty string, so reading key
// never needs a null check.
TEST(DList, LongKeysAreCutAndNullKeysAreEmpty) {
  DList l;
  std::string long_key(200, 'k');
  l.AddItem(nullptr, 0, long_key.c_str(), kSortTail);
  l.AddItem(nullptr, 0, nullptr, kSortTail);
  l[0];
  EXPECT_EQ(std::string(l.Curr()->key), std::string(127, 'k'));
  l[1];
  EXPECT_STREQ(l.Curr()->key, "");
}

// A refused type must leave both the count and the chain of nodes as they were.
TEST(DList, AnUnknownSortTypeAddsNothing) {
  DList l;
  l.AddItem(nullptr, 0, "a", kSortTail);
  EXPECT_EQ(l.AddItem(nullptr, 0, "b", 5), 0);
  EXPECT_EQ(l.AddItem(nullptr, 0, "b", -1), 0);
  EXPECT_EQ(l.Total(), 1);
  EXPECT_EQ(keys(l), std::vector<std::string>{"a"});
}

TEST(DList, AddItemReturnsTheNewCount) {
  DList l;
  EXPECT_EQ(l.AddItem(nullptr, 0, "a", kSortTail), 1);
  EXPECT_EQ(l.AddItem(nullptr, 0, "b", kSortHead), 2);
  EXPECT_EQ(l.Total(), 2);
}

// Valid indexes run from 0 to Total() - 1, so 3 is already outside a list of three.
TEST(DList, IndexesBeyondTheListChangeNothing) {
  DList l;
  add_all(l, {"a", "b", "c"}, kSortTail);
  l.KillItem(3);
  l.KillItem(-1);
  EXPECT_EQ(l.Total(), 3);
  EXPECT_EQ(l[3], nullptr);
  EXPECT_EQ(l[-1], nullptr);
}

// KillItem takes an index, a head or tail constant, or a key. Indexes refer to the list as it is
// now: after the head and tail are gone, 1 means "c".
TEST(DList, RemovesHeadTailIndexAndKey) {
  DList l;
  add_all(l, {"a", "b", "c", "d", "e"}, kSortTail);
  l.KillItem(kKillHead);
  EXPECT_EQ(keys(l), (std::vector<std::string>{"b", "c", "d", "e"}));
  l.KillItem(kKillTail);
  EXPECT_EQ(keys(l), (std::vector<std::string>{"b", "c", "d"}));
  l.KillItem(1);
  EXPECT_EQ(keys(l), (std::vector<std::string>{"b", "d"}));
  l.KillItem("d");
  EXPECT_EQ(keys(l), (std::vector<std::string>{"b"}));
  l.KillItem("b");
  EXPECT_EQ(l.Total(), 0);
  // Removing from an empty list does nothing, and the count must not drop below zero.
  l.KillItem(kKillHead);
  l.KillItem(kKillTail);
  EXPECT_EQ(l.Total(), 0);
  // An emptied list takes new nodes at both ends again.
  add_all(l, {"x"}, kSortHead);
  add_all(l, {"y"}, kSortTail);
  EXPECT_EQ(keys(l), (std::vector<std::string>{"x", "y"}));
}

// Two nodes have empty keys, yet neither an empty nor a null key removes them. Such nodes can be
// removed by index or from the ends.
TEST(DList, KillByKeyNeedsAMatchingNonEmptyKey) {
  DList l;
  l.AddItem(nullptr, 0, nullptr, kSortTail);
  l.AddItem(nullptr, 0, "a", kSortTail);
  l.AddItem(nullptr, 0, "", kSortTail);
  l.KillItem("zz");
  l.KillItem("");
  l.KillItem(static_cast<const char*>(nullptr));
  EXPECT_EQ(l.Total(), 3);
  l.KillItem("a");
  EXPECT_EQ(keys(l), (std::vector<std::string>{"", ""}));
}

TEST(DList, KillByKeyRemovesOnlyTheFirstMatch) {
  DList l;
  int one = 1, two = 2;
  l.AddItem(&one, 0, "k", kSortTail);
  l.AddItem(&two, 0, "k", kSortTail);
  l.KillItem("k");
  ASSERT_EQ(l.Total(), 1);
  EXPECT_EQ(l[0], &two);
}

// Data with owner flag 1 comes from malloc and is freed with the node; other data
// stays the caller's (the sanitizers and valgrind see a double free or a leak).
TEST(DList, OwnerFlagDecidesWhoFreesTheData) {
  int caller_data = 42;
  {
    // The inner block ends the list's life before the last check, so the remaining node goes
    // through the destructor too. Flag 2 counts as not owned: freeing that pointer would hand a
    // stack variable to free().
    DList l;
    void* owned = std::malloc(16);
    l.AddItem(owned, 1, "owned", kSortTail);
    l.AddItem(&caller_data, 0, "kept", kSortTail);
    l.AddItem(&caller_data, 2, "kept too", kSortTail);
    l.KillItem("kept");
    l.KillItem("owned");
    EXPECT_EQ(l.Total(), 1);
  }
  EXPECT_EQ(caller_data, 42);
}

// Indexing sets the current node, and Next() and Prev() move it and return the node reached. They
// return null at the ends and when there is no current node.
TEST(DList, StepsFromTheNodeLastReached) {
  DList l;
  int v[3] = {0, 1, 2};
  for (int& x : v) l.AddItem(&x, 0, nullptr, kSortTail);
  EXPECT_EQ(l.Curr(), nullptr);
  EXPECT_EQ(l.Next(), nullptr);  // no current node yet
  EXPECT_EQ(l[1], &v[1]);
  ASSERT_NE(l.Next(), nullptr);
  EXPECT_EQ(l.Curr()->data, &v[2]);
  EXPECT_EQ(l.Next(), nullptr);
  l[0];
  EXPECT_EQ(l.Prev(), nullptr);
  l[2];
  // Two calls in a row go from node 2 to 1 and then to 0, because each starts where the last one
  // stopped.
  EXPECT_EQ(l.Prev()->data, &v[1]);
  EXPECT_EQ(l.Prev()->data, &v[0]);
}

// The cursor is cleared and does not slide to the neighbour "b", so a caller must index again
// before stepping on.
TEST(DList, RemovingTheCurrentNodeLeavesNoDanglingCursor) {
  DList l;
  add_all(l, {"a", "b"}, kSortTail);
  l[0];
  l.KillItem(0);
  EXPECT_EQ(l.Curr(), nullptr);
  EXPECT_EQ(l.Next(), nullptr);
}

// The count stops at 65535. One more would wrap a 16-bit count to 0, which is also the value
// AddItem returns for a refusal.
TEST(DList, AFullListRefusesRatherThanWrapTheCount) {
  DList l;
  for (int i = 0; i < 0xFFFF; ++i) ASSERT_EQ(l.AddItem(nullptr, 0, nullptr, kSortHead), i + 1);
  EXPECT_EQ(l.AddItem(nullptr, 0, nullptr, kSortHead), 0);
  EXPECT_EQ(l.Total(), 0xFFFF);
}

// Destroying the list frees the block marked as owned along with its node. A null list is accepted
// and ignored.
TEST(DList, CreaAndDestruye) {
  DList* l = CreaDList();
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->Total(), 0);
  l->AddItem(std::malloc(8), 1, "a", kSortTail);
  DestruyeDList(l);
  DestruyeDList(nullptr);
}

}  // namespace
