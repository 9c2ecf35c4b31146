/*
 * Exercises the static setters and getters of CStory that turn form, rule and page records into
 * XML elements and back. A setter writes one record into an element opened with mode 1; the
 * matching getter reads an element opened with mode 0 over whatever the target record already
 * holds, so the starting contents of the target decide what a test proves. Some tests build a
 * detached tree in memory, others save through a CStorage and parse the file again. The helpers
 * list element and attribute names in document order, which lets the tests pin the layout as well
 * as the values.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "BAlloc.h"
#include "BCommon.h"
#include "BFile.h"
#include "BPicture.h"
#include "BStorage.h"
#include "BStory.h"
#include "ModelSupport.h"
#include "RecordFiller.h"

namespace {

// Walks the direct children only and skips text and other non-element nodes. Names come back in
// document order with duplicates kept, so comparing against a list also checks the order of
// writing.
std::vector<std::string> ChildNames(CStream& e)
{
    std::vector<std::string> out;
    for (xmlNode* n = e.Node()->children; n; n = n->next)
        if (n->type == XML_ELEMENT_NODE) out.push_back((const char*)n->name);
    return out;
}

// Follows the libxml2 property list, which keeps attributes in the order they were added, so the
// result shows the order in which fields were stored.
std::vector<std::string> AttrNames(CStream& e)
{
    std::vector<std::string> out;
    for (xmlAttr* a = e.Node()->properties; a; a = a->next) out.push_back((const char*)a->name);
    return out;
}

// Saves the storage and reads it back, so that round trips go through the parser too.
struct Reloaded {
    TempFolder dir;
    // Depends on dir, so it has to be declared after it. The object is built before doc.xml
    // exists; the file arrives with the copy in the constructor body.
    CFile file{TempFolder::Name("doc.xml"), dir.Folder()};
    // A pointer because the storage can only be opened once the copy is in place, which is too
    // late for a member initializer.
    CStorage* storage = nullptr;
    Reloaded(CStorage& written, const std::string& writtenPath)
    {
        // The save has to precede the copy, otherwise the copy would lack what is still only in
        // the tree.
        written.Save();
        std::filesystem::copy_file(writtenPath, dir.Path() + "doc.xml");
        storage = new CStorage(&file, 0);
    }
    // Runs before the members are destroyed, so the storage goes while the CFile it was given
    // still exists.
    ~Reloaded() { delete storage; }
};

} // namespace

// Fills the three record types with test values, writes them, reloads the file and compares whole
// records byte by byte.
TEST(RecordAttributes, EveryFieldRoundTrips)
{
    TempFolder dir;
    CFile file(TempFolder::Name("w.xml"), dir.Folder());
    CStorage storage(&file, 1);
    Filler v;
    XForm form;
    FillForm(form, v);
    XRule rule;
    std::vector<uint16_t> listText;
    FillRule(rule, v, listText);
    XPage page;
    FillPage(page, v);
    {
        // The inner block ends the writing streams before the storage is saved and reloaded.
        CStream f(storage.Root(), "Form000", 1), r(storage.Root(), "Rule000", 1), p(storage.Root(), "Page000", 1);
        ASSERT_EQ(CStory::SetOneForm(&f, &form, nullptr), 0);
        ASSERT_EQ(CStory::SetOneRule(&r, &rule, nullptr), 0);
        ASSERT_EQ(CStory::SetOnePage(&p, &page, nullptr), 0);
    }
    Reloaded back(storage, dir.Path() + "w.xml");
    CStream f(back.storage->Root(), "Form000", 0), r(back.storage->Root(), "Rule000", 0),
        p(back.storage->Root(), "Page000", 0);
    XForm form2;
    // Zeroing matters because the getter leaves unstored fields alone: a field lost on the way
    // shows up as zero, and the byte comparison has no random contents to trip over.
    std::memset(&form2, 0, sizeof form2);
    EXPECT_EQ(CStory::GetOneForm(&f, &form2), 0);
    EXPECT_EQ(std::memcmp(&form, &form2, sizeof form), 0);
    EXPECT_STREQ(form2.ffData.dd_listEntry[11], form.ffData.dd_listEntry[11]);
    EXPECT_EQ(std::strlen(form2.field.fldData), 511u);

    XRule rule2;
    std::memset(&rule2, 0, sizeof rule2);
    EXPECT_EQ(CStory::GetOneRule(&r, &rule2), 0);
    ASSERT_NE(rule2.level.listText, nullptr);
    // listTextLength counts 16-bit units, so the pointer pair spans exactly the stored text
    // without needing a terminator.
    EXPECT_EQ(std::vector<uint16_t>(rule2.level.listText, rule2.level.listText + rule2.level.listTextLength),
              listText);
    // The getter allocated this text and the caller has to release it. The source pointer is then
    // put in its place, because two separate buffers have different addresses and would make the
    // byte comparison of the records fail.
    XFree(rule2.level.listText);
    rule2.level.listText = rule.level.listText;
    EXPECT_EQ(std::memcmp(&rule.rows.cells[64], &rule2.rows.cells[64], sizeof(XRow)), 0);
    EXPECT_EQ(std::memcmp(&rule, &rule2, sizeof rule), 0);

    XPage page2;
    std::memset(&page2, 0, sizeof page2);
    EXPECT_EQ(CStory::GetOnePage(&p, &page2), 0);
    EXPECT_EQ(std::memcmp(&page, &page2, sizeof page), 0);
}

TEST(RecordAttributes, OnlyChangedFieldsAreStored)
{
    // A null parent gives a root element that belongs to no storage, so no file is involved.
    CStream root(nullptr, "FORM", 1);
    XForm f;
    DefForm(f);
    f.position = 5;
    {
        CStream e(&root, "Form000", 1);
        CStory::SetOneForm(&e, &f, nullptr);
        // No change bit was set by the test, yet position is stored along with the two bit masks;
        // other fields need their bit.
        EXPECT_EQ(AttrNames(e), (std::vector<std::string>{"XForm_changeBits", "XForm_uniqueBits", "XForm_position"}));
        EXPECT_TRUE(ChildNames(e).empty());
    }
    f.txtSize = 240;
    f.position = 9;
    BbitSet(&f.changeBits, kFormTxtSize);
    {
        CStream e(&root, "Form001", 1);
        CStory::SetOneForm(&e, &f, nullptr);
        EXPECT_EQ(AttrNames(e).size(), 4u);
        EXPECT_EQ(Attr(e, "XForm_txtSize"), "240");
        // This is 2 to the power 52, the mask with only the txtSize bit set.
        EXPECT_EQ(Attr(e, "XForm_changeBits"), "4503599627370496");
    }
    // Reading on top of the previous run inherits every field not stored.
    XForm previous;
    DefForm(previous);
    previous.txtFontEa = 1234;
    previous.field.dirty = 1;
    std::strcpy(previous.field.fldData, "kept");
    XForm next = previous;
    CStream e0(&root, "Form000", 0);
    CStory::GetOneForm(&e0, &next);
    EXPECT_EQ(next.position, 5);
    // Position is the one field Form000 changes. Putting the old value back lets the byte
    // comparison prove that the rest was inherited untouched.
    next.position = previous.position;
    EXPECT_EQ(std::memcmp(&next, &previous, sizeof next), 0);
    CStream e1(&root, "Form001", 0);
    // Reads on top of the result of Form000, as a chain of runs would: txtSize and the bit mask
    // come from Form001, while the font and the field text still stem from the first record.
    CStory::GetOneForm(&e1, &next);
    EXPECT_EQ(next.txtSize, 240);
    EXPECT_EQ(next.txtFontEa, 1234);
    EXPECT_STREQ(next.field.fldData, "kept");
    EXPECT_EQ(next.changeBits, f.changeBits);
}

TEST(RecordAttributes, ChildElements)
{
    CStream root(nullptr, "R", 1);
    XForm f;
    DefForm(f);
    BbitSet(&f.changeBits, kFormFfData);
    // The count decides how many list elements follow: 3 gives FFDDLIST000 to FFDDLIST002,
    // including the entries left empty.
    f.ffData.dd_listEntryNum = 3;
    std::strcpy(f.ffData.dd_listEntry[2], "third");
    f.fieldType = 5;
    {
        CStream e(&root, "dropdown", 1);
        CStory::SetOneForm(&e, &f, nullptr);
        EXPECT_EQ(ChildNames(e), (std::vector<std::string>{"FFDATA", "FFDDLIST000", "FFDDLIST001", "FFDDLIST002"}));
    }
    // The count is still 3, but with this field type the list entries are left out and only FFDATA
    // is written.
    f.fieldType = 4;
    {
        CStream e(&root, "text", 1);
        CStory::SetOneForm(&e, &f, nullptr);
        EXPECT_EQ(ChildNames(e), std::vector<std::string>{"FFDATA"});
    }
    XRule r;
    DefRule(r);
    BbitSet(&r.changeBits, kRuleRows);
    r.rows.rows = 2;
    r.rows.tblInd = XWidth{3, -108};
    {
        CStream e(&root, "rule", 1);
        CStory::SetOneRule(&e, &r, nullptr);
        CStream rows(&e, "ROWSARRAY", 0);
        EXPECT_EQ(ChildNames(rows), (std::vector<std::string>{"TBLGRID", "TBLPPR", "TBLBORDERS", "TBLCELLMAR",
                                                               "DEFROW", "row000", "row001"}));
        // Type and value of a width share one attribute: type 3 and value -108 become t3w-108, and
        // the sign survives the reading below.
        EXPECT_EQ(Attr(rows, "XRows_tblInd"), "t3w-108");
        for (const char* cell : {"DEFROW", "row000", "row001"}) {
            CStream c(&rows, cell, 0);
            EXPECT_EQ(ChildNames(c), (std::vector<std::string>{"TCBORDERS", "TCMAR"}));
        }
        XRule back;
        DefRule(back);
        CStory::GetOneRule(&e, &back);
        EXPECT_EQ(back.rows.tblInd.value, -108);
        EXPECT_EQ(back.rows.rows, 2);
    }
    XPage p;
    DefPage(p, 2);
    BbitSet(&p.changeBits, kPageColumnsDesc);
    {
        CStream e(&root, "page", 1);
        CStory::SetOnePage(&e, &p, nullptr);
        CStream c(&e, "COLUMNS", 0);
        std::vector<std::string> names = AttrNames(c);
        // Twelve columns with a width and a space each make 24 attributes, interleaved per column
        // and numbered 00 to 11, whatever number of columns is in use.
        ASSERT_EQ(names.size(), 24u);
        EXPECT_EQ(names.front(), "XColumn_columnWidth00");
        EXPECT_EQ(names[1], "XColumn_columnSpace00");
        EXPECT_EQ(names.back(), "XColumn_columnSpace11");
    }
}

// Stores counts and child elements beyond what the records can hold and checks that the getters
// cut both down to the array sizes: 99 list entries to 12, 1000 tabs and 500 rows to 65, 300 grid
// columns to 64.
TEST(RecordAttributes, CountsFromTheStorageStayInsideTheRecord)
{
    CStream root(nullptr, "R", 1);
    {
        CStream form(&root, "form", 1);
        form.Write(nullptr, 0, "XForm_changeBits %l", 0);
        CStream ff(&form, "FFDATA", 1);
        ff.Write(nullptr, 0, "XffData_dd_listEntryNum %d", 99);
        for (int i = 0; i < 20; i++) {
            char name[16];
            std::snprintf(name, sizeof name, "FFDDLIST%03d", i);
            CStream c(&form, name, 1);
            // A hundred characters exceed the entry buffer; the reading below expects 31 of them
            // plus the terminator.
            c.Write(nullptr, 0, "XffData_dd_listEntry %s", std::string(100, 'x').c_str());
        }
        CStream rule(&root, "rule", 1);
        CStream tabs(&rule, "TABSARRAY", 1);
        tabs.Write(nullptr, 0, "XTabs_tabs %d", 1000);
        // Seventy elements, five more than the 65 slots, so the reader meets real data past the
        // end of the array and has to stop at index 64.
        for (int i = 0; i < 70; i++) {
            char name[16];
            std::snprintf(name, sizeof name, "tab%03d", i);
            CStream t(&tabs, name, 1);
            t.Write(nullptr, 0, "XTab_tabIndent %d", i);
        }
        CStream rows(&rule, "ROWSARRAY", 1);
        rows.Write(nullptr, 0, "XRows_rows %d", 500);
        CStream grid(&rows, "TBLGRID", 1);
        grid.Write(nullptr, 0, "XTblGrid_numOfColumns %d", 300);
        for (int i = 0; i < 70; i++) {
            char name[16];
            std::snprintf(name, sizeof name, "row%03d", i);
            CStream c(&rows, name, 1);
            c.Write(nullptr, 0, "XRow_gridSpan %d", i);
        }
    }
    XForm f;
    DefForm(f);
    CStream form(&root, "form", 0);
    CStory::GetOneForm(&form, &f);
    EXPECT_EQ(f.ffData.dd_listEntryNum, 12);
    EXPECT_EQ(std::strlen(f.ffData.dd_listEntry[11]), 31u);
    XRule r;
    DefRule(r);
    CStream rule(&root, "rule", 0);
    CStory::GetOneRule(&rule, &r);
    EXPECT_EQ(r.tabs.tabs, 65);
    EXPECT_EQ(r.tabs.tab[64].tabIndent, 64);
    EXPECT_EQ(r.rows.rows, 65);
    EXPECT_EQ(r.rows.cells[64].gridSpan, 64);
    EXPECT_EQ(r.rows.tblGrid.numOfColumns, 64);
}

// Row 1 is absent between two stored rows. Its old value must stay, and the gap must not keep row
// 2 from being read.
TEST(RecordAttributes, MissingPartsKeepTheirValues)
{
    CStream root(nullptr, "R", 1);
    CStream rows(&root, "ROWSARRAY", 1);
    rows.Write(nullptr, 0, "XRows_rows %d", 3);
    {
        CStream c0(&rows, "row000", 1), c2(&rows, "row002", 1);
        c0.Write(nullptr, 0, "XRow_gridSpan %d", 5);
        c2.Write(nullptr, 0, "XRow_gridSpan %d", 7);
    }
    XRule r;
    DefRule(r);
    r.rows.cells[1].gridSpan = 42;
    r.frame.width = 99;
    CStory::GetOneRule(&root, &r);
    EXPECT_EQ(r.rows.cells[0].gridSpan, 5);
    EXPECT_EQ(r.rows.cells[1].gridSpan, 42);
    EXPECT_EQ(r.rows.cells[2].gridSpan, 7);
    EXPECT_EQ(r.frame.width, 99);
    // Asked directly for a missing row, the getter reports 12 instead of 0, which is how a caller
    // can tell absence from success.
    XRow cell{};
    EXPECT_EQ(CStory::GetOneRow(&rows, "row001", &cell), 12);
}

TEST(RecordAttributes, ColoursEnterTheBlock)
{
    // Passing a block makes the setters enter the colours they write into its colour array; the
    // other tests pass null and collect nothing.
    XParamBlock* block = new XParamBlock();
    block->colors = new CColorArray();
    CStream root(nullptr, "R", 1);
    XForm f;
    DefForm(f);
    f.txtFore = RGBColor{1, 2, 3};
    f.shading = XShade{0, RGBColor{4, 5, 6}, kColorWhite};
    f.underlineColor = kAutoColor;
    BbitSet(&f.changeBits, kFormTxtFore);
    BbitSet(&f.changeBits, kFormShading);
    BbitSet(&f.changeBits, kFormUnderlineColor);
    {
        CStream e(&root, "f", 1);
        CStory::SetOneForm(&e, &f, block);
    }
    // Four colour values were set above but the array holds three, so not every value gets an
    // entry of its own.
    EXPECT_EQ(block->colors->GetSize(), 3);
    EXPECT_EQ(block->colors->GetColor(RGBColor{4, 5, 6}), 2);
    XRule r;
    DefRule(r);
    BbitSet(&r.changeBits, kRuleRows);
    // With one row, cell 0 is among the rows written, so its border colour can be entered.
    r.rows.rows = 1;
    r.rows.tblBorders.insideV.borderTint = RGBColor{7, 7, 7};
    r.rows.cells[0].tcBorders.left.borderTint = RGBColor{8, 8, 8};
    r.rows.shd.patternTint = RGBColor{9, 9, 9}; // the table's own shading is not entered
    {
        CStream e(&root, "r", 1);
        CStory::SetOneRule(&e, &r, block);
    }
    EXPECT_GT(block->colors->GetColor(RGBColor{7, 7, 7}), 0);
    EXPECT_GT(block->colors->GetColor(RGBColor{8, 8, 8}), 0);
    // GetColor answers -1 for a colour that is not in the array.
    EXPECT_EQ(block->colors->GetColor(RGBColor{9, 9, 9}), -1);
    // The array is reached through the block, so it has to be deleted first.
    delete block->colors;
    delete block;
}

// Writes a small document with one of each part and compares the file with a stored fixture as a
// whole, so a change in naming, order or formatting of the output fails here even if it still
// reads back correctly.
TEST(RecordAttributes, GoldenDocument)
{
    TempFolder dir;
    {
        CFile file(TempFolder::Name("golden.xml"), dir.Folder());
        CStorage storage(&file, 1);
        storage.Root()->Write(nullptr, 0, "SHEETS %l", 1);
        CStream sheet(storage.Root(), "SHEET_0", 1);
        CStream story(&sheet, "mainStory", 1);
        story.Write(nullptr, 0, "StoryType %l StoryMark %l StoryName %s", 9, 0, "main");
        CStream text(&story, "TEXT", 1), forms(&story, "FORM", 1), rules(&story, "RULE", 1),
            pages(&story, "PAGE", 1);
        // Mixes plain letters with a carriage return, a non-ASCII letter and unit 1, which XML 1.0
        // does not allow as a character, so the fixture pins how such units are encoded.
        const uint16_t units[] = {'a', 'b', 13, 0x00E9, 1};
        text.Write(units, 5, nullptr);

        XForm f;
        DefForm(f);
        // Setting the bits forces fields to be stored even at their default values; picData is the
        // one exception.
        AllBits(f.changeBits, kFormFieldCount);
        BbitClr(&f.changeBits, kFormPicData);
        std::strcpy(f.field.fldData, "PAGE \\* MERGEFORMAT");
        forms.Write(nullptr, 0, "Formz %l", 2);
        {
            CStream e(&forms, "Form000", 1);
            CStory::SetOneForm(&e, &f, nullptr);
        }
        // The second run reuses the record. The field text is still in it, but with its bit
        // cleared it is not stored again.
        f.changeBits = 0;
        BbitSet(&f.changeBits, kFormTxtType);
        f.txtType = 0x10001;
        f.position = 4;
        {
            CStream e(&forms, "Form001", 1);
            CStory::SetOneForm(&e, &f, nullptr);
        }
        XRule r;
        DefRule(r);
        BbitSet(&r.changeBits, kRuleTabs);
        BbitSet(&r.changeBits, kRuleRows);
        BbitSet(&r.changeBits, kRuleFrame);
        BbitSet(&r.changeBits, kRuleLevel);
        r.tabs.tabs = 1;
        r.tabs.tab[0] = XTab{1, '.', 720, 0};
        r.rows.rows = 1;
        r.rows.tblGrid.numOfColumns = 1;
        r.rows.tblGrid.columnRightPos[0] = 4320;
        // Two units without a terminator; the length of 2 set below marks the end. The array stays
        // owned by the test and has to outlive the write.
        const uint16_t number[] = {'1', '.'};
        r.level.listText = const_cast<uint16_t*>(number);
        r.level.listTextLength = 2;
        rules.Write(nullptr, 0, "Rulez %l", 1);
        {
            CStream e(&rules, "Rule000", 1);
            CStory::SetOneRule(&e, &r, nullptr);
        }
        XPage p;
        DefPage(p, 2);
        AllBits(p.changeBits, kPageFieldCount);
        pages.Write(nullptr, 0, "Pagez %l", 1);
        {
            CStream e(&pages, "Page000", 1);
            CStory::SetOnePage(&e, &p, nullptr);
        }
        Rect frame{0, 0, 1440, 2880};
        const char shape[] = "{\\shp{\\*\\shpinst{\\sp{\\sn pib}{\\sv }}}}";
        // The size leaves out the terminating null of the literal, so only the visible characters
        // are stored.
        CPicture picture(6, frame, 3, sizeof shape - 1, (void*)"PNG", (void*)shape, 0);
        {
            CStream e(&story, "Picture000001", 1);
            EXPECT_EQ(picture.Write(&e), 0);
        }
        // Saving comes last, after the records and the picture are in the tree. The end of the
        // block then destroys the storage and the file object before the file is read as text.
        storage.Save();
    }
    std::string produced = ReadAll(dir.Path() + "golden.xml");
    std::string expected = ReadAll(std::string(MARLET_FIXTURES) + "/model/golden.xml");
    EXPECT_EQ(produced, expected);

    // And the golden file reads back into the records it was made from.
    CFile file(TempFolder::Name("golden.xml"), dir.Folder());
    // Opens the file just produced, which equals the fixture when the comparison above holds.
    CStorage storage(&file, 0);
    CStream sheet(storage.Root(), "SHEET_0", 0), story(&sheet, "mainStory", 0), pages(&story, "PAGE", 0),
        page(&pages, "Page000", 0), pic(&story, "Picture000001", 0);
    XPage p;
    // Starting from zero, the page can only match the defaults if the fields really come from the
    // file, which works because the page was stored with its bits set.
    std::memset(&p, 0, sizeof p);
    CStory::GetOnePage(&page, &p);
    XPage d;
    DefPage(d, 2);
    AllBits(d.changeBits, kPageFieldCount);
    EXPECT_EQ(std::memcmp(&p, &d, sizeof p), 0);
    CPicture back(&pic);
    EXPECT_EQ(back.GetPictPicSize(), 3u);
    EXPECT_EQ(std::memcmp(back.GetPictPicData(), "PNG", 3), 0);
    // Builds the string up to the first null, so this also relies on the reader having terminated
    // the text, although no terminator was counted in the size when writing.
    EXPECT_EQ(std::string((char*)back.GetPictRTFData()), "{\\shp{\\*\\shpinst{\\sp{\\sn pib}{\\sv }}}}");
}
