/*
 * Pins down the XML layout of the intermediate document by writing records and then inspecting the
 * libxml tree directly, without reading it back through the program. The Layout fixture supplies
 * an empty parameter block and a storage without a file, so everything happens in memory. Tests
 * fill the block, call the writers and walk the tree with the small helpers below, which accept
 * null nodes and can therefore be chained. Two further groups cover the naming of intermediate
 * files: how a source name is turned into an XML name, and how locks keep two runs from using the
 * same one.
 */
#include <gtest/gtest.h>

#include <libxml/tree.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BAlloc.h"
#include "BCommon.h"
#include "BEngine.h"
#include "BLayout.h"
#include "BStorage.h"
#include "BStory.h"
#include "BTranslator.h"
#include "TestFolder.h"
#include "TranslatorFixtures.h"

namespace {

// Lists element children in document order and skips text nodes. A null node gives an empty list,
// so a missing parent appears as a plain mismatch.
std::vector<std::string> ChildNames(xmlNode* node)
{
    std::vector<std::string> names;
    for (xmlNode* c = node ? node->children : nullptr; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE) names.push_back((const char*)c->name);
    return names;
}

// Keeps the order in which the attributes were added, which the header test relies on.
std::vector<std::string> AttributeNames(xmlNode* node)
{
    std::vector<std::string> names;
    for (xmlAttr* a = node ? node->properties : nullptr; a; a = a->next) names.push_back((const char*)a->name);
    return names;
}

std::string Attribute(xmlNode* node, const char* name)
{
    xmlChar* v = xmlGetProp(node, (const xmlChar*)name);
    std::string s = v ? (const char*)v : "<none>";
    xmlFree(v);
    return s;
}

// Returns the first element of that name, or null. As a null parent also gives null, calls can be
// nested without checks in between.
xmlNode* Child(xmlNode* node, const char* name)
{
    for (xmlNode* c = node ? node->children : nullptr; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE && std::strcmp((const char*)c->name, name) == 0) return c;
    return nullptr;
}

// The task must exist before BuildBlock, which takes a pointer to it. On the way out the storage
// goes first, then the block's contents; the task, a member, is destroyed only after TearDown.
class Layout : public ::testing::Test {
protected:
    void SetUp() override
    {
        task.reset(new CBaseTask(nullptr));
        CBaseTask::BuildBlock(task.get(), &block);
        storage.reset(new CStorage(nullptr, 1));
    }
    void TearDown() override
    {
        storage.reset();
        CBaseTask::DestroyBlock(&block);
    }
    xmlNode* Root() { return storage->Root()->Node(); }

    std::unique_ptr<CBaseTask> task;
    XParamBlock block;
    std::unique_ptr<CStorage> storage;
};

} // namespace

TEST_F(Layout, OneSheetWithAMainStory)
{
    WriteSheetCount(storage->Root(), 1);
    {
        // The sheet stream lives only in this scope, so it is finished before the document tables
        // are written next to it.
        std::unique_ptr<CStream> sheet(NewSheet(storage->Root(), 0));
        { CStory main(&block, sheet.get(), nullptr, nullptr, kStoryMain, -1, 1); }
        int32_t counts[kSubStoryKinds] = {};
        // Written after the story has ended, which gives the child order checked below:
        // "mainStory", then "XSize".
        WriteStoryCounts(sheet.get(), counts);
    }
    WriteDocument(storage->Root(), &block);

    EXPECT_STREQ((const char*)Root()->name, "Root_Storage");
    EXPECT_EQ(Attribute(Root(), "SHEETS"), "1");
    EXPECT_EQ(ChildNames(Root()), (std::vector<std::string>{"SHEET_0", "Quenby"}));
    xmlNode* sheet = Child(Root(), "SHEET_0");
    EXPECT_EQ(Attribute(sheet, "sheetName"), "<none>");
    EXPECT_EQ(ChildNames(sheet), (std::vector<std::string>{"mainStory", "XSize"}));
    xmlNode* size = Child(sheet, "XSize");
    std::vector<std::string> sizeNames = AttributeNames(size);
    // One attribute for each kind of sub-story, numbered 000 to 007, and present even when the
    // count is 0.
    ASSERT_EQ(sizeNames.size(), 8u);
    EXPECT_EQ(sizeNames.front(), "XSize_fIndx_000");
    EXPECT_EQ(sizeNames.back(), "XSize_fIndx_007");
    for (const std::string& n : sizeNames) EXPECT_EQ(Attribute(size, n.c_str()), "0");

    xmlNode* doc = Child(Root(), "Quenby");
    EXPECT_TRUE(AttributeNames(doc).empty());
    // All eight children are expected even though the block is empty: an empty table is an element
    // with a length of 0, not a missing one.
    EXPECT_EQ(ChildNames(doc), (std::vector<std::string>{"XInfo", "FONTS", "STYLES", "LISTS", "COLORS", "AUTHORS",
                                                         "BACKGROUND", "THEME"}));
    EXPECT_EQ(Attribute(Child(doc, "FONTS"), "fontLength"), "0");
    EXPECT_EQ(Attribute(Child(doc, "STYLES"), "styleLength"), "0");
    xmlNode* lists = Child(doc, "LISTS");
    EXPECT_EQ(AttributeNames(lists), (std::vector<std::string>{"listDefCount", "listOvrCount", "listPicCount"}));
    EXPECT_EQ(Attribute(Child(doc, "COLORS"), "colorLength"), "0");
    EXPECT_EQ(Attribute(Child(doc, "AUTHORS"), "authorLength"), "0");
    EXPECT_EQ(Attribute(Child(doc, "BACKGROUND"), "backgroundLength"), "0");
    EXPECT_EQ(ChildNames(Child(doc, "THEME")).size(), 0u);
}

TEST_F(Layout, VersionAndHeaderAttributesInOrder)
{
    // The first byte holds the length, 2. It is not part of the stored text, so the attribute
    // reads "MK".
    block.mark[0] = 2;
    block.mark[1] = 'M';
    block.mark[2] = 'K';
    std::strcpy(block.head.originalFileType, "Word2007");
    // The largest 32-bit value has all bits set. Widened to 64 bits with its sign it becomes 2^64
    // - 1, the 18446744073709551615 expected below; its low 32 bits are still the original number.
    block.head.originalFileSize = 4294967295u;
    WriteDocument(storage->Root(), &block);
    xmlNode* info = Child(Child(Root(), "Quenby"), "XInfo");
    const std::vector<std::string> expected = {
        "XInfo_fVers", "XInfo_fFlag", "XInfo_fMark", "XHead_defaultLanguage", "XHead_defaultTabWidth",
        "XHead_pageStartNumber", "XHead_mirrorMargins", "XHead_borderOptions", "XHead_headers",
        "XHead_originalFileType", "XHead_originalFileName", "XHead_originalTitle", "XHead_originalSubject",
        "XHead_originalAuthor", "XHead_originalFileSize", "XHead_originalFileCrDt", "XHead_originalFileMdDt",
        "XHead_numOfPages", "XHead_numOfWords", "XHead_numOfCharsNoSpace", "XHead_numOfCharsWithSpace",
        "XHead_trackRevisions", "XHead_trackFormatting", "XHead_revisionDisplay", "XHead_revisionBar",
        "XHead_adjustLineHeightInTable", "XHead_allowSpaceOfSameStyleInTable", "XHead_forgetLastTabAlignment",
        "XHead_layoutTableRowsApart", "XHead_useWord97LineBreakRules", "XHead_doNotUseHTMLParaAuSP",
        "XHead_balanceSBDB", "XHead_ulTrailSpace", "XHead_backslashToYen", "XHead_spaceForUL",
        "XHead_shapeLayoutLikeWW8", "XHead_footnoteLayoutLikeWW8", "XHead_characterSpacingControl",
        "XHead_applyBreakingRules", "XHead_useWord2002TableStyleRules", "XHead_doNotShadeFormData",
        "XHead_alignTablesRowByRow",
    };
    // Compares the whole list at once, so an attribute that is added, dropped or moved fails here,
    // not just one that is renamed.
    EXPECT_EQ(AttributeNames(info), expected);
    EXPECT_EQ(Attribute(info, "XInfo_fVers"), "4000");
    EXPECT_EQ(Attribute(info, "XInfo_fMark"), "MK");
    EXPECT_EQ(Attribute(info, "XHead_originalFileType"), "Word2007");
    EXPECT_EQ(Attribute(info, "XHead_originalFileSize"), "18446744073709551615");
}

TEST_F(Layout, TablesOfTheDocument)
{
    XFont font;
    std::memset((void*)&font, 0, sizeof font);
    std::strcpy(font.fontPCName, "Times New Roman");
    CBaseTask::AddFont(&font, &block);
    std::strcpy(font.fontPCName, "Arial");
    CBaseTask::AddFont(&font, &block);
    RGBColor red{0xFFFF, 0, 0};
    CBaseTask::AddColor(red, &block);
    char ann[] = "Ann <a&b>";
    CBaseTask::AddAuthor(ann, &block);
    XStyle* style = (XStyle*)XAlloc(sizeof(XStyle));
    // Must come before the three Def calls, because it would wipe out the defaults they set.
    std::memset((void*)style, 0, sizeof *style);
    DefForm(style->styleForm);
    DefRule(style->styleRule);
    DefPage(style->stylePage, 2);
    std::strcpy(style->styleName, "Normal");
    CBaseTask::AddStyle(style, &block);
    block.listDefCount = 1;
    block.listDefs = (XListDef*)XAlloc(sizeof(XListDef));
    // The levels stay all zero, with null text and length 0. The writer must still produce nine
    // LEVEL elements, as checked below for the definition and the override.
    std::memset((void*)block.listDefs, 0, sizeof(XListDef));
    block.listOvrCount = 1;
    block.listOvrs = (XListOvr*)XAlloc(sizeof(XListOvr));
    std::memset((void*)block.listOvrs, 0, sizeof(XListOvr));
    // Index 8 is the last of the nine levels, so the value must turn up under the suffix 008.
    block.listOvrs[0].startOverride[8] = 3;
    std::strcpy(block.backBuffer, "abc");
    block.backLength = 3;
    WriteDocument(storage->Root(), &block);

    xmlNode* doc = Child(Root(), "Quenby");
    xmlNode* fonts = Child(doc, "FONTS");
    EXPECT_EQ(Attribute(fonts, "fontLength"), "2");
    EXPECT_EQ(ChildNames(fonts), (std::vector<std::string>{"FONT000", "FONT001"}));
    EXPECT_EQ(Attribute(Child(fonts, "FONT001"), "XFont_fontRTFNumber"), "1"); // renumbered before
    EXPECT_EQ(Attribute(Child(fonts, "FONT001"), "XFont_fontPCName"), "Arial");
    EXPECT_EQ(AttributeNames(Child(fonts, "FONT000")).size(), 13u);

    xmlNode* s = Child(Child(doc, "STYLES"), "STYLE000");
    EXPECT_EQ(ChildNames(s), (std::vector<std::string>{"styleForm", "styleRule", "stylePage"}));
    EXPECT_EQ(Attribute(s, "XStyle_styleName"), "Normal");

    xmlNode* lists = Child(doc, "LISTS");
    EXPECT_EQ(ChildNames(lists), (std::vector<std::string>{"LISTDEF000", "LISTOVR000"}));
    for (const char* name : {"LISTDEF000", "LISTOVR000"}) {
        std::vector<std::string> levels = ChildNames(Child(lists, name));
        ASSERT_EQ(levels.size(), 9u) << name;
        EXPECT_EQ(levels.front(), "LEVEL000");
        EXPECT_EQ(levels.back(), "LEVEL008");
        EXPECT_EQ(ChildNames(Child(Child(lists, name), "LEVEL003")),
                  (std::vector<std::string>{"levelForm", "levelRule"}));
    }
    EXPECT_EQ(Attribute(Child(lists, "LISTOVR000"), "XListOvr_startOverride008"), "3");

    xmlNode* color = Child(Child(doc, "COLORS"), "COLOR000");
    EXPECT_EQ(AttributeNames(color), (std::vector<std::string>{"color_red", "color_green", "color_blue"}));
    // The markup characters are stored as percent escapes: < as %3C, & as %26 and > as %3E, while
    // the space stays as it is.
    EXPECT_EQ(Attribute(Child(Child(doc, "AUTHORS"), "AUTHOR000"), "author_name"), "Ann %3Ca%26b%3E");

    xmlNode* background = Child(doc, "BACKGROUND");
    EXPECT_EQ(Attribute(background, "backgroundLength"), "3");
    xmlChar* content = xmlNodeGetContent(background);
    // "YWJj" is Base64 for the three bytes "abc". Only the first four characters are compared, so
    // anything after them, such as a line break, does not matter.
    EXPECT_EQ(std::string((const char*)content).substr(0, 4), "YWJj");
    xmlFree(content);
}

TEST_F(Layout, SheetNamesAreBoundedUTF8)
{
    std::unique_ptr<CStream> sheet(NewSheet(storage->Root(), 2));
    // The accented letter is C3 A9 in UTF-8, and each of these bytes is escaped, giving
    // "Donn%C3%A9es".
    std::vector<uint16_t> name = Units(u"Donn\u00e9es");
    WriteSheetName(sheet.get(), name.data(), (int32_t)name.size());
    EXPECT_EQ(Attribute(Child(Root(), "SHEET_2"), "sheetName"), "Donn%C3%A9es");

    std::unique_ptr<CStream> longer(NewSheet(storage->Root(), 3));
    // 300 letters of two bytes make 600 bytes, too long for a sheet name. The cut keeps 127
    // letters, 254 bytes, and must not leave half a letter. Each letter is stored as "%C3%A9", six
    // characters, so 762 are expected.
    std::vector<uint16_t> accents(300, 0x00E9);
    WriteSheetName(longer.get(), accents.data(), (int32_t)accents.size());
    std::string stored = Attribute(Child(Root(), "SHEET_3"), "sheetName");
    EXPECT_EQ(stored.size(), 127u * 6); // 127 whole characters of two bytes, each escaped
}

TEST(IntermediateName, CutAtTheLastDot)
{
    struct Case {
        const char* source;
        const char* name;
    };
    // Only the part after the last dot is replaced: "Budget.2007.xlsx" keeps ".2007". Without a
    // dot the extension is appended, and in ".hidden" the last dot is the first character, so
    // nothing remains in front of ".xml".
    for (Case c : {Case{"Budget.2007.xlsx", "Budget.2007.xml"}, Case{"report", "report.xml"},
                   Case{"a.b.docx", "a.b.xml"}, Case{".hidden", ".xml"}}) {
        HFSUniStr255 out;
        IntermediateName(Uni(c.source), out);
        EXPECT_EQ(Narrow(out), c.name) << c.source;
    }
    HFSUniStr255 out;
    // A full-length name without a dot would need 255 + 4 = 259 units with its extension. The
    // result must stay within the 255 that the type can hold.
    IntermediateName(Uni(std::string(255, 'n')), out);
    EXPECT_EQ(out.length, 255);
}

// A name another run holds is never shared: the next number is taken, and a released name
// is free again.
TEST(IntermediateLock, HeldNamesAreNotShared)
{
    CTestFolder dir;
    HFSUniStr255 folder{}, source{};
    hfscpy(folder, dir.Path().c_str());
    hfscpy(source, "book.xlsx");
    auto text = [](const HFSUniStr255& n) { return std::string(n.unicode, n.unicode + n.length); };
    HFSUniStr255 a{}, b{}, c{};
    // Held through a pointer so that this lock can be released in the middle of the test while the
    // second one stays held.
    auto first = std::make_unique<CNameLock>();
    CNameLock second, third;
    // Each claim fills in the name and leaves its lock in the last argument. The second call has
    // the same source and folder, so it finds "book.xml" taken and moves on to "book1.xml".
    ClaimIntermediateName(source, folder, a, *first);
    ClaimIntermediateName(source, folder, b, second);
    EXPECT_EQ(text(a), "book.xml");
    EXPECT_EQ(text(b), "book1.xml");
    EXPECT_TRUE(first->Held() && second.Held());
    // Destroying the lock object releases the name and also removes the lock file beside it.
    first.reset();
    EXPECT_FALSE(CTestFolder::Exists(dir / "book.xml.lock"));
    // The search starts again from the plain name, so the freed "book.xml" is taken although
    // "book1.xml" is still held.
    ClaimIntermediateName(source, folder, c, third);
    EXPECT_EQ(text(c), "book.xml");
}
