/*
 * Checks percent escaping, prefix escaping and base64 coding with small tables of input and
 * expected output, and then at the sizes where their buffers end. Text from Bescape and BescapeBin
 * is not freed here, and may even be the caller's own buffer, while Bstresc and the two base64
 * coders hand over blocks that must go back through XFree. Bescape and Bunescape take writable
 * text, so the cases copy their literals into a string first. The memory failure case runs in a
 * child process because it lowers a limit of the whole process.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "BAlloc.h"
#include "BEscape.h"
#include "BFailure.h"

#if defined(__SANITIZE_ADDRESS__)
// GCC defines __SANITIZE_ADDRESS__ and Clang answers through __has_feature. The second #if is
// nested because a compiler without __has_feature could not parse the call.
#define MARLET_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MARLET_ASAN 1
#endif
#endif

namespace {

// Takes the text by its reported length, so a wrong length shows up in the comparison. A coder
// that left len at -1 would make the string constructor throw.
std::string Encode(const std::string& in)
{
    char* out = nullptr;
    int32_t len = -1;
    Bbase64encode(in.data(), (int32_t)in.size(), out, len);
    std::string s(out, (size_t)len);
    XFree(out);
    return s;
}

// The explicit length keeps zero bytes in the decoded data, which a C string copy would cut off.
std::string Decode(const std::string& in)
{
    char* out = nullptr;
    int32_t len = -1;
    Bbase64decode(in.data(), (int32_t)in.size(), out, len);
    std::string s(out, (size_t)len);
    XFree(out);
    return s;
}

} // namespace

TEST(Escape, ByClass)
{
    struct Case { const char* in; int16_t mask; const char* out; };
    // The mask picks what is escaped. With 1 a space becomes "+" and a real "+" becomes %2B; with
    // 8 the space stays as it is. With 16 the digits of "50% \" turn into %35%30 while the percent
    // sign stays raw.
    const Case cases[] = {
        {"a b&c", 1, "a+b%26c"},
        {"a b&c", 8, "a b%26c"},
        {"100%", 8, "100%25"},
        {"x+y/z", 1, "x%2By%2Fz"},
        {"x+y/z", 4, "x+y/z"},
        {"tab\there", 8, "tab%09here"},
        {"caf\x8E", 8, "caf%8E"},
        {"\"<&>'", 8, "%22%3C%26%3E%27"},
        {"50% \\", 16, "%35%30% \\"},
    };
    for (const Case& c : cases) {
        std::string buf = c.in;
        char* r = Bescape(buf.data(), c.mask);
        ASSERT_NE(r, nullptr) << c.in;
        EXPECT_STREQ(r, c.out) << c.in << " mask " << c.mask;
    }
    // Text that needs no escaping comes back as the same pointer, so a caller may not treat the
    // result as a separate copy.
    char plain[] = "abc";
    EXPECT_EQ(Bescape(plain, 8), plain);
}

TEST(Escape, AllBytesRoundTripUnderStorageMask)
{
    char bytes[256];
    for (int i = 0; i < 256; i++) bytes[i] = (char)i;
    // The data holds a zero byte, so its length cannot come from a terminator: 256 goes in and the
    // escaped length comes back in the same variable.
    int32_t len = 256;
    char* esc = BescapeBin(bytes, &len, kEscapeStorage);
    ASSERT_NE(esc, nullptr);
    EXPECT_EQ((size_t)len, std::strlen(esc));
    for (int32_t i = 0; i < len; i++) {
        unsigned char c = (unsigned char)esc[i];
        EXPECT_TRUE(c >= 0x20 && c < 0x7F) << i;
        EXPECT_EQ(std::strchr("\"$&'();<>?[]^`{}~", c), nullptr) << "raw " << c;
    }
    // One byte more takes the terminator along, since Bunescape gets no length. It decodes in
    // place, and the zero checked at index 256 shows that the result is terminated again.
    std::string copy(esc, (size_t)len + 1);
    Bunescape(copy.data());
    EXPECT_EQ(std::memcmp(copy.data(), bytes, 256), 0);
    EXPECT_EQ(copy[256], 0);
}

TEST(Escape, ResultBufferLimit)
{
    // Every "&" takes three bytes: 3413 of them need 10239, which still fits.
    std::string fits(3413, '&');
    char* r = Bescape(fits.data(), 8);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(std::strlen(r), 10239u);
    // 3414 * 3 is 10242. The answer is then null and not a shortened text, so callers have to
    // check for it.
    std::string over(3414, '&');
    EXPECT_EQ(Bescape(over.data(), 8), nullptr);
    std::string big(10000, '\x01');
    EXPECT_EQ(Bescape(big.data(), 8), nullptr);

    // Texts beyond the buffer come back as they are when nothing needs escaping.
    std::string longPlain(20000, 'a');
    EXPECT_EQ(Bescape(longPlain.data(), 8), longPlain.data());
    // A single "&" in the last place forces the whole text through the buffer, and 19999 + 3 bytes
    // do not fit.
    longPlain[19999] = '&';
    EXPECT_EQ(Bescape(longPlain.data(), 8), nullptr);
}

TEST(Escape, Unescape)
{
    struct Case { const char* in; const char* out; };
    // A character that is no hex digit counts as 0: "%g1" gives byte 1, and "%zz" gives a zero
    // byte that ends the C string. An escape cut short by the end of the text is left as it
    // stands.
    const Case cases[] = {
        {"100%25+%7e", "100%+~"},
        {"%41%62", "Ab"},
        {"%zz", ""},
        {"%g1", "\x01"},
        {"a%", "a%"},
        {"a%4", "a%4"},
        {"", ""},
    };
    for (const Case& c : cases) {
        std::string buf = c.in;
        EXPECT_EQ(Bunescape(buf.data()), buf.data());
        EXPECT_STREQ(buf.c_str(), c.out) << c.in;
    }
}

TEST(Escape, Stresc)
{
    struct Case { const char* in; const char* prefix; const char* out; };
    // An escape is the prefix and two lowercase hex digits. The space in "Heading 1" becomes \'20
    // and the 1 follows directly, giving \'201; with an empty prefix just the digits 20 remain.
    const Case cases[] = {
        {"caf\x8E", "\\'", "caf\\'8e"},
        {"Heading 1", "\\'", "Heading\\'201"},
        {"a*+-.@_Z9", "\\'", "a*+-.@_Z9"},
        {"{x}", "\\'", "\\'7bx\\'7d"},
        {"a b", "", "a20b"},
    };
    for (const Case& c : cases) {
        char* r = Bstresc(c.in, c.prefix);
        ASSERT_NE(r, nullptr);
        EXPECT_STREQ(r, c.out);
        XFree(r);
    }
    EXPECT_EQ(Bstresc(nullptr, "\\'"), nullptr);
}

TEST(Escape, StrescCutsOverlongTextAtAnEscape)
{
    std::string s(1000, '\x8E');
    char* r = Bstresc(s.c_str(), "\\'");
    ASSERT_NE(r, nullptr);
    // 511 escapes of four bytes fill the work buffer; the next is left out whole.
    EXPECT_EQ(std::strlen(r), 2044u);
    EXPECT_EQ(std::string(r + 2040), "\\'8e");
    XFree(r);

    // Plain characters use the buffer up to 2047. The escapes above stopped at 2044 because the
    // three bytes left could not hold another four.
    std::string safe(5000, 'a');
    r = Bstresc(safe.c_str(), "\\'");
    EXPECT_EQ(std::strlen(r), 2047u);
    XFree(r);

    // No escape fits with such a prefix, so the output ends at the space and the "b" after it is
    // dropped too.
    std::string longPrefix(3000, 'p');
    r = Bstresc("a b", longPrefix.c_str());
    EXPECT_STREQ(r, "a");
    XFree(r);
}

TEST(Base64, EncodeLineEnds)
{
    struct Case { std::string in; std::string out; };
    // 60 bytes make exactly one line of 80 characters, and zero bits encode as "A". A full line
    // gets one CR LF and no empty line after it.
    const std::string line60(60, '\0');
    const std::string a80(80, 'A');
    const Case cases[] = {
        {"", ""},
        {"a", "YQ==\r\n"},
        {"ab", "YWI=\r\n"},
        {"abc", "YWJj\r\n"},
        {line60, a80 + "\r\n"},
        {line60 + "a", a80 + "\r\nYQ==\r\n"},
        {line60 + line60, a80 + "\r\n" + a80 + "\r\n"},
        {"\xFF\xFE\xFD", "//79\r\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(Encode(c.in), c.out) << c.in.size() << " bytes";
}

TEST(Base64, Decode)
{
    struct Case { std::string in; std::string out; };
    // Characters outside the alphabet are skipped and the padding may be missing. Even a lone
    // character gives a byte: "Y" has the value 24, and 24 << 2 is 0x60.
    const Case cases[] = {
        {"YWJj", "abc"},
        {"YQ==", "a"},
        {"Y W\r\nJj", "abc"},
        {"YQ", "a"},
        {"YWI", "ab"},
        {"Y", "\x60"},
        {"", ""},
        {"==\r\n!", ""},
        {"//79", "\xFF\xFE\xFD"},
    };
    for (const Case& c : cases) EXPECT_EQ(Decode(c.in), c.out) << c.in;
}

TEST(Base64, RoundTripAcrossBufferGrowth)
{
    // Large enough for both coders to grow their buffers several times.
    std::string data(100003, '\0');
    // i * 131 repeats every 256 bytes; adding i >> 8 changes each such run, so a block copied to
    // the wrong place would be noticed.
    for (size_t i = 0; i < data.size(); i++) data[i] = (char)(i * 131 + (i >> 8));
    std::string text = Encode(data);
    // 100003 bytes make 33335 groups of four characters and 1667 line ends of two, 136674 in all.
    EXPECT_EQ(text.size(), (data.size() + 2) / 3 * 4 + ((data.size() + 59) / 60) * 2);
    EXPECT_EQ(Decode(text), data);

    // The last byte before the end of the input counts.
    std::string tail = Encode("xyz").substr(0, 4);
    EXPECT_EQ(Decode(tail), "xyz");
}

// An output buffer that cannot grow raises the memory failure and leaks nothing.
TEST(Base64, GrowthFailureRaisesMemoryFailure)
{
#ifdef MARLET_ASAN
    GTEST_SKIP() << "address-space limits do not apply under the address sanitizer";
#else
    // The lowered limit ends with the child process. Its exit code tells what happened: 0 for the
    // expected failure, 1 for no failure, 2 for a wrong error or a pointer left in out, 3 when the
    // current size could not be read.
    EXPECT_EXIT(
        {
            std::string data(48 << 20, 'x');
            rlimit limit;
            getrlimit(RLIMIT_AS, &limit);
            // Room for the input and a little more, not for the 64 MB of text.
            FILE* f = std::fopen("/proc/self/statm", "r");
            unsigned long pages = 0;
            if (!f || std::fscanf(f, "%lu", &pages) != 1) std::_Exit(3);
            std::fclose(f);
            limit.rlim_cur = pages * (unsigned long)sysconf(_SC_PAGESIZE) + (16ul << 20);
            setrlimit(RLIMIT_AS, &limit);
            char* out = nullptr;
            int32_t len = 0;
            try {
                Bbase64encode(data.data(), (int32_t)data.size(), out, len);
            } catch (CFail& fail) {
                std::_Exit(fail.fError == -108 && out == nullptr ? 0 : 2);
            }
            std::_Exit(1);
        },
        ::testing::ExitedWithCode(0), "");
#endif
}
