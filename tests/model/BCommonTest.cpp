/*
 * Pins down the default form, rule and page records, the helpers that read them, the author,
 * colour, font and style tables, and the text dump of the records. Change bits tie records and
 * dump together: a field is marked by its bit number, and the dump follows the bits that are set.
 * The dump tests write through a CFile in a temporary folder and read the result back as lines, so
 * dumping has to be finished before Lines is called.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "BAlloc.h"
#include "BCommon.h"
#include "BFailure.h"
#include "BFile.h"
#include "BPicture.h"
#include "ModelSupport.h"

namespace {

// Returns 0 when nothing was thrown; an exception of another type passes through to the test
// runner.
short FailureOf(auto&& body)
{
    try {
        body();
    } catch (CFail& f) {
        return f.fError;
    }
    return 0;
}

std::vector<long> SetBits(uint64_t bits)
{
    std::vector<long> out;
    for (long n = 0; n < 64; n++)
        if (BbitTst(&bits, n)) out.push_back(n);
    return out;
}

} // namespace

TEST(Records, Defaults)
{
    XForm f;
    // Junk goes in first, so that a field DefForm leaves alone would show up below.
    std::memset(&f, 0x5A, sizeof f);
    DefForm(f);
    EXPECT_EQ(f.changeBits, 0u);
    EXPECT_EQ(f.styleTag, -1);
    EXPECT_EQ(f.txtLangVal, 1033);
    EXPECT_EQ(f.txtLangEa, 1041);
    EXPECT_EQ(f.txtLangCs, 1037);
    EXPECT_EQ(f.txtFontAscii, -99);
    EXPECT_EQ(f.txtFontHAnsi, -98);
    EXPECT_EQ(f.txtFontEa, -96);
    EXPECT_EQ(f.txtFontCs, -97);
    EXPECT_EQ(f.txtSize, 100);
    EXPECT_EQ(f.txtRate, 1000);
    EXPECT_TRUE(EqualColors(f.txtBack, kColorWhite));
    EXPECT_TRUE(EqualShades(f.shading, kDefaultShade));
    EXPECT_TRUE(EqualCellStyles(f.cellStyle, kDefaultCellStyle));
    EXPECT_EQ(f.picData, nullptr);
    // Padding is cleared too, so two defaulted records compare equal byte for byte.
    XForm g;
    // 0xA5 is the bitwise opposite of 0x5A, so a byte left unset differs between the two records.
    std::memset(&g, 0xA5, sizeof g);
    DefForm(g);
    EXPECT_EQ(std::memcmp(&f, &g, sizeof f), 0);

    XRule r;
    std::memset(&r, 0x5A, sizeof r);
    DefRule(r);
    // A default rule is not free of marks: bit 27 belongs to keepandPageBreak, whose default is 8.
    EXPECT_EQ(SetBits(r.changeBits), std::vector<long>{27});
    EXPECT_EQ(r.keepandPageBreak, 8);
    EXPECT_EQ(r.leading, 240);
    EXPECT_EQ(r.leadingUnit, -1);
    EXPECT_EQ(r.spaceBeforeUnit, -1);
    EXPECT_EQ(r.spaceAfterUnit, -1);
    EXPECT_EQ(r.styleTag, -1);
    EXPECT_EQ(r.rows.tblStyleRowBandSize, 1);
    EXPECT_EQ(r.rows.tblStyleColBandSize, 1);
    EXPECT_TRUE(EqualShades(r.rows.defRow.shd, kDefaultShade));
    EXPECT_EQ(r.level.listText, nullptr);
    EXPECT_EQ(r.tabs.tabs, 0);
    EXPECT_EQ(r.rows.rows, 0);

    // Sizes are in twips, 1440 to the inch: kind 1 is close to A4, and the other kinds tried here
    // get 8.5 by 11 inches, 12240 by 15840. The text width is the page less 1800 on both sides, so
    // 11899 - 3600 = 8299 and 12240 - 3600 = 8640.
    const struct { short kind; int16_t width, height, text; } pages[] = {
        {1, 11899, 16838, 8299}, {2, 12240, 15840, 8640}, {0, 12240, 15840, 8640}, {-1, 12240, 15840, 8640},
    };
    for (const auto& c : pages) {
        XPage p;
        std::memset(&p, 0x5A, sizeof p);
        DefPage(p, c.kind);
        EXPECT_EQ(p.pageWidth, c.width) << c.kind;
        EXPECT_EQ(p.pageHeight, c.height);
        EXPECT_EQ(p.margination, c.text);
        EXPECT_EQ(p.changeBits, 0u);
        EXPECT_EQ(p.columns, 1);
        EXPECT_EQ(p.footnote.format, 1);
        EXPECT_EQ(p.endnote.format, 1);
        EXPECT_EQ(p.lineNumber.countBy, 1);
        EXPECT_EQ(p.pageNumber.restartType, 1);
        EXPECT_EQ(p.styleTag, 0);
    }
}

TEST(Records, ChangeBits)
{
    // Bit 0 is the highest of the 64 bits and bit 63 the lowest, the reverse of shifting 1 left by
    // n.
    uint64_t bits = 0;
    BbitSet(&bits, 0);
    EXPECT_EQ(bits, 0x8000000000000000ull);
    BbitSet(&bits, 63);
    EXPECT_EQ(bits, 0x8000000000000001ull);
    BbitClr(&bits, 0);
    EXPECT_EQ(bits, 1u);
    EXPECT_EQ(BbitTst(&bits, 63), 1);
    EXPECT_EQ(BbitTst(&bits, 62), 0);
    for (long n : {64L, -1L, 1000L}) {
        EXPECT_EQ(FailureOf([&] { BbitTst(&bits, n); }), -9999);
        EXPECT_EQ(FailureOf([&] { BbitSet(&bits, n); }), -9999);
        EXPECT_EQ(FailureOf([&] { BbitClr(&bits, n); }), -9999);
    }
    EXPECT_EQ(bits, 1u);
}

TEST(Records, CopiesOwnTheirPictures)
{
    XForm a, b;
    DefForm(a);
    a.txtSize = 240;
    // b is still uninitialised, so CopyForm must not read or free what the target holds.
    CopyForm(b, a);
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);

    Rect frame{0, 0, 10, 20};
    unsigned char bytes[] = {1, 2, 3};
    a.picData = new CPicture(7, frame, 3, 0, bytes, nullptr, 0);
    CopyForm(b, a);
    ASSERT_NE(b.picData, nullptr);
    EXPECT_NE(b.picData, a.picData);
    EXPECT_EQ(b.picData->GetPictPicSize(), 3u);
    EXPECT_EQ(std::memcmp(b.picData->GetPictPicData(), bytes, 3), 0);
    ClearForm(b);
    EXPECT_EQ(b.picData, nullptr);
    EXPECT_EQ(a.picData->GetPictType(), 7);
    ClearForm(a);

    XForm plain, before;
    DefForm(plain);
    std::memcpy(&before, &plain, sizeof plain);
    ClearForm(plain);
    EXPECT_EQ(std::memcmp(&plain, &before, sizeof plain), 0);

    XPage p, q;
    DefPage(p, 2);
    // 255 characters and the terminator fill the 256 bytes used, so a copy cut short would show.
    std::memset(p.footnote.separator, 'x', 255);
    p.footnote.separator[255] = 0;
    std::memset(p.endnote.separatorContinuous, 'y', 255);
    p.endnote.separatorContinuous[255] = 0;
    CopyPage(q, p);
    EXPECT_EQ(std::string(q.footnote.separator), std::string(255, 'x'));
    EXPECT_EQ(std::string(q.endnote.separatorContinuous), std::string(255, 'y'));
}

TEST(Helpers, ScriptHints)
{
    XForm f;
    DefForm(f);
    f.txtFontAscii = 1, f.txtFontHAnsi = 2, f.txtFontCs = 3, f.txtFontEa = 4;
    f.txtLangVal = 10, f.txtLangCs = 30, f.txtLangEa = 40;
    // Hints 0 and 2 pick the HAnsi font and 1 the Ascii one, all three with txtLangVal; 3 and 4
    // take the Cs and Ea pairs. The hints tried outside 0 to 4 give 0 for both.
    const struct { int16_t hint; short font, lang; } cases[] = {
        {0, 2, 10}, {1, 1, 10}, {2, 2, 10}, {3, 3, 30}, {4, 4, 40}, {5, 0, 0}, {-1, 0, 0},
    };
    for (const auto& c : cases) {
        f.txtHint = c.hint;
        EXPECT_EQ(GetFontOfForm(f), c.font) << c.hint;
        EXPECT_EQ(GetLangOfForm(f), c.lang) << c.hint;
        EXPECT_EQ(GetHintOfForm(f), c.hint);
    }
}

TEST(Helpers, LanguagesAndBlocks)
{
    const struct { short lang, code; } langs[] = {
        {1033, 1280}, {1049, 1282}, {1025, 1286}, {2074, 1281}, {1045, 1281}, {1028, 1059}, {1032, 1283},
        {1037, 1285}, {1039, 1046}, {1041, 1056}, {1042, 1058}, {1054, 1053}, {1055, 1284}, {1065, 140},
        {2052, 1057}, {0, 1280},
    };
    for (const auto& c : langs) EXPECT_EQ(Lang2UCode(c.lang), c.code) << c.lang;

    // A character maps to the first code of its range, or to 0xFFFF when it lies in none. Some
    // pairs sit at an edge: 0x0373 is outside and 0x0374 starts a range. A range can span several
    // Unicode blocks, so 0x4E2D gives 0x2E80.
    const struct { unsigned short c, block; } blocks[] = {
        {0x0041, 0}, {0x00BF, 0}, {0x00E9, 0x00C0}, {0x0300, 0xFFFF}, {0x0373, 0xFFFF}, {0x0374, 0x0374},
        {0x03F4, 0xFFFF}, {0x0450, 0x0400}, {0x05D0, 0x0590}, {0x0627, 0x0600}, {0x0750, 0xFFFF},
        {0x0905, 0x0900}, {0x0E01, 0x0E00}, {0x2014, 0x2000}, {0x244B, 0xFFFF}, {0x2460, 0x2460},
        {0x4E2D, 0x2E80}, {0xE000, 0xFFFF}, {0xF020, 0xF000}, {0xFB20, 0xFB00}, {0xFB50, 0xFB50},
        {0xFE70, 0xFE70}, {0xFEFF, 0xFFFF}, {0xFF21, 0xFF00}, {0xFFFF, 0xFFFF},
    };
    for (const auto& b : blocks) EXPECT_EQ(Char2Block(b.c), b.block) << std::hex << b.c;
}

TEST(Helpers, StyleRunChanges)
{
    XTxtStyle s{};
    s.size = 150;
    // The flags say how the size is meant: 0x24 is a percentage, 120 * 150 / 100 = 180; 0x14 is
    // added, 120 + 150 = 270; 0x04 replaces the old size; and with no flag the old size stays.
    s.flags = 0x24;
    EXPECT_EQ(HowSizeChanged(s), 3);
    EXPECT_EQ(CalcSizeChange(120, s), 180);
    s.flags = 0x14;
    EXPECT_EQ(CalcSizeChange(120, s), 270);
    s.flags = 0x04;
    EXPECT_EQ(CalcSizeChange(120, s), 150);
    s.flags = 0;
    EXPECT_EQ(CalcSizeChange(120, s), 120);
    s.lang = 1049, s.font = 9, s.face = 0x10001, s.faceMask = 0x1;
    // Font is left out of the flags, so its 9 is ignored and 3 comes back; the old face 0x2 is
    // replaced by 0x10001.
    s.flags = kTxtLangChanged | kTxtFaceChanged;
    EXPECT_EQ(CalcLangChange(1033, s), 1049);
    EXPECT_EQ(CalcFontChange(3, s), 3);
    EXPECT_EQ(CalcFaceChange(0x2, s), 0x10001);
    EXPECT_EQ(HowFaceChanged(s), 1);
}

TEST(Helpers, Shading)
{
    XShade s{1020, {1000, 2000, 3000}, kColorWhite};
    PixPatHandle p = LoadShade(s);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(EqualColors(p->patColor, s.patternTint));
    DisposePixPat(p);
    // For 520, 32767 is taken off each part of the tint in 16-bit arithmetic: 40000 gives 7233,
    // 32767 gives 0, and 100 wraps round to 32869.
    s.patternType = 520;
    s.patternTint = {40000, 32767, 100};
    p = LoadShade(s);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->patColor.red, 40000 - 32767);
    EXPECT_EQ(p->patColor.green, 0);
    EXPECT_EQ(p->patColor.blue, (uint16_t)(100 - 32767));
    DisposePixPat(p);
    s.patternType = 5;
    p = LoadShade(s);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->patId, 10005);
    DisposePixPat(p);
    for (int16_t none : {0, 1, 14, 20, -3}) {
        s.patternType = none;
        EXPECT_EQ(LoadShade(s), nullptr) << none;
    }
    XBorder b = kDefaultBorder;
    EXPECT_EQ(GetBorderHeight(b), 1);
    EXPECT_EQ(LoadBorder(b), nullptr);
}

TEST(Tables, Authors)
{
    CAuthorArray a;
    EXPECT_EQ(a.AddAuthor("Ann"), 1);
    EXPECT_EQ(a.AddAuthor("Bob"), 2);
    EXPECT_EQ(a.AddAuthor("Ann"), 1);
    EXPECT_EQ(a.AddAuthor("ann"), 3);
    EXPECT_EQ(a.GetSize(), 3);
    EXPECT_EQ(a.GetAuthor("Bob"), 2);
    EXPECT_EQ(a.GetAuthor("Eve"), -1);
    // The cast chooses the lookup by number; a bare 0 could also be taken as a null name.
    EXPECT_STREQ(a.GetAuthor((short)3), "ann");
    EXPECT_EQ(a.GetAuthor((short)0), nullptr);
    EXPECT_EQ(a.GetAuthor((short)4), nullptr);
    EXPECT_EQ(EqualAuthors("Ann", "ann"), 0);
    EXPECT_EQ(EqualAuthors("Ann", "Ann"), 1);
}

TEST(Tables, Colors)
{
    CColorArray c;
    // The automatic colour is answered with 1 but not stored, so white, the first real entry, gets
    // number 1 as well.
    EXPECT_EQ(c.AddColor(kAutoColor), 1);
    EXPECT_EQ(c.GetSize(), 0);
    EXPECT_EQ(c.GetColor(kAutoColor), -1);
    EXPECT_EQ(c.AddColor(kColorWhite), 1);
    EXPECT_EQ(c.AddColor(kColorBlack), 2);
    EXPECT_EQ(c.AddColor(kColorWhite), 1);
    EXPECT_EQ(c.GetSize(), 2);
    EXPECT_EQ(c.GetColor(RGBColor{1, 2, 3}), -1);
    EXPECT_TRUE(EqualColors(*c.ColorAt(2), kColorBlack));
}

TEST(Tables, Fonts)
{
    CFontArray t;
    XFont f{};
    std::strcpy(f.fontPCName, "Arial");
    // The same name twice makes two fonts with different ids; a lookup by name then finds the
    // first.
    short a = t.AddFont(&f);
    short b = t.AddFont(&f);
    std::strcpy(f.fontPCName, "Caf\x8E"); // é in the interface encoding
    short c = t.AddFont(&f);
    EXPECT_EQ(f.fontUniqueID, 0); // the caller's record is not changed
    for (short id : {a, b, c}) {
        EXPECT_GE(id, 1);
        EXPECT_LE(id, 32767);
    }
    EXPECT_NE(a, b);
    EXPECT_EQ(t.GetFont("ARIAL"), a);
    EXPECT_EQ(t.GetFont("cafe"), c);
    EXPECT_EQ(t.GetFont("Times"), 0);
    EXPECT_EQ(t.GetFont(b)->fontUniqueID, b);
    t.UpdateFonts();
    for (long i = 1; i <= 3; i++) EXPECT_EQ(t.FontAt(i)->fontRTFNumber, i - 1);
}

TEST(Tables, FontIdsRunOutWithoutHanging)
{
    CFontArray t;
    XFont f{};
    std::set<short> ids;
    // Ids are positive shorts, so 32767 fonts use up all of them; the next AddFont has to fail
    // with 12 and not search on for a free id.
    for (int i = 0; i < 32767; i++) ids.insert(t.AddFont(&f));
    EXPECT_EQ(ids.size(), 32767u);
    EXPECT_EQ(FailureOf([&] { t.AddFont(&f); }), 12);
    EXPECT_EQ(t.GetSize(), 32767);
}

TEST(Tables, StylesOwnTheirSubStyles)
{
    CStyleArray s;
    // The blocks come from XAlloc because the table takes them over, sub-styles included, and the
    // test does not free them.
    XStyle* style = (XStyle*)XAlloc(sizeof(XStyle));
    std::memset(style, 0, sizeof *style);
    style->styleSubCount = 2;
    for (int i = 0; i < 2; i++) {
        style->styleSub[i] = (XStyle*)XAlloc(sizeof(XStyle));
        std::memset(style->styleSub[i], 0, sizeof(XStyle));
    }
    EXPECT_EQ(s.AddStyle(style), 1);
    EXPECT_EQ(s.StyleAt(1), style);
    // The sanitizer build sees any block the table fails to free.
}

// ---------------------------------------------------------------------------------
// Record dump

namespace {

// dir must stay declared before file: the file is built from the folder, and members are destroyed
// in reverse order.
struct DumpFile {
    TempFolder dir;
    CFile file{TempFolder::Name("dump.txt"), dir.Folder()};
    DumpFile()
    {
        file.Create(1);
        file.Open();
    }
    std::vector<std::string> Lines()
    {
        // Closing puts all output on disk before it is read back, so this is called once, after
        // the last dump.
        file.Close();
        std::string all = ReadAll(dir.Path() + "dump.txt");
        std::vector<std::string> out;
        size_t at = 0;
        while (at < all.size()) {
            size_t end = all.find('\r', at);
            if (end == std::string::npos) end = all.size();
            out.push_back(all.substr(at, end - at));
            at = end + 1;
        }
        return out;
    }
};

} // namespace

TEST(Dump, FormLinesFollowTheChangeBits)
{
    {
        DumpFile d;
        XForm f;
        DefForm(f);
        DumpForm(f, &d.file);
        EXPECT_EQ(d.Lines(), std::vector<std::string>{"Form @ 000 (0x0000000000000000)"});
    }
    DumpFile d;
    XForm f;
    DefForm(f);
    f.position = 12;
    // Bit n is 1 shifted left by 63 - n: bit 1 gives the leading 4 and bit 38 the 2 near the end.
    // Seven bits are set but three lines follow the header, so not each bit has a line.
    for (long bit : {1L, 10L, 11L, 20L, 26L, 28L, 38L}) BbitSet(&f.changeBits, bit);
    f.shading = XShade{3, kColorBlack, kColorWhite};
    DumpForm(f, &d.file);
    const std::vector<std::string> expected = {
        "Form @ 012 (0x4030082802000000)",
        "txtSize=100",
        "shading=patternType 3, patternTint 0:0:0, patternFill 65535:65535:65535",
        "border=borderSize 0, borderType 0, borderTint 0:0:0, borderSpace 0",
    };
    EXPECT_EQ(d.Lines(), expected);
}

TEST(Dump, RuleWithTabsAndRows)
{
    DumpFile d;
    XRule r;
    DefRule(r);
    // The default bit 27 is removed, so that the header shows tabs and rows alone.
    r.changeBits = 0;
    BbitSet(&r.changeBits, kRuleTabs);
    BbitSet(&r.changeBits, kRuleRows);
    r.tabs.tabs = 1;
    r.tabs.tab[0] = XTab{2, '.', 720, 0};
    r.rows.rows = 1;
    r.rows.tblGrid.numOfColumns = 1;
    r.rows.tblGrid.columnRightPos[0] = 2880;
    // 7 is no known unit, so the dump writes a question mark before the value.
    r.rows.tblW = XWidth{7, 5};
    DumpRule(r, &d.file);
    std::vector<std::string> lines = d.Lines();
    ASSERT_GT(lines.size(), 20u);
    EXPECT_EQ(lines[0], "Rule @ 000 (0x0000000001800000)");
    EXPECT_EQ(lines[1], "tabs=");
    EXPECT_EQ(lines[2], "    tabs=1");
    EXPECT_EQ(lines[3], "    00=");
    EXPECT_EQ(lines[5], "        tabLead=46");
    EXPECT_EQ(lines[8], "rows=");
    auto has = [&](const std::string& l) { return std::find(lines.begin(), lines.end(), l) != lines.end(); };
    EXPECT_TRUE(has("    tblW=?:5"));
    EXPECT_TRUE(has("            insideV=borderSize 0, borderType 0, borderTint 0:0:0, borderSpace 0"));
    EXPECT_TRUE(has("    trHeight=auto:0"));
    EXPECT_EQ(lines[lines.size() - 2], "    00=");
    EXPECT_EQ(lines.back(), "    =2880");
}

TEST(Dump, PageBlocksOnlyWhenTheirBitIsSet)
{
    DumpFile d;
    XPage p;
    DefPage(p, 2);
    BbitSet(&p.changeBits, kPagePageWidth);
    BbitSet(&p.changeBits, kPageFootnote);
    BbitSet(&p.changeBits, kPageColumnsDesc);
    DumpPage(p, &d.file);
    std::vector<std::string> lines = d.Lines();
    // The header, one line each for pageWidth and columnsDesc, and nine for the footnote block
    // make 12.
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_EQ(lines[1], "pageWidth=12240");
    EXPECT_EQ(lines[2].substr(0, 23), "columnsDesc={0:0}, {0:0");
    EXPECT_EQ(lines[3], "footnote=");
    EXPECT_EQ(lines[5], "    format=1");
    EXPECT_EQ(lines[11], "    separatorContinuous=");
    // lineNumber has a default countBy of 1, but without its bit nothing of it may appear.
    for (const auto& l : lines) EXPECT_EQ(l.find("lineNumber"), std::string::npos);
}

TEST(Dump, Formatters)
{
    EXPECT_STREQ(DumpWidth(XWidth{7, 5}), "?:5");
    EXPECT_STREQ(DumpWidth(XWidth{3, -108}), "twips:-108");
    EXPECT_STREQ(DumpHeight(XHeight{2, 10}), "at-least:10");
    EXPECT_STREQ(DumpHeight(XHeight{-1, 0}), "?:0");
    RGBColor c{1, 2, 65535};
    EXPECT_STREQ(DumpColor(&c), "1:2:65535");
}

TEST(Dump, ParameterBlockFile)
{
    TempFolder home;
    std::string oldHome = getenv("HOME") ? getenv("HOME") : "";
    // DumpParm writes to the desktop, so both variables point into the temporary folder to spare
    // the real one.
    setenv("HOME", home.Path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home.Path() + ".config").c_str(), 1);
    std::filesystem::create_directories(home.Path() + "Desktop");

    XParamBlock* block = new XParamBlock();
    DefForm(block->form);
    DefRule(block->rule);
    DefPage(block->page, 2);
    uint16_t text[] = {0x4E2D, 'a'};
    block->textBuffer = text;
    block->textLength = 2;
    HFSUniStr255 name = TempFolder::Name("Report.final.docx");
    // Just the last extension is dropped from the folder name, and 7 is padded to 007.
    DumpParm(name, block, 7);
    std::string path = home.Path() + "Desktop/blocks of 'Report.final'/ParamBlock007.txt";
    ASSERT_TRUE(std::filesystem::exists(path));
    std::string all = ReadAll(path);
    EXPECT_EQ(all.substr(0, 35), "textLength=2\rtextBuffer[0]=0x4E2D\r-");
    EXPECT_NE(all.find("Rule @ 000 (0x0000001000000000)\rkeepandPageBreak=8\r"), std::string::npos);
    EXPECT_EQ(all.substr(all.size() - 81), std::string(80, '=') + "\r");
    // The folder is reused by the next chunk.
    DumpParm(name, block, 8);
    EXPECT_TRUE(std::filesystem::exists(home.Path() + "Desktop/blocks of 'Report.final'/ParamBlock008.txt"));
    delete block;
    setenv("HOME", oldHome.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
}

TEST(Dump, PrintRecordFromThePage)
{
    XParamBlock* block = new XParamBlock();
    DefPage(block->page, 2);
    TPrint* p = FakeHPrint(block);
    EXPECT_EQ(p->iPrVersion, 15);
    EXPECT_EQ(p->prStl.wDev, 0x2C02); // taller than wide
    // Top and left are the margins negated; bottom is 15840 + 1440 = 17280 and right is 12240 +
    // 1800 = 14040.
    EXPECT_EQ(p->rPaper.top, -1440);
    EXPECT_EQ(p->rPaper.left, -1800);
    EXPECT_EQ(p->rPaper.bottom, 17280);
    EXPECT_EQ(p->rPaper.right, 14040);
    EXPECT_EQ(p->prInfo.rPage.bottom, 15840);
    // The paper height, 17280 + 1440 = 18720, times 5/3 is 31200; the width, 14040 + 1800 = 15840,
    // times 5/3 is 26400.
    EXPECT_EQ(p->prStl.iPageV, 31200);
    EXPECT_EQ(p->prStl.iPageH, 26400);
    EXPECT_EQ(p->prJob.iLstPage, 9999);
    std::swap(block->page.pageWidth, block->page.pageHeight);
    EXPECT_EQ(FakeHPrint(block)->prStl.wDev, 0x2C00);
    delete block;
}
