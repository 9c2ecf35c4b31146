#include <gtest/gtest.h>

#include <string>

#include "BPicture.h"
#include "TL_WordML_lists.h"

namespace {

TListDef* Def(long id, long nsid = 0)
{
    auto* d = new TListDef;
    d->fDef.listDefId = (int32_t)id;
    d->fDef.listId = (int32_t)nsid;
    return d;
}

TListOvr* Ovr(long num, long def)
{
    auto* o = new TListOvr;
    o->fOvr.listIlfo = (int32_t)num;
    o->fOvr.listIlst = (int32_t)def;
    return o;
}

TEST(WordMLListHolders, FirstOfADuplicateKeyIsKept)
{
    TListDefsArray lists;
    TListDef* first = Def(3, 0x1234);
    EXPECT_EQ(lists.AddListDef(first), 1);
    TListDef* second = Def(3, 0x9999);
    EXPECT_EQ(lists.AddListDef(second), 0);
    delete second;
    // A definition without an identifier is taken like any other.
    EXPECT_EQ(lists.AddListDef(Def(4)), 1);
    EXPECT_EQ(lists.GetListDef(3), first);

    TListOvr* ovr = Ovr(1, 3);
    EXPECT_EQ(lists.AddListOvr(ovr), 1);
    TListOvr* again = Ovr(1, 4);
    EXPECT_EQ(lists.AddListOvr(again), 0);
    delete again;
    EXPECT_EQ(lists.GetListOvr(1), ovr);
}

TEST(WordMLListHolders, InstanceLeadsToItsDefinition)
{
    TListDefsArray lists;
    TListDef* def = Def(0xFFFFFFF0L);
    lists.AddListDef(def);
    lists.AddListOvr(Ovr(1, 0xFFFFFFF0L));
    lists.AddListOvr(Ovr(2, 77));
    EXPECT_EQ(lists.GetOverridedListDef(1), def);
    // Numbers compare as unsigned 32-bit values.
    EXPECT_EQ(lists.GetListDef(-16), def);
    EXPECT_EQ(lists.GetOverridedListDef(2), nullptr);
    EXPECT_EQ(lists.GetOverridedListDef(9), nullptr);
}

TEST(WordMLListHolders, PictureBulletsOwnTheirPictures)
{
    TListDefsArray lists;
    auto* pic = new TListPic;
    pic->fBulletId = 5;
    pic->fPicture = new CPicture;
    EXPECT_EQ(lists.AddListPic(pic), 1);
    auto* dup = new TListPic;
    dup->fBulletId = 5;
    dup->fPicture = new CPicture;
    EXPECT_EQ(lists.AddListPic(dup), 0);
    delete dup; // the leak checker sees the picture released with the holder
    EXPECT_EQ(lists.GetListPic(5), pic);
    EXPECT_EQ(lists.GetListPic(6), nullptr);
}

} // namespace

// ---------------------------------------------------------------------------------
// Reading the numbering part

#include "BEngineImp.h"
#include "BFile.h"
#include "TL_WordML_styles.h"
#include "TestFolder.h"
#include "WordMLFixtures.h"

namespace {

using wordml::Bit;
using wordml::Fragment;
using wordml::TestReader;

const char kNumbering[] =
    "<w:numbering>"
    "<w:abstractNum w:abstractNumId=\"3\"><w:nsid w:val=\"FF\"/><w:multiLevelType w:val=\"hybridmultilevel\"/>"
    "<w:tmpl w:val=\"04090001\"/><w:name w:val=\"Bullets\"/>"
    "<w:lvl w:ilvl=\"0\" w:tplc=\"0409000F\" w:tentative=\"1\"><w:start w:val=\"1\"/><w:numFmt w:val=\"upperRoman\"/>"
    "<w:lvlText w:val=\"%1.\"/><w:lvlJc w:val=\"right\"/><w:suff w:val=\"space\"/><w:isLgl/>"
    "<w:pStyle w:val=\"Indented\"/><w:pPr><w:ind w:left=\"360\"/><w:numPr><w:numId w:val=\"1\"/></w:numPr></w:pPr>"
    "<w:rPr><w:b/></w:rPr></w:lvl>"
    "<w:lvl w:ilvl=\"1\"><w:pStyle w:val=\"Nowhere\"/><w:suff w:val=\"nothing\"/><w:lvlPicBulletId w:val=\"2\"/></w:lvl>"
    "<w:lvl w:ilvl=\"9\"><w:start w:val=\"7\"/></w:lvl>"
    "<w:lvl><w:start w:val=\"8\"/></w:lvl>"
    "</w:abstractNum>"
    "<w:abstractNum w:abstractNumId=\"3\"><w:name w:val=\"second\"/></w:abstractNum>"
    "<w:numPicBullet w:numPicBulletId=\"2\"/>"
    "<w:num w:numId=\"1\"><w:abstractNumId w:val=\"3\"/>"
    "<w:lvlOverride w:ilvl=\"2\"><w:startOverride w:val=\"5\"/></w:lvlOverride>"
    "<w:lvlOverride w:ilvl=\"12\"><w:startOverride w:val=\"6\"/></w:lvlOverride></w:num>"
    "</w:numbering>";

TEST(WordMLListTables, DefinitionsInstancesAndTheBlock)
{
    Fragment styles("<w:styles><w:style w:type=\"paragraph\" w:styleId=\"Indented\">"
                    "<w:pPr><w:ind w:left=\"720\" w:right=\"50\"/></w:pPr></w:style></w:styles>");
    Fragment numbering(kNumbering);
    TestReader reader;
    reader.BuildStylesTable(styles.Root());
    reader.BuildListDefsTable(numbering.Root());

    TListDef* holder = reader.fListDefs->GetListDef(3);
    ASSERT_NE(holder, nullptr);
    const XListDef& def = holder->fDef;
    EXPECT_EQ(def.listId, 255);
    EXPECT_EQ(def.listTemplateId, 0x04090001);
    EXPECT_EQ(def.listSimple, 0);
    EXPECT_EQ(def.listMultiLevel, 1);
    EXPECT_EQ(def.listHybrid, 1);
    EXPECT_STREQ(def.listName, "Bullets");

    const XListLevel& l0 = def.listLevel[0];
    EXPECT_EQ(l0.levelNfc, 1);
    EXPECT_EQ(l0.levelNfcn, 1);
    EXPECT_EQ(l0.levelJc, 2);
    EXPECT_EQ(l0.levelTplc, 0x0409000F);
    EXPECT_EQ(l0.levelTentative, 1);
    EXPECT_EQ(l0.levelLegal, 1);
    EXPECT_EQ(l0.levelFollow, 1);
    ASSERT_EQ(l0.levelTextLength, 3);
    EXPECT_EQ(l0.levelText[0], u'%');
    EXPECT_STREQ(l0.levelStyle, "Indented");
    // The level's own indent over its style's; the style's other fields stay.
    EXPECT_EQ(l0.levelRule.indentLeft, 360);
    EXPECT_EQ(l0.levelRule.indentRight, 50);
    EXPECT_FALSE(Bit(l0.levelRule.changeBits, kRuleLevel));
    EXPECT_TRUE(l0.levelForm.txtFace & kFaceBold);

    const XListLevel& l1 = def.listLevel[1];
    EXPECT_EQ(l1.levelRule.styleTag, -1);
    EXPECT_TRUE(Bit(l1.levelRule.changeBits, kRuleStyleTag));
    EXPECT_FALSE(Bit(l1.levelRule.changeBits, kRuleIndentLeft));
    EXPECT_EQ(l1.levelFollow, 2);
    EXPECT_EQ(l1.levelHasPicture, 1);
    EXPECT_EQ(l1.levelPicture, 2);
    // Levels 9 and without a number change nothing.
    for (const XListLevel& l : def.listLevel) EXPECT_NE(l.levelStartAt, 7);

    TListOvr* ovr = reader.fListDefs->GetListOvr(1);
    ASSERT_NE(ovr, nullptr);
    EXPECT_EQ(ovr->fOvr.listIlst, 3);
    EXPECT_EQ(ovr->fOvr.startOverride[2], 5);
    EXPECT_EQ(ovr->fOvr.listOverrideCount, 1);

    // The holders read the block's rows, which the block owns (the duplicate definition left
    // no row behind); a bullet without a picture is no picture bullet.
    XParamBlock* block = reader.Block();
    ASSERT_EQ(block->listDefCount, 1);
    ASSERT_EQ(block->listOvrCount, 1);
    EXPECT_EQ(&holder->fDef, &block->listDefs[0]);
    EXPECT_EQ(&ovr->fOvr, &block->listOvrs[0]);
    EXPECT_EQ(block->listPicCount, 0);
    EXPECT_EQ(block->listPics, nullptr);
    ASSERT_NE(block->listDefs[0].listLevel[0].levelText, nullptr);
    EXPECT_EQ(block->listDefs[0].listLevel[0].levelText[1], u'1');
    EXPECT_EQ(reader.fListDefs->fLeftOut, 0);
}

class LoggingReader : public TestReader {
public:
    // The reader owns its document.
    explicit LoggingReader(CFile* document) { fFile = document; }
};

// A numbering part of many small lists: the records are of fixed size whatever a list holds,
// so past the cap lists are left out, and counted, instead of costing memory without bound.
TEST(WordMLListTables, ListsPastTheCapAreLeftOut)
{
    const long extra = 3;
    std::string xml = "<w:numbering>";
    // A duplicate definition, rejected, leaves its row to the next one.
    xml += "<w:abstractNum w:abstractNumId=\"0\"><w:lvl w:ilvl=\"0\"><w:lvlText w:val=\"first\"/></w:lvl></w:abstractNum>";
    for (long i = 0; i < kMaxListRecords + extra; i++)
        xml += "<w:abstractNum w:abstractNumId=\"" + std::to_string(i) + "\"><w:lvl w:ilvl=\"0\">"
               "<w:start w:val=\"" + std::to_string(i % 100) + "\"/><w:lvlText w:val=\"%1.\"/></w:lvl></w:abstractNum>";
    for (long i = 0; i < kMaxListRecords + extra; i++)
        xml += "<w:num w:numId=\"" + std::to_string(i + 1) + "\"><w:abstractNumId w:val=\"" + std::to_string(i) +
               "\"/></w:num>";
    xml += "</w:numbering>";
    Fragment numbering(xml);
    CTestFolder dir;
    HFSUniStr255 folder, logName, docName;
    hfscpy(folder, dir.Path().c_str());
    hfscpy(logName, "import.log");
    hfscpy(docName, "many.docx");
    CFile log(logName, folder);
    ASSERT_EQ(log.Create(0), 0);
    ASSERT_EQ(log.Open(), 0);
    LoggingReader reader(new CFile(docName, folder));
    gImportLog = &log;
    reader.BuildListDefsTable(numbering.Root());
    gImportLog = nullptr;
    log.Close();
    // The departure is told in the log.
    EXPECT_FALSE(CTestFolder::Read(dir / "import.log").empty());

    XParamBlock* block = reader.Block();
    ASSERT_EQ(block->listDefCount, kMaxListRecords);
    ASSERT_EQ(block->listOvrCount, kMaxListRecords);
    EXPECT_EQ(reader.fListDefs->fLeftOut, 2 * extra);
    // The first definition of key 0 holds row 0; the rejected one's text went with it.
    EXPECT_EQ(block->listDefs[0].listLevel[0].levelTextLength, 5);
    const XListDef& last = block->listDefs[kMaxListRecords - 1];
    EXPECT_EQ(last.listDefId, kMaxListRecords - 1);
    EXPECT_EQ(last.listLevel[0].levelStartAt, (kMaxListRecords - 1) % 100);
    EXPECT_EQ(block->listOvrs[kMaxListRecords - 1].listIlfo, kMaxListRecords);
    // A paragraph of a list left out finds no list; the last kept one leads to its definition.
    EXPECT_EQ(reader.fListDefs->GetOverridedListDef(kMaxListRecords + 1), nullptr);
    EXPECT_EQ(reader.fListDefs->GetListDef(kMaxListRecords), nullptr);
    TListDef* def = reader.fListDefs->GetOverridedListDef(kMaxListRecords);
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(&def->fDef, &last);
}

} // namespace

namespace {

// Each bullet looks for its picture in its own element only.
TEST(WordMLListTables, PictureBulletsTakeOnlyTheirOwnPicture)
{
    Fragment numbering("<w:numbering><w:numPicBullet w:numPicBulletId=\"1\"/>"
                       "<w:numPicBullet w:numPicBulletId=\"2\"><w:pict/></w:numPicBullet></w:numbering>");
    TestReader reader;
    reader.BuildListDefsTable(numbering.Root());
    EXPECT_EQ(reader.fListDefs->GetListPic(1)->fPicture, nullptr);
    EXPECT_NE(reader.fListDefs->GetListPic(2)->fPicture, nullptr);
    XParamBlock* block = reader.Block();
    ASSERT_EQ(block->listPicCount, 1);
    EXPECT_EQ(block->listPics[0].listPicBulletId, 2);
    EXPECT_NE(block->listPics[0].listPicture, reader.fListDefs->GetListPic(2)->fPicture);
}

} // namespace
