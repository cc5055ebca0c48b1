/*
 * Pins down the behaviour of Vector, Array, List and HashTable: results, order, ownership, slot
 * counts and the text of the fatal index message. Vector and Array share one table of operations,
 * run through Sequence<int>&, while layout, chain and hashing get tests of their own. Contents are
 * mostly compared as text: a helper walks the container with a Cursor and joins what it meets, so
 * order and completeness are checked in one comparison. The death tests install print_display as
 * the fatal display and match what the dying process wrote.
 */
#include "core/collections.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace cavalon {

// Outside the anonymous namespace, so the message names it plainly.
struct CheckedAccessProbe {
  int value = 0;
};

namespace {

// Writes to stderr because EXPECT_EXIT matches its pattern against the child's stderr. The
// DISPLAY[...] frame marks both ends of the message, so the patterns anchored with ^ and $ accept
// no extra text.
void print_display(const char* message) { std::fprintf(stderr, "DISPLAY[%s]", message); }

// --------------------------------------------------------- checked access

TEST(CollectionsDeathTest, VectorAtPastTheEndNamesElementTypeIndexAndMaxIndex) {
  Vector<CheckedAccessProbe> v;
  for (int i = 0; i < 3; ++i) v.append(CheckedAccessProbe{i});
  // get() answers an index outside 0..2 with null, on either side; at() with the same index 3 ends
  // the process below.
  EXPECT_EQ(v.get(3), nullptr);
  EXPECT_EQ(v.get(-1), nullptr);
  EXPECT_EQ(v.get(2)->value, 2);
  // The statement runs in a child process, so neither the exit nor the replaced display reaches
  // the tests that follow.
  EXPECT_EXIT(
      {
        set_fatal_display(print_display);
        v.at(3);
      },
      testing::ExitedWithCode(1), "^DISPLAY\\[Vector<class CheckedAccessProbe>\\[3\\]\r\nmax_index = 2\\]$");
}

TEST(CollectionsDeathTest, NegativeIndexOnEmptyVectorReportsMaxIndexMinusOne) {
  // max_index is the count minus one, so an empty vector reports -1, here equal to the rejected
  // index itself.
  Vector<int> v;
  EXPECT_EXIT(
      {
        set_fatal_display(print_display);
        v.at(-1);
      },
      testing::ExitedWithCode(1), "^DISPLAY\\[Vector<int>\\[-1\\]\r\nmax_index = -1\\]$");
}

TEST(CollectionsDeathTest, ArrayNamesItsOwnType) {
  // Where Vector's message names the element type, the expected text here has the container's own
  // type, Array<int>.
  Array<int> a;
  a.append(7);
  EXPECT_EQ(a.get(1), nullptr);
  EXPECT_EXIT(
      {
        set_fatal_display(print_display);
        a.at(1);
      },
      testing::ExitedWithCode(1), "^DISPLAY\\[Vector<class Array<int>>\\[1\\]\r\nmax_index = 0\\]$");
}

TEST(CollectionsDeathTest, SwapAndMoveAreCheckedToo) {
  Vector<String> v;
  // With one element, index 0 is valid and index 1 is not, so the message has to name the second
  // argument of swap.
  v.append(String("a"));
  EXPECT_EXIT(
      {
        set_fatal_display(print_display);
        v.swap(0, 1);
      },
      testing::ExitedWithCode(1), "^DISPLAY\\[Vector<class String>\\[1\\]\r\nmax_index = 0\\]$");
}

// ----------------------------------------------------- the shared interface

std::string join_through_interface(Sequence<int>& s) {
  std::string out;
  Cursor cursor;
  // Each value gets a comma, the last one too: 1, 2 gives "1,2," and an empty sequence gives "".
  // The number of commas is therefore the number of elements.
  for (int* item = s.first(cursor); item; item = s.next(cursor)) out += std::to_string(*item) + ",";
  return out;
}

// Clears first, so one container can serve several cases in a row.
void fill(Sequence<int>& s, std::initializer_list<int> values) {
  s.clear();
  for (int v : values) s.append(v);
}

// The difference serves as the three-way result; the values must stay small enough that the
// subtraction cannot overflow.
int ascending(const int& a, const int& b) { return a - b; }

// Every Sequence operation on each container kind through the base interface.
template <typename C> class SequenceTest : public testing::Test {};
using SequenceKinds = testing::Types<Vector<int>, Array<int>>;
TYPED_TEST_SUITE(SequenceTest, SequenceKinds);

TYPED_TEST(SequenceTest, OperationsThroughTheBaseInterface) {
  TypeParam container;
  // The calls go through the base reference, so both container kinds have to give the same results
  // behind one interface.
  Sequence<int>& s = container;

  struct Case {
    const char* what;
    // A plain function pointer: the lambdas below capture nothing and so convert to it.
    void (*act)(Sequence<int>&);
    const char* expected;
  };
  // Every row starts from 1,2,3,4. Ranges include both ends: remove_range(2, 50) is cut to 2..3
  // and leaves 1,2, while the inverted 3..1 removes nothing. move(0, 2) takes the 1 out and puts
  // it back at index 2, giving 2,3,1,4. rotate(1) brings the last element to the front; rotate(-5)
  // on four elements equals rotate(-1).
  const Case cases[] = {
      {"insert clamps", [](Sequence<int>& q) { q.insert(-5, 0);
         // Index -5 has put the 0 in front; 99 is beyond the five elements now present, so the 9
         // goes to the end.
         q.insert(99, 9); }, "0,1,2,3,4,9,"},
      {"insert middle", [](Sequence<int>& q) { q.insert(2, 7); }, "1,2,7,3,4,"},
      {"insert_new", [](Sequence<int>& q) { q.insert_new(1) = 5; }, "1,5,2,3,4,"},
      {"remove", [](Sequence<int>& q) { q.remove(0); }, "2,3,4,"},
      {"remove_range clamps", [](Sequence<int>& q) { q.remove_range(2, 50); }, "1,2,"},
      {"remove_range inverted", [](Sequence<int>& q) { q.remove_range(3, 1); }, "1,2,3,4,"},
      {"remove all", [](Sequence<int>& q) { q.remove_range(-1, 3); }, ""},
      {"take", [](Sequence<int>& q) { q.append(q.take(1) * 10); }, "1,3,4,20,"},
      {"swap", [](Sequence<int>& q) { q.swap(0, 3); }, "4,2,3,1,"},
      {"move forward", [](Sequence<int>& q) { q.move(0, 2); }, "2,3,1,4,"},
      {"move backward", [](Sequence<int>& q) { q.move(3, 1); }, "1,4,2,3,"},
      {"rotate", [](Sequence<int>& q) { q.rotate(1); }, "4,1,2,3,"},
      {"rotate back", [](Sequence<int>& q) { q.rotate(-5); }, "2,3,4,1,"},
      {"sort", [](Sequence<int>& q) { q.insert(0, 3);
         // The inserted 3 is a duplicate: 3,1,2,3,4 must keep both threes when sorted.
         q.sort(ascending); }, "1,2,3,3,4,"},
      {"sort range",
       [](Sequence<int>& q) {
         // Gives 4,1,2,3; sorting indexes 0..1 swaps only the first pair and leaves 2,3 untouched.
         q.rotate(1);
         q.sort_range(0, 1, ascending);
       },
       "1,4,2,3,"},
  };
  for (const Case& c : cases) {
    fill(s, {1, 2, 3, 4});
    c.act(s);
    EXPECT_EQ(join_through_interface(s), c.expected) << c.what;
    // Checks the stored count separately from the walk, against the commas of the expected text.
    EXPECT_EQ(s.count(), int32_t(std::count(c.expected, c.expected + std::strlen(c.expected), ','))) << c.what;
  }
}

TYPED_TEST(SequenceTest, CopyCopiesEveryElement) {
  TypeParam a;
  fill(a, {1, 2, 3});
  TypeParam b(a);
  // Writing to b and growing it must leave a unchanged, which shows that the two share no
  // elements.
  b.at(0) = 100;
  b.append(4);
  EXPECT_EQ(join_through_interface(a), "1,2,3,");
  EXPECT_EQ(join_through_interface(b), "100,2,3,4,");
  // Assigns four elements over three, so the old contents are replaced and the target has to grow.
  a = b;
  EXPECT_EQ(join_through_interface(a), "100,2,3,4,");
}

TEST(ArrayTest, InsertingAnElementOfTheSameArrayCopiesItFirst) {
  Array<String> a;
  for (const char* t : {"a", "b", "c"}) a.append(String(t));
  // The argument refers to the last element, which is "c" on each pass because the insertions
  // happen at the front. Were it read only after the shift or the reallocation, it could yield
  // another element or freed memory.
  for (int i = 0; i < 20; ++i) a.insert(0, a.at(a.count() - 1));  // forces reallocation with an alias
  EXPECT_EQ(a.count(), 23);
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(a.at(i).equals("c")) << i;
  EXPECT_TRUE(a.at(20).equals("a"));
  EXPECT_TRUE(a.at(21).equals("b"));
  EXPECT_TRUE(a.at(22).equals("c"));
}

// ----------------------------------------------------------- Vector layout

TEST(VectorTest, FrontInsertionReversesAndNeverShiftsTheWholeArray) {
  Vector<int> v;
  constexpr int kCount = 1000;
  for (int i = 0; i < kCount; ++i) {
    // Counter, capacity and front room are read before the insertion: the counter accumulates over
    // the vector's life, and only the difference belongs to this step.
    const int64_t before = v.moved_slots_for_testing();
    const int32_t capacity_before = v.capacity();
    const int32_t room_before = v.front_room();
    v.insert(0, i);
    const int64_t moved = v.moved_slots_for_testing() - before;
    // With room in front an insertion at 0 moves nothing; only a re-layout
    // (when the front room is used up) may move the elements, and that
    // happens rarely enough that the total stays linear.
    if (room_before > 0 && v.capacity() == capacity_before) {
      EXPECT_EQ(moved, 0) << i;
    }
  }
  // The last value inserted comes first: index 0 holds 999 and index 999 holds 0.
  for (int i = 0; i < kCount; ++i) ASSERT_EQ(v.at(i), kCount - 1 - i);
  EXPECT_LT(v.moved_slots_for_testing(), 8 * kCount);  // shifting everything each time: ~500,000
}

TEST(VectorTest, InsertionMovesOnlyTheNearerSide) {
  Vector<int> v;
  v.reserve(400);  // 600 slots, first element at 100: room at both ends
  // The elements take slots 100 to 399, leaving 100 free in front and 200 behind, enough for the
  // five insertions below without a re-layout that would spoil the counts.
  for (int i = 0; i < 300; ++i) v.append(i);
  ASSERT_EQ(v.capacity(), 600);
  struct Case {
    int32_t index;
    int64_t moved;
  };
  // Counts grow by one per row: each row inserts one element.
  const Case cases[] = {{0, 0}, {301, 0}, {10, 10}, {295, 8}, {150, 150}};
  // The smaller side decides the cost. At index 295 of 303 elements, 8 lie behind and move; at 150
  // of 304, the 150 in front move rather than the 154 behind.
  for (const Case& c : cases) {
    const int64_t before = v.moved_slots_for_testing();
    v.insert(c.index, -1);
    EXPECT_EQ(v.moved_slots_for_testing() - before, c.moved) << c.index;
    EXPECT_EQ(v.at(c.index), -1);
  }
}

TEST(VectorTest, RemovalClosesTheGapFromTheSmallerSide) {
  Vector<int> v;
  v.reserve(200);
  for (int i = 0; i < 100; ++i) v.append(i);
  const int32_t room = v.front_room();
  int64_t before = v.moved_slots_for_testing();
  v.remove_range(2, 4);  // 2 before, 95 after: the front pair moves back
  EXPECT_EQ(v.moved_slots_for_testing() - before, 2);
  // The three freed slots join the front room, because it was the front that moved.
  EXPECT_EQ(v.front_room(), room + 3);
  before = v.moved_slots_for_testing();
  // 97 elements remain, so indexes 95 and 96 follow the removed one. From index 2 on, each value
  // is its index plus 3: this removes 97, and 98 moves into index 94.
  v.remove(94);  // last but two: the two after it move forward
  EXPECT_EQ(v.moved_slots_for_testing() - before, 2);
  EXPECT_EQ(v.count(), 96);
  EXPECT_EQ(v.at(0), 0);
  EXPECT_EQ(v.at(2), 5);
  EXPECT_EQ(v.at(94), 98);
  EXPECT_EQ(v.at(95), 99);
}

TEST(VectorTest, ReserveGrowsByHalfAndShrinksOnlyLargeVectors) {
  Vector<int> v;
  v.reserve(100);
  EXPECT_EQ(v.capacity(), 150);
  // The 50 slots beyond the requested 100 are split evenly between front and back.
  EXPECT_EQ(v.front_room(), 25);
  v.reserve(50);  // fits: nothing changes
  EXPECT_EQ(v.capacity(), 150);

  Vector<int> big;
  // Makes 6,000 slots, the figure that the shrinking below is measured against.
  big.reserve(4000);
  for (int i = 0; i < 600; ++i) big.append(i);
  big.reserve(700);  // above 500 and below 6,000 / 4: gives memory back
  EXPECT_EQ(big.capacity(), 1050);
  // Shrinking centres the room again: (1050 - 700) / 2.
  EXPECT_EQ(big.front_room(), 175);
  big.reserve(10);  // never below the count: no element is lost
  EXPECT_EQ(big.count(), 600);
  EXPECT_EQ(big.at(599), 599);

  Vector<int> small;
  small.reserve(400);
  small.append(1);
  small.reserve(2);  // 2 is not above 500: the slots stay
  EXPECT_EQ(small.capacity(), 600);
}

TEST(VectorTest, TakeAndReleaseHandOverTheElement) {
  Vector<String> v;
  v.append(String("one"));
  v.append(String("two"));
  // take() hands the element over by value and closes the gap, so "two" is at index 0 for the next
  // call.
  String taken = v.take(0);
  EXPECT_TRUE(taken.equals("one"));
  String* owned = v.release(0);
  EXPECT_TRUE(owned->equals("two"));
  EXPECT_EQ(v.count(), 0);
  // release() gave up ownership of the element, so the caller has to delete it.
  delete owned;
}

// ------------------------------------------------------------------ List

TEST(ListTest, ChainOperationsKeepFirstLastAndCount) {
  using Node = Bucket<int, int>;
  List<Node> list;
  for (int i = 0; i < 5; ++i) list.append(Node(i, i * 10));
  // The keys go from 0,1,2,3,4 to 1,2,3,4,0; removing index 1 drops key 2, and key 9 then goes in
  // front: 9,1,3,4,0.
  list.move(0, 4);
  list.remove(1);
  list.insert(0, Node(9, 90));
  std::string keys;
  Cursor cursor;
  for (Node* n = list.first(cursor); n; n = list.next(cursor)) {
    keys += std::to_string(n->key);
    // Each node points back to the list that holds it, and this must still hold after moving and
    // inserting.
    EXPECT_EQ(n->chain, &list);
  }
  EXPECT_EQ(keys, "91340");
  EXPECT_EQ(list.count(), 5);
  EXPECT_EQ(list.tail()->key, 0);
  // Sorting has to renew head and tail as well as the links: 0,1,3,4,9, with key 3 and its value
  // 30 at index 2.
  list.sort([](const Node& a, const Node& b) { return a.key - b.key; });
  EXPECT_EQ(list.head()->key, 0);
  EXPECT_EQ(list.tail()->key, 9);
  EXPECT_EQ(list.at(2).value, 30);
  // Removes the last node, so the tail must step back to key 4.
  list.remove(4);
  EXPECT_EQ(list.tail()->key, 4);
}

// ------------------------------------------------------------- HashTable

std::string keys_in_order(const HashTable<int, String>& t) {
  std::string out;
  Cursor cursor;
  for (auto* e = t.first(cursor); e; e = t.next(cursor)) out += std::string(e->key.bytes()) + ",";
  return out;
}

TEST(HashTableTest, StringKeyHashAddsGroupsSignedTailBytesAndLength) {
  struct Case {
    String key;
    uint32_t hash;
  };
  // Whole groups of four bytes are added as little-endian numbers, the remaining bytes as signed
  // values, then the length, all modulo 2^32. In "abcde\xFF" the group is abcd, the tail adds 0x65
  // and -1, and the length adds 6.
  const Case cases[] = {
      {String(), 0x79E2BC9Du},
      {String("a"), 0x79E2BC9Du + 0x61 + 1},
      {String("abcd"), 0x79E2BC9Du + 0x64636261u + 4},
      {String("abcde\xFF"), 0x79E2BC9Du + 0x64636261u + 0x65 - 1 + 6},
      {String("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"), 0x79E2BC9Du + 0xFFFFFFFFu + 0xFFFFFFFFu + 8},
  };
  for (const Case& c : cases) EXPECT_EQ(string_key_hash(c.key), c.hash) << c.key.bytes();
}

TEST(HashTableTest, SetReplacesInPlaceAndKeysAreCaseSensitive) {
  HashTable<int, String> t(10);
  EXPECT_TRUE(t.set(String("ABC"), 1));
  EXPECT_TRUE(t.set(String("abc"), 2));
  EXPECT_TRUE(t.set(String("x"), 3));
  // set() returns true for a new key and false for a replacement; the replaced entry keeps its
  // place in the order, as the last check shows.
  EXPECT_FALSE(t.set(String("ABC"), 4));
  EXPECT_EQ(t.count(), 3);
  EXPECT_EQ(t.get(String("ABC")), 4);
  EXPECT_EQ(t.get(String("abc")), 2);
  // A missing key yields the second argument.
  EXPECT_EQ(t.get(String("Abc"), -1), -1);
  EXPECT_EQ(keys_in_order(t), "ABC,abc,x,");
}

TEST(HashTableTest, TableSizesAndRehashIf) {
  struct Case {
    int32_t expected_entries;
    int32_t entries;
    int32_t slots_after;
  };
  const Case cases[] = {
      {0, 0, 1},
      {0, 4, 1},    // 1 * 4 < 4 is false: nothing
      {0, 5, 13},   // ceil(5 * 2.5)
      {3, 0, 5},    // (3 + 1) * 1.25
      {10, 55, 138},  // 13 slots; 13 * 4 < 55: ceil(137.5)
  };
  for (const Case& c : cases) {
    HashTable<bool, String> t(c.expected_entries);
    std::string order;
    for (int i = 0; i < c.entries; ++i) {
      // Descending keys, so that a rebuild in hash or chain order would show.
      const String key = String::format("k%d", c.entries - i);
      t.set(key, true);
      order += std::string(key.bytes()) + ",";
    }
    // Rebuilds only when slots times 4 is less than the entries, and then takes the entries times
    // 2.5, rounded up.
    t.rehash_if(4, 2.5);
    EXPECT_EQ(t.slot_count(), c.slots_after) << c.expected_entries << "/" << c.entries;
    std::string seen;
    Cursor cursor;
    for (auto* e = t.first(cursor); e; e = t.next(cursor)) {
      // The walk follows insertion order, so a lookup is needed to show that the rebuilt slots
      // find each key too.
      EXPECT_TRUE(t.contains(e->key));
      seen += std::string(e->key.bytes()) + ",";
    }
    EXPECT_EQ(seen, order) << c.expected_entries << "/" << c.entries;
  }
}

TEST(HashTableTest, InsertionOrderSurvivesRebuilds) {
  HashTable<int, String> t;
  std::string expected;
  for (int i = 0; i < 200; ++i) {
    // Keys whose hashes do not follow their insertion order.
    const String key = String::format("%c%d", 'z' - i % 26, (i * 7919) % 1000);
    // The numeric parts differ for all 200 values of i, so each call adds an entry and none
    // replaces one.
    t.set(key, i);
    expected += std::string(key.bytes()) + ",";
  }
  // set() does not enlarge the table by itself: all 200 entries sit in one slot until a rehash.
  EXPECT_EQ(t.slot_count(), 1);
  EXPECT_EQ(keys_in_order(t), expected);
  // Grows and shrinks in turn, so the order has to survive both directions.
  for (int32_t slots : {7, 200, 3, 997}) {
    t.rehash(slots);
    EXPECT_EQ(t.slot_count(), slots);
    EXPECT_EQ(keys_in_order(t), expected) << slots;
  }
  t.rehash_if(4, 2.5);  // 997 * 4 >= 200: nothing
  EXPECT_EQ(t.slot_count(), 997);
  for (int i = 0; i < 200; ++i) {
    const String key = String::format("%c%d", 'z' - i % 26, (i * 7919) % 1000);
    ASSERT_EQ(t.get(key, -1), i) << key.bytes();
  }
}

TEST(HashTableTest, RemovingTheCurrentEntryDuringIterationIsAllowed) {
  HashTable<int, String> t(4);
  for (const char* k : {"a", "b", "c", "d", "e"}) t.set(String(k), 0);
  Cursor cursor;
  std::string seen;
  for (auto* e = t.first(cursor); e; e = t.next(cursor)) {
    seen += e->key.bytes();
    // Covers the first, an inner and the last entry. The cursor must not depend on the removed
    // entry, or next() would read freed memory.
    if (e->key.equals("b") || e->key.equals("e") || e->key.equals("a")) t.remove_entry(e);
  }
  EXPECT_EQ(seen, "abcde");
  EXPECT_EQ(keys_in_order(t), "c,d,");
  EXPECT_EQ(t.count(), 2);
  EXPECT_FALSE(t.remove(String("a")));
  EXPECT_TRUE(t.remove(String("d")));
  // The last entry, d, has just been removed, so the new one must be linked behind c.
  t.set(String("f"), 1);
  EXPECT_EQ(keys_in_order(t), "c,f,");
  t.clear();
  EXPECT_EQ(t.count(), 0);
  EXPECT_EQ(keys_in_order(t), "");
  EXPECT_FALSE(t.contains(String("c")));
  // A cleared table has to accept entries again, with nothing left of the old order.
  t.set(String("g"), 2);
  EXPECT_EQ(keys_in_order(t), "g,");
}

TEST(HashTableTest, CopyKeepsEntriesAndOrderIndependently) {
  HashTable<String, String> t;
  t.set(String("2"), String("two"));
  t.set(String("1"), String("one"));
  HashTable<String, String> copy(t);
  copy.set(String("2"), String("zwei"));
  copy.set(String("3"), String("drei"));
  EXPECT_TRUE(t.get(String("2")).equals("two"));
  EXPECT_EQ(t.count(), 2);
  EXPECT_TRUE(copy.get(String("2")).equals("zwei"));
  Cursor cursor;
  // The three calls share one cursor and must run in this order: the replaced "2" keeps its first
  // place, and the added "3" comes last.
  EXPECT_TRUE(copy.first(cursor)->key.equals("2"));
  EXPECT_TRUE(copy.next(cursor)->key.equals("1"));
  EXPECT_TRUE(copy.next(cursor)->key.equals("3"));
}

TEST(HashTableTest, PointerAndIntegerKeys) {
  HashTable<bool, void*> pointers;
  int a = 0, b = 0;
  pointers.set(&a, true);
  pointers.set(&b, false);
  pointers.rehash(3);
  EXPECT_TRUE(pointers.get(&a));
  // The value stored for &b is false, so get() could not tell it from a missing key; contains()
  // can.
  EXPECT_TRUE(pointers.contains(&b));
  EXPECT_FALSE(pointers.contains(nullptr));

  HashTable<unsigned char, unsigned int> small(2);
  for (unsigned i = 0; i < 50; ++i) small.set(i * 3, static_cast<unsigned char>(i));
  // 50 entries exceed four times the few initial slots, so the table is rebuilt with 50 * 2.5 =
  // 125.
  small.rehash_if(4, 2.5);
  EXPECT_EQ(small.slot_count(), 125);
  EXPECT_EQ(small.get(147), 49);
  // The keys are the multiples of 3 up to 147, so 148 is missing and the fallback comes back.
  EXPECT_EQ(small.get(148, 200), 200);
}

}  // namespace
}  // namespace cavalon
