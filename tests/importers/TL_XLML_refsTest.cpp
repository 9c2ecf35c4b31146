/*
 * Checks the conversion of cell references to one-based column and row numbers and back, along
 * with range splitting and an interval test. Tables of texts and numbers drive both directions,
 * with zero standing for a part that is absent.
 */
#include <gtest/gtest.h>

#include <string>

#include "TL_XLML_refs.h"

TEST(CellReferences, ReadsColumnsAndRows)
{
    // Letters count in base 26 without a zero digit, so AZ is 1 * 26 + 26 = 52. A dollar sign or a
    // colon ends the reading.
    struct Case {
        const char* ref;
        int32_t col, row;
    } cases[] = {
        {"A1", 1, 1},         {"xfd1048576", 16384, 1048576}, {"AZ12", 52, 12}, {"C", 3, 0},
        {"12", 0, 12},        {"$A$1", 0, 0},                 {"b2:c3", 2, 2},  {"", 0, 0},
    };
    for (auto const& c : cases) {
        // Starting at -1 shows that both outputs are written even for an empty text.
        int32_t col = -1, row = -1;
        REF2colnrow(c.ref, col, row);
        EXPECT_EQ(col, c.col) << c.ref;
        EXPECT_EQ(row, c.row) << c.ref;
    }
}

TEST(CellReferences, LongReferencesSaturate)
{
    // Seven letters Z already pass the int32_t range, so 40 force the limit.
    std::string letters(40, 'Z'), digits(40, '9');
    int32_t col = 0, row = 0;
    REF2colnrow((letters + digits).c_str(), col, row);
    EXPECT_EQ(col, kRefSaturation);
    EXPECT_EQ(row, kRefSaturation);
}

TEST(CellReferences, WritesBijectiveLetters)
{
    struct Case {
        int32_t col, row;
        const char* ref;
    } cases[] = {
        {1, 1, "A1"}, {26, 9, "Z9"}, {27, 1, "AA1"}, {52, 12, "AZ12"}, {53, 2, "BA2"},
        {702, 3, "ZZ3"}, {703, 4, "AAA4"}, {16384, 1048576, "XFD1048576"}, {0, 7, "7"}, {-3, -2, "-2"},
    };
    for (auto const& c : cases) {
        char out[32];
        colnrow2REF(c.col, c.row, out);
        EXPECT_STREQ(out, c.ref);
    }
    char out[32];
    colnrow2REF(INT32_MAX, INT32_MAX, out);
    EXPECT_STREQ(out, "FXSHRXW2147483647");
}

TEST(CellReferences, RangesAndMembership)
{
    int32_t a, b, c, d;
    REF2range("B2:D9", a, b, c, d);
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(c, 4);
    EXPECT_EQ(d, 9);
    REF2range("C5", a, b, c, d);
    EXPECT_EQ(a, 3);
    EXPECT_EQ(b, 5);
    EXPECT_EQ(c, 3);
    EXPECT_EQ(d, 5);
    // Both bounds belong to the interval.
    EXPECT_EQ(In(5, 5, 5), 1);
    EXPECT_EQ(In(4, 5, 9), 0);
    EXPECT_EQ(In(10, 5, 9), 0);
}
