/*
 * Checks the helpers that open, close, join, split and trim paths kept as counted 16-bit names of
 * at most 255 units. N turns a UTF-8 literal into such a name and S turns a result back, so that
 * the tables can be written as plain text. FailureOf runs a block and returns the code it throws,
 * which shows that text too long for a name fails.
 */
#include <gtest/gtest.h>

#include <string>

#include "BFailure.h"
#include "BFile.h"

namespace {
HFSUniStr255 N(const char* s)
{
    HFSUniStr255 n;
    hfscpy(n, s);
    return n;
}

std::string S(const HFSUniStr255& n)
{
    std::string s;
    EXPECT_TRUE(NameToUTF8(n, s));
    return s;
}

// Gives 0 when nothing is thrown. The plain function pointer accepts only lambdas without
// captures, so each block below builds its own names.
short FailureOf(void (*f)())
{
    try {
        f();
    } catch (CFail& fail) {
        return fail.fError;
    }
    return 0;
}
} // namespace

TEST(Paths, OpenCloseJoin)
{
    struct Case { const char* in; const char* opened; const char* closed; };
    for (Case c : {Case{"/a/b", "/a/b", "/a/b/"}, Case{"/a/b/", "/a/b", "/a/b/"}, Case{"", "", "/"},
                   Case{"/", "", "/"}}) {
        // Two copies are needed because the calls change the name they are given.
        HFSUniStr255 o = N(c.in), k = N(c.in);
        EXPECT_EQ(S(OpenPath(o)), c.opened) << c.in;
        EXPECT_EQ(S(ClosePath(k)), c.closed) << c.in;
        EXPECT_EQ(k.unicode[k.length], 0);
    }
    HFSUniStr255 out;
    EXPECT_EQ(S(*JoinPath(N("c.txt"), N("/a/b/"), out)), "/a/b/c.txt");
}

TEST(Paths, Split)
{
    struct Case { const char* path; short strip; const char* name; const char* folder; };
    // With strip set, a slash at the end is dropped before the split: "/a/b/" gives "b" in "/a/".
    // Without it the name is empty and the whole path is the folder.
    for (Case c : {Case{"/a/b/c.txt", 0, "c.txt", "/a/b/"}, Case{"/a/b/", 0, "", "/a/b/"},
                   Case{"/a/b/", 1, "b", "/a/"}, Case{"plain", 0, "", "plain/"}, Case{"/x", 0, "x", "/"}}) {
        HFSUniStr255 name, folder;
        SplitPath(c.path, name, folder, c.strip);
        EXPECT_EQ(S(name), c.name) << c.path;
        EXPECT_EQ(S(folder), c.folder) << c.path;
        HFSUniStr255 n2, f2;
        SplitPath(N(c.path), n2, f2, c.strip);
        EXPECT_EQ(S(n2), c.name);
    }
}

TEST(Paths, SearchTrimDelete)
{
    HFSUniStr255 s = N("/only");
    // 0 is a find at the first unit; a miss is -1.
    EXPECT_EQ(hfsrchr(s, '/'), 0);
    EXPECT_EQ(hfschr(N("abc"), '/'), -1);
    EXPECT_EQ(hfsrchr(N("a/b/c"), '/'), 3);
    HFSUniStr255 t = N("report.final.docx");
    EXPECT_EQ(S(hfstrim(t)), "report.final");
    HFSUniStr255 r = N("README");
    EXPECT_EQ(S(hfstrim(r)), "README");
    const uint16_t xml[] = {'.', 'x', 'm', 'l', 0};
    EXPECT_EQ(hfsstr(N("doc.xml"), xml), 3);
    EXPECT_EQ(hfsstr(N("doc.rtf"), xml), -1);
    HFSUniStr255 d = N("abcdef");
    // Removes two units from index 1, here "bc".
    EXPECT_EQ(S(hfsdel(d, 1, 2)), "adef");
    uint16_t units[300] = {'x', 0};
    hfscat(units, N("yz"));
    EXPECT_EQ(std::u16string((char16_t*)units), u"xyz");
}

TEST(Paths, ANameThatDoesNotFitFailsInsteadOfBeingCut)
{
    // Each part fits alone, but 182 units of folder and 100 of name make 282.
    EXPECT_EQ(FailureOf([] {
                  HFSUniStr255 out;
                  JoinPath(N(std::string(100, 'n').c_str()), N(("/" + std::string(180, 'f') + "/").c_str()), out);
              }),
              kNameTooLongErr);
    EXPECT_EQ(FailureOf([] { N(std::string(256, 'a').c_str()); }), kNameTooLongErr);
    // 0xC3 opens a two-byte letter, and the space after it cannot complete one.
    EXPECT_EQ(FailureOf([] { N("bad \xC3 byte"); }), kBdNamErr);
    EXPECT_EQ(FailureOf([] {
                  HFSUniStr255 full = N(std::string(255, 'a').c_str());
                  ClosePath(full);
              }),
              kNameTooLongErr);
    EXPECT_EQ(FailureOf([] {
                  HFSUniStr255 a = N(std::string(200, 'a').c_str());
                  hfscat(a, "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb");
              }),
              kNameTooLongErr);
    // 255 units exactly fit; their UTF-8 comes back whole.
    std::string big;
    // The euro sign is three bytes of UTF-8 but one unit, so 765 bytes fill exactly 255 units: the
    // limit counts units, not bytes.
    for (int i = 0; i < 255; i++) big += "\xE2\x82\xAC";
    HFSUniStr255 euro = N(big.c_str());
    EXPECT_EQ(euro.length, 255);
    EXPECT_EQ(std::string(getchar(euro)), big);
}

TEST(Paths, ResourceFolderEndsInSlash)
{
    HFSUniStr255* r = GetResourceFolder();
    ASSERT_GT(r->length, 1);
    EXPECT_EQ(r->unicode[r->length - 1], '/');
}
