/*
 * Checks the string helpers in their three forms: 16-bit text ending in 0, 8-bit text ending in 0,
 * and 8-bit text with its length in the first byte. The pointer type of the arguments picks the
 * form, and the small converters X, U and P move text between them and the literals. The tests go
 * from order and search through editing in place and number texts to cuts at the end of a buffer.
 * The editing calls change their first argument, so they get writable arrays.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "BString.h"

namespace {

std::u16string U(const uint16_t* s)
{
    std::u16string out;
    while (s && *s) out += (char16_t)*s++;
    return out;
}

// A 16-bit copy of an ASCII text in a buffer with room to grow.
struct X {
    uint16_t u[128];
    explicit X(const char* s) { Bxstrcpy(u, s); }
    // Lets an X stand wherever a 16-bit string is expected. A temporary X lives until the end of
    // the full expression, so its pointer is good for that one call only.
    operator uint16_t*() { return u; }
};

// Takes the length from the first byte, so a 0 inside the text would be kept.
std::string P(const unsigned char* p)
{
    return std::string((const char*)p + 1, p[0]);
}

} // namespace

TEST(String, SixteenBitOrder)
{
    struct Case { const char* a; const char* b; short fold; short want; };
    for (Case c : {Case{"abc", "abd", 0, -1}, Case{"abd", "abc", 0, 1}, Case{"ab", "abc", 0, -1},
                   Case{"abc", "ab", 0, 1}, Case{"", "", 0, 0}, Case{"ABC", "abc", 1, 0},
                   Case{"ABC", "abc", 0, -1}}) {
        EXPECT_EQ(Bstrcmp((const uint16_t*)X(c.a), (const uint16_t*)X(c.b), c.fold), c.want) << c.a << " " << c.b;
    }
    // Units compare unsigned, and letters beyond ASCII fold too.
    uint16_t hi[] = {0xE9, 0}, lo[] = {0xC9, 0}, big[] = {0xFF00, 0};
    EXPECT_EQ(Bstrcmp(hi, lo, 1), 0);
    // Read as a signed value 0xFF00 would be negative and come first.
    EXPECT_EQ(Bstrcmp(big, hi, 0), 1);

    // A count of 3 stops before the letters that differ; 4 reaches them. A count beyond both texts
    // ends at their 0, and a count of 0 makes any two equal.
    EXPECT_EQ(Bstrncmp(X("abcx"), X("abcy"), 3, 0), 0);
    EXPECT_EQ(Bstrncmp(X("abcx"), X("abcy"), 4, 0), (short)('x' - 'y'));
    EXPECT_EQ(Bstrncmp(X("ABC"), X("abc"), 5, 1), 0);
    EXPECT_EQ(Bstrncmp(X("a"), X("b"), 0, 0), 0);
}

TEST(String, NameOrderIgnoresUnitsPastTheLength)
{
    HFSUniStr255 a, b;
    std::memset(&a, 0x41, sizeof a); // garbage after the length
    std::memset(&b, 0x42, sizeof b);
    a.length = b.length = 2;
    a.unicode[0] = b.unicode[0] = 'x';
    a.unicode[1] = b.unicode[1] = 'y';
    EXPECT_EQ(Bstrcmp(a, b, 0), 0);
    b.length = 3;
    EXPECT_EQ(Bstrcmp(a, b, 0), -1);
    // Now the filler is part of the names: from the third unit on 0x4141 meets 0x4242, so they
    // differ.
    a.length = b.length = 255; // full names: nothing is written past them
    EXPECT_NE(Bstrcmp(a, b, 0), 0);
}

TEST(String, SixteenBitSearchAndCopies)
{
    X s("abcabc");
    // Empty text is found at the start, and a search for the unit 0 below finds the terminator, as
    // in the C library.
    EXPECT_EQ(Bxstrstr(s, X("")), s.u);
    EXPECT_EQ(Bxstrstr(s, X("c")), s.u + 2);
    EXPECT_EQ(Bxstrstr(s, X("ca")), s.u + 2);
    EXPECT_EQ(Bxstrstr(s, X("cb")), nullptr);
    EXPECT_EQ(Bxstrchr(s, 'b'), s.u + 1);
    EXPECT_EQ(Bxstrrchr(s, 'b'), s.u + 4);
    EXPECT_EQ(Bxstrchr(s, 0), s.u + 6);
    EXPECT_EQ(Bxstrchr(s, 'z'), nullptr);
    EXPECT_EQ(Bxstrlen(nullptr), 0);
    EXPECT_EQ(Bxstrlen(s), 6);

    uint16_t out[6];
    for (auto& u : out) u = 0x7777;
    Bxstrncpy(out, X("abcdef"), 3);
    EXPECT_EQ(out[2], 'c');
    EXPECT_EQ(out[3], 0x7777); // no terminator
    // Like strncpy, a source shorter than the count is filled up with 0, and one that reaches the
    // count gets no terminator.
    Bxstrncpy(out, X("a"), 3);
    EXPECT_EQ(out[0], 'a');
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(out[2], 0);
    EXPECT_EQ(out[3], 0x7777);

    X cat("ab");
    // Appends two units of the source and closes the text with a 0, on which the next append
    // relies.
    Bxstrncat(cat, X("cdef"), 2);
    Bxstrcat(cat, "!");
    EXPECT_EQ(U(cat), u"abcd!");

    X name("report.final.docx");
    EXPECT_EQ(U(Bxstrtrim(name)), u"report.final");
}

TEST(String, PositionsDeleteInsert)
{
    // Positions count from 0, and the last argument makes case matter. 0 stands both for a find at
    // the start and for no find, so the result alone does not tell them apart.
    EXPECT_EQ(Bstrpos("abcabc", "bc", 1), 1);
    EXPECT_EQ(Bstrpos("abc", "ab", 1), 0);
    EXPECT_EQ(Bstrpos("abc", "x", 1), 0);
    EXPECT_EQ(Bstrpos("xABC", "bc", 0), 2);
    EXPECT_EQ(Bstrpos("xABC", "bc", 1), 0);
    EXPECT_EQ(Bxstrpos(X("abcabc"), X("ca"), 1), 2);

    char s[32] = "hello world";
    // The arguments are start and count: six characters from index 5, the space and "world".
    Bstrdel(s, 5, 6);
    EXPECT_STREQ(s, "hello");
    Bstrins(s, ", you", 5);
    EXPECT_STREQ(s, "hello, you");
    Bstrins(s, ">", 0);
    EXPECT_STREQ(s, ">hello, you");
    Bstrdel(s, 8, 100); // a run past the end stops at the end
    EXPECT_STREQ(s, ">hello, ");

    unsigned char p[256];
    BstrC2P(p, "abcdef");
    // Positions leave out the length byte, so index 1 is the second letter here too.
    Bstrdel(p, 1, 2);
    EXPECT_EQ(P(p), "adef");
    unsigned char t[256];
    Bstrins(p, BstrC2P(t, "XY"), 1);
    EXPECT_EQ(P(p), "aXYdef");
    EXPECT_EQ(Bstrpos(p, BstrC2P(t, "de"), 1), 3);
}

TEST(String, ReplaceEndsAndRespectsItsBound)
{
    // A size of 0 sets no bound; otherwise it is the whole buffer with its 0. With 7, "a::b.c"
    // already fills the buffer, so the second dot is removed and nothing is put in its place.
    struct Case { const char* s; const char* find; const char* with; short size; const char* want; };
    // The search goes on behind the inserted text. Otherwise replacing "a" by "aa" would find its
    // own result again and not end.
    for (Case c : {Case{"a-b-c", "-", "+", 0, "a+b+c"},
                   Case{"xaxa", "a", "aa", 0, "xaaxaa"},   // the replacement holds the searched text
                   Case{"aaa", "a", "ba", 0, "bababa"},    // occurrence at the very start too
                   Case{"a.b.c", ".", "::", 7, "a::bc"},   // no room for the second replacement
                   Case{"abc", "", "x", 0, "abc"}}) {
        char s[64];
        std::strcpy(s, c.s);
        EXPECT_STREQ(Bstrrep(s, c.find, c.with, c.size), c.want) << c.s;
    }
    X x("xaxa");
    EXPECT_EQ(U(Bxstrrep(x, X("a"), X("aa"), 0)), u"xaaxaa");

    // A length-prefixed string never grows past 255 characters.
    unsigned char p[256], f[4], w[8];
    std::string many(200, 'a');
    BstrC2P(p, many.c_str());
    Bstrrep(p, BstrC2P(f, "a"), BstrC2P(w, "bb"), 0);
    EXPECT_GE(p[0], 250);
    EXPECT_EQ(P(p).find('a'), std::string::npos); // the last ones had no room and went
}

TEST(String, NumberTexts)
{
    char out[80];
    // This form gives exactly width characters: 123456 in 3 keeps the last digits, 456. Zeros go
    // in front of the sign, so -42 in 5 is "00-42", and in 2 the sign is lost.
    struct Fixed { uint64_t v; short width; short isUnsigned; const char* want; };
    for (Fixed c : {Fixed{42, 5, 0, "00042"}, Fixed{123456, 3, 1, "456"}, Fixed{(uint64_t)-42, 5, 0, "00-42"},
                    Fixed{7, 0, 0, ""}, Fixed{(uint64_t)-42, 2, 0, "42"}, Fixed{0, 3, 0, "000"}}) {
        EXPECT_STREQ(Bstrnum(out, c.v, c.width, c.isUnsigned), c.want) << c.v;
    }
    // This form takes a base up to 36, with upper-case letters for digits above 9. isUnsigned
    // decides how the 64 bits are read: the pattern of -255 prints as "-FF" when it is 0.
    struct Base { uint64_t v; short base; short zero; short isUnsigned; const char* want; };
    for (Base c : {Base{255, 16, '0', 1, "FF"}, Base{(uint64_t)-255, 16, '0', 0, "-FF"}, Base{0, 10, '0', 0, "0"},
                   Base{5, 2, '0', 1, "101"}, Base{UINT64_MAX, 10, '0', 1, "18446744073709551615"},
                   Base{(uint64_t)INT64_MIN, 10, '0', 0, "-9223372036854775808"},
                   Base{35, 36, '0', 1, "Z"}}) {
        EXPECT_STREQ(Bstrnum(out, c.v, c.base, c.zero, c.isUnsigned), c.want) << c.v;
    }
    // Without a buffer the text comes back in storage the function provides, and by default the
    // number is read as signed decimal.
    EXPECT_STREQ(Bstrnum((uint64_t)-5, (char*)nullptr), "-5");
    EXPECT_EQ(P(Bstrnum((uint64_t)1234, (unsigned char*)nullptr)), "1234");
    EXPECT_EQ(U(Bxstrnum(255, nullptr, 16, '0', 1)), u"FF");

    // Reading stops at the first character that is no digit of the base: "12G" gives 1 * 16 + 2 =
    // 18. Only upper-case letters count as digits, so "ff" gives 0. The sign is returned apart
    // from the value, which stays positive.
    struct Parse { const char* s; short base; uint64_t want; short sign; };
    for (Parse c : {Parse{"-1A", 16, 26, -1}, Parse{"12G", 16, 18, 1}, Parse{"ff", 16, 0, 1}, Parse{"", 10, 0, 1},
                    Parse{"18446744073709551615", 10, UINT64_MAX, 1}, Parse{"007x", 10, 7, 1}}) {
        short sign = 0;
        EXPECT_EQ(Bnumstr(c.s, c.base, '0', sign), c.want) << c.s;
        EXPECT_EQ(sign, c.sign) << c.s;
        sign = 0;
        EXPECT_EQ(Bnumxstr(X(c.s), c.base, '0', sign), c.want) << c.s;
        unsigned char p[256];
        EXPECT_EQ(Bnumstr(BstrC2P(p, c.s), c.base, '0', sign), c.want) << c.s;
    }
}

TEST(String, CompareNames)
{
    // Case and a single hyphen are ignored. Of two hyphens in a row the second is compared, and it
    // orders before the letter b.
    struct Case { const char* a; const char* b; int sign; };
    for (Case c : {Case{"w-val", "WVAL", 0}, Case{"abc", "abcd", -1}, Case{"abcd", "abc", 1}, Case{"a-b", "AB", 0},
                   Case{"a--b", "ab", -1}, Case{"ab", "a-b", 0}, Case{"", "", 0}, Case{"a", "b", -1}}) {
        int r = Compare(c.a, c.b);
        // Reduces the result to -1, 0 or 1, so only its sign is checked.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " " << c.b;
    }
    const char* same = "x";
    EXPECT_EQ(Compare(same, same), 0);
}

TEST(String, EightBitCopiesAndTrims)
{
    char out[8];
    // The size includes the closing 0, so eight bytes keep seven letters. A null source gives an
    // empty text.
    EXPECT_STREQ(Bstrcpy(out, "abcdefghij", sizeof out), "abcdefg");
    EXPECT_STREQ(Bstrcpy(out, nullptr, sizeof out), "");
    char z[8];
    // Copies by count, so the 0 in the middle goes along, and adds a closing 0 behind the third
    // byte.
    Bptr2C(z, "a\0b", 3);
    EXPECT_EQ(z[1], 0);
    EXPECT_EQ(z[2], 'b');
    EXPECT_EQ(z[3], 0);

    struct Clr { const char* in; const char* want; };
    // Spaces and tabs go at both ends, while those inside stay. Text of blanks alone becomes
    // empty.
    for (Clr c : {Clr{"  x y \t", "x y"}, Clr{"   ", ""}, Clr{"", ""}, Clr{"q", "q"}}) {
        char s[16];
        std::strcpy(s, c.in);
        EXPECT_STREQ(Bstrclr(s), c.want) << '"' << c.in << '"';
    }
    char name[] = "report.final.docx", none[] = "README";
    EXPECT_STREQ(Bstrtrim(name), "report.final");
    EXPECT_STREQ(Bstrtrim(none), "README");
}

TEST(String, EightBitOrderIgnoresMarksAndMaybeCase)
{
    // A last argument of 1 makes case count; marks on letters are ignored either way.
    EXPECT_EQ(Bstrcmp("abc", "ABC", 0), 0);
    EXPECT_NE(Bstrcmp("abc", "ABC", 1), 0);
    EXPECT_EQ(Bstrcmp("caf\x8E", "cafe", 1), 0); // MacRoman e-acute
    EXPECT_EQ(Bstrcmp("a", "b", 0), -1);
    EXPECT_EQ(Bstrcmp("b", "a", 0), 1);
    EXPECT_EQ(Bstrcmp("ab", "abc", 0), -1);
    EXPECT_EQ(Bstrcmp((const char*)nullptr, "a", 0), -1);
    unsigned char a[256], b[256];
    EXPECT_EQ(Bstrcmp(BstrC2P(a, "Name"), BstrC2P(b, "name"), 0), 0);
    // Upper-case N has the lower code, so it comes first once case counts.
    EXPECT_EQ(Bstrcmp(BstrC2P(a, "Name"), BstrC2P(b, "name"), 1), -1);
}

TEST(String, LengthPrefixedWritesStayInTheirBuffer)
{
    // Guard bytes after a 256-byte buffer: no writer may touch them.
    struct Guarded {
        unsigned char p[256];
        unsigned char guard[16];
    } g;
    std::memset(g.guard, 0xEE, sizeof g.guard);
    auto intact = [&] {
        for (unsigned char c : g.guard)
            if (c != 0xEE) return false;
        return true;
    };

    std::string longText(400, 'x');
    BstrC2P(g.p, longText.c_str());
    EXPECT_EQ(g.p[0], 255);
    EXPECT_TRUE(intact());

    unsigned char src[256];
    BstrC2P(g.p, std::string(250, 'a').c_str());
    // The 0 sets no limit on what is taken. 250 characters leave room for five of the ten digits.
    Bstrcat(g.p, BstrC2P(src, "0123456789"), 0);
    EXPECT_EQ(g.p[0], 255);
    EXPECT_EQ(P(g.p).substr(250), "01234");
    // On a full string this call must change neither the length nor the guard.
    Bstrchr(g.p, 'z');
    EXPECT_EQ(g.p[0], 255);
    EXPECT_TRUE(intact());

    Bptr2P(g.p, longText.c_str(), 300);
    EXPECT_EQ(g.p[0], 255);
    // Inserting into a full string pushes the characters at its end out, so the length stays 255.
    Bstrins(g.p, BstrC2P(src, "abc"), 3);
    EXPECT_EQ(g.p[0], 255);
    EXPECT_EQ(P(g.p).substr(0, 6), "xxxabc");
    EXPECT_TRUE(intact());

    unsigned char small[256];
    BstrC2P(small, "ab");
    // Index 3 is the byte after the length and the two letters.
    EXPECT_EQ(small[3], 0); // terminated for C use
    // The last argument limits how many characters are taken from the source, here two.
    Bstrcat(small, BstrC2P(src, "cdef"), 2);
    EXPECT_EQ(P(small), "abcd");
    Bstrcpy(small, BstrC2P(src, "hello"), 3);
    EXPECT_EQ(P(small), "hel");
    char c[300];
    EXPECT_STREQ(BstrP2C(c, small), "hel");
    EXPECT_STREQ(BstrP2C(nullptr, small), "hel");
}

TEST(String, CutsAtCharacterBoundaries)
{
    const char* s = "ab\xC3\xA9z"; // a b e-acute z
    // The arguments are the text, its length and the most wanted; the result is the longest cut
    // that splits no letter.
    EXPECT_EQ(Bcut8(s, 5, 3), 2u);  // would split the two-byte letter
    EXPECT_EQ(Bcut8(s, 5, 4), 4u);
    EXPECT_EQ(Bcut8(s, 5, 9), 5u);
    EXPECT_EQ(Bcut8("\x8E\x8E\x8E", 3, 2), 2u); // bytes that are no UTF-8 count one each
    const uint16_t pair[] = {'a', 0xD83D, 0xDE00, 'b'};
    // A cut at two would keep 0xD83D without its second half, so one unit remains.
    EXPECT_EQ(Bcut16(pair, 4, 2), 1u);
    EXPECT_EQ(Bcut16(pair, 4, 3), 3u);
}

TEST(String, Swaps)
{
    char text[] = "abcde";
    // Reverses the given number of bytes in place; the forms below take their size from the type
    // of the pointer.
    Bswap(text, 5);
    EXPECT_STREQ(text, "edcba");
    uint16_t u = 0x1234;
    EXPECT_EQ(Bswap(&u), 0x3412);
    int32_t l = 0x01020304;
    EXPECT_EQ(Bswap(&l), 0x04030201);
    double d = 3.25;
    Bswap(&d);
    EXPECT_NE(d, 3.25);
    // Swapping twice has to restore the value bit for bit, so the exact comparison is right even
    // for a double.
    Bswap(&d);
    EXPECT_EQ(d, 3.25);
}
