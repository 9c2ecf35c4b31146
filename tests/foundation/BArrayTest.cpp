/*
 * Checks a growable array of fixed-size elements addressed from 1, covering its storage steps,
 * runs of insertions and deletions, sorted use and failure on impossible sizes. Elements lie at a
 * power-of-two stride, which matters whenever more than one is copied in a call. Sorted insertion,
 * search and deletion by key share one comparison that a subclass can replace. Several tests read
 * internal fields, so a change in the growth policy shows up here even when the contents stay
 * right.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "BAlloc.h"
#include "BArray.h"
#include "BFailure.h"

namespace {

std::vector<int32_t> Keys(CArray& a)
{
    std::vector<int32_t> out;
    for (int32_t i = 1; i <= a.GetSize(); i++) {
        int32_t v;
        a.GetElementsAt(i, &v, 1);
        out.push_back(v);
    }
    return out;
}

void Append(CArray& a, int32_t v)
{
    // Inserting before the position one past the end appends, and this also works on an empty
    // array, where that position is 1.
    a.InsertElementsBefore(a.GetSize() + 1, &v, 1);
}

} // namespace

TEST(Array, NewArrayIsEmpty)
{
    CArray a(0, 4);
    EXPECT_EQ(a.GetSize(), 0);
    EXPECT_TRUE(a.IsEmpty());
    EXPECT_EQ(a.ComputeAddress(1), nullptr);
    EXPECT_EQ(a.ComputeAddress(0), nullptr);
    EXPECT_EQ(a.fAllocated, 0);
    // Even with no capacity the array holds a block the size of one element.
    EXPECT_EQ(XGetSize(a.fElements), 4u);
    int32_t index = -1;
    int32_t key = 7;
    EXPECT_EQ(a.DoSearchElement(TestElements, &key, &index), 0);
    // A failed search still sets the index, to the place where the key would be inserted.
    EXPECT_EQ(index, 1);
    a.DeleteAll();
    EXPECT_EQ(a.GetSize(), 0);
}

TEST(Array, StrideIsElementSizeRoundedToPowerOfTwo)
{
    // The shift is the smallest whose power of two holds the element: 5 bytes need 8, so 3, and
    // 816 need 1024, so 10.
    struct Case { int16_t size; int16_t shift; };
    for (Case c : {Case{1, 0}, Case{2, 1}, Case{3, 2}, Case{4, 2}, Case{5, 3}, Case{816, 10}, Case{1024, 10}}) {
        CArray a(0, c.size);
        EXPECT_EQ(a.fElemShift, c.shift) << c.size;
    }
}

TEST(Array, CapacityMovesInStepsOf24)
{
    // An initial count gets the next multiple of 24 strictly above it, so 24 reserves 48, while
    // zero reserves nothing. Appending is tighter: the 24th element still fits in 24, and the 25th
    // moves to 48.
    struct Case { int32_t initial; int32_t capacity; };
    for (Case c : {Case{0, 0}, Case{1, 24}, Case{23, 24}, Case{24, 48}, Case{25, 48}}) {
        CArray a(c.initial, 4);
        EXPECT_EQ(a.fAllocated, c.capacity) << c.initial;
        EXPECT_EQ(a.GetSize(), 0);
    }

    CArray a(0, 4);
    std::vector<int32_t> seen;
    for (int32_t i = 1; i <= 25; i++) {
        Append(a, i);
        seen.push_back(a.fAllocated);
    }
    EXPECT_EQ(seen.front(), 24);
    EXPECT_EQ(seen[23], 24);
    EXPECT_EQ(seen[24], 48);

    // Shrinking waits for 24 spare slots, then goes to the next step above the count.
    a.DeleteElementsAt(1, 1); // 24 left in 48
    // There are 24 spare slots now, but the step above 24 is 48 again, so the size stays. With 23
    // left the step is 24.
    EXPECT_EQ(a.fAllocated, 48);
    a.DeleteElementsAt(1, 1); // 23 left
    EXPECT_EQ(a.fAllocated, 24);
    a.DeleteAll();
    EXPECT_EQ(a.GetSize(), 0);
    EXPECT_EQ(a.fAllocated, 24);
}

TEST(Array, InsertReplaceDeleteRuns)
{
    CArray a(0, 4);
    int32_t run[] = {10, 20, 30};
    a.InsertElementsBefore(1, run, 3);
    int32_t front[] = {1, 2};
    a.InsertElementsBefore(1, front, 2);
    int32_t mid = 15;
    // Position 4 holds 20 at this moment, so 15 lands between 10 and 20.
    a.InsertElementsBefore(4, &mid, 1);
    EXPECT_EQ(Keys(a), (std::vector<int32_t>{1, 2, 10, 15, 20, 30}));
    int32_t repl[] = {-1, -2};
    a.ReplaceElementsAt(2, repl, 2);
    EXPECT_EQ(Keys(a), (std::vector<int32_t>{1, -1, -2, 15, 20, 30}));
    a.DeleteElementsAt(2, 3);
    EXPECT_EQ(Keys(a), (std::vector<int32_t>{1, 20, 30}));
    int32_t out[3] = {0, 0, 0};
    a.GetElementsAt(1, out, 3);
    EXPECT_EQ(out[2], 30);
    EXPECT_EQ(*(int32_t*)a.ComputeAddress(3), 30);
    // Slot 4 lies within the capacity but beyond the count, and the count decides.
    EXPECT_EQ(a.ComputeAddress(4), nullptr);
}

TEST(Array, OrderedInsertionAndSearch)
{
    CArray a(0, 4);
    for (int32_t k : {5, 1, 3, 3}) a.InsertElementInOrder(&k);
    EXPECT_EQ(Keys(a), (std::vector<int32_t>{1, 3, 3, 5}));

    struct Case { int32_t key; int32_t index; };
    // A missing key answers its insertion point, so 4 and 5 both give 4, and 9 gives one past the
    // end. The index alone does not tell whether the key was found.
    for (Case c : {Case{9, 5}, Case{0, 1}, Case{4, 4}, Case{5, 4}, Case{1, 1}}) {
        EXPECT_EQ(a.GetEqualItemNo(&c.key), c.index) << c.key;
    }
    int32_t three = 3;
    int32_t at = a.GetEqualItemNo(&three);
    // With duplicates the search may stop at either one.
    EXPECT_TRUE(at == 2 || at == 3) << at;

    int32_t absent = 4;
    // Deleting an absent key returns its insertion point and removes nothing.
    EXPECT_EQ(a.DeleteElement(&absent), 4);
    EXPECT_EQ(a.GetSize(), 4);
    int32_t five = 5;
    EXPECT_EQ(a.DeleteElement(&five), 4);
    EXPECT_EQ(Keys(a), (std::vector<int32_t>{1, 3, 3}));
}

TEST(Array, OrderedInsertionOfManyKeysStaysSorted)
{
    CArray a(0, 4);
    // The fixed seed makes a failure repeatable. Drawing 2000 keys from the 500 values between
    // -250 and 249 guarantees many duplicates.
    std::mt19937 rng(7);
    std::vector<int32_t> expect;
    for (int i = 0; i < 2000; i++) {
        int32_t k = (int32_t)(rng() % 500) - 250;
        a.InsertElementInOrder(&k);
        expect.push_back(k);
    }
    std::sort(expect.begin(), expect.end());
    EXPECT_EQ(Keys(a), expect);
    for (int32_t k : {-250, 0, 249}) {
        int32_t index = 0;
        // A key may be missing from the random draw, so the element is compared just when the
        // search reports a hit.
        if (a.DoSearchElement(TestElements, &k, &index)) {
            EXPECT_EQ(*(int32_t*)a.ComputeAddress(index), k);
        }
    }
}

namespace {
// Descending order, as a subclass may choose.
class CDescending : public CArray {
public:
    CDescending() : CArray(0, 4) {}
    int16_t CompareElements(const void* item, const void* element) override
    {
        // Negating the base result reverses the order. The cast is needed because negation widens
        // the value to int.
        return (int16_t)-CArray::CompareElements(item, element);
    }
};
} // namespace

TEST(Array, SubclassComparisonDecidesTheOrder)
{
    CDescending a;
    for (int32_t k : {2, 9, 4}) a.InsertElementInOrder(&k);
    EXPECT_EQ(Keys(a), (std::vector<int32_t>{9, 4, 2}));
}

TEST(Array, LargeElementsMoveAtTheStride)
{
    struct Big { int32_t key; char fill[812]; };
    static_assert(sizeof(Big) == 816);
    CArray a(0, sizeof(Big));
    EXPECT_EQ(a.fElemShift, 10);

    Big one;
    std::memset(&one, 'a', sizeof one);
    one.key = 1;
    a.InsertElementsBefore(1, &one, 1);

    // Two elements from a source laid out at the 1024-byte stride.
    std::vector<char> two(1024 + sizeof(Big), 0);
    Big b2, b3;
    std::memset(&b2, 'b', sizeof b2);
    std::memset(&b3, 'c', sizeof b3);
    b2.key = 2;
    b3.key = 3;
    std::memcpy(two.data(), &b2, sizeof b2);
    // A run is read from its source at the stride, so the second element starts at 1024, not 816.
    // The buffer ends right after its 816 bytes, with no padding to read.
    std::memcpy(two.data() + 1024, &b3, sizeof b3);
    a.InsertElementsBefore(2, two.data(), 2);
    EXPECT_EQ(a.GetSize(), 3);

    // One element delivers exactly its size: the byte after it stays untouched.
    std::vector<char> out(2048, 'z');
    a.GetElementsAt(3, out.data(), 1);
    Big got;
    std::memcpy(&got, out.data(), sizeof got);
    EXPECT_EQ(got.key, 3);
    // This is byte 815, the last of the element, and the next check looks at the byte just past
    // it.
    EXPECT_EQ(got.fill[811], 'c');
    EXPECT_EQ(out[816], 'z');
}

TEST(Array, ImpossibleGrowthRaisesTheMemoryFailure)
{
    CArray a(0, 1024);
    try {
        // At 1024 bytes each this asks for about two tebibytes, far beyond a 32-bit size. It has
        // to end in a failure, not in a wrapped, small allocation.
        a.SetArraySize(0x7FFFFF00);
        FAIL() << "no failure";
    } catch (CFail& f) {
        EXPECT_EQ(f.fError, 12);
        EXPECT_STREQ(f.fName, "BArray");
    }
}
