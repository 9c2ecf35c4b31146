/*
 * Checks formatted printing into 16-bit, 8-bit and length-prefixed buffers, the texts looked up by
 * number in a strings table, and the conversion of day texts to dates. A null destination selects
 * a shared buffer that the next such call overwrites. The lookup tests create a Bundle, which
 * points MARLET_RESOURCES at a temporary folder and reloads the resources. That setting holds for
 * the whole process, so the Bundle has to outlive the lookups made in its test.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <locale.h>
#include <string>

#include "BAlloc.h"
#include "BResources.h"
#include "BString.h"

namespace {

// Copies up to the first 0 and gives an empty text for null, so that results compare with u""
// literals and print readably on failure.
std::u16string U(const uint16_t* s)
{
    std::u16string out;
    while (s && *s) out += (char16_t)*s++;
    return out;
}

// A bundle of our own for the length of a test.
class Bundle {
public:
    explicit Bundle(const std::string& table)
    {
        char tmpl[] = "/tmp/marlet-print-XXXXXX";
        fDir = mkdtemp(tmpl);
        std::filesystem::create_directories(fDir + "/English.lproj");
        // The stream is a temporary, closed at the end of this statement, so the table is complete
        // on disk before the reload below reads it.
        std::ofstream(fDir + "/English.lproj/Localizable.strings", std::ios::binary) << table;
        const char* old = getenv("MARLET_RESOURCES");
        // Copied into a string because the setenv that follows may invalidate the pointer from
        // getenv.
        fOld = old ? old : "";
        setenv("MARLET_RESOURCES", fDir.c_str(), 1);
        BReloadResources();
    }
    // The variable goes back first, so that the reload reads the former resources and no longer
    // depends on the folder being removed.
    ~Bundle()
    {
        setenv("MARLET_RESOURCES", fOld.c_str(), 1);
        BReloadResources();
        std::filesystem::remove_all(fDir);
    }

private:
    std::string fDir, fOld;
};

} // namespace

TEST(Format, SixteenBitDirectives)
{
    uint16_t out[128];
    Bformat(out, BXLit(u"error %d at %s:%d"), {-12, "BFile", 300});
    EXPECT_EQ(U(out), u"error -12 at BFile:300");

    // %% prints one percent sign. %x is no directive of the 16-bit form: its percent sign is
    // dropped and the letter stays. The returned pointer stands on the closing 0, here after five
    // units.
    uint16_t* end = Bformat(out, BXLit(u"a%%b%xc"), {});
    EXPECT_EQ(U(out), u"a%bxc");
    EXPECT_EQ(end, out + 5);
    EXPECT_EQ(*end, 0);

    HFSUniStr255 name;
    std::memset(&name, 0x41, sizeof name); // units after the length are not 0
    name.length = 3;
    name.unicode[0] = 'd';
    name.unicode[1] = 'o';
    name.unicode[2] = 'c';
    Bformat(out, BXLit(u"[%h]"), {&name});
    EXPECT_EQ(U(out), u"[doc]");
    // In the 16-bit form %h takes a counted name and %u a 16-bit string, not an unsigned number as
    // in printf.
    Bprint(out, BXLit(u"[%h|%u]"), name, BXLit(u"x").get());
    EXPECT_EQ(U(out), u"[doc|x]");

    // 64-bit and 16-bit values keep their value; a missing argument prints nothing.
    Bprint(out, BXLit(u"%d %d %d %d"), (int64_t)5000000000LL, (int16_t)-7, (uint32_t)4000000000u, (long long)-1);
    EXPECT_EQ(U(out), u"5000000000 -7 4000000000 -1");
    Bprint(out, BXLit(u"<%d|%s|%u>"));
    EXPECT_EQ(U(out), u"<||>");
}

TEST(Format, LoneTrailingPercentEndsTheOutput)
{
    uint16_t out[16];
    // The filler shows where writing stops: "50" and its 0 use the first three units, and the
    // fourth must keep 0x7777.
    for (auto& u : out) u = 0x7777;
    uint16_t* end = Bformat(out, BXLit(u"50%"), {1});
    EXPECT_EQ(U(out), u"50");
    EXPECT_EQ(end, out + 2);
    EXPECT_EQ(out[3], 0x7777);

    char c[16];
    EXPECT_STREQ(Bprint(c, "50%"), "50");
}

TEST(Format, OutputIsCutToItsBuffer)
{
    // The size comes from the array type: eight units hold seven and the closing 0.
    uint16_t small[8];
    uint16_t* end = Bformat(small, BXLit(u"%s and more"), {"0123456789"});
    EXPECT_EQ(U(small), u"0123456");
    EXPECT_EQ(end, small + 7);

    // No half of a surrogate pair at the cut.
    uint16_t face[] = {'a', 'b', 'c', 'd', 'e', 'f', 0xD83D, 0xDE00, 0};
    // Seven units would fit, but the seventh is the first half of the pair, so the cut moves back
    // to six.
    Bformat(small, BXLit(u"%u"), {(const uint16_t*)face});
    EXPECT_EQ(U(small), u"abcdef");

    // A memory block is bounded by its size.
    uint16_t* block = (uint16_t*)XAlloc(4 * 2);
    // The block has 8 bytes, which is four units: three letters and the 0.
    Bprint(block, BXLit(u"%s"), "overlong");
    EXPECT_EQ(U(block), u"ove");
    XFree(block);

    // Five bytes fit before the 0. The second text has six, and a cut after five would leave half
    // a letter, so four remain.
    char c[6];
    EXPECT_STREQ(Bprint(c, "%s-%d", "abc", 12345), "abc-1");
    EXPECT_STREQ(Bprint(c, "ab\xC3\xA9\xC3\xA9"), "ab\xC3\xA9"); // not inside the second letter

    unsigned char p[256];
    std::string many(600, 'q');
    // The first byte holds the length, so 255 is the most such a string can count, whatever the
    // 600 characters asked for.
    Bprint(p, "%s", many.c_str());
    EXPECT_EQ(p[0], 255);

    // The shared buffers hold what fits.
    const char* scratch = Bprint((char*)nullptr, "%s%s", many.c_str(), many.c_str());
    EXPECT_EQ(scratch, pcScratch);
    EXPECT_EQ(std::strlen(scratch), sizeof pcScratch - 1);
}

TEST(Format, EightBitFollowsPrintfWithTypedArguments)
{
    char out[128];
    // All cases print into the same buffer before the loop starts. Holding got as a string copies
    // each text at once; a pointer would show the last case everywhere.
    struct Case { std::string got; const char* want; };
    // 2 to the 40th does not fit 32 bits. %d still prints it whole, so the type of the argument
    // decides the width, not the length letters in the format.
    int64_t big = 1LL << 40;
    // The argument's type also sets the width of unsigned output: an int16_t of -1 under %u gives
    // 65535, and an int of -1 under %x gives ffffffff. A text under %d prints nothing, while an
    // integer under %f is converted. 1.005 prints as 1.00 because the nearest double lies just
    // below it.
    for (Case c : {Case{Bprint(out, "%d|%5d|%-4d|%03d", 1, 22, 3, 4), "1|   22|3   |004"},
                   Case{Bprint(out, "%ld %lld %d", big, big, big), "1099511627776 1099511627776 1099511627776"},
                   Case{Bprint(out, "%x %X %o %u", 255, 255u, 8, (int16_t)-1), "ff FF 10 65535"},
                   Case{Bprint(out, "%x", -1), "ffffffff"},
                   Case{Bprint(out, "%.2f %g %e", 1.005, 0.5, 1000.0), "1.00 0.5 1.000000e+03"},
                   Case{Bprint(out, "%5.1f|%*d|%.*s", 2.25, 4, 7, 2, "abc"), "  2.2|   7|ab"},
                   Case{Bprint(out, "%c%c%%%s", 'o', 'k', "!"), "ok%!"},
                   Case{Bprint(out, "%s|%d", (const char*)nullptr, "x"), "(null)|"},
                   Case{Bprint(out, "a%nb", &big), "ab"},
                   Case{Bprint(out, "%q %y"), "%q %y"},
                   Case{Bprint(out, "%f", 3), "3.000000"}}) {
        EXPECT_EQ(c.got, c.want);
    }
    EXPECT_EQ(big, 1LL << 40); // %n wrote nothing
}

TEST(Format, NumbersUseTheCLocaleWhateverTheThreadsLocale)
{
    locale_t de = newlocale(LC_ALL_MASK, "de_DE.UTF-8", (locale_t)0);
    if (!de) GTEST_SKIP() << "no German locale installed";
    locale_t old = uselocale(de);
    char out[32];
    // German writes 2,5, so a comma here would mean that the thread's locale leaked into the
    // output.
    Bprint(out, "%.1f", 2.5);
    // The old locale must be back before the other is freed, because a locale in use may not be
    // freed. Both happen ahead of the check, so a failure leaves nothing changed.
    uselocale(old);
    freelocale(de);
    EXPECT_STREQ(out, "2.5");
}

TEST(Format, SharedBuffersAreReusedByTheNextCall)
{
    char* first = Bprint((char*)nullptr, "one");
    char* second = Bprint((char*)nullptr, "two");
    // Both calls return the same address, so the first text is gone after the second call. A
    // caller who wants to keep a text has to copy it.
    EXPECT_EQ(first, second);
    EXPECT_STREQ(first, "two");
    EXPECT_EQ(Bprint((unsigned char*)nullptr, "x"), psScratch);
    EXPECT_EQ(Bprint((uint16_t*)nullptr, BXLit(u"x")), pxScratch);
}

TEST(Localized, MissingKeyGivesTheKey)
{
    // The table holds only a comment, so every lookup in this test misses.
    Bundle bundle("/* empty */\n");
    char c[32];
    EXPECT_STREQ(Bstrget(c, 999), "999");
    EXPECT_STREQ(Bstrget(c, -5), "-5");
    uint16_t x[32];
    EXPECT_EQ(U(Bstrget(x, 32767)), u"32767");
    unsigned char p[256];
    Bstrget(p, 12);
    EXPECT_EQ(std::string((char*)p + 1, p[0]), "12");
    // Without a destination the text arrives in a memory block of its own, which the caller
    // releases with XFree.
    uint16_t* block = Bstrget((int16_t)-32768);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(U(block), u"-32768");
    XFree(block);
}

TEST(Localized, TableTextsInEveryForm)
{
    std::string table = "/* test */\n"
                        "\"10104\" = \"Converted %d of %d\";\n"
                        "\"10105\" = \"caf\xC3\xA9 \\\"quoted\\\"\\nline\";\n"
                        "\"-3\" = \"negative\";\n"
                        "// a comment line\n"
                        "\"10106\" = broken line without quotes\n"
                        "\"10107\" = \"after the broken one\";\n"
                        "\"10104\" = \"second of the same key\";\n"
                        "\"10108\" = \"\\U00e9t\\u00E9\";\n";
    Bundle bundle(table);
    char c[64];
    EXPECT_STREQ(Bstrget(c, 10104), "Converted %d of %d");
    // The cast to int16_t selects the form that takes the number of a text, looks that text up and
    // uses it as the format for the remaining arguments.
    EXPECT_STREQ(Bprint(c, (int16_t)10104, 3, 4), "Converted 3 of 4");
    uint16_t x[64];
    EXPECT_EQ(U(Bstrget(x, 10105)), u"caf\u00e9 \"quoted\"\nline");
    EXPECT_STREQ(Bstrget(c, 10105), "caf\x8E \"quoted\"\nline"); // MacRoman
    EXPECT_EQ(U(Bstrget(x, -3)), u"negative");
    EXPECT_EQ(U(Bstrget(x, 10107)), u"after the broken one");
    EXPECT_EQ(U(Bstrget(x, 10108)), u"\u00e9t\u00e9");
    EXPECT_EQ(U(Bprint(x, (int16_t)10104, 1, 2)), u"Converted 1 of 2");
    unsigned char p[256];
    Bprint(p, (int16_t)10104, 5, 6);
    EXPECT_EQ(std::string((char*)p + 1, p[0]), "Converted 5 of 6");
}

TEST(Localized, LongTextsAreCutToTheirForms)
{
    std::string longText(700, 'L');
    Bundle bundle("\"20000\" = \"" + longText + "\";\n\"20001\" = \"" + std::string(300, 'a') + "\xC3\xA9\";\n");
    char c[512];
    // The 8-bit forms stop at 254 characters even though this buffer has room for 511.
    EXPECT_EQ(std::strlen(Bstrget(c, 20000)), 254u);
    unsigned char p[256];
    Bstrget(p, 20000);
    EXPECT_EQ(p[0], 254);
    uint16_t big[1024];
    // The 16-bit lookup is bound only by its destination: all 700 units fit here, the shared
    // buffer takes 511 and an array of ten takes nine.
    EXPECT_EQ(U(Bstrget(big, 20000)).size(), 700u);
    EXPECT_EQ(U(Bstrget((uint16_t*)nullptr, 20000)).size(), 511u);
    uint16_t small[10];
    EXPECT_EQ(U(Bstrget(small, 20000)).size(), 9u);
    // The 16-bit format of a Bprint by number holds 255 units.
    EXPECT_EQ(U(Bprint(big, (int16_t)20000)).size(), 255u);
}

TEST(Dates, DayTextToLocalMidnight)
{
    tm t;
    time_t when = Btimenum("2007-03-05", &t);
    // tm counts days from 1, months from 0 and years from 1900, so March 2007 reads as 2 and 107.
    EXPECT_EQ(t.tm_mday, 5);
    EXPECT_EQ(t.tm_mon, 2);
    EXPECT_EQ(t.tm_year, 107);
    EXPECT_EQ(t.tm_hour, 0);
    // mktime may rewrite the structure it is given, so it gets a copy.
    tm check = t;
    EXPECT_EQ(when, mktime(&check));
    tm local;
    localtime_r(&when, &local);
    EXPECT_EQ(local.tm_hour, 0);
    EXPECT_EQ(local.tm_mday, 5);

    const char* text = Btimestr("2007-03-05");
    // The layout is that of ctime without its line break: "Mon Mar  5 00:00:00 2007" has 24
    // characters, with the year from index 20.
    EXPECT_EQ(std::strlen(text), 24u);
    EXPECT_EQ(std::string(text).substr(0, 10), "Mon Mar  5");
    EXPECT_EQ(std::string(text).substr(20), "2007");

    // Text without the expected dashes reads as what it has, without harm.
    Btimenum("garbage", nullptr);
    Btimestr(std::string(1000, '-').c_str());
}

TEST(Format, HostileFormatsStayInTheirBuffers)
{
    // Random formats and arguments: every output stays inside its buffer and ends in a 0.
    uint32_t seed = 12345;
    // The fixed seed repeats the same 3000 rounds in each run, so a failure can be reproduced. The
    // shift drops the lowest bits, which in a generator of this kind repeat after very few steps.
    auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 8); };
    const char alphabet[] = "%%%%dsuhxXcfpn*.-+0123456789lLzq \xC3\xA9\xFF";
    HFSUniStr255 name;
    std::memset(&name, 0, sizeof name);
    name.length = 0xFFFF; // longer than a name can be
    const uint16_t units[] = {'u', 0xD800, 0};
    for (int round = 0; round < 3000; round++) {
        char fmt[40];
        uint16_t xfmt[40];
        // At most 38 characters, so the closing 0 stays inside the 40.
        size_t n = next() % 39;
        for (size_t i = 0; i < n; i++) {
            fmt[i] = alphabet[next() % (sizeof alphabet - 1)];
            // Without the cast a negative char such as 0xFF could widen to 0xFFFF instead of
            // 0x00FF.
            xfmt[i] = (unsigned char)fmt[i];
        }
        fmt[n] = 0;
        xfmt[n] = 0;
        // The guard lies directly behind the buffer, so a write even one element too far changes
        // it.
        struct {
            char c[12];
            char guard[4];
        } out8;
        struct {
            uint16_t x[6];
            uint16_t guard[2];
        } out16;
        std::memset(out8.guard, 0x5A, sizeof out8.guard);
        out16.guard[0] = out16.guard[1] = 0x5A5A;
        Bprint(out8.c, fmt, (int64_t)next() << 20, "text", 2.5, units, &name, (int16_t)-1);
        Bprint(out16.x, xfmt, (int64_t)next() << 20, "text", 2.5, units, &name, (int16_t)-1);
        Bprint((char*)nullptr, fmt, 1);
        unsigned char p[256];
        Bprint(p, fmt, "x", 3);
        EXPECT_LT(std::strlen(out8.c), sizeof out8.c);
        // 0x5A is the letter Z, the value the guard was filled with.
        EXPECT_EQ(std::string(out8.guard, 4), "ZZZZ");
        EXPECT_EQ(out16.guard[0], 0x5A5A);
        EXPECT_EQ(out16.guard[1], 0x5A5A);
    }
}
