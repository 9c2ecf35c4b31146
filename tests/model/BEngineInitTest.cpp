// The document-wide records stored and read back: a style with its sub-styles and a list
// level alone, then every table of a document through ExportInit. Each field holds a value
// of its own, so a field read into the wrong place or not read fails here.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BAlloc.h"
#include "BCommon.h"
#include "BEngine.h"
#include "BEngineExp.h"
#include "BLayout.h"
#include "BPicture.h"
#include "BStorage.h"
#include "BStory.h"
#include "BTranslator.h"
#include "ModelSupport.h"
#include "RecordFiller.h"

namespace {

// The paragraph records of styles and levels carry no number text of their own.
void FillPlainRule(XRule& r, Filler& v)
{
    // The vector dies when this function returns, so whatever number text FillRule attached to the
    // rule is cleared below. A pointer left behind would dangle, and its address would also break
    // the byte comparisons later on.
    std::vector<uint16_t> none;
    FillRule(r, v, none);
    r.level.listText = nullptr;
    r.level.listTextLength = 0;
}

// Fills one list level from the running Filler and gives it an XAlloc'd copy of text. The length
// counts 16-bit units and no terminator is stored, so readers must go by levelTextLength. Whoever
// holds the level must free levelText.
void FillLevel(XListLevel& l, Filler& v, const std::u16string& text)
{
    // Levels are compared with memcmp over the whole struct, so padding and any field not set here
    // must start as zero on both sides.
    std::memset((void*)&l, 0, sizeof l);
    l.levelStartAt = v.S(), l.levelNfc = v.S(), l.levelJc = v.S(), l.levelNfcn = v.S(), l.levelJcn = v.S();
    l.levelOld = v.S(), l.levelPrev = v.S(), l.levelPrevSpace = v.S(), l.levelIndent = v.S(), l.levelSpace = v.S();
    l.levelText = (uint16_t*)XAlloc(text.size() * sizeof(uint16_t));
    std::memcpy(l.levelText, text.data(), text.size() * sizeof(uint16_t));
    l.levelTextLength = (int32_t)text.size();
    v.T(l.levelnumbers);
    l.levelTplc = v.L(), l.levelTentative = v.S(), l.levelFollow = v.S(), l.levelLegal = v.S();
    l.levelNoRestart = v.S(), l.levelHasPicture = v.S(), l.levelPicture = v.S();
    FillForm(l.levelForm, v);
    FillPlainRule(l.levelRule, v);
}

// A style (without sub-styles) in a zeroed memory block of its own, as the tables hold it.
XStyle* NewStyle(Filler& v)
{
    // The caller takes over the block: the round-trip test frees it with XFree, while the table
    // test passes it to AddStyle. The zeroing leaves styleSubCount at 0 and the padding
    // comparable.
    XStyle* s = (XStyle*)XAlloc(sizeof(XStyle));
    std::memset((void*)s, 0, sizeof *s);
    FillForm(s->styleForm, v);
    FillPlainRule(s->styleRule, v);
    FillPage(s->stylePage, v);
    s->styleAttr = v.S(), s->styleType = v.S(), s->styleFlag = v.S(), s->styleIndx = v.L(), s->styleSort = v.L();
    s->styleBits = v.L(), s->styleBase = v.L(), s->styleNext = v.L(), s->styleLink = v.L();
    v.T(s->styleName);
    return s;
}

// Takes the read level by value so that its text pointer can be replaced by the written one. The
// two texts live at different addresses, and only after that swap can memcmp cover the whole
// struct. The length is asserted first because it bounds the text comparison.
void ExpectSameLevel(const XListLevel& written, XListLevel read)
{
    ASSERT_EQ(read.levelTextLength, written.levelTextLength);
    ASSERT_NE(read.levelText, nullptr);
    // The length is in 16-bit units, hence two bytes for each.
    EXPECT_EQ(std::memcmp(read.levelText, written.levelText, (size_t)written.levelTextLength * 2), 0);
    read.levelText = written.levelText;
    EXPECT_EQ(std::memcmp((const void*)&read, (const void*)&written, sizeof read), 0);
}

// A list definition or override read back, its nine levels' texts compared by content.
template <class List>
void ExpectSameList(const List& written, List read)
{
    // The same pointer swap as in ExpectSameLevel has to be repeated here, since that function
    // changed only its own copy. The final memcmp then covers the fields outside the levels as
    // well.
    for (int j = 0; j < kListLevels; j++) {
        ExpectSameLevel(written.listLevel[j], read.listLevel[j]);
        read.listLevel[j].levelText = written.listLevel[j].levelText;
    }
    EXPECT_EQ(std::memcmp((const void*)&read, (const void*)&written, sizeof read), 0);
}

// Compares the sub-styles first, by recursion, and then puts the written pointers into the local
// copy so that the rest can be compared as bytes. The count is asserted up front, because the loop
// uses it to index both styles.
void ExpectSameStyle(const XStyle& written, XStyle read)
{
    ASSERT_EQ(read.styleSubCount, written.styleSubCount);
    for (int i = 0; i < written.styleSubCount; i++) {
        ASSERT_NE(read.styleSub[i], nullptr);
        ExpectSameStyle(*written.styleSub[i], *read.styleSub[i]);
        read.styleSub[i] = written.styleSub[i];
    }
    EXPECT_EQ(std::memcmp((const void*)&read, (const void*)&written, sizeof read), 0) << written.styleName;
}

// Writes what fill puts under the root into a file, and hands the root read back from it.
struct RoundTrip {
    // Members are built in this order and destroyed in reverse: the file needs the folder, and the
    // storage is opened on the file.
    TempFolder dir;
    CFile file{TempFolder::Name("doc.xml"), dir.Folder()};
    std::unique_ptr<CStorage> storage;
    template <class Fill>
    explicit RoundTrip(Fill fill)
    {
        {
            // The inner scope ends the writing storage before the file is opened again, so the
            // reader sees only what Save put into the file. The second argument is 1 for writing
            // and 0 for reading.
            CStorage written(&file, 1);
            fill(written.Root());
            written.Save();
        }
        storage.reset(new CStorage(&file, 0));
    }
    CStream* Root() { return storage->Root(); }
};

// An exporter that takes the start of the document.
class CTaker : public CBaseTranslator {
public:
    using CBaseTranslator::CBaseTranslator;
    // Answers 0 to kSelInitAll and 1 to every other selector, so initialisation is the one request
    // this exporter accepts.
    int16_t CallTranslator(XParamBlock* block) override { return block->selector == kSelInitAll ? 0 : 1; }
};
CBaseTranslator* NewTaker(XDescribe* d) { return new CTaker(d); }

} // namespace

TEST(DocumentRecords, StyleWithSubStylesAndListLevelRoundTrip)
{
    Filler v;
    // One Filler runs through the style, both sub-styles and the level, so a record mixed up with
    // its neighbour is noticed too.
    XStyle* style = NewStyle(v);
    for (int i = 0; i < 2; i++) {
        style->styleSub[i] = NewStyle(v);
        style->styleSubCount = (int16_t)(i + 1);
    }
    XListLevel level;
    // Five units, so levelTextLength is 5 and 10 bytes are compared. The last two units lie
    // outside ASCII, and the last one does not fit in a byte.
    FillLevel(level, v, u"%1.\x00E9\x4E2D");
    RoundTrip trip([&](CStream* root) {
        CStream styles(root, "STYLES", 1);
        // The indexes 3 here and 5 for the level are not 0, so a reader or writer that ignored its
        // index would not find the record again.
        WriteOneStyle(&styles, 3, style, nullptr);
        CStream def(root, "LISTDEF000", 1);
        WriteOneListLevel(&def, 5, &level, nullptr);
    });

    CStream styles(trip.Root(), "STYLES", 0);
    XStyle* back = (XStyle*)XAlloc(sizeof(XStyle));
    // Anything ReadOneStyle does not set stays zero, as in the written style, which was zeroed
    // before it was filled.
    std::memset((void*)back, 0, sizeof *back);
    ReadOneStyle(&styles, 3, back);
    ExpectSameStyle(*style, *back);

    CStream def(trip.Root(), "LISTDEF000", 0);
    XListLevel read;
    std::memset((void*)&read, 0, sizeof read);
    ReadOneListLevel(&def, 5, read);
    ExpectSameLevel(level, read);

    // Sub-styles go before the style that points to them. ExpectSameStyle swapped pointers only in
    // its own copy, so back still refers to its own sub-styles and nothing is freed twice.
    for (XStyle* s : {style, back}) {
        for (int i = 0; i < s->styleSubCount; i++) XFree(s->styleSub[i]);
        XFree(s);
    }
    XFree(level.levelText);
    XFree(read.levelText);
}

// Fills one parameter block with every table, writes it with WriteDocument, reads it into a second
// block with ExportInit and compares the two. The source block has to stay alive until the end,
// since the expectations read from it.
TEST(DocumentRecords, EveryTableOfTheDocumentComesBackThroughExportInit)
{
    CBaseTask task(nullptr);
    XParamBlock block;
    CBaseTask::BuildBlock(&task, &block);
    Filler v;

    XHead& h = block.head;
    h.defaultLanguage = v.S(), h.defaultTabWidth = v.S(), h.pageStartNumber = v.S(), h.mirrorMargins = v.S();
    h.borderOptions = v.S(), h.headers = v.S();
    v.T(h.originalFileType), v.T(h.originalFileName), v.T(h.originalTitle), v.T(h.originalSubject);
    v.T(h.originalAuthor);
    h.originalFileSize = v.U(), h.originalFileCrDt = v.U(), h.originalFileMdDt = v.U();
    h.numOfPages = v.L(), h.numOfWords = v.L(), h.numOfCharsNoSpace = v.L(), h.numOfCharsWithSpace = v.L();
    // These 21 flags are set through pointers, so that each gets its own value from the Filler;
    // one flag stored in place of another then shows in the comparison of the heads.
    int16_t* flags[] = {&h.trackRevisions, &h.trackFormatting, &h.revisionDisplay, &h.revisionBar,
                        &h.adjustLineHeightInTable, &h.allowSpaceOfSameStyleInTable, &h.forgetLastTabAlignment,
                        &h.layoutTableRowsApart, &h.useWord97LineBreakRules, &h.doNotUseHTMLParaAuSP, &h.balanceSBDB,
                        &h.ulTrailSpace, &h.backslashToYen, &h.spaceForUL, &h.shapeLayoutLikeWW8,
                        &h.footnoteLayoutLikeWW8, &h.characterSpacingControl, &h.applyBreakingRules,
                        &h.useWord2002TableStyleRules, &h.doNotShadeFormData, &h.alignTablesRowByRow};
    for (int16_t* f : flags) *f = v.S();
    // The first byte is the length: 8 for "Mark <1>". The check further down compares sizeof mark
    // - 1 = 9 bytes, the length byte and the text without the terminator.
    const char mark[] = "\x08Mark <1>";
    std::memcpy(block.mark, mark, sizeof mark);

    for (int i = 0; i < 2; i++) {
        XFont* f = (XFont*)XAlloc(sizeof(XFont));
        std::memset((void*)f, 0, sizeof *f);
        f->fontUniqueID = v.S(), f->fontMacFont = v.S(), f->fontMacSize = v.S();
        f->fontMacFace = tenor{v.L(), v.L()};
        f->fontMacFlag = v.S(), f->fontMacLanguage = v.S(), f->fontRTFNumber = v.S(), f->fontFamily = v.S();
        f->fontCharset = v.S();
        v.T(f->fontPanose), v.T(f->fontAltName), v.T(f->fontPCName), v.T(f->fontMacName);
        // Table positions start at 1, so i = 0 inserts at 1, where FontAt(1) finds the font later.
        block.fonts->InsertElementsBefore(i + 1, &f, 1);
    }
    XStyle* plain = NewStyle(v);
    XStyle* table = NewStyle(v);
    // One style without and one with a sub-style, so both shapes pass through ExportInit.
    table->styleSub[0] = NewStyle(v);
    table->styleSubCount = 1;
    CBaseTask::AddStyle(plain, &block);
    CBaseTask::AddStyle(table, &block);

    block.listDefCount = 1;
    block.listDefs = (XListDef*)XAlloc(sizeof(XListDef));
    std::memset((void*)block.listDefs, 0, sizeof(XListDef));
    XListDef& d = block.listDefs[0];
    d.listDefId = v.L(), d.listId = v.L(), d.listTemplateId = v.L(), d.listSimple = v.S(), d.listMultiLevel = v.S();
    d.listHybrid = v.S(), d.listRestartHdn = v.S();
    v.T(d.listName), v.T(d.listStyleId), v.T(d.listStyleName);
    // The texts run from "%1" for j = 0 to "%9" for j = 8. The overrides below use "(a" to "(i",
    // so a definition's level cannot pass for an override's.
    for (int j = 0; j < kListLevels; j++) FillLevel(d.listLevel[j], v, u"%" + std::u16string(1, (char16_t)('1' + j)));
    block.listOvrCount = 1;
    block.listOvrs = (XListOvr*)XAlloc(sizeof(XListOvr));
    std::memset((void*)block.listOvrs, 0, sizeof(XListOvr));
    XListOvr& o = block.listOvrs[0];
    o.listIlst = v.L(), o.listIlfo = v.L(), o.listOverrideCount = v.S();
    for (int16_t& start : o.startOverride) start = v.S();
    for (int j = 0; j < kListLevels; j++) FillLevel(o.listLevel[j], v, u"(" + std::u16string(1, (char16_t)('a' + j)));
    Rect r{1, 2, 30, 40};
    // The data ends in a zero byte and is passed with its size of 5, so it survives only if it is
    // handled by length and not as a string.
    unsigned char bytes[] = {0x89, 'P', 'N', 'G', 0};
    block.listPicCount = 1;
    block.listPics = (XListPic*)XAlloc(sizeof(XListPic));
    std::memset((void*)block.listPics, 0, sizeof(XListPic));
    block.listPics[0].listPicture = new CPicture(6, r, sizeof bytes, 0, bytes, nullptr, 0);
    block.listPics[0].listPicBulletId = v.L();

    for (int i = 0; i < 2; i++) {
        RGBColor c = v.C();
        CBaseTask::AddColor(c, &block);
    }
    // The names hold markup characters and a two-byte UTF-8 letter, which must come back unchanged
    // from the XML.
    char ann[] = "Ann <a&b>", bo[] = "Bo \xC3\xA9";
    CBaseTask::AddAuthor(ann, &block);
    CBaseTask::AddAuthor(bo, &block);
    const char background[] = "{\\background &<>}";
    std::strcpy(block.backBuffer, background);
    block.backLength = (int32_t)std::strlen(background);

    RoundTrip trip([&](CStream* root) { WriteDocument(root, &block); });
    CStream tables(trip.Root(), "Quenby", 0);

    XDescribe describe;
    std::memset((void*)&describe, 0, sizeof describe);
    std::strcpy(describe.name, "Taker");
    // The row of null pointers ends the table.
    XDescTable rows[] = {{NewTaker, nullptr, &describe}, {nullptr, nullptr, nullptr}};
    CTranslator registry(rows);
    int32_t index = 0;
    XDescribe* loaded = nullptr;
    ASSERT_EQ(registry.LoadTranslator(index, loaded, nullptr, nullptr), 0);
    CBaseTask readTask(nullptr);
    CExportEngine engine(nullptr, &registry, nullptr, nullptr, &readTask, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr,
                         nullptr, nullptr);
    // Unlike block, this one is not set up with BuildBlock; it goes to ExportInit as it is and is
    // released by DestroyBlock at the end.
    XParamBlock back;
    ASSERT_EQ(engine.ExportInit(&tables, &back), 1) << engine.fInitError;

    EXPECT_EQ(std::memcmp((const void*)&back.head, (const void*)&block.head, sizeof back.head), 0);
    EXPECT_EQ(std::memcmp(back.mark, mark, sizeof mark - 1), 0);
    ASSERT_EQ(back.fonts->GetSize(), 2);
    for (int i = 1; i <= 2; i++)
        EXPECT_EQ(std::memcmp((const void*)back.fonts->FontAt(i), (const void*)block.fonts->FontAt(i), sizeof(XFont)), 0)
            << i;
    ASSERT_EQ(back.styles->GetSize(), 2);
    ExpectSameStyle(*plain, *back.styles->StyleAt(1));
    ExpectSameStyle(*table, *back.styles->StyleAt(2));

    ASSERT_EQ(back.listDefCount, 1);
    ExpectSameList(d, back.listDefs[0]);
    ASSERT_EQ(back.listOvrCount, 1);
    ExpectSameList(o, back.listOvrs[0]);
    ASSERT_EQ(back.listPicCount, 1);
    // The picture entry holds a pointer to an object, so its parts are compared one by one instead
    // of with memcmp over the entry.
    EXPECT_EQ(back.listPics[0].listPicBulletId, block.listPics[0].listPicBulletId);
    CPicture* picture = back.listPics[0].listPicture;
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->GetPictType(), 6);
    EXPECT_EQ(std::memcmp(picture->GetPictRect(), &r, sizeof r), 0);
    ASSERT_EQ(picture->GetPictPicSize(), sizeof bytes);
    EXPECT_EQ(std::memcmp(picture->GetPictPicData(), bytes, sizeof bytes), 0);

    // The records above entered their colours into the table while they were written.
    ASSERT_EQ(back.colors->GetSize(), block.colors->GetSize());
    // Hence the loop runs to the table's present size rather than to the two colours added by
    // hand; positions start at 1.
    for (int i = 1; i <= block.colors->GetSize(); i++)
        EXPECT_EQ(std::memcmp(back.colors->ColorAt(i), block.colors->ColorAt(i), sizeof(RGBColor)), 0) << i;
    ASSERT_EQ(back.authors->GetSize(), 2);
    EXPECT_STREQ(back.authors->GetAuthor((short)1), ann);
    EXPECT_STREQ(back.authors->GetAuthor((short)2), bo);
    EXPECT_EQ(back.backLength, block.backLength);
    EXPECT_STREQ(back.backBuffer, background);

    registry.ReleaseTranslator();
    CBaseTask::DestroyBlock(&back);
    CBaseTask::DestroyBlock(&block);
}
