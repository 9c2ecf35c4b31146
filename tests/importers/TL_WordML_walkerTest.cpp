#include <gtest/gtest.h>

#include <cstring>
#include <string>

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
    auto cell = [&](int r, int c) {
        xmlNode* tr = tbl->children;
        for (int i = 0; i < r; i++) tr = tr->next;
        xmlNode* tc = tr->children;
        for (int i = 0; i < c; i++) tc = tc->next;
        return tc;
    };
    EXPECT_EQ(table.FindAttributes(cell(0, 1)), 0x0199);
    EXPECT_EQ(table.FindAttributes(cell(2, 0)), 0x0856);
    EXPECT_EQ(table.FindAttributes(tbl), 0);
    // A band size of 0 counts as 1 instead of dividing by it.
    table.fRowBandSize = 0;
    table.fColBandSize = 2;
    EXPECT_EQ(table.FindAttributes(cell(1, 1)) & 0x00F0, 0x0020 | 0x0040);
}

TEST(WordMLWalker, StyleStackCutsLongChains)
{
    TStyleStack stack;
    int pushed = 0;
    for (int i = 0; i < 130; i++) pushed += stack.Push(reinterpret_cast<TStyle*>(static_cast<intptr_t>(i + 1)));
    EXPECT_EQ(pushed, 119);
    EXPECT_EQ(stack.Holds(reinterpret_cast<TStyle*>(static_cast<intptr_t>(5))), 1);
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
    DefRule(rule);
    DefForm(form);
    rows.BuildTableRows(rule, form, tr);
    EXPECT_EQ(rows.fRows.tblGrid.numOfColumns, 3);
    EXPECT_EQ(rows.fRows.tblGrid.columnRightPos[0], 200);
    EXPECT_EQ(rows.fRows.tblGrid.columnRightPos[2], 600);
    EXPECT_EQ(rows.fRows.rows, 1); // only the cell with properties is described
    xmlNode* tc1 = tr->children;
    xmlNode* tc2 = tc1->next;
    short ends = 0, last = 0;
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
    struct {
        const char* text;
        int32_t date;
    } dates[] = {{"2006-03-15T10:40:00Z", 111377064}, {"2006-03-15T10:40", 111377064}, {"2006", (2006 - 1900) << 20},
                 {"", 0}, {"1800-01-01T00:00", 0}, {"2006-99-99T99:99", (2006 - 1900) << 20}};
    for (auto const& d : dates) {
        std::string t = d.text;
        EXPECT_EQ(r.ComputeRTFDate(t.data()), d.date) << d.text;
    }

    std::string entries;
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
            EXPECT_EQ(form.ffData.cb_checked, 0); // checked without a value stays unchecked
            EXPECT_STREQ(form.ffData.cb_checkBoxSize, "20");
        }
        if (c.fieldType == 4) {
            EXPECT_STREQ(form.ffData.ti_maxLength, "");
            EXPECT_EQ(form.ffData.ti_type, 2);
        }
    }
    // A field looks only inside itself for its data.
    Fragment f("<w:p><w:fldChar w:fldCharType=\"begin\"/><w:fldChar><w:ffData><w:checkBox/></w:ffData></w:fldChar></w:p>");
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
    ASSERT_EQ(fonts->GetSize(), 3);
    EXPECT_STREQ(fonts->FontAt(1)->fontPCName, "Arial");
    EXPECT_EQ(fonts->FontAt(1)->fontCharset, 128);
    EXPECT_EQ(fonts->FontAt(1)->fontFamily, 2);
    EXPECT_EQ(std::strlen(fonts->FontAt(2)->fontPCName), 255u);
    EXPECT_STREQ(fonts->FontAt(3)->fontPCName, "Symbol");
    CAuthorArray* authors = r.fParams.authors;
    ASSERT_EQ(authors->GetSize(), 3);
    EXPECT_STREQ(authors->GetAuthor((short)1), "Ann");
    EXPECT_STREQ(authors->GetAuthor((short)2), "Bob");
    EXPECT_STREQ(authors->GetAuthor((short)3), "Cy");
    EXPECT_EQ(r.fParams.backLength, 0);
}

} // namespace
