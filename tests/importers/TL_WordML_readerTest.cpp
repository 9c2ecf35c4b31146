#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>

#include "BLanguage.h"
#include "BRelationship.h"
#include "BTranslator.h"
#include "PackageFixtures.h"
#include "TL_WordML_styles.h"
#include "WordMLFixtures.h"
#include "WordMLReader.h"

using wordml::Reader;
using wordml::Story;
using wordml::Texts;
using wordml::U;

namespace {

// Properties go ahead of the runs, where the schema wants w:pPr, so the reader meets them before
// the text they govern.
std::string P(const std::string& runs, const std::string& props = "") { return "<w:p>" + props + runs + "</w:p>"; }
std::string R(const std::string& inside) { return "<w:r>" + inside + "</w:r>"; }
std::string T(const std::string& text) { return R("<w:t>" + text + "</w:t>"); }

const std::u16string kEnd = u"\r"; // unit 13

TEST(WordMLReader, ParagraphsGiveOneChunkPerRun)
{
    Reader r;
    // Two paragraphs in the middle have no runs, one bare and one holding just a w:sectPr.
    // Together they add a single lone \r, and no section break unit appears.
    ASSERT_TRUE(r.Load(P(T("ab") + T("cd")) + P("") + P("", "<w:pPr><w:sectPr/></w:pPr>") + P(T("e"))));
    Story s = r.Main();
    EXPECT_EQ(Texts(s), (std::vector<std::u16string>{u"ab", u"cd\r", u"\r", u"e\r"}));
    // The end of the story is sticky.
    EXPECT_EQ(r.Send(12), kReplyYes);
    // The reply is still yes after the end, so the zero length is what tells a caller that no text
    // is left.
    EXPECT_EQ(r.fParams.textLength, 0);
}

// ASCII is widened in blocks: text that leaves it anywhere in or after a block reads as
// the decoder reads it.
TEST(WordMLReader, TextPassesBetweenAsciiAndOtherCharacters)
{
    for (size_t at : {0, 1, 15, 16, 17, 31, 32, 40}) {
        std::string ascii;
        for (size_t i = 0; i < at; i++) ascii += (char)('a' + i % 26);
        std::u16string wide(ascii.begin(), ascii.end());
        Reader r;
        // In UTF-8 the two characters take two and three bytes but give one UTF-16 unit apiece.
        // Source and output positions therefore drift apart, by one after the first and by three
        // after the second, which a widening step that reuses one index for both would get wrong.
        ASSERT_TRUE(r.Load(P(T(ascii + "\xC3\xA9" + ascii + "\xE2\x82\xAC!" + ascii))));
        EXPECT_EQ(r.Main().Text(), wide + u"\u00E9" + wide + u"\u20AC!" + wide + kEnd) << at;
    }
}

TEST(WordMLReader, EmptyBodyEndsAtOnce)
{
    Reader r;
    ASSERT_TRUE(r.Load(""));
    // A body without paragraphs gives no chunk at all, not even a lone paragraph end.
    EXPECT_TRUE(r.Main().chunks.empty());
    Story s;
    EXPECT_FALSE(r.Next(kStoryHeader, s));
    // The refused request leaves 3 in the selector, the same value a document with headers shows
    // once they have run out.
    EXPECT_EQ(r.fParams.selector, 3);
}

// Units and text of a run come in the order they are written.
TEST(WordMLReader, SpecialElementsInDocumentOrder)
{
    // One run is the whole paragraph in these cases, so the expected text closes with the
    // paragraph's own \r. The case with w:cr shows two, one from the element and one from the
    // paragraph. A w:br whose type is unknown counts as a line break, unit 5.
    struct Case {
        const char* run;
        std::u16string chunk;
    } cases[] = {
        {"<w:tab/><w:t>x</w:t>", u"\tx\r"},
        {"<w:t>x</w:t><w:tab/>", u"x\t\r"},
        {"<w:t>a</w:t><w:br/><w:t>b</w:t><w:tab/><w:t>c</w:t>", u"a\u0005b\tc\r"},
        {"<w:br w:type=\"page\"/>", u"\u0007\r"},
        {"<w:br w:type=\"column\"/>", u"\u0006\r"},
        {"<w:br w:type=\"text-wrapping\"/><w:br w:type=\"textWrapping\"/><w:br w:type=\"odd\"/>", u"\u0005\u0005\r"},
        {"<w:noBreakHyphen/><w:softHyphen/><w:cr/>", u"\u0016\u001a\r\r"},
        {"<w:footnoteReference w:id=\"1\"/><w:t>kept</w:t>", u"\u001bkept\r"},
        {"<w:endnoteReference w:id=\"1\"/>", u"\u001c\r"},
        {"<w:commentReference w:id=\"1\"/>", u"\u000e\r"},
        {"<w:sym w:font=\"Wingdings\" w:char=\"F04A\"/>", u"\uF04A\r"},
        {"<w:fldChar w:fldCharType=\"begin\"/><w:instrText> PAGE </w:instrText>", u"\u0018 PAGE \r"},
        {"<w:fldChar w:fldCharType=\"separate\"/>", u"\u0019\r"},
        {"<w:fldChar w:fldCharType=\"end\"/>", u"\u0014\r"},
        {"<w:delText>gone</w:delText>", u"gone\r"},
    };
    for (auto const& c : cases) {
        // A new reader for each case, because some leave a field open, with a begin and no end, or
        // end a field that was not begun. That state must not reach the next case.
        Reader r;
        ASSERT_TRUE(r.Load(P(R(c.run))));
        EXPECT_EQ(r.Main().Text(), c.chunk) << c.run;
    }
}

TEST(WordMLReader, FieldsBookmarksAndRevisions)
{
    Reader r;
    ASSERT_TRUE(r.Load(
        P("<w:fldSimple w:instr=\"PAGE\">" + T("3") + T("4") + "</w:fldSimple>") +
        P(R("<w:fldChar w:fldCharType=\"begin\" w:fldLock=\"on\"><w:ffData><w:name w:val=\"Check1\"/>"
            "<w:checkBox><w:checked/></w:checkBox></w:ffData></w:fldChar>")) +
        P("<w:bookmarkStart w:id=\"0\" w:name=\"x\"/>" + T("y") + "<w:bookmarkEnd w:id=\"0\"/>") +
        P("<w:commentRangeStart/>" + T("z") + "<w:commentRangeEnd w:id=\"7\"/>") +
        P("<w:ins w:author=\"Ann\" w:date=\"2006-03-15T10:40:00Z\">" + T("new") + "</w:ins><w:del>" +
          R("<w:delText>old</w:delText>") + "</w:del>")));
    Story s = r.Main();
    // The five paragraphs give chunks 0-1 (simple field), 2 (form field), 3-6 (bookmark start, y,
    // bookmark end, paragraph end), 7-10 (the same pattern for the comment range) and 11-13
    // (inserted run, deleted run, paragraph end). A change in how any of them splits shifts the
    // indices below it.
    ASSERT_EQ(s.chunks.size(), 14u);
    // The instruction, a brace and the text of both result runs are gathered into the field's one
    // chunk.
    EXPECT_EQ(s.chunks[0].text, u"PAGE{34");
    EXPECT_EQ(s.chunks[0].txtData, 24);
    EXPECT_EQ(s.chunks[0].fieldType, 1);
    EXPECT_EQ(s.chunks[1].text, u"\r"); // the field's further run gives only the paragraph end
    // A line break or a tab in an instruction is a space, never a paragraph end.
    Reader broken;
    // The breaks are written as character references because an XML parser turns literal ones in
    // an attribute into spaces by itself. Here the reader receives units 13, 10 and 9 and must
    // replace them: CR and LF become two spaces, the tab one.
    ASSERT_TRUE(broken.Load(P("<w:fldSimple w:instr=\"MERGEFIELD&#13;&#10;Name&#9;x\">" + T("r") + "</w:fldSimple>")));
    EXPECT_EQ(broken.Main().Text(), u"MERGEFIELD  Name x{r\r");
    EXPECT_EQ(s.chunks[2].text, u"\u0018\r");
    EXPECT_EQ(s.chunks[2].fieldType, 3); // the form field decides the kind
    // The chunk of a bookmark's start carries the bookmark's name as its text; txtData tells it
    // from a run whose text happens to be the same.
    EXPECT_EQ(s.chunks[3].text, u"x");
    EXPECT_EQ(s.chunks[3].txtData, 80);
    // A mark that ends its paragraph leaves the paragraph end to a plain chunk of its own.
    EXPECT_EQ(s.chunks[5].text, u"Q");
    EXPECT_EQ(s.chunks[5].txtData, 81);
    EXPECT_EQ(s.chunks[6].text, u"\r");
    EXPECT_EQ(s.chunks[6].txtData, 0);
    EXPECT_EQ(s.chunks[7].text, u"\u001d");
    EXPECT_EQ(s.chunks[7].txtData, 82);
    // The range start has no w:id, and -333 stands in its place. The range end does have one and
    // reports 7 below.
    EXPECT_EQ(s.chunks[7].revision.id, -333);
    EXPECT_EQ(s.chunks[9].text, u"\u001d");
    EXPECT_EQ(s.chunks[9].txtData, 83);
    EXPECT_EQ(s.chunks[9].revision.id, 7);
    EXPECT_EQ(s.chunks[10].text, u"\r");
    EXPECT_EQ(s.chunks[10].txtData, 0);
    EXPECT_EQ(s.chunks[11].text, u"new");
    EXPECT_EQ(s.chunks[11].revision.type, 2);
    // The named author of the insertion gets number 1. The deletion names nobody and gets 0.
    EXPECT_EQ(s.chunks[11].revision.author, 1);
    // The date is packed into bit fields: minute 40, hour 10 shifted by 6, day 15 by 11, month 3
    // by 16 and year 106 (2006 less 1900) by 20. That is 40 + 640 + 30720 + 196608 + 111149056 =
    // 111377064, with the weekday bits left at zero.
    EXPECT_EQ(s.chunks[11].revision.date, 111377064);
    EXPECT_EQ(s.chunks[12].text, u"old");
    EXPECT_EQ(s.chunks[12].revision.type, 1);
    EXPECT_EQ(s.chunks[12].revision.author, 0);
    // The paragraph mark is not deleted with the run before it.
    EXPECT_EQ(s.chunks[13].text, u"\r");
    EXPECT_EQ(s.chunks[13].revision.type, 0);
}

TEST(WordMLReader, HyperlinkFieldHoldsAllItsRuns)
{
    Reader r;
    ASSERT_TRUE(r.Load(P("<w:hyperlink w:anchor=\"top\">" + T("a") + T("b") + "</w:hyperlink>"
                         "<w:hyperlink w:anchor=\"end\">" + T("c") + "</w:hyperlink>" + T("d") +
                         "<w:hyperlink><w:bookmarkStart w:name=\"in\"/>" + T("e") + "</w:hyperlink>")));
    // The first run of a link also carries the field's begin, instruction and separator, and the
    // last run its end, so the link with one run holds both. In the third link a bookmark start
    // comes before the run: the opening then takes a chunk of its own, and the end still falls on
    // the last run.
    EXPECT_EQ(Texts(r.Main()), (std::vector<std::u16string>{u"\u0018HYPERLINK \\l \"top\"\u0019a", u"b\u0014",
                                                            u"\u0018HYPERLINK \\l \"end\"\u0019c\u0014", u"d",
                                                            u"\u0018HYPERLINK \u0019", u"e\u0014\r"}));
}

TEST(WordMLReader, TableCellsAndRowsEnd)
{
    // One cell opening has properties and the other has none, so the rows below show that the end
    // of a cell or row does not hang on w:tcPr being there.
    std::string cell = "<w:tc><w:tcPr><w:tcW w:w=\"100\" w:type=\"dxa\"/></w:tcPr>";
    std::string bare = "<w:tc>";
    std::string table = "<w:tbl><w:tblPr><w:tblStyle w:val=\"Grid\"/></w:tblPr><w:tblGrid><w:gridCol w:w=\"200\"/>"
                        "<w:gridCol w:w=\"300\"/></w:tblGrid>";
    // The first row puts w:tblPrEx and w:trPr ahead of its cells, and its second cell has two
    // paragraphs. The first of these must end in \r, since only the last paragraph of a cell ends
    // it.
    table += "<w:tr><w:tblPrEx><w:tblW w:w=\"0\" w:type=\"auto\"/></w:tblPrEx><w:trPr><w:cnfStyle w:val=\"100000000000\"/></w:trPr>" +
             cell + P(T("a1")) + "</w:tc>" + cell + P(T("b1")) + P(T("b1'")) + "</w:tc></w:tr>";
    table += "<w:tr>" + cell + P(T("a2")) + "</w:tc>" + bare + P(T("b2")) + "</w:tc></w:tr>";
    table += "<w:tr>" + cell + P(R("<w:pict><v:shape id=\"tb\"><v:textbox><w:txbxContent>" + P(T("box")) +
                                    "</w:txbxContent></v:textbox></v:shape></w:pict>")) +
             "</w:tc>" + cell + P("") + "</w:tc></w:tr></w:tbl>";
    Reader r;
    ASSERT_TRUE(r.Load(table + P(T("after"))));
    Story s = r.Main();
    std::vector<std::u16string> want = {u"a1\u0010", u"b1\r", u"b1'\u0010", u"\u0010", u"a2\u0010", u"b2\u0010",
                                        u"\u0010", u"\u0001\u0010", u"\u0010", u"\u0010", u"after\r"};
    EXPECT_EQ(Texts(s), want);
    ASSERT_EQ(s.chunks.size(), want.size());
    EXPECT_EQ(s.chunks[0].cellOfRow, 1);
    EXPECT_EQ(s.chunks[3].lastCellOfRow, 1);
    EXPECT_EQ(s.chunks[6].lastCellOfRow, 1); // a row whose last cell has no properties ends too
    EXPECT_EQ(s.chunks[6].cells, 2);         // and that cell is described with the others
    EXPECT_EQ(s.chunks[9].lastCellOfRow, 1);
    EXPECT_EQ(s.chunks[10].cellOfRow, 0);
    // The text box in a cell is a graphic story of its own.
    Story box;
    ASSERT_TRUE(r.Next(kStoryGraphic, box));
    EXPECT_EQ(box.name, "tb");
    EXPECT_EQ(box.Text(), u"box\r");
    // The box does not inherit the table state of the place it is anchored in.
    EXPECT_EQ(box.chunks[0].cellOfRow, 0);
}

TEST(WordMLReader, TableWithoutPropertiesKeepsItsRows)
{
    std::string cell = "<w:tc><w:tcPr><w:tcW w:w=\"100\" w:type=\"dxa\"/></w:tcPr>";
    // With no w:tblPr the grid is the table's first child, so the reader has to notice the table
    // without relying on its properties.
    std::string table = "<w:tbl><w:tblGrid><w:gridCol w:w=\"200\"/><w:gridCol w:w=\"300\"/></w:tblGrid><w:tr>" + cell +
                        P(T("a")) + "</w:tc>" + cell + P(T("b")) + "</w:tc></w:tr></w:tbl>";
    Reader r;
    ASSERT_TRUE(r.Load(table + P(T("after"))));
    Story s = r.Main();
    std::vector<std::u16string> want = {u"a\u0010", u"b\u0010", u"\u0010", u"after\r"};
    EXPECT_EQ(Texts(s), want);
    ASSERT_EQ(s.chunks.size(), want.size());
    EXPECT_EQ(s.chunks[0].cellOfRow, 1);
    // The row end is chunk 2, after the two cells, and it still counts both of them.
    EXPECT_EQ(s.chunks[2].lastCellOfRow, 1);
    EXPECT_EQ(s.chunks[2].cells, 2);
}

// Each run starts from the records of its paragraph again: around a table, the runs of the
// paragraphs before and after it carry the same rows, and the end of its row that row's.
TEST(WordMLReader, RunsAroundATableCarryTheRowsOfTheirPlace)
{
    std::string centered = "<w:pPr><w:jc w:val=\"center\"/></w:pPr>";
    std::string cell = "<w:tc><w:tcPr><w:tcW w:w=\"100\" w:type=\"dxa\"/></w:tcPr>";
    std::string table = "<w:tbl><w:tblGrid><w:gridCol w:w=\"200\"/><w:gridCol w:w=\"300\"/></w:tblGrid><w:tr>" + cell +
                        P(T("x") + T("y")) + "</w:tc>" + cell + P(T("z")) + "</w:tc></w:tr></w:tbl>";
    Reader r;
    ASSERT_TRUE(r.Load(P(T("a") + T("b"), centered) + table + P(T("c") + T("d"), centered) + P(T("e"))));
    Story s = r.Main();
    // Chunks 2 to 5 belong to the table; 0, 1, 6, 7 and 8 lie outside it, which is where the
    // indices of the loop below come from.
    std::vector<std::u16string> want = {u"a", u"b\r", u"x", u"y\u0010", u"z\u0010", u"\u0010", u"c", u"d\r", u"e\r"};
    ASSERT_EQ(Texts(s), want);
    for (size_t i : {1u, 6u, 7u, 8u}) {
        SCOPED_TRACE(i);
        // Comparing the whole record byte by byte catches any field left over from the table,
        // including ones no test names. It also requires the padding to match, so the record has
        // to be restored as a block or start from the same bytes.
        EXPECT_EQ(std::memcmp(&s.chunks[i].rows, &s.chunks[0].rows, sizeof(XRows)), 0);
        EXPECT_EQ(s.chunks[i].cellOfRow, 0);
    }
    // The end of the row describes it.
    EXPECT_EQ(s.chunks[5].lastCellOfRow, 1);
    EXPECT_EQ(s.chunks[5].cells, 2);
    // The width is the cell's own w:tcW of 100, not the 300 of its grid column.
    EXPECT_EQ(s.chunks[5].rows.cells[1].tcW.value, 100);
    EXPECT_EQ(s.chunks[0].justification, 1);
    EXPECT_EQ(s.chunks[7].justification, 1);
    // Chunk 8 follows a centered paragraph but has no w:jc itself, so it must be back at 0.
    EXPECT_EQ(s.chunks[8].justification, 0);
}

// Every run of a row's cells gets its own paragraph's and its own run's properties: none
// is left from the run before, in the same row or at the start of the next.
TEST(WordMLReader, RunsOfARowStartFromTheRowsRecords)
{
    std::string centered = "<w:pPr><w:jc w:val=\"center\"/></w:pPr>";
    auto bold = [](const std::string& text) { return R("<w:rPr><w:b/></w:rPr><w:t>" + text + "</w:t>"); };
    std::string cell = "<w:tc><w:tcPr><w:tcW w:w=\"100\" w:type=\"dxa\"/></w:tcPr>";
    // The table itself is centered. That setting must stay with the table: z and p, whose
    // paragraphs name no alignment, are expected at 0 below.
    std::string table = "<w:tbl><w:tblPr><w:jc w:val=\"center\"/></w:tblPr><w:tblGrid><w:gridCol w:w=\"200\"/>"
                        "<w:gridCol w:w=\"300\"/></w:tblGrid><w:tr>" +
                        cell + P(T("x") + bold("y"), centered) + "</w:tc>" + cell + P(bold("z")) + "</w:tc></w:tr><w:tr>" +
                        cell + P(T("p")) + P(T("q"), centered) + "</w:tc></w:tr></w:tbl>";
    Reader r;
    ASSERT_TRUE(r.Load(table + P(T("after"))));
    Story s = r.Main();
    std::vector<std::u16string> want = {u"x", u"y\u0010", u"z\u0010", u"\u0010", u"p\r", u"q\u0010", u"\u0010", u"after\r"};
    ASSERT_EQ(Texts(s), want);
    const auto& c = s.chunks;
    // Bold is read off formBits by comparison alone. Chunks 0, 4 and 5 are plain and must agree
    // although bold runs lie between them; 1 and 2 are the bold ones.
    EXPECT_NE(c[0].formBits, c[1].formBits);
    EXPECT_EQ(c[1].formBits, c[2].formBits);
    EXPECT_EQ(c[4].formBits, c[0].formBits);
    EXPECT_EQ(c[5].formBits, c[0].formBits);
    // Indexed by chunk number. The -1 fills the place of chunk 3, the row end, which the loop
    // leaves out.
    const int16_t justification[] = {1, 1, 0, -1, 0, 1};
    for (size_t i : {0u, 1u, 2u, 4u, 5u}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(c[i].justification, justification[i]);
        EXPECT_EQ(c[i].cellOfRow, 1);
        EXPECT_EQ(std::memcmp(&c[i].rows, &c[0].rows, sizeof(XRows)), 0);
    }
    // Text chunks of both rows carry identical row records, as the loop has just checked. What
    // differs between the rows, two cells against one, arrives with the chunk that ends each row.
    EXPECT_EQ(c[3].cells, 2);
    EXPECT_EQ(c[6].cells, 1);
}

TEST(WordMLReader, SectionsBreakOnlyBetweenSections)
{
    std::string first = P(T("one")) + "<w:tbl><w:tblPr/><w:tr><w:tc>" + P(T("cell")) + "</w:tc></w:tr></w:tbl>" +
                        P(T("two"), "<w:pPr><w:sectPr><w:type w:val=\"continuous\"/></w:sectPr></w:pPr>");
    Reader r;
    ASSERT_TRUE(r.Load(first + P(T("three")) + "<w:sectPr/>"));
    Story s = r.Main();
    // Two sections give one break: \b, unit 8, follows the paragraph whose properties hold the
    // first w:sectPr. The w:sectPr that closes the body describes the last section and adds no
    // chunk.
    EXPECT_EQ(Texts(s), (std::vector<std::u16string>{u"one\r", u"cell\u0010", u"\u0010", u"two\r", u"\b",
                                                    u"three\r"}));
    ASSERT_EQ(s.chunks.size(), 6u);
    EXPECT_EQ(s.chunks[4].txtData, 1); // the second section's own break type
}

TEST(WordMLReader, HeadersOfThreeKindsCarryTheirSection)
{
    auto hdr = [](const char* type, const char* text) {
        return std::string("<w:hdr w:type=\"") + type + "\">" + P(T(text)) + "</w:hdr>";
    };
    // Both sections bring the same preset key; the import draws its own.
    std::string s1 = "<w:sectPr AutoUniqueTag=\"5\">" + hdr("odd", "o") + hdr("even", "e") + hdr("first", "f") +
                     "<w:hdr>" + P(T("untyped")) + "</w:hdr><w:hdr w:type=\"other\">" + P(T("x")) +
                     "</w:hdr><w:titlePg/></w:sectPr>";
    std::string s2 = "<w:sectPr AutoUniqueTag=\"5\">" + hdr("odd", "o2") + "</w:sectPr>";
    Reader r;
    ASSERT_TRUE(r.Load(P(T("body"), "<w:pPr>" + s1 + "</w:pPr>") + P(T("next")) + s2));
    Story m = r.Main();
    EXPECT_EQ(Texts(m), (std::vector<std::u16string>{u"body\r", u"\u0008", u"next\r"}));
    std::vector<Story> h = r.All(kStoryHeader);
    // The first section gives four stories, odd, even, first and untyped, and the second gives
    // one. The header of type "other" is dropped rather than read as some default.
    ASSERT_EQ(h.size(), 5u);
    EXPECT_EQ(h[0].type, 1);
    EXPECT_EQ(h[1].type, 2);
    EXPECT_EQ(h[2].type, 0);
    EXPECT_EQ(h[3].type, 1); // a header without a type is the default one
    EXPECT_EQ(h[3].Text(), u"untyped\r");
    // Headers of one section share a mark, which ties them together. The two sections must differ
    // although their AutoUniqueTag is 5 in both; with equal marks, o2 could not be told from the
    // first section's headers.
    EXPECT_EQ(h[0].mark, h[2].mark);
    EXPECT_NE(h[0].mark, h[4].mark);
    EXPECT_EQ(h[4].Text(), u"o2\r");
    Story none;
    EXPECT_FALSE(r.Next(kStoryHeader, none));
    EXPECT_EQ(r.fParams.selector, 3);
}

TEST(WordMLReader, NotesAndComments)
{
    std::string body = P(R("<w:footnote w:type=\"separator\">" + P(R("<w:separator/>")) + "</w:footnote>")) +
                       P(T("x") + R("<w:footnote>" + P(R("<w:footnoteRef/>") + T(" note")) + P("") + "</w:footnote>")) +
                       P(R("<w:endnote>" + P(T("end")) + "</w:endnote>"));
    Reader r;
    ASSERT_TRUE(r.Load(body));
    Story m = r.Main();
    // The note's paragraphs lie inside a run of the body, yet none of their text shows here; it is
    // held back until the footnote and endnote stories are asked for.
    EXPECT_EQ(Texts(m), (std::vector<std::u16string>{u"\u001b\r", u"x", u"\u001b\r", u"\u001c\r"}));
    std::vector<Story> notes = r.All(kStoryFootnote);
    ASSERT_EQ(notes.size(), 1u);
    // A note's paragraphs end as elsewhere, but for the last one with text; an empty
    // paragraph keeps its own.
    EXPECT_EQ(Texts(notes[0]), (std::vector<std::u16string>{u"\u0002", u" note\r", u"\r"}));
    std::vector<Story> ends = r.All(kStoryEndnote);
    ASSERT_EQ(ends.size(), 1u);
    // The note's single paragraph is also its last one with text, so no \r follows.
    EXPECT_EQ(ends[0].Text(), u"end");
}

TEST(WordMLReader, RightToLeftTextGetsItsMarks)
{
    // The language object has to exist while the run is read and is released once the story has
    // been copied into s.
    std::unique_ptr<CLanguage> language(new CLanguage());
    Reader r;
    ASSERT_TRUE(r.Load(P(R("<w:rPr><w:lang w:val=\"he-IL\"/></w:rPr><w:t>(a)</w:t>"))));
    Story s = r.Main();
    ASSERT_EQ(s.chunks.size(), 1u);
    language.reset();
    // Tests that run later see the same global, which must not keep pointing at the released
    // object.
    gLanguage = nullptr;
    // The text is wrapped in U+202E, right-to-left override, and U+202C, which ends it. The
    // parentheses are swapped, so (a) is stored as )a(, and the paragraph end stays outside the
    // marks.
    EXPECT_EQ(s.chunks[0].text, u"\u202E)a(\u202C\r");
}

TEST(WordMLReader, AlternateContentGivesOneBranch)
{
    std::string box = "<w:pict><v:shape id=\"s1\"><v:textbox><w:txbxContent>" + P(T("inside")) +
                      "</w:txbxContent></v:textbox></v:shape></w:pict>";
    Reader r;
    // The Choice asks for wps and is passed over, so its text must not appear. Reading both
    // branches would show the same content twice.
    ASSERT_TRUE(r.Load(P(R("<mc:AlternateContent><mc:Choice Requires=\"wps\"><w:t>choice</w:t></mc:Choice>"
                           "<mc:Fallback>" + box + "</mc:Fallback></mc:AlternateContent>"))));
    EXPECT_EQ(r.Main().Text(), u"\u0001\r"); // the shape of the Fallback, once
    std::vector<Story> g = r.All(kStoryGraphic);
    ASSERT_EQ(g.size(), 1u);
    EXPECT_EQ(g[0].Text(), u"inside\r");
}

TEST(WordMLReader, HostileDocumentsStayBounded)
{
    // A run of 100,000 characters comes in further chunks, nothing lost.
    std::string big(100000, 'x');
    Reader a;
    ASSERT_TRUE(a.Load(P(T(big))));
    Story s = a.Main();
    EXPECT_GT(s.chunks.size(), 1u);
    // The pieces join up to the run's text plus one paragraph end: cutting a run must not add a \r
    // at the cuts.
    EXPECT_EQ(s.Text(), U(big) + kEnd);
    // 32767 is the largest signed 16-bit value, so no chunk is longer than a length of that size
    // can say.
    for (auto const& c : s.chunks) EXPECT_LE(c.text.size(), 32767u);

    // A simple field longer than its room is cut, not a silent end of the import.
    Reader b;
    std::string instr(20000, 'i');
    ASSERT_TRUE(b.Load(P("<w:fldSimple w:instr=\"" + instr + "\">" + T("r") + "</w:fldSimple>") + P(T("after"))));
    Story f = b.Main();
    // Being cut is not an error: the code stays 0, and the paragraph after the field is still
    // delivered as chunk 2.
    EXPECT_EQ(b.fLastCode, 0);
    ASSERT_EQ(f.chunks.size(), 3u);
    EXPECT_LE(f.chunks[0].text.size(), 10241u);
    // A field with one run normally has the \r in its own chunk, as in the MERGEFIELD case above.
    // When the field fills its room, the paragraph end comes in a chunk by itself.
    EXPECT_EQ(f.chunks[1].text, u"\r");
    EXPECT_EQ(f.chunks[2].text, u"after\r");

    // A symbol of value 0 alone does not end the story.
    Reader c;
    ASSERT_TRUE(c.Load(P(R("<w:sym w:font=\"Symbol\"/>")) + P(T("later"))));
    // The length is passed because the text begins with a zero unit, where a plain literal would
    // end. The eight units are the zero, \r, the five letters of "later" and \r.
    EXPECT_EQ(c.Main().Text(), std::u16string(u"\0\rlater\r", 8));

    // 66 cells, 70 grid columns and 70 tab stops.
    std::string row = "<w:tbl><w:tblPr/><w:tblGrid>";
    for (int i = 0; i < 70; i++) row += "<w:gridCol w:w=\"1000\"/>";
    row += "</w:tblGrid><w:tr>";
    for (int i = 0; i < 66; i++) row += "<w:tc><w:tcPr/>" + P(T("c")) + "</w:tc>";
    row += "</w:tr></w:tbl>";
    std::string tabs = "<w:pPr><w:tabs>";
    for (int i = 0; i < 70; i++) tabs += "<w:tab w:val=\"left\" w:pos=\"" + std::to_string(100 * i + 100) + "\"/>";
    // List level 12 lies beyond the nine levels, 0 to 8, that Word has, so it joins the tab stops
    // as another value that must not index past a table.
    tabs += "</w:tabs><w:listPr><w:ilvl w:val=\"12\"/></w:listPr></w:pPr>";
    Reader d;
    ASSERT_TRUE(d.Load(row + P(T("t"), tabs)));
    Story t = d.Main();
    // The 66 cells, the row end and the paragraph after the table make 68, so no cell loses its
    // text.
    ASSERT_EQ(t.chunks.size(), 68u);
    // The row end counts 65 of the 66 cells: the description of a row is capped, while the cell
    // texts are not.
    EXPECT_EQ(t.chunks[66].cells, 65);
    EXPECT_EQ(t.chunks[66].lastCellOfRow, 1);
}

TEST(WordMLReader, LongDocumentsInLinearTime)
{
    std::string body;
    for (int i = 0; i < 100000; i++) body += "<w:p><w:r><w:t>p</w:t></w:r></w:p>";
    body += "<w:tbl><w:tblPr/>";
    for (int i = 0; i < 10000; i++) body += "<w:tr><w:tc><w:tcPr/><w:p><w:r><w:t>c</w:t></w:r></w:p></w:tc></w:tr>";
    body += "</w:tbl><w:sectPr/>";
    auto start = std::chrono::steady_clock::now();
    Reader r;
    ASSERT_TRUE(r.Load(body));
    Story s = r.Main();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A paragraph of the body gives one chunk and a row of the table two, its cell and its end.
    // The closing w:sectPr adds nothing.
    EXPECT_EQ(s.chunks.size(), 100000u + 20000u);
    // The limit is far above what linear work needs, so a slow machine passes. Work that grows
    // with the square of 100,000 paragraphs would not.
    EXPECT_LT(seconds, 60.0);

    // Going in and out of a table nested in every row measures neither table again.
    std::string inner = "<w:tbl><w:tblPr/><w:tr><w:tc><w:tcPr/>" + P(T("i")) + "</w:tc></w:tr></w:tbl>";
    std::string outer = "<w:tbl><w:tblPr/>";
    // The outer cell has text before and after the inner table, so the reader must return to the
    // outer row's state 8,000 times. Working out the outer table anew at each return would cost
    // time in the square of its rows.
    for (int i = 0; i < 8000; i++) outer += "<w:tr><w:tc><w:tcPr/>" + P(T("a")) + inner + P(T("b")) + "</w:tc></w:tr>";
    outer += "</w:tbl>";
    start = std::chrono::steady_clock::now();
    Reader n;
    ASSERT_TRUE(n.Load(outer));
    Story nested = n.Main();
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(nested.chunks.size(), 8000u * 5); // "a", the inner cell and row, "b" ending the cell, the row
    EXPECT_LT(seconds, 15.0);
}

// A text box of the body reads the main part's relationships, also after a header part
// made its own current.
TEST(WordMLReader, TextBoxesUseTheMainPartsRelationships)
{
    // Both parts use the id rId1 for different targets, so the address in the output shows which
    // part's relationships were consulted.
    auto rels = [](const char* target) {
        return std::string("<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                           "relationships\"><Relationship Id=\"rId1\" Type=\"hyperlink\" Target=\"") +
               target + "\" TargetMode=\"External\"/></Relationships>";
    };
    fixtures::TempDir dir;
    dir.Write("pkg/word/_rels/document.xml.rels", rels("http://main/"));
    dir.Write("pkg/word/_rels/header1.xml.rels", rels("http://header/"));
    CRelationshipsTable table(nullptr);
    HFSUniStr255 name = fixtures::HFS("pkg"), folder = dir.Folder();
    table.UpdateUnzipper(&name, &folder, "word", 1);
    // The reader finds relationships through this global, so the test's own table is put in its
    // place for the length of the reading.
    CRelationshipsTable* saved = gRelationshipsTable;
    gRelationshipsTable = &table;

    std::string link = "<w:hyperlink xmlns:r=\"urn:r\" r:id=\"rId1\">" + T("x") + "</w:hyperlink>";
    Reader r;
    ASSERT_TRUE(r.Load(P(R("<w:pict><v:shape id=\"tb\"><v:textbox><w:txbxContent>" + P(link) +
                           "</w:txbxContent></v:textbox></v:shape></w:pict>"))));
    wordml::Fragment header("<w:hdr>" + P(link) + "</w:hdr>");
    // The header is added by hand with the path of its part, which is how the reader knows to
    // switch to header1's relationships.
    r.fHeaders->Append(new TNode(header.Root(), nullptr, "word/header1.xml", nullptr, 1, 0));
    r.Main();
    // Headers are read before graphics on purpose. That leaves the header's part as the last one
    // made current, and the text box must switch back to the main part.
    std::vector<Story> headers = r.All(kStoryHeader);
    std::vector<Story> boxes = r.All(kStoryGraphic);
    // Restored ahead of the ASSERTs below: a failing one returns from the test and would leave the
    // global pointing at a local table.
    gRelationshipsTable = saved;
    ASSERT_EQ(headers.size(), 1u);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(Texts(headers[0])[0], u"\u0018HYPERLINK \"http://header/\"\u0019x\u0014\r");
    EXPECT_EQ(Texts(boxes[0])[0], u"\u0018HYPERLINK \"http://main/\"\u0019x\u0014\r");
}

// Styles are found by id and pictures by name without a search of all the others.
// Styles read as they are asked for may name one another in their properties: a chain of
// thousands is followed no deeper than a basedOn chain, and the reader does not run out of stack.
TEST(WordMLReader, StylesNamingEachOtherDoNotNestWithoutEnd)
{
    const int kMany = 20000;
    std::string styles = "<w:styles>";
    // Style S0 names S1, S1 names S2 and so on, through both the paragraph and the run properties.
    // The last one names S20000, which is not defined, so the chain also ends in a failed lookup.
    for (int i = 0; i < kMany; i++)
        styles += "<w:style w:type=\"paragraph\" w:styleId=\"S" + std::to_string(i) + "\"><w:pPr><w:pStyle w:val=\"S" +
                  std::to_string(i + 1) + "\"/></w:pPr><w:rPr><w:rStyle w:val=\"S" + std::to_string(i + 1) +
                  "\"/></w:rPr></w:style>";
    styles += "</w:styles>";
    Reader r;
    ASSERT_TRUE(r.Load(P(T("deep"), "<w:pPr><w:pStyle w:val=\"S0\"/></w:pPr>"), styles));
    Story s = r.Main();
    ASSERT_FALSE(s.chunks.empty());
    // Stopping partway down the chain must not cost the style that was asked for: S0 is still
    // there.
    EXPECT_NE(r.fStyles->GetStyle("S0"), nullptr);
}

TEST(WordMLReader, ManyStylesAndPicturesInLinearTime)
{
    auto seconds = [](auto&& work) {
        auto start = std::chrono::steady_clock::now();
        work();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    const int kMany = 40000;
    std::string styles = "<w:styles>";
    for (int i = 0; i < kMany; i++)
        styles += "<w:style w:type=\"paragraph\" w:styleId=\"S" + std::to_string(i) + "\"/>";
    // This id equals S1 but for case, and it comes last. If later duplicates won, the lookup below
    // would give the right-aligned style.
    styles += "<w:style w:type=\"paragraph\" w:styleId=\"s1\"><w:pPr><w:jc w:val=\"right\"/></w:pPr></w:style>";
    styles += "</w:styles>";
    Reader a;
    // An ASSERT inside the lambda returns from the lambda alone, so a failed Load does not stop
    // the test here. The line after it checks the style before it is used.
    EXPECT_LT(seconds([&] { ASSERT_TRUE(a.Load(P(T("x"), "<w:pPr><w:pStyle w:val=\"s1\"/></w:pPr>"), styles)); }), 15.0);
    ASSERT_TRUE(a.fStyles->GetStyle("s1"));
    EXPECT_EQ(a.fStyles->GetStyle("s1")->fRule.justification, 0); // the first of an id, case ignored
    // S39999 is the 40,000th style written, and its index is 40,000. Asking in lower case for one
    // this near the end also shows that the quick lookup ignores case.
    EXPECT_EQ(a.fStyles->GetStyleIndx("s39999"), kMany);

    std::string body;
    for (int i = 0; i < kMany; i++)
        body += P(R("<w:pict><v:shape id=\"s" + std::to_string(i) + "\" style=\"width:1pt;height:1pt\"/></w:pict>"));
    Reader b;
    Story s;
    EXPECT_LT(seconds([&] {
        ASSERT_TRUE(b.Load(body));
        s = b.Main();
    }), 15.0);
    // One chunk per paragraph: the shape's unit and the paragraph end share it. The last chunk
    // must have found its picture among all 40,000 names.
    ASSERT_EQ(s.chunks.size(), (size_t)kMany);
    EXPECT_TRUE(s.chunks[kMany - 1].picture);
}

} // namespace
