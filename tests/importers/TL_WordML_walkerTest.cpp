/*
 * Builds small WordprocessingML trees in memory and checks how the importer reads them: table
 * conditions and grid positions, the style stack, revision dates, form fields, fonts, authors, and
 * the order in which a story yields its runs. A Fragment supplies nodes to calls that take a tree
 * directly, while a Reader loads a document and keeps what it gathered in fParams. Several tests
 * use one object more than once, so they also check that a later use carries nothing over from an
 * earlier one.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "TL_WordML_styles.h"
#include "TL_WordML_walker.h"
#include "WordMLFixtures.h"
#include "WordMLReader.h"

using wordml::Fragment;
using wordml::Reader;

namespace {

TEST(WordMLWalker, TableConditionBitsAndBands)
{
    Fragment f("<w:tbl><w:tr><w:tc/><w:tc/></w:tr><w:tr><w:tc/><w:tc/></w:tr><w:tr><w:tc/><w:tc/></w:tr></w:tbl>");
    xmlNode* tbl = f.Root();
    TTable table;
    table.Recalculate(tbl, nullptr);
    // The fixture has no whitespace or property elements, so the children of the table are exactly
    // its rows and those of a row exactly its cells. Indexes count from 0 and are not checked.
    auto cell = [&](int r, int c) {
        xmlNode* tr = tbl->children;
        for (int i = 0; i < r; i++) tr = tr->next;
        xmlNode* tc = tr->children;
        for (int i = 0; i < c; i++) tc = tc->next;
        return tc;
    };
    // With bands of one row, rows 0 and 2 fall in the same kind of band, so both values contain
    // 0x0010. The columns differ, which gives 0x0080 here and 0x0040 in the next value.
    EXPECT_EQ(table.FindAttributes(cell(0, 1)), 0x0199);
    EXPECT_EQ(table.FindAttributes(cell(2, 0)), 0x0856);
    // A node that is not a cell of the current table has no conditions.
    EXPECT_EQ(table.FindAttributes(tbl), 0);
    // A band size of 0 counts as 1 instead of dividing by it.
    table.fRowBandSize = 0;
    table.fColBandSize = 2;
    // Row 1 with bands of one row lies in the second row band, 0x0020. Column 1 with bands of two
    // columns still lies in the first column band, 0x0040.
    EXPECT_EQ(table.FindAttributes(cell(1, 1)) & 0x00F0, 0x0020 | 0x0040);

    // A table nested in a cell and back: each keeps its own cells and its own bands.
    Fragment g("<w:tbl><w:tr><w:tc/></w:tr></w:tbl>");
    TStyle banded(nullptr, 0);
    banded.fRule.rows.tblStyleRowBandSize = 2;
    // Recalculate replaces the cells known so far: those of the outer table answer 0 until that
    // table is calculated again.
    table.Recalculate(g.Root(), &banded);
    EXPECT_EQ(table.FindAttributes(cell(0, 1)), 0);
    EXPECT_EQ(table.fRowBandSize, 2);
    table.Recalculate(tbl, nullptr);
    EXPECT_EQ(table.fRowBandSize, 1); // no style, no bands of the table before
    EXPECT_EQ(table.FindAttributes(cell(0, 1)), 0x0199);
    EXPECT_EQ(table.FindAttributes(g.Root()->children->children), 0);
}

TEST(WordMLWalker, StyleStackCutsLongChains)
{
    TStyleStack stack;
    int pushed = 0;
    // The pointers are only numbers, so the stack may compare them but must not read through them.
    // Starting at 1 keeps null out, because Pop returns null for an empty stack. Push counts as 1
    // when it accepts an entry, so 11 of the 130 are turned away.
    for (int i = 0; i < 130; i++) pushed += stack.Push(reinterpret_cast<TStyle*>(static_cast<intptr_t>(i + 1)));
    EXPECT_EQ(pushed, 119);
    EXPECT_EQ(stack.Holds(reinterpret_cast<TStyle*>(static_cast<intptr_t>(5))), 1);
    // Exactly the accepted entries come back; a refused Push leaves nothing to pop.
    for (int i = 0; i < 119; i++) ASSERT_NE(stack.Pop(), nullptr);
    EXPECT_EQ(stack.Pop(), nullptr);
}

TEST(WordMLWalker, RowGridAndCellPositions)
{
    Fragment f("<w:tbl><w:tblPr/><w:tblGrid><w:gridCol w:w=\"200\"/><w:gridCol w:w=\"300\"/><w:gridCol w:w=\"100\"/>"
               "</w:tblGrid><w:tr><w:tc><w:tcPr/><w:p/><w:p/></w:tc><w:tc><w:p/></w:tc></w:tr></w:tbl>");
    Reader r;
    TTableRowsArray rows(&r);
    xmlNode* tr = FindChildren(f.Root()->children, "w", "tr", 0);
    XRule rule;
    XForm form;
    // The rule and the form get their defaults first, since they are plain locals that
    // BuildTableRows takes as input.
    DefRule(rule);
    DefForm(form);
    rows.BuildTableRows(rule, form, tr);
    EXPECT_EQ(rows.fRows.tblGrid.numOfColumns, 3);
    // Right positions are running sums of the column widths: 200, then 200 + 300 = 500, then 500 +
    // 100 = 600.
    EXPECT_EQ(rows.fRows.tblGrid.columnRightPos[0], 200);
    EXPECT_EQ(rows.fRows.tblGrid.columnRightPos[2], 600);
    EXPECT_EQ(rows.fRows.rows, 2); // the cell without properties is described too
    xmlNode* tc1 = tr->children;
    xmlNode* tc2 = tc1->next;
    short ends = 0, last = 0;
    // The second argument is the node that comes next. While it is still inside the given cell,
    // the cell has not ended.
    rows.CheckPosition(tc1, tc1->children->next, ends, last);
    EXPECT_EQ(ends, 0);
    rows.CheckPosition(tc1, tc2->children, ends, last);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(last, 0);
    rows.CheckPosition(tc2, nullptr, ends, last);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(last, 1); // the last cell ends the row, with or without properties
}

TEST(WordMLWalker, RevisionDatesAndFormFields)
{
    Reader r;
    ASSERT_TRUE(r.Load(""));
    // A date is packed as minute, hour << 6, day << 11, month << 16 and (year - 1900) << 20. For
    // 2006-03-15T10:40 that is 40 + 640 + 30720 + 196608 + 111149056 = 111377064. Seconds and the
    // zone are dropped, parts missing or out of range stay 0, and a year before 1900 makes the
    // whole date 0.
    struct {
        const char* text;
        int32_t date;
    } dates[] = {{"2006-03-15T10:40:00Z", 111377064}, {"2006-03-15T10:40", 111377064}, {"2006", (2006 - 1900) << 20},
                 {"", 0}, {"1800-01-01T00:00", 0}, {"2006-99-99T99:99", (2006 - 1900) << 20}};
    for (auto const& d : dates) {
        // The copy gives the call a writable buffer instead of a string literal.
        std::string t = d.text;
        EXPECT_EQ(r.ComputeRTFDate(t.data()), d.date) << d.text;
    }

    std::string entries;
    // Fourteen entries, e0 to e13, against a list that keeps twelve: the last one kept is e11 and
    // the rest are dropped.
    for (int i = 0; i < 14; i++) entries += "<w:listEntry w:val=\"e" + std::to_string(i) + "\"/>";
    struct {
        std::string ff;
        int16_t fieldType;
    } fields[] = {
        {"<w:ddList>" + entries + "</w:ddList>", 5},
        {"<w:checkBox><w:checked/><w:size w:val=\"20\"/></w:checkBox>", 3},
        {"<w:textInput><w:maxLength w:val=\"1000\"/><w:type w:val=\"date\"/></w:textInput>", 4},
    };
    for (auto const& c : fields) {
        Fragment f("<w:fldChar w:fldCharType=\"begin\" w:dirty=\"true\"><w:ffData>" + c.ff + "</w:ffData></w:fldChar>");
        // The reader is shared by all cases, so the form must go back to its defaults or values of
        // the previous field would show up in this one.
        DefForm(r.fParams.form);
        r.FillField(f.Root());
        r.FillffData(f.Root());
        XForm& form = r.fParams.form;
        EXPECT_EQ(form.fieldType, c.fieldType) << c.ff;
        EXPECT_EQ(form.field.dirty, 1);
        if (c.fieldType == 5) {
            EXPECT_EQ(form.ffData.dd_listEntryNum, 12);
            EXPECT_STREQ(form.ffData.dd_listEntry[11], "e11");
        }
        if (c.fieldType == 3) {
            EXPECT_EQ(form.ffData.cb_checked, 1); // checked without a value is on
            EXPECT_STREQ(form.ffData.cb_checkBoxSize, "20");
        }
        if (c.fieldType == 4) {
            // A maximum length of 1000 is left empty rather than cut to fewer digits, and the type
            // that follows it is still read.
            EXPECT_STREQ(form.ffData.ti_maxLength, "");
            EXPECT_EQ(form.ffData.ti_type, 2);
        }
    }
    // Off values leave the box unchecked.
    for (const char* off : {"0", "false", "off"}) {
        Fragment box(std::string("<w:fldChar><w:ffData><w:checkBox><w:checked w:val=\"") + off +
                     "\"/><w:default w:val=\"" + off + "\"/></w:checkBox></w:ffData></w:fldChar>");
        DefForm(r.fParams.form);
        r.FillffData(box.Root());
        EXPECT_EQ(r.fParams.form.ffData.cb_checked, 0) << off;
        EXPECT_EQ(r.fParams.form.ffData.cb_defaultState, 0) << off;
    }
    // A field looks only inside itself for its data.
    Fragment f("<w:p><w:fldChar w:fldCharType=\"begin\"/><w:fldChar><w:ffData><w:checkBox/></w:ffData></w:fldChar></w:p>");
    // The first fldChar has no children. A field type of 3 here would mean that the search had
    // gone on to the check box of its sibling.
    DefForm(r.fParams.form);
    r.FillffData(f.Root()->children);
    EXPECT_EQ(r.fParams.form.fieldType, 0);
}

TEST(WordMLWalker, FontsAndAuthors)
{
    std::string longName(300, 'n');
    Reader r;
    ASSERT_TRUE(r.Load("<w:p><aml:annotation aml:author=\"Ann\" w:type=\"Word.Insertion\"><aml:annotation aml:author=\"Inner\"/>"
                       "</aml:annotation><w:ins w:author=\"Bob\"><w:del w:author=\"Cy\"/></w:ins></w:p>",
                       "<w:fonts><w:defaultFonts/><w:font w:name=\"Arial\"><w:charset w:val=\"80\"/><w:family w:val=\"swiss\"/>"
                       "</w:font><w:font w:name=\"" + longName + "\"/></w:fonts>"));
    CFontArray* fonts = r.fParams.fonts;
    // Arial, the long name and Symbol, which the list has although the part does not name it;
    // defaultFonts is no entry. FontAt counts from 1.
    ASSERT_EQ(fonts->GetSize(), 3);
    EXPECT_STREQ(fonts->FontAt(1)->fontPCName, "Arial");
    // The charset is hexadecimal: 80 is 128. The long name below is cut from 300 to 255
    // characters.
    EXPECT_EQ(fonts->FontAt(1)->fontCharset, 128);
    EXPECT_EQ(fonts->FontAt(1)->fontFamily, 2);
    EXPECT_EQ(std::strlen(fonts->FontAt(2)->fontPCName), 255u);
    EXPECT_STREQ(fonts->FontAt(3)->fontPCName, "Symbol");
    CAuthorArray* authors = r.fParams.authors;
    // An annotation directly inside another adds no author, so Inner is missing, while a w:del
    // inside a w:ins does add its own.
    ASSERT_EQ(authors->GetSize(), 3);
    EXPECT_STREQ(authors->GetAuthor((short)1), "Ann");
    EXPECT_STREQ(authors->GetAuthor((short)2), "Bob");
    EXPECT_STREQ(authors->GetAuthor((short)3), "Cy");
    EXPECT_EQ(r.fParams.backLength, 0);
}

// The runs of a story come paragraph by paragraph in document order, each with its row and
// cell; a paragraph without runs comes once, as empty unless it is itself an annotation.
TEST(WordMLWalker, StoryRunsInOrderWithTheirPlace)
{
    Fragment f("<w:body><w:p><w:r/><w:hyperlink><w:r/></w:hyperlink><w:bookmarkStart/></w:p><w:p/>"
               "<w:tbl><w:tr><w:tc><w:p><w:r/></w:p></w:tc></w:tr></w:tbl><aml:annotation/>"
               "<w:p><w:r/></w:p></w:body>");
    std::vector<xmlNode*> found[5]; // p, r, bookmarkStart, tr/tc, annotation
    WordMLWalk(f.Root()->children, true, [&](xmlNode* n) {
        const char* name = (const char*)n->name;
        if (!std::strcmp(name, "p")) found[0].push_back(n);
        if (!std::strcmp(name, "r")) found[1].push_back(n);
        if (!std::strcmp(name, "bookmarkStart")) found[2].push_back(n);
        if (!std::strcmp(name, "tr") || !std::strcmp(name, "tc")) found[3].push_back(n);
        if (!std::strcmp(name, "annotation")) found[4].push_back(n);
        return true;
    });
    // The expected steps below index into these lists, so their sizes must hold before the table
    // is built.
    ASSERT_EQ(found[0].size(), 4u);
    ASSERT_EQ(found[1].size(), 4u);
    xmlNode *tr = found[3][0], *tc = found[3][1];
    // peekRun is the run that follows in the same paragraph and is null at its end; nextParagraph
    // is the paragraph that follows in the story. The third step shows that a bookmark counts as a
    // run, and the sixth that an annotation directly in the body serves as both paragraph and run.
    struct Step {
        int32_t empty, last;
        xmlNode *row, *cell, *paragraph, *run, *peekRun, *nextParagraph;
    };
    const Step steps[] = {
        {0, 0, nullptr, nullptr, found[0][0], found[1][0], found[1][1], found[0][1]},
        {0, 0, nullptr, nullptr, found[0][0], found[1][1], found[2][0], found[0][1]},
        {0, 1, nullptr, nullptr, found[0][0], found[2][0], nullptr, found[0][1]},
        {1, 0, nullptr, nullptr, found[0][1], nullptr, nullptr, found[0][2]},
        {0, 1, tr, tc, found[0][2], found[1][2], nullptr, found[4][0]},
        {0, 0, nullptr, nullptr, found[4][0], found[4][0], nullptr, found[0][3]},
        {0, 1, nullptr, nullptr, found[0][3], found[1][3], nullptr, nullptr},
    };
    TParagraphsArray story(nullptr);
    for (int pass = 0; pass < 2; pass++) {
        // Cleared and built again, the lists start over.
        story.ClearParagraphsArray();
        story.BuildStory(f.Root());
        int index = 0;
        for (const Step& want : steps) {
            SCOPED_TRACE(index++);
            // The value -1 is never expected, so an output that GetNextRun leaves unset makes the
            // step fail.
            int32_t empty = -1, last = -1;
            xmlNode *section, *row, *cell, *paragraph, *run;
            ASSERT_EQ(story.GetNextRun(empty, last, section, row, cell, paragraph, run), 1);
            EXPECT_EQ(empty, want.empty);
            EXPECT_EQ(last, want.last);
            EXPECT_EQ(row, want.row);
            EXPECT_EQ(cell, want.cell);
            EXPECT_EQ(paragraph, want.paragraph);
            EXPECT_EQ(run, want.run);
            // Both peeks must leave the position alone, otherwise the next GetNextRun would skip a
            // step of the table.
            EXPECT_EQ(story.PeekNextRun(), want.peekRun);
            xmlNode* next = nullptr;
            EXPECT_EQ(story.PeekParagraphsArray(next), want.nextParagraph ? 1 : 0);
            EXPECT_EQ(next, want.nextParagraph);
        }
        int32_t empty, last;
        xmlNode *section, *row, *cell, *paragraph, *run;
        EXPECT_EQ(story.GetNextRun(empty, last, section, row, cell, paragraph, run), 0);
        EXPECT_EQ(run, nullptr);
    }
}

} // namespace
