/*
 * Checks the helpers that produce RTF shape text: numbers into fixed buffers, appends to a growing
 * heap block, shape bounds, escaped document text, and the number parsing and clamping tests. Most
 * cases are tables of input and exact expected output, so a change of a single character in the
 * output shows up. The tests share no state.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "BAlloc.h"
#include "BFailure.h"
#include "BShapeText.h"

TEST(ShapeText, NumberWriting)
{
    // The size includes the terminating zero: size 6 leaves five digits, so 12345 fits and 123456
    // keeps its last five, while size 1 leaves an empty string.
    struct Case { int32_t value; short size; const char* expected; };
    const Case cases[] = {
        {120, 20, "120"}, {-5, 20, "-5"}, {0, 6, "0"}, {12345, 6, "12345"},
        {123456, 6, "23456"}, // the leading digits go
        {-2147483647 - 1, 20, "-2147483648"}, {202, 4, "202"}, {1, 1, ""},
    };
    for (const Case& c : cases) {
        char buf[24];
        EXPECT_STREQ(MyNum2String(c.value, buf, c.size), c.expected) << c.value;
    }
}

TEST(ShapeText, AppendWithCareGrows)
{
    // Seven letters and the zero fill these 8 bytes exactly, yet the block is still expected to
    // grow by at least 1024.
    char* text = (char*)XAlloc(8);
    std::strcpy(text, "ab");
    strcatwithcare(text, "cdefg");
    EXPECT_STREQ(text, "abcdefg");
    EXPECT_GE(XGetSize(text), 8u + 1024u);
    // Longer than one 1024 step, so growth must follow the length being appended: 7 + 5000 = 5007.
    std::string big(5000, 'x');
    strcatwithcare(text, big.c_str());
    EXPECT_EQ(std::strlen(text), 5007u);
    EXPECT_EQ(std::string(text + 7), big);
    XFree(text);
}

TEST(ShapeText, Enclosure)
{
    std::string shape, prop;
    fillShapeEnclosure(shape, prop, 0, -10, 20, 30, 40);
    EXPECT_EQ(shape, "\\shpleft-10\\shptop20\\shpright30\\shpbottom40");
    EXPECT_EQ(prop, "");
    // Cleared so that the second call can show it writes only to the property string, as the first
    // wrote only to the shape.
    shape.clear();
    fillShapeEnclosure(shape, prop, 1, 1, 2, 3, 4);
    EXPECT_EQ(shape, "");
    EXPECT_EQ(prop, "{\\sp{\\sn relLeft}{\\sv 1}}{\\sp{\\sn relTop}{\\sv 2}}{\\sp{\\sn relRight}{\\sv 3}}"
                    "{\\sp{\\sn relBottom}{\\sv 4}}");
}

TEST(ShapeText, DocumentTextIsEscaped)
{
    struct Case { const char* in; const char* out; };
    // Code points are written as signed 16-bit UTF-16 units: U+FFFF becomes -1, and U+1F600 splits
    // into D83D and DE00, giving -10179 and -8704. Malformed UTF-8 yields question marks, one for
    // a cut-off sequence and two for the overlong pair.
    const Case cases[] = {
        {"Picture 1", "Picture 1"},
        {"a}\\par{b", "a\\}\\\\par\\{b"},
        {"tab\there", "tab\\'09here"},
        {"caf\xC3\xA9", "caf\\u233?"},
        {"\xE2\x82\xAC", "\\u8364?"},
        {"\xEF\xBF\xBF", "\\u-1?"},
        {"\xF0\x9F\x98\x80", "\\u-10179?\\u-8704?"},
        {"bad\xC3", "bad?"},
        {"\xC0\x80", "??"},
        // The text-box markers cannot be spelled by a document.
        {"UUTT8SSxVV9WW", "\\'55UTT8SSx\\'56V9WW"},
        {"UUTT8S", "UUTT8S"},
    };
    for (const Case& c : cases) {
        std::string out;
        AppendRTFText(out, c.in);
        EXPECT_EQ(out, c.out) << c.in;
    }
    std::string prop;
    // The value tries to close its own group and open a second property; escaping must keep it as
    // plain text inside the first.
    AddShapePropText(prop, "wzName", "x}}{\\sp{\\sn pib}{\\sv ");
    EXPECT_EQ(prop.find("{\\sp{\\sn pib}"), std::string::npos);
    EXPECT_EQ(prop, "{\\sp{\\sn wzName}{\\sv x\\}\\}\\{\\\\sp\\{\\\\sn pib\\}\\{\\\\sv }}");
}

TEST(ShapeText, NumberForms)
{
    // An empty string counts as a number, but a null pointer does not.
    for (const char* ok : {"", "0", "-100", "+5", "10800", "1.5", "-.5", "3."}) EXPECT_TRUE(IsNumberText(ok)) << ok;
    for (const char* bad : {"1a", "}", "1 2", "--1", "1.2.3", "@1"}) EXPECT_FALSE(IsNumberText(bad)) << bad;
    EXPECT_FALSE(IsNumberText(nullptr));
    EXPECT_EQ(ClampShort(40000), 32767);
    EXPECT_EQ(ClampShort(-40000), -32768);
    EXPECT_EQ(ClampShort(-5), -5);
    EXPECT_EQ(ClampLong(5000000000LL), INT32_MAX);
}
