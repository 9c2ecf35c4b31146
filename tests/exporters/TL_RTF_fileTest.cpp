/*
 * Compares, byte for byte or by fragments, the document-level RTF that a CRTFFile produces: the
 * assembled file, its tables, lists, information group and background, and the printf-like
 * formatting underneath. A test fills the block of an RTFWriter first, because the write functions
 * read their content from there, then collects the output through Written for a fragment or
 * through WholeFile for a complete document. Lookup results are checked directly on the writer.
 * Tests that build text from names or buffers also check that the braces balance, since one stray
 * brace would end or open a group for a reader.
 */
#include <gtest/gtest.h>

#include <dirent.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "BAlloc.h"
#include "BFile.h"
#include "RTFFixtures.h"
#include "TestFolder.h"

namespace {

bool Has(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

// Gives the test a private temporary folder of its own, so that no other test process can
// put a file there while it looks; the process's own folder comes back afterwards.
class OwnTempFolder {
public:
    // Builds fRoot before the body runs, so its path is ready for the variable; the saved folder
    // name is copied before it is cleared below.
    OwnTempFolder() : fSaved(gTempFolder)
    {
        // The value is copied because setenv may invalidate the string getenv returned. The flag
        // tells an unset variable from one set to an empty string, which the destructor must
        // restore differently.
        if (const char* run = std::getenv("XDG_RUNTIME_DIR")) fRun = run, fHadRun = true;
        setenv("XDG_RUNTIME_DIR", fRoot.Path().c_str(), 1);
        gTempFolder.length = 0; // found again from the new setting
    }
    // Runs before the members are destroyed, so the environment and gTempFolder no longer point
    // into fRoot when that goes. An object of this class must therefore outlive each writer that
    // uses the folder.
    ~OwnTempFolder()
    {
        if (fHadRun)
            setenv("XDG_RUNTIME_DIR", fRun.c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
        gTempFolder = fSaved;
    }
    // A copy would restore the process settings a second time, so copying is ruled out.
    OwnTempFolder(const OwnTempFolder&) = delete;
    OwnTempFolder& operator=(const OwnTempFolder&) = delete;

    // The private temporary folder made inside it.
    std::string Path() const { return fRoot.Path() + "marlet/"; }
    // What the folder holds.
    std::vector<std::string> Entries() const
    {
        std::vector<std::string> names;
        // A folder that cannot be opened gives an empty list, the same as an empty folder. A test
        // that expects no entries must therefore first see one, to know that it looks in the right
        // place.
        if (DIR* d = opendir(Path().c_str())) {
            while (struct dirent* e = readdir(d))
                if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) names.push_back(e->d_name);
            closedir(d);
        }
        return names;
    }

private:
    // Declared first so that it is constructed first and destroyed last; the constructor and
    // destructor bodies both rely on that.
    CTestFolder fRoot;
    HFSUniStr255 fSaved;
    std::string fRun;
    bool fHadRun = false;
};

// The whole head as the exporter writes it at the end of a sheet, with a body of text.
std::string WholeFile(RTFWriter& w, const std::string& body)
{
    CRTFFile& f = *w.rtf;
    // The body goes in before the head, as when a sheet is exported: this text is held back and
    // comes out only at RTF_WriteBody, after everything the head functions write.
    f.WriteText(body.data(), (long)body.size());
    f.RTF_Begin();
    f.RTF_WriteFontTable();
    f.RTF_WriteColorTable();
    f.RTF_WriteAuthorTable();
    f.RTF_WriteStyleSheet();
    f.RTF_WriteListTable();
    f.RTF_WriteInfo(&w.block->head);
    f.RTF_WriteBackground();
    f.RTF_WriteDocument(&w.block->page, &w.block->head);
    f.RTF_WriteNumbering();
    f.RTF_WriteBody();
    f.RTF_End();
    return w.Output();
}

// Starts from a zeroed record. The name must fit fontPCName with its terminator, as strcpy does
// not check. Family 1 comes out as \froman and 2 as \fswiss; the charset becomes the number after
// \fcharset.
XFont Font(const char* name, int16_t number, int16_t family = 1, int16_t charset = 0)
{
    XFont font{};
    std::strcpy(font.fontPCName, name);
    font.fontRTFNumber = number;
    font.fontFamily = family;
    font.fontCharset = charset;
    return font;
}

} // namespace

TEST(RTFFile, EmptyDocumentHasHeaderListTablesAndNoEmptyGroups)
{
    RTFWriter w;
    std::string body = "{\\ltrch body}";
    std::string rtf = WholeFile(w, body);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The two list groups appear even with nothing in them, while the four tables checked next
    // leave out their group when empty.
    EXPECT_EQ(rtf.rfind("{\\rtf1\\ansi\\uc1\\deff0\\deflang1033\r\n{\\*\\listtable}{\\*\\listoverridetable}{\\info", 0), 0u)
        << rtf;
    for (const char* group : {"\\fonttbl", "\\colortbl", "\\revtbl", "\\stylesheet"}) EXPECT_FALSE(Has(rtf, group)) << group;
    // the first section has no break word and ends with the nine numbering groups
    size_t section = rtf.find("\\sectd");
    ASSERT_NE(section, std::string::npos);
    // The 15 characters are the 6 of \sectd and the 9 of \endnhere, so a section break word
    // between the two would fail here.
    EXPECT_EQ(rtf.compare(section, 15, "\\sectd\\endnhere"), 0);
    // The body follows the last numbering group directly, and the brace after it closes the whole
    // file.
    EXPECT_TRUE(Has(rtf, "{\\*\\pnseclvl9\\pnlcrm\\pnstart1\\pnindent720\\pnhang{\\pntxtb (}{\\pntxta )}}\r\n" + body + "}\r\n"));
    // In twips, 1440 to the inch: 12240 by 15840 is 8.5 by 11 inches.
    EXPECT_TRUE(Has(rtf, "\\paperw12240\\paperh15840"));
    EXPECT_TRUE(BalancedRTF(rtf)) << rtf;
}

TEST(RTFFile, BodyFileIsRemovedOnceCopiedAndWhenTheWriterGoes)
{
    // Set up before either writer, so that their body files are made inside it, and destroyed
    // after both.
    OwnTempFolder temp;
    using Names = std::vector<std::string>;
    std::string path;
    {
        RTFWriter w;
        ASSERT_EQ(w.rtf->fBody->ItemPath(path), 0);
        // Makes sure the body file is in the folder that Entries lists; otherwise the empty lists
        // expected below would prove nothing.
        ASSERT_EQ(path.rfind(temp.Path(), 0), 0u) << path;
        EXPECT_EQ(temp.Entries().size(), 1u);
        // a body larger than one copy block comes over whole
        std::string body(70000, 'x');
        std::string rtf = WholeFile(w, body);
        EXPECT_TRUE(Has(rtf, "\r\n" + body + "}\r\n"));
        // The writer is still alive here, so it is the assembly that removed the file and not the
        // destructor.
        EXPECT_EQ(temp.Entries(), Names{});
    }
    {
        RTFWriter w;
        ASSERT_EQ(w.rtf->fBody->ItemPath(path), 0);
        EXPECT_EQ(temp.Entries().size(), 1u);
        // This writer has body text but is never assembled, which leaves the removal to its
        // destructor.
        w.rtf->WriteString("\\par ");
    }
    EXPECT_EQ(temp.Entries(), Names{}); // a sheet that failed before assembly
}

TEST(RTFFile, TablesOfFontsColoursAndAuthors)
{
    RTFWriter w;
    XFont a = Font("Times New Roman", 0, 1), b = Font("Arial", 1, 2, 238);
    w.block->fonts->AddFont(&a);
    w.block->fonts->AddFont(&b);
    w.block->colors->AddColor(Color(65535, 0, 0));
    w.block->authors->AddAuthor("Ann");
    std::string out = w.Written([](CRTFFile& f) {
        f.RTF_WriteFontTable();
        f.RTF_WriteColorTable();
        f.RTF_WriteAuthorTable();
    });
    // Colour parts are 16 bits wide and written as 8, so 65535 becomes 255. The lone semicolon
    // before the first colour is entry 0, the automatic colour, and the author table starts with
    // an Unknown entry that the test never added.
    EXPECT_EQ(out, "{\\fonttbl{\\f0\\froman\\fcharset0 Times New Roman;}{\\f1\\fswiss\\fcharset238 Arial;}}\r\n"
                   "{\\colortbl;\\red255\\green0\\blue0;}\r\n"
                   "{\\*\\revtbl {Unknown;}{Ann;}}\r\n");
}

TEST(RTFFile, HostileNamesStayText)
{
    RTFWriter w;
    // The last two names spell the same word, once in UTF-8 and once with the single byte E9,
    // which is not valid UTF-8 at that place.
    XFont a = Font("}{\\rtf1", 0), b = Font("two\nlines;", 1), c = Font("Caf\xC3\xA9", 2), d = Font("Caf\xE9", 3);
    for (XFont* f : {&a, &b, &c, &d}) w.block->fonts->AddFont(f);
    w.block->authors->AddAuthor("}}\\par{");
    std::string out = w.Written([](CRTFFile& f) {
        f.RTF_WriteFontTable();
        f.RTF_WriteAuthorTable();
    });
    EXPECT_TRUE(Has(out, "\\fcharset0 \\}\\{\\\\rtf1;}")) << out;
    // A semicolon ends an entry in these tables, so one inside a name has to be written as a hex
    // escape, as does the line feed.
    EXPECT_TRUE(Has(out, "\\fcharset0 two\\'0alines\\'3b;}")) << out;
    // UTF-8 and 8-bit names give the same character
    EXPECT_TRUE(Has(out, "{\\f2\\froman\\fcharset0 Caf\\u233\\'e9;}{\\f3\\froman\\fcharset0 Caf\\u233\\'e9;}")) << out;
    EXPECT_TRUE(Has(out, "{\\}\\}\\\\par\\{;}")) << out;
    EXPECT_TRUE(BalancedRTF(out)) << out;
}

TEST(RTFFile, StyleSheetKindsAndNames)
{
    RTFWriter w;
    // Adds a style with default records and no base, next or linked style (-1). The name must fit
    // styleName. The returned pointer is the record in the sheet, so changes made through it after
    // AddStyle still reach the output.
    auto style = [&](int16_t type, int32_t index, const char* name) {
        XStyle* s = (XStyle*)XAlloc(sizeof(XStyle));
        std::memset((void*)s, 0, sizeof *s);
        DefForm(s->styleForm);
        DefRule(s->styleRule);
        s->styleType = type;
        s->styleIndx = index;
        s->styleBase = s->styleNext = s->styleLink = -1;
        std::strcpy(s->styleName, name);
        w.block->styles->AddStyle(s);
        return s;
    };
    // Type 2 comes out as a paragraph style (\s) and type 3 as a character style (\cs); type 5 is
    // skipped but its number stays unused. Written numbers are one less than the index: 2 gives
    // \s1, 5 gives \cs4, and index 1 becomes style 0, which has no number word.
    style(2, 1, "Normal");
    XStyle* heading = style(2, 2, "heading 1");
    heading->styleBase = 1;
    heading->styleBits = 0x02;
    // Marks the indent as something this style sets itself; the default record alone does not say
    // so.
    BbitSet(&heading->styleRule.changeBits, kRuleIndentLeft);
    heading->styleRule.indentLeft = 720;
    style(3, 3, "Strong}{");
    style(5, 4, "List");
    style(3, 5, "\xD0\x97 2"); // a UTF-8 name: Unicode characters, never its bytes as Latin 1
    std::string out = w.Written([](CRTFFile& f) { f.RTF_WriteStyleSheet(); });
    // Names as they read: spaces as they are, only what would end or open a group escaped,
    // and each fallback in its escaped form.
    EXPECT_EQ(out, "{\\stylesheet{\\widctlpar Normal;}{\\s1\\shidden\\li720\\widctlpar\\sbasedon0 heading 1;}"
                   "{\\cs2\\widctlpar Strong\\}\\{;}{\\cs4\\widctlpar \\u1047\\'3f 2;}}\r\n");
}

TEST(RTFFile, ListTableLevelsAndOverrides)
{
    RTFWriter w;
    w.block->listDefCount = 2;
    w.block->listDefs = (XListDef*)XAlloc(2 * sizeof(XListDef));
    // Zeroed records leave the other levels without text, so only what is set below can show up.
    std::memset((void*)w.block->listDefs, 0, 2 * sizeof(XListDef));
    XListDef& simple = w.block->listDefs[0];
    simple.listDefId = 1;
    simple.listId = 77;
    simple.listSimple = 1;
    std::strcpy(simple.listName, "a;}{b");
    // The placeholder %1 shrinks to one unit holding the zero-based level, so three units become
    // length 2, then \'00 and the full stop. \levelnumbers gives the placeholder's position, 1.
    const uint16_t number[] = {'%', '1', '.'};
    simple.listLevel[0].levelText = (uint16_t*)XAlloc(sizeof number);
    std::memcpy(simple.listLevel[0].levelText, number, sizeof number);
    simple.listLevel[0].levelTextLength = 3;
    XListDef& bullets = w.block->listDefs[1];
    bullets.listDefId = 2;
    bullets.listId = 88;
    bullets.listLevel[0].levelText = (uint16_t*)XAlloc(2);
    bullets.listLevel[0].levelText[0] = 0xF0B7;
    bullets.listLevel[0].levelTextLength = 1;
    w.block->listOvrCount = 2;
    w.block->listOvrs = (XListOvr*)XAlloc(2 * sizeof(XListOvr));
    std::memset((void*)w.block->listOvrs, 0, 2 * sizeof(XListOvr));
    // The first value is looked up among the listDefId values and the second becomes the \ls
    // number. Definition 1 has list id 77; no definition is numbered 9, so the second override
    // gets list id 0.
    w.block->listOvrs[0] = {1, 1, 0, {}, {}};
    w.block->listOvrs[1] = {9, 2, 0, {}, {}};

    std::string out = w.Written([](CRTFFile& f) { f.RTF_WriteListTable(); });
    size_t simpleEnd = out.find("\\listid77");
    ASSERT_NE(simpleEnd, std::string::npos) << out;
    // A list's levels and name come before its \listid, so cutting there separates the first list
    // from the second.
    std::string first = out.substr(0, simpleEnd);
    EXPECT_TRUE(Has(first, "{\\list\\listemplateid0\\listsimple1{\\listlevel")) << first;
    EXPECT_TRUE(Has(first, "{\\leveltext\\'02\\'00.;}{\\levelnumbers \\'01;}")) << first;
    EXPECT_EQ(first.find("{\\listlevel", first.find("{\\listlevel") + 1), std::string::npos) << "one level only";
    EXPECT_TRUE(Has(first, "{\\listname a\\'3b\\}\\{b;}")) << first;
    std::string second = out.substr(simpleEnd);
    EXPECT_TRUE(Has(second, "{\\leveltext\\'01\\u-3913 ?;}{\\levelnumbers;}")) << second;
    size_t levels = 0;
    // A list that is not simple writes all nine levels, including the eight that have no text
    // here.
    for (size_t at = second.find("{\\listlevel"); at != std::string::npos; at = second.find("{\\listlevel", at + 1)) levels++;
    EXPECT_EQ(levels, 9u);
    EXPECT_TRUE(Has(out, "}{\\*\\listoverridetable{\\listoverride\\listid77\\listoverridecount0\\ls1}"
                         "{\\listoverride\\listid0\\listoverridecount0\\ls2}}"))
        << out;
    EXPECT_TRUE(BalancedRTF(out)) << out;
}

TEST(RTFFile, LongLevelTextIsWrittenWhole)
{
    RTFWriter w;
    w.block->listDefCount = 1;
    w.block->listDefs = (XListDef*)XAlloc(sizeof(XListDef));
    std::memset((void*)w.block->listDefs, 0, sizeof(XListDef));
    XListLevel& level = w.block->listDefs[0].listLevel[0];
    level.levelTextLength = 300;
    level.levelText = (uint16_t*)XAlloc(300 * 2);
    // Every second unit is a brace, which must be escaped wherever the text is cut. 0x3042 is
    // 12354 in decimal.
    for (int i = 0; i < 300; i++) level.levelText[i] = i % 2 ? '{' : 0x3042;
    std::string out = w.Written([](CRTFFile& f) { f.RTF_WriteListTable(); });
    // the length byte holds 255 units at most; nothing is lost before that
    EXPECT_TRUE(Has(out, "{\\leveltext\\'ff\\u12354 ?\\{")) << out.substr(0, 200);
    size_t units = 0;
    for (size_t at = out.find("\\u12354 ?"); at != std::string::npos; at = out.find("\\u12354 ?", at + 1)) units++;
    // Units 0 to 254 are kept, and the character sits at the even positions: 0, 2 and so on to 254
    // make 128.
    EXPECT_EQ(units, 128u);
    EXPECT_TRUE(BalancedRTF(out));
}

TEST(RTFFile, InformationGroupEscapesTheDocumentProperties)
{
    RTFWriter w;
    std::strcpy(w.block->head.originalTitle, "A {title}");
    w.block->head.numOfWords = 12;
    w.block->head.trackRevisions = 1;
    std::string out = w.Written([&](CRTFFile& f) { f.RTF_WriteInfo(&w.block->head); });
    // The comparison stops at \yr, because the digits of the creation time differ from run to run.
    EXPECT_EQ(out.rfind("{\\info{\\title A \\{title\\}}{\\creatim\\yr", 0), 0u) << out;
    EXPECT_TRUE(Has(out, "{\\nofpages0\\nofwords12\\nofchars0\\nofcharsws0}\\revisions{\\doccomm This document was created by "));
    EXPECT_EQ(out.substr(out.size() - 6), "\r\n}}\r\n");
    EXPECT_TRUE(BalancedRTF(out));
}

TEST(RTFFile, BackgroundIsWrittenOnlyWhenItsGroupsBalance)
{
    for (std::string background : {"\\viewbksp1{\\*\\background{\\shp}}", "\\viewbksp1}}{\\rtf1"}) {
        RTFWriter w;
        // The writer gets a copy with its length given separately, and the comparison below uses
        // the untouched original.
        std::string copy = background;
        w.block->backBuffer = copy.data();
        w.block->backLength = (int32_t)copy.size();
        std::string out = w.Written([](CRTFFile& f) { f.RTF_WriteBackground(); });
        // A background that does not balance is dropped as a whole, never cut or repaired.
        EXPECT_EQ(out, BalancedRTF(background) ? background : "");
    }
}

TEST(RTFFile, LookupsOfColoursFontsAndCharsets)
{
    RTFWriter w;
    w.block->colors->AddColor(Color(0, 0, 0));
    w.block->colors->AddColor(Color(65535, 0, 0));
    XFont wing = Font("Wingdings", 5), times = Font("Times", 6);
    short wingId = w.block->fonts->AddFont(&wing), timesId = w.block->fonts->AddFont(&times);
    CRTFFile& f = *w.rtf;
    EXPECT_EQ(f.RTF_FindColor(kAutoColor), -1);
    // Indexes count from 1 because 0 is the automatic entry, so the second colour added is 2. Both
    // the automatic colour and an unknown one give -1, which PrintColor turns into an empty
    // string.
    EXPECT_EQ(f.RTF_FindColor(Color(65535, 0, 0)), 2);
    EXPECT_EQ(f.RTF_FindColor(Color(1, 2, 3)), -1);
    EXPECT_STREQ(f.PrintColor(-1), "");
    EXPECT_STREQ(f.PrintColor(12), "12");
    EXPECT_EQ(f.RTF_FindFont(1033, timesId), 6);
    // Id 0 belongs to neither font, and the result falls back to font number 0.
    EXPECT_EQ(f.RTF_FindFont(1033, 0), 0);
    // Both fonts were added with charset 0, so the symbol charset 2 comes from the font's name.
    EXPECT_EQ(f.RTF_FindCharset(1033, wingId), 2);
    EXPECT_EQ(f.RTF_FindCharset(1033, timesId), 0);
    // With font id 0 the language decides: Japanese (1041) gives 128, German (1031) gives 0.
    EXPECT_EQ(f.RTF_FindCharset(1041, 0), 128);
    EXPECT_EQ(f.RTF_FindCharset(1031, 0), 0);
}

TEST(RTFFile, FormattedPiecesLongerThanTheBufferAreWrittenWhole)
{
    RTFWriter w;
    std::string text(5000, 'a');
    std::string out = w.Written([&](CRTFFile& f) { f.WriteString("<%s>", text.c_str()); });
    EXPECT_EQ(out, "<" + text + ">");
}

// Control words are formatted without the C library where they can be: the same bytes as
// it gives, and its own handling of everything else.
TEST(RTFFile, FormattedPiecesAreTheCLibrarysBytes)
{
    RTFWriter w;
    std::string expected;
    std::string out = w.Written([&](CRTFFile& f) {
        // Each piece must fit in here, because the returned length is appended without a check
        // against the buffer size.
        char buffer[256];
        auto both = [&](int n) { expected.append(buffer, (size_t)n); };
// Formats the same arguments twice, so they must have no side effects. It expands to two
// statements and cannot be the body of an if without braces.
#define PIECE(...)                                                   \
    both(std::snprintf(buffer, sizeof buffer, __VA_ARGS__));         \
    f.WriteString(__VA_ARGS__);
        PIECE("\\pard\\plain ");
        PIECE("\\fs%d\\up%d\\dn%d", 24, 0, -6);
        // INT_MIN has no positive counterpart in an int, so a formatter that simply negates would
        // fail on it.
        PIECE("\\x%d\\y%d", INT_MIN, INT_MAX);
        // Values that do not fit a signed 32-bit int: -1 shifted by 40 is -1099511627776, and
        // 4000000000 must not come out negative.
        PIECE("\\l%ld\\ll%lld\\u%u", -70000L, (long long)-1 << 40, 4000000000u);
        PIECE("\\%s%s%c%%", "rtlch", "", 'q');
        PIECE("\\'%02x\\w%5d\\z%-3s|\\h%x", 0xE9, 42, "ab", 255);
        // Writes one zero byte. Output that went by the terminator and not by the length would
        // lose it.
        PIECE("%c", 0);
#undef PIECE
    });
    EXPECT_EQ(out, expected);
}
