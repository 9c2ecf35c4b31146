/*
 * Checks what a failure object carries, when the check functions throw, and how the allocator
 * sizes, copies and frees its blocks. The allocator keeps a size with each block, which XGetSize
 * reads back, and XFree and deleteIf set the caller's pointer to null so that a second call does
 * nothing.
 */
#include <gtest/gtest.h>

#include "BAlloc.h"
#include "BFailure.h"

#include <vector>

TEST(Failure, FileNameIsLastComponent)
{
    // Both ":" and "/" separate components, and the name is what follows the last one.
    struct Case { const char* in; const char* name; };
    for (Case c : {Case{"Disk:src:BArray", "BArray"}, Case{"BArray", "BArray"},
                   Case{"/work/foundation/BArray.cpp", "BArray.cpp"}}) {
        CFail f(1, 2, c.in);
        EXPECT_STREQ(f.fName, c.name);
        EXPECT_EQ(f.fFile, f.fName);
    }
    // Without a file fFile is null, but fName is still an empty string that can be printed.
    CFail none(1, 2);
    EXPECT_EQ(none.fFile, nullptr);
    EXPECT_STREQ(none.fName, "");
}

TEST(Failure, Checks)
{
    EXPECT_NO_THROW(FailedErr(0, 10, "X"));
    try {
        FailedErr(-43, 10, "X");
        FAIL();
    } catch (CFail& f) {
        EXPECT_EQ(f.fError, -43);
        EXPECT_EQ(f.fLine, 10);
    }
    int x;
    EXPECT_NO_THROW(FailedNIL(&x, 1, "X"));
    // A null pointer fails with 12, while a null object gives 22, the same code as a false
    // condition.
    try { FailedNIL(nullptr, 1, "X"); FAIL(); } catch (CFail& f) { EXPECT_EQ(f.fError, 12); }
    try { FailedNot(0, 1, "X"); FAIL(); } catch (CFail& f) { EXPECT_EQ(f.fError, 22); }
    try { FailedObj(nullptr, 1, "X"); FAIL(); } catch (CFail& f) { EXPECT_EQ(f.fError, 22); }
}

TEST(Alloc, Blocks)
{
    // A request for 0 bytes still gives a real block, of 4 bytes.
    void* b = XAlloc(0);
    EXPECT_EQ(XGetSize(b), 4u);
    XFree(b);
    EXPECT_EQ(b, nullptr);
    XFree(b);
    char* r = (char*)XRealloc(nullptr, 10);
    EXPECT_EQ(XGetSize(r), 10u);
    char* d = (char*)XDuplicate(r);
    EXPECT_EQ(XGetSize(d), 10u);
    XFree(r);
    XFree(d);
    int local[8];
    // An address that did not come from XAlloc answers the largest unsigned long. Pointing at
    // element 4 leaves 16 bytes of the array in front of it.
    EXPECT_EQ(XGetSize(&local[4]), (unsigned long)-1);
    unsigned char empty[1] = {0};
    char* s = XStrDup(empty);
    EXPECT_EQ(XGetSize(s), 4u);
    EXPECT_EQ(s[0], 0);
    XFree(s);
    EXPECT_EQ(XStrDup((const char*)nullptr), nullptr);
    EXPECT_EQ(XStrDup((const unsigned char*)nullptr), nullptr);
    EXPECT_EQ(XStrDup((const uint16_t*)nullptr), nullptr);
}

TEST(Alloc, SixteenBitDuplicateKeepsASixteenBitLength)
{
    // The copy holds at most 32767 units and a terminator, so 40000 units are cut to a block of
    // 65536 bytes.
    std::vector<uint16_t> text(40000, 'a');
    text.push_back(0);
    uint16_t* d = XStrDup(text.data());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(XGetSize(d), 32768u * 2);
    EXPECT_EQ(d[32766], 'a');
    EXPECT_EQ(d[32767], 0);
    XFree(d);

    // The cut does not leave half of a surrogate pair.
    text[32766] = 0xD83D;
    text[32767] = 0xDE00;
    d = XStrDup(text.data());
    EXPECT_EQ(d[32765], 'a');
    EXPECT_EQ(d[32766], 0);
    XFree(d);

    uint16_t small[] = {'h', 'i', 0};
    d = XStrDup(small);
    EXPECT_EQ(XGetSize(d), 6u);
    EXPECT_EQ(d[2], 0);
    XFree(d);
}

namespace {
int gDestroyed = 0;
// The override compiles only if the destructor of CBase is virtual.
struct Derived : CBase { ~Derived() override { gDestroyed++; } };
}

TEST(Alloc, DeleteIfRunsDerivedDestructor)
{
    Derived* d = new Derived;
    deleteIf(d);
    EXPECT_EQ(d, nullptr);
    EXPECT_EQ(gDestroyed, 1);
    deleteIf(d);
    EXPECT_EQ(gDestroyed, 1);
}
