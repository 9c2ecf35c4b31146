/*
 * Checks conversions between UTF-8, UTF-16 and code pages, by converter objects, by static
 * functions and by the helpers for file names and strings. Converter objects are opened for an
 * encoding number and a direction, where 1 goes from UTF-16 into the encoding and 0 comes back.
 * The static functions take lengths in bytes, passed by pointer: capacity and input size go in,
 * bytes written and bytes read come out. The expected text for the code page tests is itself
 * decoded by UTF8ToUTF16, so a fault there shows up in those tests as well.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "BString.h"
#include "BUnicode.h"

namespace {
std::u16string U16(const std::string& utf8)
{
    // One unit for each UTF-8 byte is enough: sequences of up to three bytes give one unit and
    // four bytes give two. The call turns room into the bytes written, hence the halving below.
    std::u16string out(utf8.size() + 1, u'\0');
    unsigned long room = out.size() * 2, in = utf8.size();
    long r = CUnicode::UTF8ToUTF16(out.data(), &room, utf8.data(), &in);
    EXPECT_GE(r, 0);
    out.resize(room / 2);
    return out;
}

std::vector<uint8_t> Bytes(std::initializer_list<int> b)
{
    return std::vector<uint8_t>(b.begin(), b.end());
}

// Converts text into the encoding and back.
std::u16string RoundTrip(unsigned long encoding, const std::u16string& text, std::string* coded = nullptr)
{
    CUnicode to(encoding, 1), from(encoding, 0);
    EXPECT_TRUE(to.IsOpen()) << encoding;
    // Four bytes a unit covers the encodings used here; UTF-8, for one, needs at most three bytes
    // for a unit.
    std::vector<char> mid(text.size() * 4 + 8);
    unsigned long n = to.Translate((void*)text.data(), text.size() * 2, mid.data(), mid.size());
    if (coded) coded->assign(mid.data(), n);
    std::u16string back(n + 4, u'\0');
    unsigned long m = from.Translate(mid.data(), n, back.data(), back.size() * 2);
    back.resize(m / 2);
    return back;
}
} // namespace

TEST(Unicode, EncodingNumbersPickConverters)
{
    struct Case { long number; const char* name; };
    // 0, -3, 3 and 1047 all give the Macintosh converter, so a number without an encoding of its
    // own falls back instead of failing. The field is signed so that -3 can be written, and it is
    // cast for the constructor.
    for (Case c : {Case{0, "MACINTOSH"}, Case{-3, "MACINTOSH"}, Case{3, "MACINTOSH"}, Case{1047, "MACINTOSH"},
                   Case{1, "CP932"}, Case{2, "BIG5"}, Case{25, "GB2312"}, Case{7, "CP10007"},
                   Case{29, "MAC-CENTRALEUROPE"}, Case{126, "UTF-8"}, Case{1053, "WINDOWS-874"},
                   Case{1056, "SHIFT-JIS"}, Case{1059, "BIG5"}, Case{1280, "WINDOWS-1252"},
                   Case{1283, "WINDOWS-1253"}, Case{1287, "WINDOWS-1257"}}) {
        for (short direction : {0, 1}) {
            CUnicode u((unsigned long)c.number, direction);
            EXPECT_STREQ(u.Name(), c.name) << c.number;
            EXPECT_TRUE(u.IsOpen()) << c.number;
        }
    }
    // These three are only opened here; their byte values are checked in
    // OurCodePagesMapTheirBytes.
    for (long own : {4, 5, 6}) EXPECT_TRUE(CUnicode(own, 1).IsOpen());
}

TEST(Unicode, EveryCodePageRoundTrips)
{
    // Each text uses only characters its encoding can hold, so the trip must lose nothing. Number
    // 126 also carries a character beyond U+FFFF, which takes two units on the way in and out.
    struct Case { unsigned long number; const char* text; };
    for (Case c : {Case{0, "Caf\u00e9 \u2022 \u00fc"}, Case{1, "\u65e5\u672c\u8a9e\u304b\u306a"},
                   Case{2, "\u4e2d\u83ef\u6c11\u570b"}, Case{4, "\u0645\u0631\u062d\u0628\u0627 \u060c"},
                   Case{5, "\u05e9\u05dc\u05d5\u05dd \u20aa"}, Case{6, "\u0395\u03bb\u03bb\u03ac\u03b4\u03b1"},
                   Case{7, "\u041f\u0440\u0438\u0432\u0435\u0442"}, Case{25, "\u4e2d\u6587"},
                   Case{29, "\u0141\u00f3d\u017a"}, Case{126, "\u20ac \U0001F600"},
                   Case{1053, "\u0e2a\u0e27\u0e31\u0e2a"}, Case{1056, "\u65e5\u672c"}, Case{1057, "\u4e2d\u6587"},
                   Case{1058, "\ud55c\uad6d"}, Case{1059, "\u4e2d\u83ef"}, Case{1280, "caf\u00e9 \u20ac"},
                   Case{1281, "\u0141\u00f3d\u017a"}, Case{1282, "\u041f\u0440\u0438"},
                   Case{1283, "\u0395\u03bb\u03bb"}, Case{1284, "\u0130stanbul \u011f"},
                   Case{1285, "\u05e9\u05dc\u05d5\u05dd"}, Case{1286, "\u0645\u0631\u062d"},
                   Case{1287, "R\u012bga"}}) {
        std::u16string text = U16(c.text);
        EXPECT_EQ(RoundTrip(c.number, text), text) << c.number;
    }
}

TEST(Unicode, OurCodePagesMapTheirBytes)
{
    std::string coded;
    // Mac Hebrew: letters from 0xE0, the sheqel sign, ASCII stays in the lower half.
    RoundTrip(5, U16("\u05d0\u05ea\u20aa(a)"), &coded);
    // The letters lie in Unicode order: U+05EA is 0x1A above U+05D0, and 0xE0 + 0x1A is 0xFA.
    EXPECT_EQ(coded, "\xE0\xFA\xA6(a)");
    RoundTrip(6, U16("\u0391\u03a9\u20ac"), &coded);
    EXPECT_EQ(coded, "\xB0\xBF\x9C");
    RoundTrip(4, U16("\u0627\u0660"), &coded);
    EXPECT_EQ(coded, "\xC7\xB0");
    // The form with one argument converts a single code, and the direction decides whether it is a
    // byte or a UTF-16 unit.
    EXPECT_EQ(CUnicode(5, 0).Translate(0xE0), 0x05D0);
    EXPECT_EQ(CUnicode(5, 1).Translate(0x05D0), 0xE0);
}

TEST(Unicode, AnUnconvertibleCharacterDropsOnlyItself)
{
    for (unsigned long number : {0ul, 5ul, 1280ul}) {
        CUnicode to(number, 1);
        // The text is six units, because U+1F600 takes two. Both halves must go, leaving no stray
        // byte between "b" and "c".
        std::u16string text = U16("a\u65e5b\U0001F600c");
        char out[32];
        unsigned long n = to.Translate((void*)text.data(), text.size() * 2, out, sizeof out);
        EXPECT_EQ(std::string(out, n), "abc") << number;
    }
    // Bytes that are no Shift-JIS drop one by one; the text after them converts.
    CUnicode from(1056, 0);
    // The literal is split because "b" is a hex digit and would otherwise join the escape. The
    // length of 3 passed below leaves out the terminator.
    const char bytes[] = "a\x80" "b";
    char16_t out[8];
    unsigned long n = from.Translate((void*)bytes, 3, out, sizeof out);
    EXPECT_EQ(std::u16string(out, n / 2), u"ab");
    // The single-character form.
    EXPECT_EQ(CUnicode(0, 0).Translate(0x8E), 0x00E9);
    EXPECT_EQ(CUnicode(0, 1).Translate(0x00E9), 0x8E);
    // Zero is the answer for a character the encoding lacks.
    EXPECT_EQ(CUnicode(0, 1).Translate(0x65E5), 0);
}

TEST(Unicode, Utf8ToUtf16)
{
    // The result is the number of bytes written, or -2 at a malformed sequence. What was converted
    // before the stop still counts, and consumed ends just ahead of the offending bytes: 0x61 0xC0
    // 0x80 gives -2, but with "a" written and 1 byte read.
    struct Case {
        std::vector<uint8_t> in;
        long result;
        std::u16string units;
        unsigned long consumed;
    };
    const Case cases[] = {
        {Bytes({0xF0, 0x9F, 0x98, 0x80}), 4, u"\U0001F600", 4},
        {Bytes({0xC3, 0xA9}), 2, u"\u00e9", 2},
        {Bytes({0x80}), -2, u"", 0},
        {Bytes({0xE2, 0x82}), 0, u"", 0},           // cut by the end: left for the next call
        {Bytes({0x61, 0xE2, 0x82}), 2, u"a", 1},
        {Bytes({0xC3, 0x41}), -2, u"", 0},          // a cut sequence does not take the next byte
        {Bytes({0x61, 0xC0, 0x80}), -2, u"a", 1},   // overlong
        {Bytes({0xE0, 0x80, 0x80}), -2, u"", 0},
        {Bytes({0xF4, 0x90, 0x80, 0x80}), -2, u"", 0}, // above 0x10FFFF
        {Bytes({0xF8, 0x80}), -2, u"", 0},
        {Bytes({0xED, 0xB0, 0x80}), 2, u"\xDC00", 3},  // a lone low surrogate, as UTF16ToUTF8 writes it
    };
    for (const Case& c : cases) {
        char16_t out[8] = {};
        unsigned long room = sizeof out, in = c.in.size();
        long r = CUnicode::UTF8ToUTF16(out, &room, c.in.data(), &in);
        EXPECT_EQ(r, c.result);
        EXPECT_EQ(std::u16string(out, room / 2), c.units);
        EXPECT_EQ(in, c.consumed);
    }
    unsigned long room = 8, in = 0;
    char16_t out[4];
    // A null input is accepted when its length is zero, whereas the null output two lines down
    // gives -1.
    EXPECT_EQ(CUnicode::UTF8ToUTF16(out, &room, nullptr, &in), 0);
    EXPECT_EQ(room, 0u);
    EXPECT_EQ(CUnicode::UTF8ToUTF16(nullptr, &room, "a", &in), -1);
    // An odd capacity loses its last byte; a pair that does not fit stops.
    room = 3, in = 2;
    // Three bytes hold one whole unit, so "a" is written as 2 bytes and 1 byte is read. The pair
    // below needs 4 bytes, so nothing is written for it.
    EXPECT_EQ(CUnicode::UTF8ToUTF16(out, &room, "ab", &in), 2);
    EXPECT_EQ(in, 1u);
    room = 3, in = 4;
    EXPECT_EQ(CUnicode::UTF8ToUTF16(out, &room, "\xF0\x9F\x98\x80", &in), 0);
}

TEST(Unicode, Utf16ToUtf8AndAscii)
{
    // The two kinds of lone surrogate differ: a low one is written as three bytes, while a high
    // one followed by an ordinary character gives -2.
    struct Case {
        std::u16string in;
        long result;
        std::string out;
    };
    const Case cases[] = {
        {u"\U0001F600", 4, "\xF0\x9F\x98\x80"},
        {u"\xDC00", 3, "\xED\xB0\x80"},
        {u"\xD83D" u"A", -2, ""},
        {u"x\xD83D", 1, "x"}, // a high surrogate at the very end is left
        {u"\u00e9\u20ac", 5, "\xC3\xA9\xE2\x82\xAC"},
    };
    for (const Case& c : cases) {
        char out[32];
        unsigned long room = sizeof out, in = c.in.size() * 2;
        EXPECT_EQ(CUnicode::UTF16ToUTF8(out, &room, c.in.data(), &in), c.result);
        // The count is valid after an error too, where room comes back as 0.
        EXPECT_EQ(std::string(out, room), c.out);
    }
    char out[8];
    unsigned long room = sizeof out, in = 5;
    // Five bytes become two: the euro sign has no place among the 8-bit codes and turns into a
    // single "?", while U+00E9 fits as 0xE9.
    EXPECT_EQ(CUnicode::UTF8ToAscii(out, &room, "\xE2\x82\xAC\xC3\xA9", &in), 2);
    EXPECT_EQ(std::string(out, 2), "?\xE9");
    room = sizeof out, in = 3;
    // Stops at the first byte above 0x7F and reports through in that two bytes were read.
    EXPECT_EQ(CUnicode::AsciiToUTF8(out, &room, "ab\x80", &in), -1);
    EXPECT_EQ(in, 2u);
}

TEST(Unicode, NameAndStringConversions)
{
    HFSUniStr255 name;
    // The return value counts bytes: four units make 8.
    EXPECT_EQ(Bcstr2ustr(&name, "caf\x8E"), 8);
    EXPECT_EQ(std::u16string((char16_t*)name.unicode, name.length), u"caf\u00e9");
    // With a null buffer the text comes back through the returned pointer.
    EXPECT_STREQ(Bustr2cstr(&name, nullptr), "caf\x8E");
    unsigned char p[256];
    Bustr2pstr(&name, p);
    // A Pascal string keeps its length in the first byte.
    EXPECT_EQ(p[0], 4);
    // A character outside MacRoman drops only itself.
    Butfcstr2ustr(&name, "a\xE6\x97\xA5" "b");
    EXPECT_STREQ(Bustr2cstr(&name, nullptr), "ab");
    EXPECT_STREQ(Bustr2utfcstr(&name, nullptr), "a\xE6\x97\xA5" "b");
    // A bad byte in UTF-8 drops only itself.
    uint16_t units[16];
    // The literal is split because "A" and "b" are hex digits. 0xC3 asks for a continuation byte;
    // "A" is none, so it must survive as a character of its own.
    Butf8to16("a\xC3" "Ab", units, 30);
    EXPECT_EQ(std::u16string((char16_t*)units), u"aAb");
    // Long texts are held to their capacities.
    std::string longText(600, 'x');
    Butfcstr2ustr(&name, longText.c_str());
    EXPECT_EQ(name.length, 255);
    std::u16string wide(600, u'\u00e9');
    wide.push_back(0);
    char out[600];
    std::memset(out, 'Z', sizeof out);
    // 600 such letters would need 1200 bytes as UTF-8. The "Z" planted at index 511 shows that the
    // stated capacity was kept.
    Butf16to8((const uint16_t*)wide.data(), out, 511);
    EXPECT_LE(std::strlen(out) + 1, 510u);
    EXPECT_EQ(out[511], 'Z');
    uint16_t w[256];
    Bcstr2wstr("ab\x8E", w);
    EXPECT_EQ(std::u16string((char16_t*)w), u"ab\u00e9");
    EXPECT_STREQ(Bwstr2cstr(L"\u00e9t\u00e9", nullptr), "\x8Et\x8E");
}
