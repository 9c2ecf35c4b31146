/*
 * Checks the WordprocessingML style tables in two stages: first the holders filled by hand, then a
 * reader that fills them from XML and lays styles over paragraph, run, table and cell records.
 * BuildStylesTable gives every kept style a place, but a style is read only when something asks
 * for it, so the XML tree must stay alive while the reader is in use. List definitions are built
 * before UpdateStylesTable, which hands the used styles to the engine's array. The last two tests
 * send the same parts through a pass over the raw bytes and through libxml2's tree, and compare
 * the resulting tables.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "BAlloc.h"
#include "TL_WordML_styles.h"

namespace {

// The style is allocated with new because a table that takes it also becomes its owner. Only the
// id, type and default mark are set here, so a test that needs a name or formatting has to add it.
TStyle* Style(const char* id, short type = kStyleParagraph, short isDefault = 0)
{
    auto* s = new TStyle(nullptr, 0);
    SetStyleString(s->fStyleId, id);
    s->fType = type;
    s->fDefault = isDefault;
    return s;
}

TEST(WordMLStyleHolders, IdsIgnoreCaseAndTheFirstWins)
{
    TStylesArray table;
    TStyle* a = Style("Heading1");
    // AddStyle answers whether the style was taken, not where it went: the second call also
    // returns 1 although that style lands in place 2.
    EXPECT_EQ(table.AddStyle(a), 1);
    EXPECT_EQ(table.AddStyle(Style("Normal", kStyleParagraph, 1)), 1);
    TStyle* dup = Style("HEADING1");
    // HEADING1 equals Heading1 once case is ignored, so it is refused with 0. A refused style
    // stays with the caller, hence the delete, and the lookup below still finds the first object.
    EXPECT_EQ(table.AddStyle(dup), 0);
    delete dup;
    EXPECT_EQ(table.GetStyle("heading1"), a);
    // Places count from 1 in the order of adding. An unknown id and a null id both give -1, so a
    // caller must test for -1 and not for 0.
    EXPECT_EQ(table.GetStyleIndx("heading1"), 1);
    EXPECT_EQ(table.GetStyleIndx("Normal"), 2);
    EXPECT_EQ(table.GetStyleIndx("Missing"), -1);
    EXPECT_EQ(table.GetStyle(nullptr), nullptr);
    EXPECT_EQ(table.GetStyleIndx(nullptr), -1);
}

TEST(WordMLStyleHolders, DefaultOfAType)
{
    TStylesArray table;
    table.AddStyle(Style("Plain", kStyleParagraph, 0));
    // A paragraph style without the default mark does not stand in for a default, even when it is
    // the only one of its type; the answer is null and callers must expect that.
    EXPECT_EQ(table.GetDefStyle(kStyleParagraph), nullptr);
    table.AddStyle(Style("Strong", kStyleCharacter, 1));
    table.AddStyle(Style("Normal", kStyleParagraph, 1));
    table.AddStyle(Style("Other", kStyleParagraph, 1));
    // The result is the style's id, since Style sets no name. Both Normal and Other are marked as
    // paragraph defaults and the one added first wins. Strong was added before them, but its type
    // differs, so it answers only for characters.
    EXPECT_STREQ(table.GetDefStyle(kStyleParagraph), "Normal");
    EXPECT_STREQ(table.GetDefStyle(kStyleCharacter), "Strong");
    EXPECT_STREQ(table.fDocDefaults->fName, "docDefaults");
    EXPECT_EQ(table.fDocDefaults->fStyleId, nullptr);
}

TEST(WordMLStyleHolders, SubStyleListKeepsAllThirteenConditions)
{
    TStyle table(nullptr, 0);
    const short conditions[] = {kCondWholeTable, kCondFirstRow, kCondLastRow, kCondFirstCol,
                                kCondLastCol, kCondBand1Horz, kCondBand2Horz, kCondBand1Vert,
                                kCondBand2Vert, kCondNeCell, kCondNwCell, kCondSeCell, kCondSwCell};
    for (short c : conditions) {
        auto* sub = new TStyle(nullptr, c);
        // The count has to be read before AddStyle, which changes it. For the thirteenth style it
        // is 12 before the call and 13 after, so a test made afterwards would delete a style the
        // list has just taken over.
        bool room = table.fSubStyles->fCount < kMaxStyleConditions;
        table.fSubStyles->AddStyle(sub);
        if (!room) delete sub; // not taken
    }
    auto* extra = new TStyle(nullptr, kCondFirstRow);
    table.fSubStyles->AddStyle(extra); // a fourteenth is not taken
    // A count still at 13 means the list refused the style and it must be freed here. Had the list
    // taken it, the count would be 14 and a delete would free it twice; the check that follows
    // then reports the wrong count.
    if (table.fSubStyles->fCount == 13) delete extra;
    EXPECT_EQ(table.fSubStyles->fCount, 13);
    // This list counts from 0 and keeps the order of adding, unlike the styles table, whose places
    // start at 1. The first index past the end gives null.
    EXPECT_EQ(table.fSubStyles->GetStyleByIndx(0)->fCondition, kCondWholeTable);
    EXPECT_EQ(table.fSubStyles->GetStyleByIndx(12)->fCondition, kCondSwCell);
    EXPECT_EQ(table.fSubStyles->GetStyleByIndx(13), nullptr);
    EXPECT_EQ(table.fSubStyles->GetStyleByAttr(kCondFirstRow)->fCondition, kCondFirstRow);
}

} // namespace

// ---------------------------------------------------------------------------------
// Reading the styles part and laying styles over records

#include "TL_WordML_lists.h"
#include "WordMLFixtures.h"

namespace {

using wordml::Bit;
using wordml::Fragment;
using wordml::TestReader;

// The styles that are kept take these places: Normal 1, A 2, B 3, Loop1 4, Loop2 5, Self 6, Cs 7,
// Grid 8. Several tests use these numbers directly, so adding, removing or moving a style here
// means changing them too.
const char kStyles[] =
    "<w:styles>"
    "<w:docDefaults><w:rPrDefault><w:rPr><w:sz w:val=\"22\"/></w:rPr></w:rPrDefault></w:docDefaults>"
    "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/><w:qFormat/></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"A\"><w:name w:val=\"A\"/><w:basedOn w:val=\"Normal\"/>"
    "<w:pPr><w:ind w:left=\"720\"/><w:jc w:val=\"center\"/></w:pPr><w:rPr><w:b/><w:sz w:val=\"28\"/></w:rPr></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"B\"><w:basedOn w:val=\"A\"/><w:next w:val=\"Normal\"/>"
    "<w:pPr><w:ind w:left=\"360\"/></w:pPr></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"b\"><w:name w:val=\"second b\"/></w:style>"
    "<w:style w:type=\"paragraph\"><w:name w:val=\"no id\"/></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"Loop1\"><w:basedOn w:val=\"Loop2\"/><w:pPr><w:jc w:val=\"right\"/></w:pPr></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"Loop2\"><w:basedOn w:val=\"Loop1\"/><w:pPr><w:ind w:left=\"99\"/></w:pPr></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"Self\"><w:basedOn w:val=\"Self\"/><w:pPr><w:ind w:left=\"5\"/></w:pPr></w:style>"
    "<w:style w:type=\"character\" w:styleId=\"Cs\"><w:rPr><w:cs/><w:i/></w:rPr></w:style>"
    "<w:style w:type=\"table\" w:styleId=\"Grid\"><w:tblPr><w:jc w:val=\"center\"/></w:tblPr>"
    "<w:tcPr><w:shd w:val=\"clear\" w:fill=\"00FF00\"/><w:vAlign w:val=\"bottom\"/></w:tcPr>"
    "<w:tblStylePr w:type=\"firstRow\"><w:tcPr><w:shd w:val=\"clear\" w:fill=\"FF0000\"/></w:tcPr></w:tblStylePr>"
    "<w:tblStylePr w:type=\"lastRow\"><w:tcPr><w:vAlign w:val=\"top\"/></w:tcPr></w:tblStylePr>"
    "</w:style>"
    "</w:styles>";

// Each test starts from freshly defaulted page, paragraph and character records, so a value found
// in them later was put there by the styles or properties that test applied.
class StyleBuilderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fDoc = std::make_unique<Fragment>(kStyles);
        fReader.BuildStylesTable(fDoc->Root());
        DefPage(fPage, 2);
        DefRule(fRule);
        DefForm(fForm);
    }

    TestReader fReader;
    std::unique_ptr<Fragment> fDoc;
    XPage fPage;
    XRule fRule;
    XForm fForm;
};

TEST_F(StyleBuilderTest, TableKeepsTheFirstOfEachIdAndStartsFromTheDefaults)
{
    TStylesArray& table = *fReader.fStyles;
    EXPECT_EQ(table.GetStyleIndx("Normal"), 1);
    EXPECT_EQ(table.GetStyleIndx("B"), 3);
    // "b" differs from "B" only in case: refused; the style without an id is not kept.
    EXPECT_EQ(table.fCount, 8);
    // B has no name element, so a null name proves that the lookup reached the first style. Had
    // the second one replaced it, the name would be "second b".
    EXPECT_EQ(table.GetStyle("b")->fName, nullptr);
    EXPECT_STREQ(table.GetDefStyle(kStyleParagraph), "Normal");
    EXPECT_EQ(table.GetStyle("Normal")->fFlags, kStyleQFormat);
    // Every style starts from the document defaults.
    TStyle* normal = table.GetStyle("Normal");
    // Sizes in the part are half-points, and the record holds five units for each: 22 becomes 110
    // from the defaults. Style A sets 28 itself, which gives 140 and replaces the inherited size.
    EXPECT_EQ(normal->fForm.txtSize, 110);
    EXPECT_TRUE(Bit(normal->fForm.changeBits, kFormTxtSize));
    EXPECT_EQ(table.GetStyle("A")->fForm.txtSize, 140);
}

TEST_F(StyleBuilderTest, ChainRootFirstThenDirectFormatting)
{
    Fragment pPr("<w:pPr><w:pStyle w:val=\"B\"/><w:jc w:val=\"right\"/></w:pPr>");
    // The chain is B, A, Normal, laid down from Normal upwards. A gives indent 720, centring, bold
    // and size 140; B then lowers the indent to 360; the paragraph's own "right" (2) comes last
    // and replaces the centring (1). In any other order the base would overwrite the more specific
    // values.
    fReader.BuildParagraph(pPr.Root(), fPage, fRule, fForm, nullptr, 1);
    EXPECT_EQ(fRule.styleTag, 3);
    EXPECT_EQ(fRule.indentLeft, 360);
    EXPECT_EQ(fRule.justification, 2);
    EXPECT_TRUE(fForm.txtFace & kFaceBold);
    EXPECT_EQ(fForm.txtSize, 140);

    // The defaults' flag leaves the style tag alone.
    XRule rule;
    DefRule(rule);
    XForm form;
    DefForm(form);
    fReader.ApplyParagraphStyle("A", fPage, rule, form, 1);
    EXPECT_EQ(rule.styleTag, -1);
    EXPECT_EQ(rule.indentLeft, 720);
    // The flag is 0 this time, so the tag could be set, but an id that is not in the table has no
    // place to record and the tag stays at -1.
    fReader.ApplyParagraphStyle("Missing", fPage, rule, form, 0);
    EXPECT_EQ(rule.styleTag, -1);
}

TEST_F(StyleBuilderTest, BasedOnCyclesEndAtTheStyleMetAgain)
{
    // Loop1 gives the right alignment and Loop2 the indent of 99. Finding both shows that the walk
    // goes through each style of the ring before it stops, and does not drop the chain as soon as
    // it sees a cycle.
    fReader.ApplyParagraphStyle("Loop1", fPage, fRule, fForm, 0);
    EXPECT_EQ(fRule.justification, 2);
    EXPECT_EQ(fRule.indentLeft, 99);
    XRule rule;
    DefRule(rule);
    // The shortest cycle is a style based on itself. Its own formatting must still be applied, so
    // the indent is 5.
    fReader.ApplyParagraphStyle("Self", fPage, rule, fForm, 0);
    EXPECT_EQ(rule.indentLeft, 5);
}

// A run with properties of its own keeps what its paragraph's style gave and it does not
// override, change bits included, just as a run without properties does.
TEST_F(StyleBuilderTest, InheritedFormattingKeepsItsChangeBits)
{
    fReader.ApplyParagraphStyle("A", fPage, fRule, fForm, 0);
    XForm plain = fForm;
    Fragment rPr("<w:rPr><w:i/></w:rPr>");
    fReader.BuildRun(rPr.Root(), fForm, nullptr, 1);
    EXPECT_TRUE(fForm.txtFace & kFaceBold);
    EXPECT_TRUE(fForm.txtFace & kFaceItalic);
    EXPECT_EQ(fForm.txtSize, 140);
    EXPECT_TRUE(Bit(fForm.changeBits, kFormTxtSize));
    EXPECT_TRUE(Bit(fForm.changeBits, kFormTxtFace));
    // Bold and italic share the txtFace field, whose change bit the style had already set for
    // bold. Adding italic therefore needs no new bit, and the two sets must be equal: a difference
    // would mean that the run lost an inherited bit or gained a false one.
    EXPECT_EQ(fForm.changeBits, plain.changeBits);

    // The same for a paragraph's own properties over its style.
    XRule rule;
    DefRule(rule);
    fReader.ApplyParagraphStyle("A", fPage, rule, fForm, 0);
    Fragment pPr("<w:pPr><w:spacing w:after=\"100\"/></w:pPr>");
    // The paragraph sets only the space after it. The bits for indent and justification can come
    // only from style A, so they show that its own properties were added to the record and did not
    // replace it.
    fReader.BuildParagraph(pPr.Root(), fPage, rule, fForm, nullptr, 1);
    EXPECT_TRUE(Bit(rule.changeBits, kRuleIndentLeft));
    EXPECT_TRUE(Bit(rule.changeBits, kRuleJustification));
    EXPECT_TRUE(Bit(rule.changeBits, kRuleSpaceAfter));
}

TEST_F(StyleBuilderTest, RunStyleKeepsComplexScriptToItself)
{
    Fragment rPr("<w:rPr><w:rStyle w:val=\"Cs\"/></w:rPr>");
    // Cs holds both a complex-script mark and italic. The italic and the style's place reach the
    // run, while the mark must leave neither a value nor a change bit in it.
    fReader.BuildRun(rPr.Root(), fForm, nullptr, 1);
    EXPECT_TRUE(fForm.txtFace & kFaceItalic);
    EXPECT_EQ(fForm.styleTag, fReader.fStyles->GetStyleIndx("Cs"));
    EXPECT_FALSE(Bit(fForm.changeBits, kFormTxtBidi));
    EXPECT_EQ(fForm.txtBidi, 0);
}

TEST_F(StyleBuilderTest, ConditionalCellFormatsGiveWayToDirectOnes)
{
    Fragment tblPr("<w:tblPr><w:tblStyle w:val=\"Grid\"/></w:tblPr>");
    XRows rows = {};
    // The returned id is a block that the caller owns and has to release with XFree. It is used as
    // the style of the cells below, so it is freed only after the loop.
    char* id = fReader.BuildTable(tblPr.Root(), fRule, fForm, rows);
    ASSERT_NE(id, nullptr);
    EXPECT_STREQ(id, "Grid");
    EXPECT_EQ(rows.jc, 1);
    EXPECT_EQ(rows.styleTag, fReader.fStyles->GetStyleIndx("Grid"));

    Fragment plain("<w:tcPr><w:cnfStyle w:val=\"000000000000\"/></w:tcPr>");
    Fragment direct("<w:tcPr><w:shd w:val=\"clear\" w:fill=\"0000FF\"/></w:tcPr>");
    // Each case gives the conditions of the row (0x0001 first row, 0x0002 last row) and the cell's
    // own properties. Grid's cell format is a green fill with bottom alignment (3). Its first row
    // changes only the fill, to red, and its last row only the alignment, to top (0); whatever a
    // condition does not mention shows through from the cell format. A byte of FF in the XML is
    // 0xFFFF in a channel.
    const struct {
        const char* style;
        short rowConditions;
        xmlNode* tcPr;
        uint16_t red, green, blue;
        short vAlign;
    } cases[] = {
        {id, 0x0001, plain.Root(), 0xFFFF, 0, 0, 3},      // first row over the whole table
        {id, 0x0001, direct.Root(), 0, 0, 0xFFFF, 3},     // the cell's own shading wins
        {id, 0x0002, plain.Root(), 0, 0xFFFF, 0, 0},      // last row: only its alignment
        {id, 0x0000, plain.Root(), 0, 0xFFFF, 0, 3},      // no condition: the style's cell
        {nullptr, 0x0001, plain.Root(), 0xFFFF, 0xFFFF, 0xFFFF, 0}, // no style: nothing
    };
    for (const auto& c : cases) {
        // The cell is reset before each case because formats are laid over what it already holds.
        // Without this the last case, which has no style, would show the colours of the case
        // before it.
        rows.cells[0].shd = kDefaultShade;
        rows.cells[0].vAlign = 0;
        fReader.BuildTableCell(c.style, c.rowConditions, 0, c.tcPr, rows, 0);
        EXPECT_EQ(rows.cells[0].shd.patternFill.red, c.red);
        EXPECT_EQ(rows.cells[0].shd.patternFill.green, c.green);
        EXPECT_EQ(rows.cells[0].shd.patternFill.blue, c.blue);
        EXPECT_EQ(rows.cells[0].vAlign, c.vAlign);
    }
    XFree(id);
}

TEST_F(StyleBuilderTest, UsedStylesReachTheEngineInTheirPlaces)
{
    // B is used before the table opens, Grid after; B brings its base and next styles.
    EXPECT_EQ(fReader.fStyles->GetStyleIndx("B"), 3);
    fReader.BuildListDefsTable(nullptr);
    // The list definitions come first even with no numbering part. The array gets a place for all
    // 8 styles, so an index means the same style on both sides although unused places hold null.
    fReader.UpdateStylesTable();
    CStyleArray* out = fReader.Block()->styles;
    ASSERT_EQ(out->GetSize(), 8);
    // Nothing refers to Loop1, Loop2, Self and Cs: their places stay empty, and they are
    // never read.
    for (long i = 4; i <= 7; i++) {
        EXPECT_EQ(out->StyleAt(i), nullptr) << i;
        // The slot is looked at directly because StyleAt on the reader's table reads a style that
        // has not been read yet, which would undo the very thing checked here.
        EXPECT_EQ(*(TStyle**)fReader.fStyles->ComputeAddress((int32_t)i), nullptr) << i;
    }
    XStyle* b = out->StyleAt(3);
    EXPECT_EQ(b->styleIndx, 3);
    // The numbers are places in the same array: base 2 is A and next 1 is Normal. A reference the
    // style does not have, here the link, is -1.
    EXPECT_EQ(b->styleBase, 2);
    EXPECT_EQ(b->styleNext, 1);
    EXPECT_EQ(b->styleLink, -1);
    EXPECT_EQ(b->styleType, kStyleParagraph);
    // Asking the reader for Grid's index counts as using it. The argument is evaluated before
    // StyleAt runs, so the style can reach the engine's array in time although the table was
    // opened earlier.
    XStyle* grid = out->StyleAt(fReader.fStyles->GetStyleIndx("Grid"));
    ASSERT_EQ(grid->styleSubCount, 2);
    EXPECT_EQ(grid->styleSub[0]->styleAttr, kCondFirstRow);
    EXPECT_STREQ(out->StyleAt(2)->styleName, "A");
}

TEST(WordMLStyleBuilder, ThirteenConditionalFormatsAreAllKept)
{
    const char* types[] = {"wholeTable", "firstRow", "lastRow", "firstCol", "lastCol", "band1Horz", "band2Horz",
                           "band1Vert", "band2Vert", "neCell", "nwCell", "seCell", "swCell"};
    std::string xml = "<w:styles><w:style w:type=\"table\" w:styleId=\"T\">";
    // The words follow the order in which the codes are expected. Each element is empty, so a
    // conditional format has to be kept for its type alone, even if it sets nothing.
    for (const char* t : types) xml += std::string("<w:tblStylePr w:type=\"") + t + "\"/>";
    xml += "</w:style></w:styles>";
    Fragment styles(xml);
    TestReader reader;
    reader.BuildStylesTable(styles.Root());
    TStyle* t = reader.fStyles->GetStyle("T");
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->fSubStyles->fCount, 13);
    EXPECT_EQ(t->fSubStyles->GetStyleByIndx(0)->fCondition, kCondWholeTable);
    EXPECT_EQ(t->fSubStyles->GetStyleByIndx(12)->fCondition, kCondSwCell);
}

TEST(WordMLStyleBuilder, ListStyleTakesItsLevelIndents)
{
    // The style names list 1 but no level, and the numbering answers with the level whose pStyle
    // names the style. Here numId 1 leads to abstract list 0, whose level 2 refers to "heading";
    // that matches "Heading" because ids ignore case, so the style takes the indent of 1080.
    Fragment styles("<w:styles><w:style w:type=\"paragraph\" w:styleId=\"Heading\">"
                    "<w:pPr><w:numPr><w:numId w:val=\"1\"/></w:numPr></w:pPr></w:style></w:styles>");
    Fragment numbering("<w:numbering><w:abstractNum w:abstractNumId=\"0\"><w:lvl w:ilvl=\"2\">"
                       "<w:pStyle w:val=\"heading\"/><w:pPr><w:ind w:left=\"1080\"/></w:pPr></w:lvl></w:abstractNum>"
                       "<w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num></w:numbering>");
    TestReader reader;
    reader.BuildStylesTable(styles.Root());
    reader.BuildListDefsTable(numbering.Root());
    reader.UpdateStylesTable();
    ASSERT_EQ(reader.Block()->styles->GetSize(), 1);
    EXPECT_EQ(reader.Block()->styles->StyleAt(1)->styleRule.indentLeft, 1080);
}

} // namespace

namespace {

// The main story delivered chunk by chunk: a run with properties of its own keeps the
// formatting its paragraph's style gives, as its neighbour without properties does.
TEST(WordMLStyleBuilder, ChunksKeepTheInheritedFormatting)
{
    Fragment styles("<w:styles><w:style w:type=\"paragraph\" w:styleId=\"Strong\">"
                    "<w:rPr><w:b/><w:sz w:val=\"28\"/></w:rPr></w:style></w:styles>");
    Fragment body("<w:body><w:p><w:pPr><w:pStyle w:val=\"Strong\"/></w:pPr>"
                  "<w:r><w:t>a</w:t></w:r><w:r><w:rPr><w:i/></w:rPr><w:t>b</w:t></w:r></w:p></w:body>");
    TestReader reader;
    reader.BuildStylesTable(styles.Root());
    reader.fBody = body.Root();
    XParamBlock* block = reader.Block();
    block->storyKind = kStoryMain;
    reader.HandleInitMain();
    std::vector<XForm> forms;
    // The limit keeps the loop from running forever if the reader never reports the end. The
    // length is cleared before each call so that a count left from the previous chunk is not taken
    // for new text; zero afterwards means the story is finished.
    for (int i = 0; i < 10; i++) {
        block->textLength = 0;
        reader.HandleGetText();
        if (block->textLength == 0) break;
        const uint16_t* units = (const uint16_t*)block->textBuffer;
        // The text is UTF-16, and the first unit tells the two runs apart from other chunks such
        // as a paragraph end. The record is copied because the block is used again for the next
        // chunk.
        if (units[0] == u'a' || units[0] == u'b') forms.push_back(block->form);
    }
    ASSERT_EQ(forms.size(), 2u);
    for (const XForm& f : forms) {
        EXPECT_TRUE(f.txtFace & kFaceBold);
        EXPECT_EQ(f.txtSize, 140);
        EXPECT_TRUE(Bit(f.changeBits, kFormTxtSize));
        EXPECT_TRUE(Bit(f.changeBits, kFormTxtFace));
    }
    EXPECT_FALSE(forms[0].txtFace & kFaceItalic);
    EXPECT_TRUE(forms[1].txtFace & kFaceItalic);
}

// The part's bytes indexed without a tree give the styles the whole tree gives; a part the
// pass cannot index is left to the whole parse.
TEST(WordMLStyleBuilder, APartIndexedInItsBytesReadsAsItsTree)
{
    std::string part = kStyles;
    // The root gets a real namespace declaration, since this text is parsed alone. The '>' inside
    // the note value must not be taken for the end of the tag.
    part.replace(0, std::string("<w:styles>").size(), std::string("<w:styles ") + wordml::kNs + " w:note=\"a > b\">");
    // A comment and a second declaration of the namespace under another prefix on the way.
    part.insert(part.find("<w:style "), "<!-- a > b </w:style> --><x:style xmlns:x=\"http://schemas.openxmlformats.org/"
                                        "wordprocessingml/2006/main\" x:styleId=\"Other\"><x:name x:val=\"o\"/></x:style>");
    const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n" + part;
    // Copies the text into a block of exactly its size, with no terminating zero, so the reader
    // has to go by the length it is given. The block is handed over with the call: nothing here
    // frees it, whether BuildStylesTable returns true or false.
    auto bytes = [](const std::string& text) {
        char* block = (char*)XAlloc(text.size());
        std::memcpy(block, text.data(), text.size());
        return block;
    };
    xmlDoc* doc = xmlReadMemory(xml.data(), (int)xml.size(), nullptr, nullptr, XML_PARSE_NONET);
    ASSERT_NE(doc, nullptr);
    TestReader tree, indexed;
    tree.BuildStylesTable(xmlDocGetRootElement(doc));
    ASSERT_TRUE(indexed.BuildStylesTable(bytes(xml), (uint32_t)xml.size()));
    TStylesArray& a = *tree.fStyles;
    TStylesArray& b = *indexed.fStyles;
    EXPECT_EQ(b.fCount, a.fCount);
    EXPECT_EQ(b.fDocDefaults->fForm.txtSize, 110);
    EXPECT_STREQ(b.GetDefStyle(kStyleParagraph), "Normal");
    for (const char* id : {"Normal", "A", "B", "Other", "Loop1", "Self", "Cs", "Grid"}) {
        ASSERT_NE(b.GetStyle(id), nullptr) << id;
        EXPECT_EQ(b.GetStyleIndx(id), a.GetStyleIndx(id)) << id;
        // Some of these styles have no base. EXPECT_STREQ takes two null pointers as equal and
        // null against text as different, so no separate check is needed.
        EXPECT_STREQ(b.GetStyle(id)->fBasedOn, a.GetStyle(id)->fBasedOn) << id;
        EXPECT_EQ(b.GetStyle(id)->fForm.txtSize, a.GetStyle(id)->fForm.txtSize) << id;
        EXPECT_EQ(b.GetStyle(id)->fRule.indentLeft, a.GetStyle(id)->fRule.indentLeft) << id;
        EXPECT_EQ(b.GetStyle(id)->fRule.justification, a.GetStyle(id)->fRule.justification) << id;
        EXPECT_EQ(b.GetStyle(id)->fSubStyles->fCount, a.GetStyle(id)->fSubStyles->fCount) << id;
    }
    xmlFreeDoc(doc);

    const std::string doctype = "<?xml version=\"1.0\"?><!DOCTYPE w:styles [<!ENTITY n \"Normal\">]>" + part;
    std::string utf16 = "\xFF\xFE";
    // Every character of the part is ASCII, so following each byte with a zero byte gives
    // little-endian UTF-16, in line with the mark FF FE at the front.
    for (char c : std::string("<?xml version=\"1.0\" encoding=\"UTF-16\"?>") + part) utf16 += c, utf16 += '\0';
    // Three parts the pass must refuse: one with a document type that declares an entity, one in
    // UTF-16, and one whose last three bytes are cut off, leaving "</w:styl" at the end. After a
    // refusal the table must be empty, so that a whole parse can fill it from the start.
    for (const std::string& other : {doctype, utf16, part.substr(0, part.size() - 3)}) {
        TestReader reader;
        EXPECT_FALSE(reader.BuildStylesTable(bytes(other), (uint32_t)other.size()));
        EXPECT_EQ(reader.fStyles->fCount, 0);
    }
}

// Each shape of part: the bytes pass indexes it only where the parser reads it too, and then
// finds the ids, types and defaults the parser's values give; what it may not read (right or
// wrong) it leaves to the whole parse.
TEST(WordMLStyleBuilder, TheBytesPassIndexesOnlyWhatTheParserReads)
{
    const std::string ns = wordml::kNs;
    const std::string w = "<w:styles " + ns + ">";
    const std::string one = "<w:style w:type=\"paragraph\" w:styleId=\"S\"><w:name w:val=\"s\"/></w:style>";
    // A true case demands that both ways read the part and agree. A false case demands only that
    // the pass refuses it: some of these, such as the section and the instruction, are well-formed
    // XML that the parser reads without trouble.
    struct Case {
        const char* what;
        std::string xml;
        bool indexed; // whether the pass must index it (the parser reading it or not)
    } cases[] = {
        {"plain", w + one + "</w:styles>", true},
        {"a mark of order and blanks", "\xEF\xBB\xBF<?xml version='1.0' encoding='utf-8'?>\n" + w + "\n " + one + "\n</w:styles>\n", true},
        {"the default namespace", "<styles xmlns=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
                                  "<style type='character' default='1' styleId='a&amp;b&#x9;c\td'/></styles>", true},
        {"an empty root", "<w:styles " + ns + "/>", true},
        {"a prefix of another namespace", "<w:styles xmlns:w=\"urn:other\">" + one + "</w:styles>", true},
        {"a comment after the root", w + one + "</w:styles><!-- end -->", true},
        {"an id of an undeclared prefix", w + "<w:style s:styleId=\"T\"/>" + one + "</w:styles>", true},
        {"a section", w + "<w:style w:styleId=\"S\"><![CDATA[x]]></w:style></w:styles>", false},
        {"an instruction", w + "<?pi x?>" + one + "</w:styles>", false},
        {"a name of UTF-8", w + "<w:st\xC3\xA9 w:styleId=\"S\"/>" + one + "</w:styles>", false},
        {"a value twice", w + "<w:style w:styleId=\"S\" w:styleId=\"T\"/></w:styles>", false},
        {"an entity of its own", w + "<w:style w:styleId=\"&n;\"/></w:styles>", false},
        {"a bare ampersand in a text", w + "<w:style w:styleId=\"S\">a & b</w:style></w:styles>", false},
        {"the end of a section in a text", w + "<w:style w:styleId=\"S\">a ]]> b</w:style></w:styles>", false},
        {"two hyphens in a comment", w + "<!-- a -- b -->" + one + "</w:styles>", false},
        {"broken UTF-8 in a value", w + "<w:style w:styleId=\"S\xC3\"/></w:styles>", false},
        {"a control in a text", w + "<w:style w:styleId=\"S\">\x01</w:style></w:styles>", false},
        {"a '<' in a value", w + "<w:style w:styleId=\"a<b\"/></w:styles>", false},
        {"no blank between values", w + "<w:style w:type=\"paragraph\"w:styleId=\"S\"/></w:styles>", false},
        {"an end tag of another name", w + "<w:style w:styleId=\"S\"></w:styl></w:styles>", false},
        {"a second root", w + one + "</w:styles><w:styles/>", false},
        {"words after the root", w + one + "</w:styles>x", false},
        {"blanks before the declaration", " <?xml version=\"1.0\"?>" + w + one + "</w:styles>", false},
        {"a declaration without a version", "<?xml encoding=\"UTF-8\"?>" + w + one + "</w:styles>", false},
        {"an instruction first", "<?xmlx version=\"1.0\"?>" + w + one + "</w:styles>", false},
        {"a declaration ill-formed", "<?xml version=\"1.0\" standalon=eys\"\"e?>" + w + one + "</w:styles>", false},
        {"a declaration with a zero byte", std::string("<?xml version=\"1.0\" encoding=\"UTF-8\0\"?>", 39) + w + one + "</w:styles>", false},
        {"a declaration of another encoding", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + w + one + "</w:styles>", false},
        {"cut short", (w + one + "</w:styles>").substr(0, w.size() + 20), false},
        {"an element too deep", w + "<w:style w:styleId=\"S\">" + [] {
             // Builds 300 elements nested in one another inside the style. They are balanced and
             // correctly closed, so depth alone is the reason for refusing the part.
             std::string deep;
             for (int i = 0; i < 300; i++) deep += "<a>";
             for (int i = 0; i < 300; i++) deep += "</a>";
             return deep;
         }() + "</w:style></w:styles>", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        char* block = (char*)XAlloc(c.xml.size());
        std::memcpy(block, c.xml.data(), c.xml.size());
        TestReader indexed;
        const bool done = indexed.BuildStylesTable(block, (uint32_t)c.xml.size());
        EXPECT_EQ(done, c.indexed);
        // Many of the cases are ill-formed on purpose. The extra flags keep libxml2 from printing
        // a message for each, and the result may be null, which matters only where the pass
        // accepted the part.
        xmlDoc* doc = xmlReadMemory(c.xml.data(), (int)c.xml.size(), nullptr, nullptr,
                                    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
        if (!done) {
            EXPECT_EQ(indexed.fStyles->fCount, 0);
        } else {
            ASSERT_NE(doc, nullptr);
            TestReader tree;
            tree.BuildStylesTable(xmlDocGetRootElement(doc));
            TStylesArray& a = *tree.fStyles;
            TStylesArray& b = *indexed.fStyles;
            ASSERT_EQ(b.fCount, a.fCount);
            // The tables are compared place by place, and the id comes from the tree's side. In
            // the default namespace case the parser turns "&amp;" into '&', keeps the tab written
            // as "&#x9;" and changes the literal tab into a blank; the bytes pass has to arrive at
            // the same id.
            for (long i = 1; i <= a.fCount; i++) {
                const char* id = a.StyleAt(i)->fStyleId;
                EXPECT_EQ(b.GetStyleIndx(id), i) << id;
                ASSERT_NE(b.StyleAt(i), nullptr) << id;
                EXPECT_STREQ(b.StyleAt(i)->fStyleId, id);
                EXPECT_EQ(b.StyleAt(i)->fType, a.StyleAt(i)->fType) << id;
                EXPECT_EQ(b.StyleAt(i)->fDefault, a.StyleAt(i)->fDefault) << id;
            }
        }
        // The tree is released only here because the reader above takes its styles from these
        // nodes on demand. That reader has already gone out of scope by this point.
        if (doc) xmlFreeDoc(doc);
    }
}

} // namespace
