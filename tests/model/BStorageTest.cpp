/*
 * Drives the storage classes end to end: a CStorage over a CFile owns an element tree, CStream
 * handles write text and attribute pairs into its elements, Save puts the tree on disk, and a
 * second CStorage reads it back. The last constructor argument picks the direction: 1 makes an
 * element or a new document, 0 opens what exists. Writing sides sit in inner scopes, so their
 * handles, storage and file are gone before the same path is opened again. Errors arrive as thrown
 * CFail objects, which FailureOf turns into plain numbers to compare. Some tests build or inspect
 * the libxml2 nodes directly, to reach states that Write itself would not produce.
 */
#include <gtest/gtest.h>
#include <libxml/tree.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "BAlloc.h"
#include "BCommon.h"
#include "BFailure.h"
#include "BFile.h"
#include "BStorage.h"
#include "ModelSupport.h"

namespace {

std::vector<uint16_t> Units(std::initializer_list<uint16_t> u)
{
    return std::vector<uint16_t>(u);
}

// Starts from a null pointer, so Read allocates the block and the caller must release it with
// XFree. When the element holds no text the pointer stays null, the count of -1 is never used, and
// the result is empty.
std::vector<uint16_t> ReadText(CStream& e)
{
    unsigned short* text = nullptr;
    long count = -1;
    e.Read(&text, &count, nullptr);
    std::vector<uint16_t> out;
    if (text) out.assign(text, text + count);
    XFree(text);
    return out;
}

// Gives 0 when the body finishes without throwing, so a CFail carrying code 0 would look like
// success. Other exception types pass through and fail the test.
short FailureOf(auto&& body)
{
    try {
        body();
    } catch (CFail& f) {
        return f.fError;
    }
    return 0;
}

} // namespace

TEST(Storage, SaveWritesTheRootAndInvalidateWritesNothing)
{
    TempFolder dir;
    HFSUniStr255 folder = dir.Folder();
    {
        CFile file(TempFolder::Name("doc.xml"), folder);
        CStorage storage(&file, 1);
        // The element gets neither text nor attributes; creating the handle with 1 is enough to
        // put it in the tree, and it comes out as an empty tag.
        CStream child(storage.Root(), "Quenby", 1);
        storage.Save();
    }
    EXPECT_EQ(ReadAll(dir.Path() + "doc.xml"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Root_Storage><Quenby/></Root_Storage>\n");
    {
        CFile file(TempFolder::Name("dropped.xml"), folder);
        CStorage storage(&file, 1);
        // After this call Save must return without writing, and the check below also proves that
        // opening the CFile left no empty file on disk.
        storage.Invalidate();
        storage.Save();
    }
    EXPECT_FALSE(std::filesystem::exists(dir.Path() + "dropped.xml"));
}

// The CStorage constructor does the parsing, so opening is where a bad file shows itself. Content
// that cannot be parsed gives 12, while an absent file keeps its own code, kFnfErr.
TEST(Storage, ReadingBadFilesFailsWithTwelve)
{
    TempFolder dir;
    // Three ways to be malformed: no markup at all, a file of zero bytes, and a closing tag that
    // does not match the open one.
    for (const char* content : {"not xml at all", "", "<a><b></a>"}) {
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the CFile looks at the path.
        std::ofstream(dir.Path() + "bad.xml") << content;
        CFile file(TempFolder::Name("bad.xml"), dir.Folder());
        EXPECT_EQ(FailureOf([&] { CStorage s(&file, 0); }), 12) << content;
    }
    CFile missing(TempFolder::Name("missing.xml"), dir.Folder());
    EXPECT_EQ(FailureOf([&] { CStorage s(&missing, 0); }), kFnfErr);
}

TEST(Storage, FailedSaveRaisesAndLeavesNoFile)
{
    TempFolder dir;
    std::ofstream(dir.Path() + "plain") << "x";
    // A folder under a regular file cannot hold anything.
    CFile file(TempFolder::Name("doc.xml"), TempFolder::Name(dir.Path() + "plain/"));
    // Opening for writing must succeed even though the folder is unusable; the error is due only
    // when Save touches the disk.
    CStorage storage(&file, 1);
    // Only a nonzero code is required here, not a particular one.
    EXPECT_NE(FailureOf([&] { storage.Save(); }), 0);
    EXPECT_FALSE(std::filesystem::exists(dir.Path() + "plain/doc.xml"));
}

// Text is stored as UTF-8 in which bytes outside a plain set become % and two upper-case hex
// digits. For example 0x00E9 is C3 A9 in UTF-8 and is stored as %C3%A9. The percent sign is
// escaped too, as %25, otherwise a stored text could not be told from an escape.
TEST(Storage, TextIsEscapedAndReadsBack)
{
    struct Case { std::vector<uint16_t> units; const char* stored; };
    // The pair 0xD83D, 0xDE00 is joined to 0x1F600 before encoding, giving the four bytes F0 9F 98
    // 80. A surrogate without its partner is encoded alone in three bytes, so 0xD800 gives ED A0
    // 80 and still reads back as the same unit.
    const Case cases[] = {
        {Units({'a', ' ', 'b'}), "a b"},
        {Units({'a', '&', 'b'}), "a%26b"},
        {Units({0x00E9}), "%C3%A9"},
        {Units({'x', 13}), "x%0D"},
        {Units({'1', '0', '0', '%'}), "100%25"},
        {Units({'<', '"', '\'', '>'}), "%3C%22%27%3E"},
        {Units({'a', 0, 'b'}), "a%00b"},                  // a zero unit inside the text
        {Units({0xD83D, 0xDE00}), "%F0%9F%98%80"},        // a surrogate pair
        {Units({'a', 0xD800, 'b'}), "a%ED%A0%80b"},       // a high surrogate alone
        {Units({0xDC00}), "%ED%B0%80"},                   // a low surrogate alone
        {Units({'!', '#', '+', ',', '-', '.', '/', ':', '=', '@', '\\', '_', '|'}), "!#+,-./:=@\\_|"},
    };
    for (const Case& c : cases) {
        // Each case needs a new element because Write appends to the text already there. A null
        // parent makes an element that belongs to no storage.
        CStream e(nullptr, "TEXT", 1);
        e.Write(c.units.data(), (long)c.units.size(), nullptr);
        EXPECT_EQ(Content(e), c.stored);
        EXPECT_EQ(ReadText(e), c.units) << c.stored;
    }
}

TEST(Storage, WritesAppendToOneText)
{
    CStream e(nullptr, "TEXT", 1);
    const uint16_t ab[] = {'a', 'b'}, cd[] = {'c', 'd'};
    e.Write(ab, 2, nullptr);
    e.Write(cd, 2, nullptr);
    EXPECT_EQ(Content(e), "abcd");
    // Text without content leaves the caller's values alone.
    CStream empty(nullptr, "TEXT", 1);
    unsigned short* text = nullptr;
    // An arbitrary value other than 0 or -1, so that a Read which reset the count would be
    // noticed.
    long count = 7;
    empty.Read(&text, &count, nullptr);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(count, 7);
}

// A format is a list of attribute names, each followed by a % code that says how its argument is
// turned into text. Codes for structures take an address and store the fields as letter and number
// pieces, such as t3w-108 for a width of type 3 and value -108.
TEST(Storage, FormatCodesWriteTheirTexts)
{
    CStream e(nullptr, "E", 1);
    XWidth width{3, -108};
    XHeight height{1, 567};
    RGBColor red{65535, 0, 0};
    XBorder border{4, 1, {1, 2, 3}, -5};
    XShade shade{520, {10, 20, 30}, {40, 50, 60}};
    Point point{-3, 4};
    Rect rect{0, 0, 1440, 2880};
    XRevisionMark mark{-333, 2, 1, 0x6E4A3C5};
    tenor t{7, -8};
    uint64_t big = 0xFFFFFFFFFFFFFFFFull;
    // A length-prefixed string: the first byte says 3, so only a, % and b are stored and the final
    // zero is not part of the text.
    unsigned char pascal[] = {3, 'a', '%', 'b', 0};
    // With a null text and a count of 0 only the attributes are written.
    e.Write(nullptr, 0,
            "d %d l %l u %u h %h b %b v %v s %s r %r p %p C %C B %B S %S W %W H %H P %P R %R V %V t %t",
            (int16_t)-42, (int32_t)-100000, (uint32_t)4294967295u, (uint32_t)0xFFFFFFFFu, (uint32_t)5, &big,
            "a&b", "x y", pascal, &red, &border, &shade, &width, &height, &point, &rect, &mark, &t);
    // Under u and h a 32-bit argument is widened with its sign: 4294967295 has all 32 bits set,
    // counts as -1, and is stored as 18446744073709551615 or sixteen F digits. Code b writes
    // binary, so 5 becomes 101. The last field of V is decimal, so 0x6E4A3C5 becomes 115647429.
    const struct { const char* name; const char* text; } expected[] = {
        {"d", "-42"}, {"l", "-100000"}, {"u", "18446744073709551615"}, {"h", "FFFFFFFFFFFFFFFF"},
        {"b", "101"}, {"v", "18446744073709551615"}, {"s", "a%26b"}, {"r", "x y"}, {"p", "a%25b"},
        {"C", "r65535g0b0"}, {"B", "s4t1r1g2b3p-5"}, {"S", "t520r10g20b30s40h50c60"}, {"W", "t3w-108"},
        {"H", "h1v567"}, {"P", "v-3h4"}, {"R", "t0l0b1440r2880"}, {"V", "i-333t2a1d115647429"},
        {"t", "a7r-8"},
    };
    for (const auto& x : expected) EXPECT_EQ(Attr(e, x.name), x.text) << x.name;

    // The targets start at zero or empty, so a pair that was not read shows up as a wrong value
    // below.
    int16_t d = 0;
    int32_t l = 0;
    uint32_t u = 0, h = 0, b = 0;
    uint64_t v = 0;
    char s[8] = {};
    // A null char pointer under r asks Read to allocate the block, which this test then owns.
    char* r = nullptr;
    unsigned char p[256] = {};
    RGBColor c{};
    XBorder B{};
    XShade S{};
    XWidth W{};
    XHeight H{};
    Point P{};
    Rect R{};
    XRevisionMark V{};
    tenor T{};
    e.Read(nullptr, nullptr,
           "d %d l %l u %u h %h b %b v %v s %s r %r p %p C %C B %B S %S W %W H %H P %P R %R V %V t %t", &d, &l, &u,
           &h, &b, &v, s, &r, p, &c, &B, &S, &W, &H, &P, &R, &V, &T);
    EXPECT_EQ(d, -42);
    EXPECT_EQ(l, -100000);
    // The stored 64-bit value is cut to its low 32 bits on the way back, which restores the number
    // first written.
    EXPECT_EQ(u, 4294967295u);
    EXPECT_EQ(h, 0xFFFFFFFFu);
    EXPECT_EQ(b, 5u);
    EXPECT_EQ(v, big);
    EXPECT_STREQ(s, "a&b");
    EXPECT_STREQ(r, "x y");
    // Three characters and the terminator: the block is made to fit the text.
    EXPECT_EQ(XGetSize(r), 4u);
    EXPECT_EQ(std::string((char*)p + 1, p[0]), "a%b");
    EXPECT_TRUE(EqualColors(c, red));
    EXPECT_TRUE(EqualBorders(B, border));
    EXPECT_TRUE(EqualShades(S, shade));
    EXPECT_EQ(W.type, 3);
    EXPECT_EQ(W.value, -108);
    EXPECT_EQ(H.rule, 1);
    EXPECT_EQ(H.value, 567);
    EXPECT_EQ(P.v, -3);
    EXPECT_EQ(P.h, 4);
    EXPECT_TRUE(EqualRects(R, rect));
    EXPECT_TRUE(EqualRevisions(V, mark));
    EXPECT_EQ(T.a, 7);
    EXPECT_EQ(T.r, -8);
    XFree(r);
}

// A value written again replaces its pair, whether it grows or shrinks, whoever wrote it
// first, and whether the element is a node (made here or parsed from a file) or a record
// still held as markup.
TEST(Storage, AnAttributeWrittenAgainKeepsOnePair)
{
    // Walks the attribute list itself instead of looking a name up, since a lookup returns one
    // match and would hide a second pair of the same name. It also shows the order of the pairs.
    auto pairs = [](xmlNode* n) {
        std::vector<std::string> out;
        for (xmlAttr* a = n ? n->properties : nullptr; a; a = a->next) {
            // libxml2 returns an allocated copy here, or null for an empty value; the copy must go
            // back through xmlFree, which accepts null.
            xmlChar* v = xmlNodeListGetString(a->doc, a->children, 1);
            out.push_back(std::string((const char*)a->name) + "=" + (v ? (const char*)v : ""));
            xmlFree(v);
        }
        return out;
    };
    const std::vector<std::string> expected = {"n=3", "other=x", "later=1"};
    // Takes n through 7, 123456 and 3, so the value grows to six characters and shrinks back to
    // one. The second handle adds a pair in between, so the last write must find n in an element
    // that something else has changed.
    auto writeAll = [](CStream& e, CStream& second) {
        e.Write(nullptr, 0, "n %l other %s", 7, "x");
        e.Write(nullptr, 0, "n %l", 123456);
        second.Write(nullptr, 0, "later %d", 1);
        e.Write(nullptr, 0, "n %l", 3);
    };
    {
        CStream parent(nullptr, "P", 1);
        CStream e(&parent, "E", 1);
        CStream same(&parent, "E", 0); // another handle on the same element
        writeAll(e, same);
        EXPECT_EQ(pairs(e.Node()), expected);
        EXPECT_EQ(Attr(e, "n"), "3");
    }
    TempFolder dir;
    {
        CFile file(TempFolder::Name("again.xml"), dir.Folder());
        CStorage storage(&file, 1);
        CStream list(storage.Root(), "FORM", 1);
        {
            // The kRecord mode keeps the element as markup text instead of nodes. The same handle
            // is passed twice to writeAll, and the scope ends the record before the next sibling
            // is made.
            CStream record(&list, "Form000", CStream::kRecord);
            writeAll(record, record);
        }
        CStream parsedLater(storage.Root(), "LATER", 1);
        parsedLater.Write(nullptr, 0, "n %l other %s later %d", 7, "x", 1);
        storage.Save();
    }
    CFile file(TempFolder::Name("again.xml"), dir.Folder());
    CStorage storage(&file, 0);
    CStream list(storage.Root(), "FORM", 0);
    CStream record(&list, "Form000", 0);
    // As markup the pair written again moves to the end.
    EXPECT_EQ(pairs(record.Node()), (std::vector<std::string>{"other=x", "later=1", "n=3"}));
    CStream parsed(storage.Root(), "LATER", 0);
    // These writes hit values created by the parser: nine digits first, then one, with n expected
    // to keep its first place among the pairs.
    parsed.Write(nullptr, 0, "n %l", 123456789);
    parsed.Write(nullptr, 0, "n %l", 3);
    EXPECT_EQ(pairs(parsed.Node()), expected);
}

// Records written as markup reuse the buffers of the records before them: a record smaller
// than an earlier one carries nothing of it, numbers go straight into the markup, and a pair
// whose argument is refused leaves nothing behind.
TEST(Storage, MarkupRecordsAfterLargerOnesComeOutWhole)
{
    TempFolder dir;
    {
        CFile file(TempFolder::Name("records.xml"), dir.Folder());
        CStorage storage(&file, 1);
        CStream list(storage.Root(), "L", 1);
        // Long enough that leftovers of it would be easy to see in the short record that follows.
        const std::string longText(40, 'w');
        const unsigned short units[] = {'a', 'b', '<'};
        RGBColor color{1, 2, 3};
        {
            CStream big(&list, "R0", CStream::kRecord);
            big.Write(nullptr, 0, "n %l c %C", -5, &color);
            // Three siblings, each with a child of its own, fill the buffers at several depths.
            // Each pass closes its two inner elements before the next name begins.
            for (const char* name : {"A", "B", "C"}) {
                CStream inner(&big, name, 1);
                inner.Write(nullptr, 0, "t %s", longText.c_str());
                CStream deeper(&inner, "D", 1);
                deeper.Write(units, 3, "k %d", 9);
            }
            // Text written after the children lands behind them, so the record ends with
            // </C>ab</R0>.
            big.Write(units, 2, nullptr);
        }
        {
            CStream small(&list, "R1", CStream::kRecord);
            small.Write(nullptr, 0, "n %l h %h", 7, 255);
            // An integer where a colour address is expected fails with 22. The name x must not
            // stay in the markup, or the next pair would be joined to half an attribute.
            EXPECT_EQ(FailureOf([&] { small.Write(nullptr, 0, "x %C", 1); }), 22);
            // In markup a rewritten pair is removed and added at the end, so n moves behind h and
            // the record reads h="FF" n="8".
            small.Write(nullptr, 0, "n %l", 8);
            // Has the name of an element in the larger record, yet must come out as a bare <A/>
            // with none of that one's attributes or children.
            CStream inner(&small, "A", 1);
        }
        { CStream empty(&list, "R2", CStream::kRecord); }
        storage.Save();
    }
    // Comparing the whole file catches stray bytes anywhere, not just wrong values in the records
    // that are looked up.
    EXPECT_EQ(ReadAll(dir.Path() + "records.xml"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Root_Storage><L>"
              "<R0 n=\"-5\" c=\"r1g2b3\">"
              "<A t=\"" + std::string(40, 'w') + "\"><D k=\"9\">ab%3C</D></A>"
              "<B t=\"" + std::string(40, 'w') + "\"><D k=\"9\">ab%3C</D></B>"
              "<C t=\"" + std::string(40, 'w') + "\"><D k=\"9\">ab%3C</D></C>ab</R0>"
              "<R1 h=\"FF\" n=\"8\"><A/></R1><R2/></L></Root_Storage>\n");
}

// Values are rewritten in place whatever their length (short ones live inside their text
// node, long ones in a block of their own), and names given through one reused buffer each
// keep their own text.
TEST(Storage, RewrittenValuesAndReusedNameBuffers)
{
    // Each row is one attribute and each column one round of writes. The middle row goes from 15
    // characters to 16 and back, which with the terminator is 16 and 17 bytes, so it crosses that
    // limit in both directions.
    const std::vector<std::vector<std::string>> values = {
        {"1", "12345678901234567890", "2"},
        {"123456789012345", "1234567890123456", "123456789012345"},
        {"a very long value that needs a block", "x", "another very long value, longer than the first"},
    };
    auto check = [&](CStream& e, size_t step) {
        for (size_t i = 0; i < values.size(); i++)
            EXPECT_EQ(Attr(e, ("v" + std::to_string(i)).c_str()), values[i][step]);
        // All forty names are checked after each round, because a mix-up of names would overwrite
        // the value of a neighbour.
        for (int k = 0; k < 40; k++) EXPECT_EQ(Attr(e, ("name" + std::to_string(k)).c_str()), std::to_string(k * 7));
    };
    auto write = [&](CStream& e, size_t step) {
        for (size_t i = 0; i < values.size(); i++) {
            const std::string f = "v" + std::to_string(i) + " %s";
            e.Write(nullptr, 0, f.c_str(), values[i][step].c_str());
        }
        // One buffer serves all the names, so its address stays the same while its text changes.
        // Names recognised by address alone would send every value to name0.
        char format[32];
        for (int k = 0; k < 40; k++) {
            // The doubled percent sign leaves a single one in the result, so for k = 7 the buffer
            // holds "name7 %l".
            std::snprintf(format, sizeof format, "name%d %%l", k);
            e.Write(nullptr, 0, format, k * 7);
        }
    };
    TempFolder dir;
    {
        CFile file(TempFolder::Name("values.xml"), dir.Folder());
        CStorage storage(&file, 1);
        CStream e(storage.Root(), "E", 1);
        for (size_t step = 0; step < values[0].size(); step++) {
            write(e, step);
            check(e, step);
        }
        storage.Save();
    }
    CFile file(TempFolder::Name("values.xml"), dir.Folder());
    CStorage storage(&file, 0);
    CStream e(storage.Root(), "E", 0);
    // Only the last round was saved, so the file must hold the values of the last column.
    check(e, values[0].size() - 1);
    // A parsed document: its values are the parser's, rewritten the same way.
    for (size_t step = 0; step < values[0].size(); step++) {
        write(e, step);
        check(e, step);
    }
}

TEST(Storage, ReadingKeepsWhatIsNotStored)
{
    CStream e(nullptr, "E", 1);
    // Set directly through libxml2, since Write stores all the pieces of a border and could not
    // leave some out.
    xmlSetProp(e.Node(), (const xmlChar*)"B", (const xmlChar*)"s4t1");
    xmlSetProp(e.Node(), (const xmlChar*)"C", (const xmlChar*)"g7");
    // The nonzero start values make it visible that fields without a stored piece are set to 0,
    // not left as they were.
    XBorder b{9, 9, {9, 9, 9}, 9};
    RGBColor c{5, 5, 5};
    int16_t kept = 77;
    e.Read(nullptr, nullptr, "B %B missing %d C %C", &b, &kept, &c);
    // The pieces fill the fields in order whatever letters stood before them; the rest is 0.
    EXPECT_EQ(b.borderSize, 4);
    EXPECT_EQ(b.borderType, 1);
    EXPECT_EQ(b.borderTint.red, 0);
    EXPECT_EQ(b.borderSpace, 0);
    // The stored text is g7, yet the 7 goes to red: pieces are matched by position, not by letter.
    EXPECT_EQ(c.red, 7);
    EXPECT_EQ(c.green, 0);
    EXPECT_EQ(kept, 77);
}

// A broken format ends the parse without an error. Pairs before the fault are kept, and the faulty
// pair and everything after it are dropped.
TEST(Storage, MalformedFormatsEndTheParse)
{
    CStream e(nullptr, "E", 1);
    // A code is a single letter, so %ll spoils the first pair and b is lost with it.
    e.Write(nullptr, 0, "a %ll b %d", 1, 2);
    // The first pair is complete and is stored; the trailing name has no code and adds nothing.
    e.Write(nullptr, 0, "c %d d", 3);
    e.Write(nullptr, 0, "e %x f %d", 4, 5);
    for (const char* n : {"a", "b", "d", "e", "f"}) EXPECT_EQ(Attr(e, n), "(none)") << n;
    EXPECT_EQ(Attr(e, "c"), "3");
    xmlSetProp(e.Node(), (const xmlChar*)"g", (const xmlChar*)"9");
    int16_t g = 0, h = 0;
    // Reading follows the same rule: g is stored as 9, but the parse ends at %ll before reaching
    // it.
    e.Read(nullptr, nullptr, "x %ll g %d", &h, &g);
    EXPECT_EQ(g, 0);
}

TEST(Storage, ArgumentsMustFitTheirCodes)
{
    CStream e(nullptr, "E", 1);
    // Wider integers are accepted and cut to the size of their code: 0x100000005 keeps its low 32
    // bits, which are 5, and 70000 becomes 70000 - 65536 = 4464.
    e.Write(nullptr, 0, "l %l d %d u %u", (int64_t)0x100000005ll, 70000, (uint64_t)0xFFFFFFFFull);
    EXPECT_EQ(Attr(e, "l"), "5");
    EXPECT_EQ(Attr(e, "d"), "4464");
    EXPECT_EQ(Attr(e, "u"), "18446744073709551615");
    int32_t wide = 0;
    int16_t narrow = 0;
    char* plain = nullptr;
    RGBColor color{};
    // Targets are checked by type, so a wrong width or structure fails with 22 before anything is
    // stored through the address. A char array brings its size with it, while a bare char pointer
    // does not and is refused under s.
    const struct { const char* name; std::function<void()> call; } refused[] = {
        {"a 32-bit target under d", [&] { e.Read(nullptr, nullptr, "d %d", &wide); }},
        {"a 16-bit target under l", [&] { e.Read(nullptr, nullptr, "l %l", &narrow); }},
        {"a text of unknown room under s", [&] { char b[4]; char* p = b; e.Read(nullptr, nullptr, "s %s", p); }},
        {"a colour under B", [&] { e.Read(nullptr, nullptr, "l %B", &color); }},
        {"an address under l", [&] { e.Write(nullptr, 0, "x %l", &wide); }},
        {"a missing argument", [&] { e.Write(nullptr, 0, "x %l y %d", 1); }},
    };
    for (const auto& r : refused) EXPECT_EQ(FailureOf(r.call), 22) << r.name;
    EXPECT_EQ(wide, 0);
    EXPECT_EQ(narrow, 0);
    EXPECT_EQ(plain, nullptr);
    // A null address skips its pair in either direction.
    e.Write(nullptr, 0, "n %R", nullptr);
    // Writing a null rectangle address still stores the attribute, with its four fields at 0.
    EXPECT_EQ(Attr(e, "n"), "t0l0b0r0");
    e.Read(nullptr, nullptr, "l %l u %u", nullptr, &wide);
    // The null target for l takes its place in the argument list, so u still meets its own target.
    // The all-ones value reads as -1 in a signed 32-bit integer.
    EXPECT_EQ(wide, -1);
}

// A read fills the pairs before a refused argument and then fails, even when the element has
// no attribute left to give; an element of many attributes is searched whole.
TEST(Storage, ReadsStopAtTheRefusedArgument)
{
    CStream e(nullptr, "E", 1);
    xmlSetProp(e.Node(), (const xmlChar*)"a", (const xmlChar*)"3");
    int32_t wide = 0, other = 0;
    int16_t narrow = 0;
    // The 32-bit target for z is refused although the element has no z: the type check does not
    // depend on the attribute being there. The pair a comes before it and has already been read.
    EXPECT_EQ(FailureOf([&] { e.Read(nullptr, nullptr, "a %l z %d q %l", &wide, &wide, &other); }), 22);
    EXPECT_EQ(wide, 3);
    // Here z has a fitting target and is simply not found, a is read, and q is refused after the
    // element's only attribute has been used up.
    EXPECT_EQ(FailureOf([&] { e.Read(nullptr, nullptr, "z %d a %l q %d", &narrow, &other, &wide); }), 22);
    EXPECT_EQ(other, 3);

    CStream many(nullptr, "M", 1);
    for (int i = 0; i < 70; i++) {
        char name[8], value[8];
        std::snprintf(name, sizeof name, "n%02d", i);
        // Values follow i * 3 + 1, so n69 holds 208, n55 holds 166 and n00 holds 1.
        std::snprintf(value, sizeof value, "%d", i * 3 + 1);
        xmlSetProp(many.Node(), (const xmlChar*)name, (const xmlChar*)value);
    }
    int32_t first = 0, late = 0, last = 0;
    // Asks for the last attribute first, then the first, then one between, so a search that only
    // moves forward would not find them all.
    many.Read(nullptr, nullptr, "n69 %l n00 %l n55 %l", &last, &first, &late);
    EXPECT_EQ(last, 208);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(late, 166);
}

TEST(Storage, StringsReadIntoTheirRoom)
{
    CStream e(nullptr, "E", 1);
    std::string longText(300, 'x');
    e.Write(nullptr, 0, "s %s r %r", longText.c_str(), longText.c_str());
    char small[8];
    // Filled with a visible character, so the terminator found below must have been written by
    // Read.
    std::memset(small, '!', sizeof small);
    char guard = '#';
    e.Read(nullptr, nullptr, "s %s", small);
    // The array has room for 8 bytes, so the 300 characters are cut to 7 and a terminator.
    EXPECT_STREQ(small, "xxxxxxx");
    EXPECT_EQ(guard, '#');
    // An existing block too small for the text grows rather than overflows.
    char* block = (char*)XAlloc(4);
    char* before = block;
    // Read gets the address of the pointer, because growing the block may move it. The text needs
    // 300 characters and a terminator, hence at least 301 bytes.
    e.Read(nullptr, nullptr, "r %r", &block);
    EXPECT_EQ(std::string(block), longText);
    EXPECT_GE(XGetSize(block), 301u);
    (void)before;
    XFree(block);
    // A block large enough is written in place.
    char* roomy = (char*)XAlloc(400);
    char* same = roomy;
    e.Read(nullptr, nullptr, "r %r", &roomy);
    EXPECT_EQ(roomy, same);
    XFree(roomy);
}

// Lookups go by name among the children of one parent handle. They must keep giving right answers
// when other handles add or remove children between them.
TEST(Storage, ChildrenAreFoundByName)
{
    CStream root(nullptr, "FORM", 1);
    for (int i = 0; i < 2000; i++) {
        char name[16];
        // Three digits are a minimum, so the names run from Form000 to Form999 and on to Form1999.
        std::snprintf(name, sizeof name, "Form%03d", i);
        CStream c(&root, name, 1);
        c.Write(nullptr, 0, "n %l", i);
    }
    // Many lookups through one handle, in order and out of order.
    for (int i : {0, 1, 2, 1999, 500, 3, 1998}) {
        char name[16];
        std::snprintf(name, sizeof name, "Form%03d", i);
        // Repeats the lookup with a new handle each time; starting n at -1 shows a read that found
        // nothing.
        for (int k = 0; k < 200; k++) {
            CStream c(&root, name, 0);
            int32_t n = -1;
            c.Read(nullptr, nullptr, "n %l", &n);
            ASSERT_EQ(n, i);
        }
    }
    EXPECT_EQ(FailureOf([&] { CStream c(&root, "Form2000", 0); }), 12);
    // Children added and removed behind the handle's back are seen.
    CStream other(&root, "Form000", 0);
    {
        CStream twin(&root, "Form000", 0);
        // Takes the element out of its parent, although another handle was opened on it just
        // before. A later lookup of the name must fail with 12 and not return the detached
        // element.
        twin.Unlink();
    }
    EXPECT_EQ(FailureOf([&] { CStream c(&root, "Form000", 0); }), 12);
    {
        CStream added(&root, "late", 1);
        added.Write(nullptr, 0, "n %l", 7);
    }
    CStream late(&root, "late", 0);
    int32_t n = 0;
    late.Read(nullptr, nullptr, "n %l", &n);
    EXPECT_EQ(n, 7);
    // The first of two equal names is the one found.
    CStream a(&root, "dup", 1), b(&root, "dup", 1);
    a.Write(nullptr, 0, "n %l", 1);
    b.Write(nullptr, 0, "n %l", 2);
    // Creating with 1 does not reuse an element of the same name, so two called dup exist, and
    // opening with 0 takes the earlier one, which holds 1.
    CStream d(&root, "dup", 0);
    d.Read(nullptr, nullptr, "n %l", &n);
    EXPECT_EQ(n, 1);
}

TEST(Storage, RoundTripThroughAFile)
{
    TempFolder dir;
    std::vector<uint16_t> text;
    // The test for 7 comes first: i = 5 gives 0x4E2D, while i = 35 gives 13. The mix puts escaped
    // and plain characters side by side all through the text.
    for (int i = 0; i < 100000; i++) text.push_back((uint16_t)(i % 7 == 0 ? 13 : (i % 5 == 0 ? 0x4E2D : 'a' + i % 26)));
    {
        CFile file(TempFolder::Name("rt.xml"), dir.Folder());
        CStorage storage(&file, 1);
        CStream story(storage.Root(), "mainStory", 1);
        story.Write(nullptr, 0, "StoryName %s", "r\xC3\xA9sum\xC3\xA9");
        CStream t(&story, "TEXT", 1);
        // Writes ten units at a time. The length, 100000, is a multiple of 10, so the last piece
        // starts at 99990 and does not run past the end.
        for (size_t at = 0; at < text.size(); at += 10) t.Write(text.data() + at, 10, nullptr);
        storage.Save();
    }
    CFile file(TempFolder::Name("rt.xml"), dir.Folder());
    CStorage storage(&file, 0);
    CStream story(storage.Root(), "mainStory", 0);
    char name[64];
    story.Read(nullptr, nullptr, "StoryName %s", name);
    EXPECT_STREQ(name, "r\xC3\xA9sum\xC3\xA9");
    CStream t(&story, "TEXT", 0);
    EXPECT_EQ(ReadText(t), text);
}

TEST(Storage, LongTextsSurviveTheParser)
{
    // The XML library cuts a text node beyond ten million bytes when it parses the file.
    TempFolder dir;
    std::string chunk;
    // Each line is 78 letters and a line end, 80 bytes, so a chunk has 100000 bytes and 230 of
    // them make 23 million, well over the parser's limit for one text node.
    for (int i = 0; i < 1250; i++) chunk += std::string(78, 'A') + "\r\n"; // as Base64 lines
    const int chunks = 230;
    {
        CFile file(TempFolder::Name("long.xml"), dir.Folder());
        CStorage storage(&file, 1);
        CStream data(storage.Root(), "PIC-DATA", 1);
        for (int i = 0; i < chunks; i++) data.Write((const unsigned char*)chunk.data(), (long)chunk.size());
        CStream other(storage.Root(), "TEXT", 1);
        other.Write((const unsigned char*)"a", 1);
        // Opened with 0 while the first handle is still alive; its write must follow the a already
        // there.
        CStream again(storage.Root(), "TEXT", 0);
        again.Write((const unsigned char*)"b", 1); // another handle goes on with the same text
        storage.Save();
    }
    CFile file(TempFolder::Name("long.xml"), dir.Folder());
    CStorage storage(&file, 0);
    CStream data(storage.Root(), "PIC-DATA", 0);
    unsigned char* out = nullptr;
    long len = 0;
    data.Read(&out, &len);
    EXPECT_EQ(len, (long)chunk.size() * chunks);
    XFree(out);
    CStream text(storage.Root(), "TEXT", 0);
    EXPECT_EQ(Content(text), "ab");

    // A file whose text the library would have to cut is refused, not read short; a story
    // text that long is read whole.
    auto writeLong = [&](const char* name, const char* element) {
        std::ofstream f(dir.Path() + name);
        f << "<Root_Storage><" << element << ">";
        // The carriage return is given as a character reference because a parser turns a literal
        // CR LF into a single LF. Parsed, each line is 76 + 2 = 78 bytes, so 140000 lines give
        // 10920000 bytes, beyond the limit.
        for (int i = 0; i < 140000; i++) f << std::string(76, 'A') << "&#13;\n";
        f << "</" << element << "><B/></Root_Storage>";
    };
    writeLong("cut.xml", "DATA");
    CFile cut(TempFolder::Name("cut.xml"), dir.Folder());
    // The same content under DATA fails with 12 and under TEXT is read in full, so the element
    // name decides how a text of this length is handled.
    EXPECT_EQ(FailureOf([&] { CStorage s(&cut, 0); }), 12);
    writeLong("whole.xml", "TEXT");
    CFile whole(TempFolder::Name("whole.xml"), dir.Folder());
    CStorage wholeStorage(&whole, 0);
    CStream wholeText(wholeStorage.Root(), "TEXT", 0);
    unsigned char* bytes = nullptr;
    long count = 0;
    wholeText.Read(&bytes, &count);
    EXPECT_EQ(count, 140000L * 78);
    ASSERT_NE(bytes, nullptr);
    // Checks a line end at the start and the last bytes of the text, so both a lost carriage
    // return and a cut tail would be seen.
    EXPECT_EQ(std::string((const char*)bytes + 76, 2), "\r\n");
    EXPECT_EQ(std::string((const char*)bytes + count - 3, 3), "A\r\n");
    XFree(bytes);
}

TEST(Storage, BytesAreKeptAsWritten)
{
    CStream e(nullptr, "PIC-DATA", 1);
    const char data[] = "YWJj\r\n";
    // Six bytes are written, without the array's own terminator. The comparison below treats the
    // result as a C string, so Read must put a zero behind the bytes that len does not count.
    e.Write((const unsigned char*)data, 6);
    unsigned char* out = nullptr;
    long len = 0;
    e.Read(&out, &len);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(len, 6);
    EXPECT_EQ(std::string((char*)out), data);
    XFree(out);
}

TEST(Storage, TextsCutIntoNodesReadWhole)
{
    // Long texts are stored as several nodes, cut wherever the limit falls: inside an
    // escape or inside the escapes of one character. Read back, the cuts leave no trace.
    const std::vector<uint16_t> expected = {'a', 9, 'b', 0xE9, 0x65E5, 0xD83D, 0xDE00, 'z', '%'};
    TempFolder dir;
    // The uncut file is the control: both layouts must give the same units.
    for (bool cut : {false, true}) {
        std::string name = cut ? "cut.xml" : "whole.xml";
        {
            std::ofstream out(dir.Path() + name);
            std::string pieces[] = {"a%0", "9b%C3", "%A9%E6%97", "%A5%F0%9F%98", "%80z%2", "5"};
            out << "<Root_Storage><TEXT>";
            // An empty comment before each piece keeps the parser from joining them into one text
            // node.
            for (auto const& p : pieces) out << (cut ? "<!---->" : "") << p;
            out << "</TEXT></Root_Storage>";
        }
        CFile file(TempFolder::Name(name), dir.Folder());
        CStorage storage(&file, 0);
        CStream text(storage.Root(), "TEXT", 0);
        EXPECT_EQ(ReadText(text), expected) << name;
    }
}

TEST(Storage, StoredEscapesDecode)
{
    // Plain runs between escapes, escapes at both ends, lower-case digits, and an escape
    // cut short by the end of the text, which gives no unit.
    struct Case { const char* stored; std::vector<uint16_t> units; };
    // In ab%4 the escape has only one digit when the text ends, so the result is just a and b. A
    // lone % at the end is dropped the same way.
    const Case cases[] = {
        {"plain text", Units({'p', 'l', 'a', 'i', 'n', ' ', 't', 'e', 'x', 't'})},
        {"%41%42", Units({'A', 'B'})},
        {"a%41bc%42d", Units({'a', 'A', 'b', 'c', 'B', 'd'})},
        {"%c3%a9x", Units({0x00E9, 'x'})},
        {"ab%4", Units({'a', 'b'})},
        {"x%", Units({'x'})},
    };
    TempFolder dir;
    int k = 0;
    for (const Case& c : cases) {
        const std::string name = "esc" + std::to_string(k++) + ".xml";
        std::ofstream(dir.Path() + name) << "<Root_Storage><TEXT>" << c.stored << "</TEXT></Root_Storage>";
        CFile file(TempFolder::Name(name), dir.Folder());
        CStorage storage(&file, 0);
        CStream text(storage.Root(), "TEXT", 0);
        EXPECT_EQ(ReadText(text), c.units) << c.stored;
    }
}

// A text read a node at a time counts as many units as it gives, whatever bytes it holds:
// sequences cut by a node's end, stray continuation bytes, overlong and truncated forms.
TEST(Storage, TextPiecesCountWhatTheyGive)
{
    // The first row is well formed once joined; the others hold invalid sequences. No units are
    // listed for them: the test demands only that counting, reading by pieces and reading whole
    // agree.
    const std::vector<std::vector<std::string>> texts = {
        {"a%0", "9b%C3", "%A9%E6%97", "%A5%F0%9F%98", "%80z%2", "5"},
        {"%80%BF", "%C0%AF%C1", "%BFx%E0%80%80", "%ED%A0%80%F4%90%80%80", "%F5%FF", "%E2%82"},
        {"%F0%9F", "%98", "%80", "%C3", "q%E6"},
    };
    TempFolder dir;
    for (size_t t = 0; t < texts.size(); t++) {
        const std::string name = "pieces" + std::to_string(t) + ".xml";
        {
            std::ofstream out(dir.Path() + name);
            out << "<Root_Storage><TEXT>";
            for (auto const& p : texts[t]) out << "<!---->" << p;
            out << "</TEXT></Root_Storage>";
        }
        CFile file(TempFolder::Name(name), dir.Folder());
        CStorage storage(&file, 0);
        CStream text(storage.Root(), "TEXT", 0);
        CTextPieces pieces(text.Node());
        ASSERT_TRUE(pieces.Ok());
        // Counted before the first Next, so counting must not use up the pieces or disturb the
        // reading that follows.
        const int64_t counted = pieces.Units();
        std::vector<uint16_t> given;
        // Next adds the units of a piece to the vector and returns false at the end, so the loop
        // needs no body.
        while (pieces.Next(given)) {
        }
        EXPECT_EQ(counted, (int64_t)given.size()) << t;
        EXPECT_EQ(given, ReadText(text)) << t;
    }
}

// Nodes of plain bytes are decoded where they are: a character cut by a node's end, also
// one finished by an escape or started after one, reads whole, and counting agrees.
TEST(Storage, TextPiecesJoinPlainNodes)
{
    struct Case {
        std::vector<std::string> nodes;
        std::vector<uint16_t> units;
    };
    // In the third case F0 9F ends one node and 98 80 starts the next, which together give the
    // pair 0xD83D, 0xDE00. In the fifth the first C3 is followed by another lead byte, so it is
    // dropped and only 0xE9 remains. A C3 with nothing after it also gives no unit.
    const std::vector<Case> cases = {
        {{"plain ", "text"}, Units({'p', 'l', 'a', 'i', 'n', ' ', 't', 'e', 'x', 't'})},
        {{"ab\xC3", "\xA9z"}, Units({'a', 'b', 0xE9, 'z'})},
        {{"x\xF0\x9F", "\x98\x80", "%41\xE6", "\x97\xA5"}, Units({'x', 0xD83D, 0xDE00, 'A', 0x65E5})},
        {{"\xE6\x97", "%A5q"}, Units({0x65E5, 'q'})},
        {{"\xC3", "\xC3\xA9"}, Units({0xE9})},
        {{"a", "b\xC3"}, Units({'a', 'b'})},
    };
    for (const Case& c : cases) {
        // The tree is built in memory because a parser would reject nodes with half a character in
        // raw bytes.
        xmlDoc* doc = xmlNewDoc((const xmlChar*)"1.0");
        xmlNode* element = xmlNewDocNode(doc, nullptr, (const xmlChar*)"TEXT", nullptr);
        xmlDocSetRootElement(doc, element);
        for (const std::string& n : c.nodes) {
            // xmlAddChild merges a text node into a text node just before it, which would undo the
            // cut; the empty comment keeps them apart.
            xmlAddChild(element, xmlNewDocComment(doc, (const xmlChar*)""));
            xmlAddChild(element, xmlNewDocTextLen(doc, (const xmlChar*)n.data(), (int)n.size()));
        }
        CTextPieces pieces(element);
        ASSERT_TRUE(pieces.Ok());
        const int64_t counted = pieces.Units();
        std::vector<uint16_t> given;
        while (pieces.Next(given)) {
        }
        EXPECT_EQ(given, c.units) << c.nodes[0];
        EXPECT_EQ(counted, (int64_t)given.size()) << c.nodes[0];
        // Frees the element, comments and text nodes along with the document, as they are all
        // linked into it.
        xmlFreeDoc(doc);
    }
}
