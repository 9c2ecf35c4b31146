#include <gtest/gtest.h>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BAlloc.h"
#include "BCommon.h"
#include "BEngine.h"
#include "BEngineExp.h"
#include "BFailure.h"
#include "BFile.h"
#include "BLanguage.h"
#include "BPicture.h"
#include "BStorage.h"
#include "BStory.h"
#include "BTranslator.h"
#include "TranslatorFixtures.h"

namespace {

std::vector<std::string> ChildNames(xmlNode* node)
{
    std::vector<std::string> names;
    for (xmlNode* c = node ? node->children : nullptr; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE) names.push_back((const char*)c->name);
    return names;
}

std::string Attribute(xmlNode* node, const char* name)
{
    xmlChar* v = xmlGetProp(node, (const xmlChar*)name);
    std::string s = v ? (const char*)v : "<none>";
    xmlFree(v);
    return s;
}

xmlNode* Child(xmlNode* node, const char* name)
{
    for (xmlNode* c = node ? node->children : nullptr; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE && std::strcmp((const char*)c->name, name) == 0) return c;
    return nullptr;
}

std::string Content(xmlNode* node)
{
    xmlChar* v = xmlNodeGetContent(node);
    std::string s = v ? (const char*)v : "";
    xmlFree(v);
    return s;
}

// What LoadStory gives back for one stored story.
struct Loaded {
    std::vector<uint16_t> text;
    std::vector<XForm> forms;
    std::vector<XRule> rules;
    std::vector<XPage> pages;
    uint32_t type = 0, mark = 0;
    std::string name;
};

// Stories written into a storage that is saved to a file and read back whole.
class Stories : public ::testing::Test {
protected:
    void SetUp() override
    {
        CBaseTask::BuildBlock(nullptr, &block);
        name = Uni("stories.xml");
        folder = temp.Folder();
        file.reset(new CFile(name, folder, BFourCC("temp"), BFourCC("Prlv"), 1, 0, 3, 3));
        storage.reset(new CStorage(file.get(), 1));
        sheet.reset(new CStream(storage->Root(), "SHEET_0", 1));
    }
    void TearDown() override
    {
        if (saved) xmlFreeDoc(saved);
        sheet.reset();
        storage.reset();
        CBaseTask::DestroyBlock(&block);
    }

    void Put(CStory& story, const std::u16string& text, int16_t table = 0)
    {
        std::vector<uint16_t> units = Units(text);
        story.SetText(units.data(), (int32_t)units.size(), block.form, block.rule, block.page, table);
    }

    // Saves the storage, reads the file back and loads one story of the sheet.
    Loaded Reload(int16_t kind, int32_t index, const char* sheetName = "SHEET_0")
    {
        storage->Save();
        CFile in(name, folder, BFourCC("temp"), BFourCC("Prlv"), 1, 0, 1, 1);
        CStorage back(&in, 0);
        CStream sheetBack(back.Root(), sheetName, 0);
        CStory story(nullptr, &sheetBack, nullptr, nullptr, kind, index, 0);
        Loaded l;
        uint16_t* text = nullptr;
        int32_t textCount = 0, fc = 0, rc = 0, pc = 0;
        XForm* f = nullptr;
        XRule* r = nullptr;
        XPage* p = nullptr;
        char storyName[128] = "";
        story.LoadStory(text, textCount, f, fc, r, rc, p, pc, l.type, l.mark, storyName, nullptr, 0);
        l.text.assign(text, text + textCount);
        l.forms.assign(f, f + fc);
        l.rules.assign(r, r + rc);
        l.pages.assign(p, p + pc);
        l.name = storyName;
        XFree(text);
        XFree(f);
        XFree(r);
        XFree(p);
        return l;
    }

    xmlNode* SheetNode() { return sheet->Node(); }
    // The sheet as the saved file holds it, parsed on its own.
    xmlNode* SavedSheet()
    {
        storage->Save();
        if (saved) xmlFreeDoc(saved);
        saved = xmlReadFile(temp.Path("stories.xml").c_str(), nullptr, XML_PARSE_NONET);
        return saved ? Child(xmlDocGetRootElement(saved), "SHEET_0") : nullptr;
    }
    xmlDoc* saved = nullptr;

    TempFolder temp;
    HFSUniStr255 name, folder;
    std::unique_ptr<CFile> file;
    XParamBlock block;
    std::unique_ptr<CStorage> storage;
    std::unique_ptr<CStream> sheet;
};

int32_t Serial(const XForm& f) { return f.txtType & 0xFFFF; }

} // namespace

TEST_F(Stories, OneFormatGivesOneRunOfEachKind)
{
    {
        CStory story(&block, sheet.get(), nullptr, nullptr, kStoryMain, -1, 1);
        Put(story, u"ab\rc");
    }
    xmlNode* main = Child(SavedSheet(), "mainStory");
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(ChildNames(main), (std::vector<std::string>{"TEXT", "FORM", "RULE", "PAGE"}));
    EXPECT_EQ(Content(Child(main, "TEXT")), "ab%0Dc");
    xmlNode* form = Child(main, "FORM");
    EXPECT_EQ(Attribute(form, "Formz"), "1");
    EXPECT_EQ(ChildNames(form), (std::vector<std::string>{"Form000"}));
    EXPECT_EQ(Attribute(Child(form, "Form000"), "XForm_position"), "0");
    EXPECT_EQ(Attribute(Child(form, "Form000"), "XForm_changeBits"), "18446744073709551615");
    EXPECT_EQ(Attribute(Child(main, "RULE"), "Rulez"), "1");
    EXPECT_EQ(Attribute(Child(main, "PAGE"), "Pagez"), "1");

    Loaded l = Reload(kStoryMain, -1);
    EXPECT_EQ(l.text, Units(u"ab\rc"));
    ASSERT_EQ(l.forms.size(), 2u);
    EXPECT_EQ(l.forms[0].txtSize, 100);
    EXPECT_EQ(l.forms[1].position, 2147483647);
    EXPECT_EQ(l.forms[1].changeBits, 0u);
    EXPECT_EQ(l.rules.size(), 2u);
    EXPECT_EQ(l.pages.size(), 2u);
}

TEST_F(Stories, MarkedUnitsAreRunsOfTheirOwn)
{
    {
        CStory story(&block, sheet.get(), nullptr, nullptr, kStoryMain, -1, 1);
        Put(story, u"a\x18" u"b\x18\x18");
        Put(story, u"\x18" u"c");
    }
    Loaded l = Reload(kStoryMain, -1);
    ASSERT_EQ(l.forms.size(), 8u); // a, 24, b, 24, 24 | 24, c, and the sentinel
    std::vector<int32_t> positions;
    for (size_t i = 0; i + 1 < l.forms.size(); i++) positions.push_back(l.forms[i].position);
    EXPECT_EQ(positions, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6}));
    const XForm &first = l.forms[1], &second = l.forms[3], &third = l.forms[4], &next = l.forms[5];
    EXPECT_EQ(first.txtType >> 16, 24);
    EXPECT_GE(Serial(first), 100);
    EXPECT_LE(Serial(first), 299);
    EXPECT_TRUE(BbitTst(&first.changeBits, kFormTxtType));
    EXPECT_EQ(l.forms[2].txtType, 0);
    EXPECT_TRUE(BbitTst(&l.forms[2].changeBits, kFormTxtType));
    EXPECT_EQ(Serial(second), Serial(first) + 1);
    EXPECT_EQ(Serial(third), Serial(first) + 2);
    // The next call goes on counting, so the unit it starts with stays apart.
    EXPECT_EQ(Serial(next), Serial(first) + 3);
    EXPECT_EQ(l.forms[6].txtType, 0);
}

TEST_F(Stories, PicturesAndTableAnchors)
{
    Rect frame{0, 0, 1440, 2880};
    {
        CStory story(&block, sheet.get(), nullptr, nullptr, kStoryMain, -1, 1);
        Put(story, u"\x01");             // no picture: plain text
        block.form.picData = new CPicture(frame);
        Put(story, u"xx\x01y"); // both x in one run
        EXPECT_EQ(block.form.picData, nullptr); // the story took it
        Put(story, u"\x0A", 3);
        CPicture* back = story.GetPict(1);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->GetPictRect()->right, 2880);
        delete back;
        EXPECT_EQ(story.GetPict(2), nullptr);
    }
    xmlNode* main = Child(SheetNode(), "mainStory");
    EXPECT_EQ(ChildNames(main), (std::vector<std::string>{"TEXT", "FORM", "RULE", "PAGE", "Picture000001"}));
    Loaded l = Reload(kStoryMain, -1);
    // 01 | xx (their record holds the picture) | the picture | y | 0A | sentinel
    ASSERT_EQ(l.forms.size(), 6u);
    EXPECT_EQ(l.forms[0].txtType, 0);
    EXPECT_EQ(l.forms[2].position, 3);
    EXPECT_EQ(l.forms[2].txtType, 0x10001);
    EXPECT_EQ(l.forms[3].txtType, 0);
    EXPECT_EQ(l.forms[4].txtType, 0xA0003);
    for (const XForm& f : l.forms) EXPECT_EQ(f.picData, nullptr);
}

TEST_F(Stories, RecordsStoreOnlyWhatChangedAndInheritTheRest)
{
    {
        CStory story(&block, sheet.get(), nullptr, nullptr, kStoryMain, -1, 1);
        block.form.txtFore = RGBColor{0xFFFF, 0, 0};
        Put(story, u"ab");
        block.form.txtSize = 240;
        Put(story, u"cd");
        block.rule.justification = 1;
        Put(story, u"\r");
    }
    xmlNode* form1 = Child(Child(Child(SavedSheet(), "mainStory"), "FORM"), "Form001");
    ASSERT_NE(form1, nullptr);
    EXPECT_EQ(Attribute(form1, "XForm_txtSize"), "240");
    EXPECT_EQ(Attribute(form1, "XForm_txtFore"), "<none>");
    Loaded l = Reload(kStoryMain, -1);
    ASSERT_EQ(l.forms.size(), 3u);
    EXPECT_EQ(l.forms[1].txtSize, 240);
    EXPECT_EQ(l.forms[1].txtFore.red, 0xFFFF); // inherited from the run before
    uint64_t onlySize = 0;
    BbitSet(&onlySize, kFormTxtSize);
    EXPECT_EQ(l.forms[1].changeBits, onlySize);
    ASSERT_EQ(l.rules.size(), 3u);
    EXPECT_EQ(l.rules[1].position, 4);
    EXPECT_EQ(l.rules[1].justification, 1);
}

// A caller that says its record still holds what the cursor gave it gets the record copied
// again only once the cursor moves on; one that does not say so always gets it.
TEST_F(Stories, HeldRecordsAreCopiedOnlyWhenTheCursorMoves)
{
    {
        CStory story(&block, sheet.get(), nullptr, nullptr, kStoryMain, -1, 1);
        Put(story, u"ab\r");
        block.rule.justification = 1;
        Put(story, u"cd\r");
    }
    storage->Save();
    CFile in(name, folder, BFourCC("temp"), BFourCC("Prlv"), 1, 0, 1, 1);
    CStorage back(&in, 0);
    CStream sheetBack(back.Root(), "SHEET_0", 0);
    CStory story(nullptr, &sheetBack, nullptr, nullptr, kStoryMain, -1, 0);
    CRunCursor<XRule> rules;
    story.OpenRuns(nullptr, &rules, nullptr);
    XRule got;
    std::memset((void*)&got, 0, sizeof got);
    EXPECT_EQ(rules.Follow(0, got, true), 3); // never given before: copied
    EXPECT_EQ(got.justification, 0);
    got.spaceAfter = 77; // a change the caller did not announce stays
    EXPECT_EQ(rules.Follow(1, got, true), 2);
    EXPECT_EQ(got.spaceAfter, 77);
    rules.Follow(2, got, false); // not held: copied again
    EXPECT_NE(got.spaceAfter, 77);
    XRule other;
    std::memset((void*)&other, 0, sizeof other);
    rules.Follow(2, other, true); // another record than the one given last
    EXPECT_EQ(other.position, got.position);
    got.spaceAfter = 77;
    EXPECT_EQ(rules.Follow(3, got, true), 2147483647 - 3); // moved on to the second rule
    EXPECT_EQ(got.justification, 1);
    EXPECT_NE(got.spaceAfter, 77);
}

// Records of a story the import does not read back are written as markup, those of a table
// story as nodes: both come out the same in the file, and a list read before the save turns
// its markup back into the same records.
TEST_F(Stories, RecordsAsMarkupMatchRecordsAsNodes)
{
    uint16_t listText[] = {'1', '.', '<', 0};
    {
        CStory main(&block, sheet.get(), nullptr, nullptr, kStoryMain, -1, 1);
        CStory table(&block, &main, nullptr, nullptr, 1, 1);
        block.form.txtFore = RGBColor{0xFFFF, 0x10, 0};
        block.form.fieldType = 5;
        std::strcpy(block.form.field.fldData, "a<b&\"c\"\t%");
        block.form.ffData.dd_listEntryNum = 2;
        std::strcpy(block.form.ffData.dd_listEntry[1], "second > first");
        block.rule.tabs.tabs = 2;
        block.rule.tabs.tab[1].tabIndent = 720;
        block.rule.level.listText = listText;
        block.rule.level.listTextLength = 3;
        block.page.columnsDesc.columnWidth[3] = 99;
        for (CStory* story : {&main, &table}) {
            Put(*story, u"ab");
            block.form.txtSize = 240;
            Put(*story, u"c\r");
            block.form.txtSize = 100;
        }
        // Read before the save, as the table's own records are.
        uint16_t* text = nullptr;
        int32_t tc = 0, fc = 0, rc = 0, pc = 0;
        XForm* f = nullptr;
        XRule* r = nullptr;
        XPage* p = nullptr;
        uint32_t type = 0, mark = 0;
        char name[128] = "";
        main.LoadStory(text, tc, f, fc, r, rc, p, pc, type, mark, name, nullptr, 0);
        ASSERT_EQ(fc, 3);
        EXPECT_EQ(f[1].txtSize, 240);
        EXPECT_STREQ(f[0].field.fldData, "a<b&\"c\"\t%");
        EXPECT_STREQ(f[0].ffData.dd_listEntry[1], "second > first");
        EXPECT_EQ(r[0].tabs.tab[1].tabIndent, 720);
        ASSERT_EQ(r[0].level.listTextLength, 3);
        EXPECT_EQ(r[0].level.listText[2], '<');
        EXPECT_EQ(p[0].columnsDesc.columnWidth[3], 99);
        XFree(text);
        XFree(f);
        XFree(r);
        XFree(p);
        block.rule.level.listText = nullptr;
        block.rule.level.listTextLength = 0;
    }
    xmlNode* saved = SavedSheet();
    auto dump = [&](const char* story, const char* list, const char* record) {
        xmlNode* n = Child(Child(Child(saved, story), list), record);
        if (!n) return std::string("<missing>");
        xmlBuffer* b = xmlBufferCreate();
        xmlNodeDump(b, saved->doc, n, 0, 0);
        std::string text((const char*)xmlBufferContent(b));
        xmlBufferFree(b);
        return text;
    };
    for (auto [list, record] : {std::pair{"FORM", "Form000"}, {"FORM", "Form001"},
                                {"RULE", "Rule000"}, {"PAGE", "Page000"}}) {
        std::string markup = dump("mainStory", list, record);
        EXPECT_NE(markup, "<missing>") << record;
        EXPECT_EQ(markup, dump("tableStory0001", list, record)) << record;
    }
}

TEST_F(Stories, ElementNamesAndTableSiblings)
{
    block.storyType = 1;
    block.storyMark = 7;
    std::strcpy(block.storyName, "first page");
    CStory main(&block, sheet.get(), nullptr, nullptr, kStoryMain, -1, 1);
    CStory header(&block, sheet.get(), nullptr, nullptr, kStoryHeader, 0, 1);
    CStory table(&block, &header, nullptr, nullptr, 1, 1);
    EXPECT_EQ(ChildNames(SheetNode()), (std::vector<std::string>{"mainStory", "headerStory0000", "tableStory0001"}));
    xmlNode* h = Child(SheetNode(), "headerStory0000");
    EXPECT_EQ(Attribute(h, "StoryType"), "1");
    EXPECT_EQ(Attribute(h, "StoryMark"), "7");
    EXPECT_EQ(Attribute(h, "StoryName"), "first page");

    EXPECT_EQ(table.GetRows(), 0);
    table.SetRows(4);
    EXPECT_EQ(table.GetRows(), 4);
    EXPECT_EQ(Attribute(Child(SheetNode(), "tableStory0001"), "StoryRows"), "4");

    header.DeleteStory();
    EXPECT_EQ(ChildNames(SheetNode()), (std::vector<std::string>{"mainStory", "tableStory0001"}));
}

TEST_F(Stories, LoadingNeedsRecordsAndElements)
{
    { CStory empty(&block, sheet.get(), nullptr, nullptr, kStoryFootnote, 0, 1); }
    try {
        Reload(kStoryFootnote, 0);
        FAIL() << "a story without Formz cannot be loaded";
    } catch (CFail& f) {
        EXPECT_EQ(f.fError, kFailNot);
    }
    try {
        CStory missing(nullptr, sheet.get(), nullptr, nullptr, kStoryEndnote, 0, 0);
        FAIL() << "no such element";
    } catch (CFail& f) {
        EXPECT_EQ(f.fError, kFailNil);
    }
}

TEST_F(Stories, StoryAttributesComeBack)
{
    block.storyType = 2;
    block.storyMark = -5;
    std::strcpy(block.storyName, "Text Box 1");
    {
        CStory graphic(&block, sheet.get(), nullptr, nullptr, kStoryGraphic, 3, 1);
        Put(graphic, u"x");
    }
    Loaded l = Reload(kStoryGraphic, 3);
    EXPECT_EQ(l.type, 2u);
    EXPECT_EQ((int32_t)l.mark, -5);
    EXPECT_EQ(l.name, "Text Box 1");
}

TEST_F(Stories, EightBitChunksAreConverted)
{
    {
        CStory story(&block, sheet.get(), nullptr, nullptr, kStoryMain, -1, 1);
        uint8_t bytes[] = {'c', 'a', 'f', 0x8E}; // MacRoman e acute
        uint16_t buffer[8];
        std::memcpy(buffer, bytes, sizeof bytes);
        block.textBuffer = buffer;
        block.textLength = 4;
        block.textEncoding = 0;
        story.ReadStory(&block);
        uint16_t units[] = {'!', '?'};
        block.textBuffer = units;
        block.textLength = 2;
        block.textEncoding = 0xFFFF;
        story.ReadStory(&block);
        block.textBuffer = nullptr;
    }
    EXPECT_EQ(Reload(kStoryMain, -1).text, Units(u"caf\u00e9!?"));
}

TEST_F(Stories, CloseCallsTheCallback)
{
    struct Seen {
        CStory* story = nullptr;
        CStory* parent = nullptr;
        int32_t index = 0;
    } seen;
    auto callback = [](XParamBlock*, CStory* story, CStory* parent, int32_t index, void* data) -> int16_t {
        Seen* s = (Seen*)data;
        s->story = story;
        s->parent = parent;
        s->index = index;
        return 0;
    };
    CStory main(&block, sheet.get(), nullptr, nullptr, kStoryMain, -1, 1);
    CStory table(&block, &main, callback, &seen, 2, 1);
    EXPECT_EQ(main.CloseStory(&block), 1);
    EXPECT_EQ(table.CloseStory(&block), 0);
    EXPECT_EQ(seen.story, &table);
    EXPECT_EQ(seen.parent, &main);
    EXPECT_EQ(seen.index, 2);
}

TEST(ScratchStory, BelongsToNoDocument)
{
    XParamBlock block;
    CBaseTask::BuildBlock(nullptr, &block);
    CStory scratch;
    uint16_t units[] = {'a', 13};
    scratch.SetText(units, 2, block.form, block.rule, block.page, 0);
    ASSERT_NE(scratch.Element()->Node(), nullptr);
    EXPECT_STREQ((const char*)scratch.Element()->Node()->name, "nullStory0000");
    EXPECT_EQ(scratch.Element()->Node()->parent == nullptr ||
                  scratch.Element()->Node()->parent->type == XML_DOCUMENT_NODE,
              true);
    CBaseTask::DestroyBlock(&block);
}

TEST_F(Stories, ScriptHintFollowsTheCharacters)
{
    std::unique_ptr<CLanguage> language(new CLanguage());
    {
        CStory story(&block, sheet.get(), nullptr, nullptr, kStoryMain, -1, 1);
        Put(story, u"ab\u0416\u05D0\u4E2D");
    }
    Loaded l = Reload(kStoryMain, -1);
    language.reset();
    gLanguage = nullptr;
    ASSERT_EQ(l.forms.size(), 5u); // ab | Cyrillic | Hebrew | Han | sentinel
    const int16_t hints[] = {1, 2, 3, 4};
    const int32_t codes[] = {1280, 1282, 1285, 1056};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(l.forms[i].txtHint, hints[i]) << i;
        EXPECT_EQ(l.forms[i].txtCode, codes[i]) << i;
    }
    for (int i = 0; i < 4; i++) EXPECT_EQ(l.forms[i].position, i == 0 ? 0 : i + 1) << i;
    // Each new hint takes the font of the hint before it: the high-ANSI theme font.
    EXPECT_EQ(l.forms[0].txtFontAscii, -98);
    EXPECT_EQ(l.forms[2].txtFontCs, -98);
    EXPECT_TRUE(BbitTst(&l.forms[2].changeBits, kFormTxtFontCs));
    EXPECT_FALSE(BbitTst(&l.forms[1].changeBits, kFormTxtFontHAnsi));
    EXPECT_EQ(l.forms[3].txtFontEa, -98);
}

// Runs of one encoding inside a chunk end where the encoding changes, in either direction,
// and a chunk that goes on in the encoding of the one before adds no run.
TEST_F(Stories, EncodingRunsEndWhereTheEncodingChanges)
{
    std::unique_ptr<CLanguage> language(new CLanguage());
    {
        CStory story(&block, sheet.get(), nullptr, nullptr, kStoryMain, -1, 1);
        Put(story, u"abc\u0416\u0417xyz");
        Put(story, u"more\r");
        Put(story, u"\u0418 and\u0419");
    }
    Loaded l = Reload(kStoryMain, -1);
    language.reset();
    gLanguage = nullptr;
    const int32_t positions[] = {0, 3, 5, 13, 14, 18};
    const int32_t codes[] = {1280, 1282, 1280, 1282, 1280, 1282};
    ASSERT_EQ(l.forms.size(), 7u);
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(l.forms[i].position, positions[i]) << i;
        EXPECT_EQ(l.forms[i].txtCode, codes[i]) << i;
    }
    EXPECT_EQ(l.text.size(), 19u);
}

// Record names keep three digits at least and go on past them; the list's count follows
// every record, through the numbers that need one more digit.
TEST_F(Stories, ManyRecordsKeepTheirNamesAndCount)
{
    {
        CStory story(&block, sheet.get(), nullptr, nullptr, kStoryMain, -1, 1);
        for (int i = 0; i < 1001; i++) {
            block.form.txtSize = (int16_t)(100 + i % 2);
            Put(story, u"a");
        }
    }
    xmlNode* forms = Child(Child(SavedSheet(), "mainStory"), "FORM");
    EXPECT_EQ(Attribute(forms, "Formz"), "1001");
    std::vector<std::string> names = ChildNames(forms);
    ASSERT_EQ(names.size(), 1001u);
    EXPECT_EQ(names[0], "Form000");
    EXPECT_EQ(names[99], "Form099");
    EXPECT_EQ(names[1000], "Form1000");
    Loaded l = Reload(kStoryMain, -1);
    ASSERT_EQ(l.forms.size(), 1002u);
    EXPECT_EQ(l.forms[1000].position, 1000);
    EXPECT_EQ(l.forms[1000].txtSize, 100);
}

TEST_F(Stories, StoredCountsAreBoundedByTheElements)
{
    {
        CStory story(&block, sheet.get(), nullptr, nullptr, kStoryMain, -1, 1);
        Put(story, u"ab");
    }
    // A damaged or hostile file claims two billion runs for one element.
    xmlSetProp(Child(Child(SheetNode(), "mainStory"), "FORM"), (const xmlChar*)"Formz", (const xmlChar*)"2000000000");
    Loaded l = Reload(kStoryMain, -1);
    EXPECT_EQ(l.forms.size(), 2u);
    EXPECT_EQ(l.text, Units(u"ab"));
}

// A story text of several megabytes leaves the tree while it is written and while it is
// read: it comes back the same, whether read before the save, read whole after it, or
// handed out in pieces, and the runs read forward give what the loaded arrays give.
TEST_F(Stories, LongTextsAndTheirRunsComeBackThroughTheSpool)
{
    // Letters, markup characters, an accented letter, a pair and paragraph ends.
    std::u16string piece = u"Ab<&>\"c d\u00e9 \U0001F600 x%y\r";
    std::u16string whole;
    {
        CStory story(&block, sheet.get(), nullptr, nullptr, kStoryMain, -1, 1);
        for (int i = 0; i < 120000; i++) {
            block.form.txtSize = (int16_t)(100 + i / 50 % 3); // a run every 50 chunks
            Put(story, piece);
            whole += piece;
        }
        // Read back before the save, as a table story is while its parent is written.
        uint16_t* text = nullptr;
        long count = 0;
        CStream stored(story.Element(), "TEXT", 0);
        stored.Read(&text, &count, nullptr);
        ASSERT_EQ((size_t)count, whole.size());
        EXPECT_TRUE(std::equal(whole.begin(), whole.end(), text));
        XFree(text);
    }
    xmlNode* textNode = Child(Child(SheetNode(), "mainStory"), "TEXT");
    EXPECT_EQ(textNode->children, nullptr); // nothing of it left in the tree
    EXPECT_TRUE(HasStoredText(textNode));

    Loaded l = Reload(kStoryMain, -1);
    ASSERT_EQ(l.text.size(), whole.size());
    EXPECT_TRUE(std::equal(whole.begin(), whole.end(), l.text.begin()));
    ASSERT_EQ(l.forms.size(), 2401u);

    CFile in(name, folder, BFourCC("temp"), BFourCC("Prlv"), 1, 0, 1, 1);
    CStorage back(&in, 0);
    CStream sheetBack(back.Root(), "SHEET_0", 0);
    CStory story(nullptr, &sheetBack, nullptr, nullptr, kStoryMain, -1, 0);
    uint16_t* text = nullptr;
    int32_t count = 0;
    CTextPieces* pieces = nullptr;
    CRunCursor<XForm> forms;
    CRunCursor<XRule> rules;
    uint32_t type = 0, mark = 0;
    char storyName[128] = "";
    story.OpenStory(text, count, &forms, &rules, nullptr, type, mark, storyName, nullptr, 0, &pieces);
    ASSERT_NE(pieces, nullptr);
    std::unique_ptr<CTextPieces> owner(pieces);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ((size_t)count, whole.size());
    std::vector<uint16_t> read;
    int nodes = 0;
    while (pieces->Next(read)) nodes++;
    EXPECT_GT(nodes, 1);
    ASSERT_EQ(read.size(), whole.size());
    EXPECT_TRUE(std::equal(whole.begin(), whole.end(), read.begin()));

    // Forward through every run start and between them, as a replay goes.
    const int32_t len = (int32_t)piece.size();
    for (int32_t at : {0, 1, 50 * len - 1, 50 * len, 75 * len + 3, 119950 * len, 120000 * len - 1}) {
        XForm expected, got;
        std::memset((void*)&got, 0, sizeof got);
        int32_t want = GetForm(l.forms.data(), (int32_t)l.forms.size(), at, expected);
        EXPECT_EQ(forms.At(at, got), want) << at;
        EXPECT_EQ(got.txtSize, expected.txtSize) << at;
        EXPECT_EQ(got.position, expected.position) << at;
    }
    XRule rule;
    EXPECT_EQ(rules.At(3, rule), 2147483647 - 3); // one rule for the whole story
}

// A caller that hands back the records of its previous chunk lets the story skip comparing
// them, but only when that chunk was compared: after a chunk without units the records are
// compared again, and the story comes out as without the hints.
TEST_F(Stories, KeptRecordsSkipTheComparisonOnlyAfterOne)
{
    std::vector<std::vector<int16_t>> seen;
    for (bool hints : {false, true}) {
        const char* sheetName = hints ? "SHEET_1" : "SHEET_2";
        CStream sheetOf(storage->Root(), sheetName, 1);
        CBaseTask::DestroyBlock(&block);
        CBaseTask::BuildBlock(nullptr, &block);
        {
            CStory story(&block, &sheetOf, nullptr, nullptr, kStoryMain, -1, 1);
            Put(story, u"a");
            if (hints) story.KeepRule();
            Put(story, u"b");
            block.rule.justification = 1;
            story.SetText(nullptr, 0, block.form, block.rule, block.page, 0);
            if (hints) story.KeepRule();
            Put(story, u"c");
        }
        Loaded l = Reload(kStoryMain, -1, sheetName);
        std::vector<int16_t> j;
        for (const XRule& r : l.rules) j.push_back(r.justification), j.push_back((int16_t)r.position);
        seen.push_back(j);
        EXPECT_EQ(l.text.size(), 3u);
    }
    ASSERT_GE(seen[0].size(), 4u);
    EXPECT_EQ(seen[0][2], 1); // the changed rule, from the third unit on
    EXPECT_EQ(seen[0][3], 2);
    EXPECT_EQ(seen[1], seen[0]);
}

// A caller that hands back its previous chunk's character record but for a cell's fields
// has only those compared, but only after a compared chunk: a record changed elsewhere
// before a chunk without units is still found. The story comes out as without the hints.
TEST_F(Stories, KeptFormsCompareTheCellFieldsOnlyAfterACompare)
{
    std::vector<std::vector<int64_t>> seen;
    for (bool hints : {false, true}) {
        const char* sheetName = hints ? "SHEET_3" : "SHEET_4";
        CStream sheetOf(storage->Root(), sheetName, 1);
        CBaseTask::DestroyBlock(&block);
        CBaseTask::BuildBlock(nullptr, &block);
        {
            CStory story(&block, &sheetOf, nullptr, nullptr, kStoryMain, -1, 1);
            Put(story, u"a\t");
            if (hints) story.KeepForm();
            block.form.cellStyle.code[0] = 3;
            block.form.txtSize = 300;
            Put(story, u"bc\t");
            if (hints) story.KeepForm();
            Put(story, u"d\t");
            block.form.styleTag = 5;
            story.SetText(nullptr, 0, block.form, block.rule, block.page, 0);
            if (hints) story.KeepForm();
            block.form.txtFore = RGBColor{0, 0xFFFF, 0};
            Put(story, u"e\t");
            if (hints) story.KeepForm();
            block.form.txtFace = kFaceBold;
            block.form.cellStyle.value[2] = 7;
            Put(story, u"f\r");
        }
        Loaded l = Reload(kStoryMain, -1, sheetName);
        std::vector<int64_t> f;
        for (const XForm& r : l.forms)
            for (int64_t v : {(int64_t)r.position, (int64_t)r.changeBits, (int64_t)r.styleTag,
                              (int64_t)r.cellStyle.code[0], (int64_t)r.cellStyle.value[2], (int64_t)r.txtSize,
                              (int64_t)r.txtFace, (int64_t)r.txtFore.green})
                f.push_back(v);
        seen.push_back(f);
        EXPECT_EQ(l.text.size(), 11u);
    }
    ASSERT_GE(seen[0].size(), 8u * 4);
    EXPECT_EQ(seen[1], seen[0]);
}
