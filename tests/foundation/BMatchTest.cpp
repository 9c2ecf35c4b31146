/*
 * Runs the wildcard matcher over pairs of pattern and text and compares exact result codes, so
 * that the reason for a miss is checked as well as the miss. A second table does the same for the
 * checker that judges a pattern without any text, and the last test asks whether a string holds
 * wildcard syntax. The tests share no state.
 */
#include <gtest/gtest.h>

#include "BMatch.h"

TEST(Wildcard, Matche)
{
    // Results as the cases show them: 1 match, 2 text left over, 3 text ended too early, 4 set
    // does not fit, 5 literal differs, 6 malformed pattern. "a\\" against "a" gives 3, not 6,
    // because the text ends before the backslash is reached.
    struct Case { const char* pattern; const char* text; int result; };
    const Case cases[] = {
        {"*.docx", "report.docx", 1},
        {"*.docx", "report.docx.bak", 3},
        {"*.docx", ".docx", 1},
        {"*.DOCX", "a.docx", 3},
        {"a?c", "abc", 1},
        {"a?c", "ac", 3},
        {"abc", "abcd", 2},
        {"abd", "abc", 5},
        {"", "", 1},
        {"", "a", 2},
        {"[a-c]x", "bx", 1},
        {"[c-a]x", "bx", 1},
        {"[!a-c]x", "bx", 4},
        {"[^a-c]x", "dx", 1},
        {"[abc]", "d", 4},
        {"[a\\]]", "]", 1},
        {"[\\!x]", "!", 1},
        {"[a-\\]]", "_", 1},
        {"[a-\\]]", "b", 4},
        {"[]x", "x", 6},
        {"[!]x", "x", 6},
        {"[a-]", "a", 6},
        {"[a-", "a", 6},
        {"[abc", "c", 6},
        {"[a", "b", 6},
        {"\\*", "*", 1},
        {"\\*", "a", 5},
        {"a\\", "ab", 6},
        {"a\\", "a", 3},
        {"abc*", "abc", 1},
        {"abc**", "abc", 3},
        {"*", "", 1},
        {"*?", "", 3},
        {"*?x", "ax", 1},
        {"a*b*c", "axxbyyc", 1},
        {"a*b*c", "axxbyy", 3},
        {"*[0-9].xml", "sheet12.xml", 1},
        {"*\\", "ab", 6},
        {"*\\?", "what?", 1},
        {"\xE9*", "\xE9t\xE9", 1},
        {"[\x80-\xFF]", "\xE9", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(matche(c.pattern, c.text), c.result) << "'" << c.pattern << "' '" << c.text << "'";
}

TEST(Wildcard, Validity)
{
    struct Case { const char* pattern; int valid; int error; };
    const Case cases[] = {
        {"[a-", 0, -2},
        {"[a-]", 0, -2},
        {"[abc", 0, -3},
        {"[", 0, -3},
        {"[]", 0, -4},
        {"ab\\", 0, -1},
        {"[a\\", 0, -1},
        {"[a-\\", 0, -1},
        {"[!x]", 1, 0},
        {"[!]", 1, 0},
        {"[a\\]]*.x?", 1, 0},
        {"plain", 1, 0},
        {"", 1, 0},
    };
    for (const Case& c : cases) {
        // 99 is no expected code, so a valid pattern passes only if the call really stores 0.
        int error = 99;
        EXPECT_EQ(is_valid_pattern(c.pattern, &error), c.valid) << c.pattern;
        EXPECT_EQ(error, c.error) << c.pattern;
    }
}

TEST(Wildcard, IsPattern)
{
    EXPECT_EQ(is_pattern("a*"), 1);
    EXPECT_EQ(is_pattern("a?"), 1);
    EXPECT_EQ(is_pattern("[a]"), 1);
    EXPECT_EQ(is_pattern("a\\b"), 1);
    EXPECT_EQ(is_pattern("report.docx"), 0);
    EXPECT_EQ(is_pattern(""), 0);
}
