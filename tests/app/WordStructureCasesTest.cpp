// Structures other writers put in Word documents, on the whole road to RTF with the real
// Word importers: each case is a small document in both dialects where the structure
// exists in both, and what a reader of the RTF must find in it: the words in order, the
// cells and rows, the tracked changes and the list paragraphs. WORD_CASES_DUMP=<folder>
// keeps the documents and their RTF for a look with another reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "EngineFixtures.h"
#include "RTFFixtures.h"
#include "TL_RTF_exp.h"
#include "WordFixtures.h"

namespace fs = std::filesystem;

// Runs a table of small hand-written Word documents through import and RTF export and checks the
// text that comes out. Cases() pairs each document's XML, assembled by the string builders above
// it, with the counts its RTF must show. The fixture registers the real importers and the RTF
// exporter, and the test writes each document to the bench folder, converts it and passes the
// result to Check. Read scans that RTF once into a Found, which Check compares with the case's
// Expected field by field. Both dialects of a case are held to the same Expected.
extern XDescTable importDescTable[];

namespace {

// Document2003 binds this to the aml prefix on the root, so a case can use aml:annotation and
// aml:content without declaring them.
const char* const kAml = "http://schemas.microsoft.com/aml/2001/core";

// What the RTF body must hold.
struct Expected {
    // Read reports only words that stand in this list, so text left out of it, such as the Remark
    // in cell-bookmark's comment, neither passes nor fails a case. A listed word that appears once
    // too often, or out of order, does fail it.
    std::vector<std::string> words; // in reading order, each as often as listed
    // An empty cell that fills up a row counts too. In grid-after the first row has three cells
    // and the second has two plus one skipped grid column, so 6 edges and 6 cell ends are
    // expected.
    int cellx = 0;                  // cell edges defined
    int rows = 0;                   // row ends
    int cells = 0;                  // cell ends
    // A deleted paragraph mark adds to this as well as deleted text. The move case has two deleted
    // runs and one deleted mark, and expects 3.
    int deleted = 0;                // groups of deleted text
    int revised = 0;                // groups of inserted text
    // Counted once for a paragraph, however often its list number is restated before the paragraph
    // ends.
    int lists = 0;                  // paragraphs of a list
    // Recognised by list number 0 in the RTF. In numbering-off, the paragraph Plain sets numId 0
    // against its style, which gives 3 listed paragraphs and 1 here.
    int unlisted = 0;               // paragraphs whose style's list is switched off
    // The default of -1 makes Check skip this comparison. The other counts default to 0 and are
    // compared, so leaving them out of a case demands that the structure be absent.
    int pars = -1;                  // paragraph ends, when counted
    // In deleted-last-run the deletion must close before the paragraph ends, so 0 is expected. In
    // move the mark of Whole is deleted too, so 1 is expected.
    int marksInChanges = 0;         // paragraph ends inside a group of a tracked change
};

// One structure and what its RTF must hold. The name becomes the stem of the files written for the
// case and the label in failure messages, so it has to be unique and fit for a file name.
struct Case {
    const char* name;
    std::map<std::string, std::string> package; // the parts of the Word 2007 package
    std::string document2003;                   // empty when the structure has no Word 2003 form
    Expected expected;
};

// The text goes into the XML as it stands, so it must hold no markup characters. A single word in
// a single run is also what Read can find again unbroken.
std::string P(const std::string& text) { return "<w:p><w:r><w:t>" + text + "</w:t></w:r></w:p>"; }

// Builds the parts of a Word 2007 package around the body. Each optional part is added together
// with its relation from the main document, because a package's parts are reached through
// relations. An empty string leaves out both the part and its relation.
std::map<std::string, std::string> Body(const std::string& body, const std::string& styles = "",
                                        const std::string& numbering = "", const std::string& footnotes = "")
{
    // Package::Body supplies the main document part. The code below adds to that package, and only
    // its map of parts is handed back for the case to keep.
    word::Package p = word::Package::Body(body);
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";
    const std::string ns = std::string(" xmlns:w=\"") + word::kW + "\"";
    if (!styles.empty()) {
        p.parts["word/styles.xml"] = head + "<w:styles" + ns + ">" + styles + "</w:styles>";
        p.Relation("rIdStyles", "styles", "styles.xml");
    }
    if (!numbering.empty()) {
        p.parts["word/numbering.xml"] = head + "<w:numbering" + ns + ">" + numbering + "</w:numbering>";
        p.Relation("rIdNumbering", "numbering", "numbering.xml");
    }
    if (!footnotes.empty()) {
        p.parts["word/footnotes.xml"] = head + "<w:footnotes" + ns + ">" + footnotes + "</w:footnotes>";
        p.Relation("rIdFootnotes", "footnotes", "footnotes.xml");
    }
    return p.parts;
}

// A Word 2003 document with its lists and styles before the body.
std::string Document2003(const std::string& body, const std::string& lists = "", const std::string& styles = "")
{
    // Lists and styles are wrapped in their elements only when given, so a plain case carries no
    // empty ones. The progid instruction and the wordml root mark the file as a Word 2003
    // document.
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
                       "<?mso-application progid=\"Word.Document\"?>"
                       "<w:wordDocument xmlns:w=\"http://schemas.microsoft.com/office/word/2003/wordml\" "
                       "xmlns:wx=\"http://schemas.microsoft.com/office/word/2003/auxHint\" xmlns:aml=\"") +
           kAml + "\">" + (lists.empty() ? "" : "<w:lists>" + lists + "</w:lists>") +
           (styles.empty() ? "" : "<w:styles>" + styles + "</w:styles>") + "<w:body>" + body +
           "</w:body></w:wordDocument>";
}

// The column count shapes the grid alone; the rows are taken as given and may hold fewer cells
// than the grid has columns. That is how cell-sdt has one-cell rows in a two-column table and
// grid-after leaves a column over.
std::string Table(const std::string& rows, int columns)
{
    std::string grid;
    for (int i = 0; i < columns; i++) grid += "<w:gridCol w:w=\"3000\"/>";
    return "<w:tbl><w:tblGrid>" + grid + "</w:tblGrid>" + rows + "</w:tbl>";
}

// The width equals that of one grid column in Table, so a cell covers exactly one column. The
// content must be whole paragraphs, since a table cell has to end with one.
std::string Cell(const std::string& content)
{
    return "<w:tc><w:tcPr><w:tcW w:w=\"3000\" w:type=\"dxa\"/></w:tcPr>" + content + "</w:tc>";
}

// An annotation with no content, for marks that are a point in the text, such as a bookmark's
// start or end. Extra attributes are appended right after a closing quote, so they must begin with
// a space. Annotations that enclose text are written out in the cases themselves.
std::string Annotation2003(const std::string& type, const std::string& rest = "")
{
    return "<aml:annotation aml:id=\"7\" w:type=\"" + type + "\"" + rest + "/>";
}

// The table is built anew on each call, and its strings are joined from the fragments declared
// first. A fragment changed here alters every case that uses it, so the expected numbers of those
// cases have to be gone through again.
std::vector<Case> Cases()
{
    // Opens a content control and must be closed by sdtEnd. The same pair is put round a cell and
    // round a whole row in cell-sdt, where the control must vanish without taking its cells along.
    const std::string sdt = "<w:sdt><w:sdtPr><w:id w:val=\"1\"/></w:sdtPr><w:sdtContent>";
    const std::string sdtEnd = "</w:sdtContent></w:sdt>";
    // Belongs inside a row's w:trPr. It says that one grid column of 3000 stays free after the
    // last cell, the width Table gives a column.
    const std::string after = "<w:gridAfter w:val=\"1\"/><w:wAfter w:w=\"3000\" w:type=\"dxa\"/>";
    // Starts with a space because it is pasted directly behind another attribute; the 2003 form
    // below does the same with aml names.
    const std::string by = " w:author=\"Ann\" w:date=\"2020-01-01T00:00:00Z\"";
    const std::string by2003 = " aml:author=\"Ann\" aml:createdate=\"2020-01-01T00:00:00Z\"";
    // A numbered paragraph style; numId 0 switches it off on one paragraph.
    const std::string listStyle2007 =
        "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/></w:style>"
        "<w:style w:type=\"paragraph\" w:styleId=\"ListPara\"><w:name w:val=\"List Para\"/><w:pPr><w:numPr>"
        "<w:ilvl w:val=\"0\"/><w:numId w:val=\"1\"/></w:numPr></w:pPr></w:style>";
    // The style's numId 1 leads to this w:num, which leads to abstract list 0 and its level 0. If
    // one of these numbers is changed alone, the chain breaks and the list paragraphs lose their
    // list.
    const std::string numbering2007 =
        "<w:abstractNum w:abstractNumId=\"0\"><w:lvl w:ilvl=\"0\"><w:start w:val=\"1\"/><w:numFmt w:val=\"decimal\"/>"
        "<w:lvlText w:val=\"%1.\"/></w:lvl></w:abstractNum><w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num>";
    // The same style in the older dialect, where w:listPr and w:ilfo take the place of w:numPr and
    // w:numId. The style id stays ListPara, so that the paragraphs made by listed() serve both
    // dialects.
    const std::string listStyle2003 =
        "<w:style w:type=\"paragraph\" w:default=\"on\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/></w:style>"
        "<w:style w:type=\"paragraph\" w:styleId=\"ListPara\"><w:name w:val=\"List Para\"/><w:pPr><w:listPr>"
        "<w:ilvl w:val=\"0\"/><w:ilfo w:val=\"1\"/></w:listPr></w:pPr></w:style>";
    // Here the style's ilfo 1 finds the w:list, whose ilst 0 names the w:listDef, the counterpart
    // of num and abstractNum above.
    const std::string lists2003 =
        "<w:listDef w:listDefId=\"0\"><w:lvl w:ilvl=\"0\"><w:start w:val=\"1\"/><w:nfc w:val=\"0\"/>"
        "<w:lvlText w:val=\"%1.\"/></w:lvl></w:listDef><w:list w:ilfo=\"1\"><w:ilst w:val=\"0\"/></w:list>";
    // Without numPr the paragraph takes its list from the style alone; with it, the paragraph's
    // own setting stands against the style's. The argument is put behind pStyle, and must be in
    // the dialect of the document it goes into.
    auto listed = [](const std::string& text, const std::string& numPr = "") {
        return "<w:p><w:pPr><w:pStyle w:val=\"ListPara\"/>" + numPr + "</w:pPr><w:r><w:t>" + text +
               "</w:t></w:r></w:p>";
    };
    // The numbers in each Expected follow the order of its fields, so a field inserted in the
    // middle would shift them all. In cell-sdt, 4, 3, 4 stands for four cell edges, three rows and
    // four cell ends: North alone, East with West, South alone. The short rows are not filled up
    // there, since they name no skipped column. In note-list four paragraphs give 3 paragraph
    // ends, fewer than the paragraphs written.
    return {
        {"cell-sdt",
         Body(Table("<w:tr>" + sdt + Cell(P("North")) + sdtEnd + "</w:tr>" + sdt + "<w:tr>" + Cell(P("East")) +
                        "<w:customXml w:element=\"c\">" + Cell(P("West")) + "</w:customXml></w:tr>" + sdtEnd +
                        "<w:tr><w:smartTag w:element=\"s\"><w:customXml w:element=\"c\">" + Cell(P("South")) +
                        "</w:customXml></w:smartTag></w:tr>",
                    2) +
              P("After")),
         Document2003(Table("<w:tr><ns0:cell xmlns:ns0=\"urn:cases\">" + Cell(P("North")) + "</ns0:cell></w:tr>" +
                                "<ns0:row xmlns:ns0=\"urn:cases\"><w:tr>" + Cell(P("East")) + Cell(P("West")) +
                                "</w:tr></ns0:row><w:tr>" + Cell(P("South")) + "</w:tr>",
                            2) +
                      P("After")),
         {{"North", "East", "West", "South", "After"}, 4, 3, 4}},
        // The grid column a row leaves after its cells is an empty cell of that row.
        {"grid-after",
         Body(Table("<w:tr>" + Cell(P("Ape")) + Cell(P("Bat")) + Cell(P("Cow")) + "</w:tr><w:tr><w:trPr>" + after +
                        "</w:trPr>" + Cell(P("Doe")) + Cell(P("Elk")) + "</w:tr>",
                    3) +
              P("After")),
         Document2003(Table("<w:tr>" + Cell(P("Ape")) + Cell(P("Bat")) + Cell(P("Cow")) + "</w:tr><w:tr><w:trPr>" +
                                after + "</w:trPr>" + Cell(P("Doe")) + Cell(P("Elk")) + "</w:tr>",
                            3) +
                      P("After")),
         {{"Ape", "Bat", "Cow", "Doe", "Elk", "After"}, 6, 2, 6}},
        {"cell-bookmark",
         Body(Table("<w:tr>" + Cell("<w:p><w:r><w:t>Ant</w:t></w:r><w:bookmarkEnd w:id=\"0\"/></w:p>") +
                        Cell("<w:p><w:r><w:t>Bee</w:t></w:r><w:commentRangeStart w:id=\"4\"/></w:p>") + "</w:tr>" +
                        "<w:tr>" + Cell("<w:p><w:r><w:t>Cat</w:t></w:r><w:commentRangeEnd w:id=\"4\"/></w:p>") +
                        Cell("<w:p><w:r><w:t>Dog</w:t></w:r><w:bookmarkStart w:id=\"1\" w:name=\"m\"/>"
                             "<w:permStart w:id=\"2\"/><w:permEnd w:id=\"2\"/><w:proofErr w:type=\"spellStart\"/>"
                             "<w:bookmarkEnd w:id=\"1\"/></w:p>") +
                        "</w:tr>",
                    2) +
              P("After")),
         Document2003(Table("<w:tr>" +
                                Cell("<w:p><w:r><w:t>Ant</w:t></w:r>" + Annotation2003("Word.Bookmark.End") + "</w:p>") +
                                Cell("<w:p><w:r><w:t>Bee</w:t></w:r>" +
                                     Annotation2003("Word.Bookmark.Start", " w:name=\"m\"") + "</w:p>") +
                                "</w:tr><w:tr>" +
                                Cell("<w:p><w:r><w:t>Cat</w:t></w:r><aml:annotation aml:id=\"3\" w:type=\"Word.Comment\""
                                     " aml:author=\"Ann\"><aml:content><w:p><w:r><w:t>Remark</w:t></w:r></w:p>"
                                     "</aml:content></aml:annotation></w:p>") +
                                Cell("<w:p><w:r><w:t>Dog</w:t></w:r><w:proofErr w:type=\"spellStart\"/>" +
                                     Annotation2003("Word.Bookmark.End") + "</w:p>") +
                                "</w:tr>",
                            2) +
                      P("After")),
         {{"Ant", "Bee", "Cat", "Dog", "After"}, 4, 2, 4}},
        // Moved text is a deletion where it was and an insertion where it went; a deleted
        // last run leaves its paragraph mark alone, unless the mark is deleted too.
        {"move",
         Body("<w:p><w:moveToRangeStart w:id=\"1\" w:name=\"move1\"" + by + "/><w:moveTo w:id=\"2\"" + by +
              "><w:r><w:t>Moved</w:t></w:r></w:moveTo><w:moveToRangeEnd w:id=\"1\"/></w:p>" + P("Middle") +
              "<w:p><w:moveFromRangeStart w:id=\"3\" w:name=\"move1\"" + by + "/><w:moveFrom w:id=\"4\"" + by +
              "><w:r><w:t>Moved</w:t></w:r></w:moveFrom><w:moveFromRangeEnd w:id=\"3\"/></w:p>"
              "<w:p><w:pPr><w:rPr><w:del w:id=\"6\"" + by + "/></w:rPr></w:pPr><w:del w:id=\"7\"" + by +
              "><w:r><w:delText>Whole</w:delText></w:r></w:del></w:p>" + P("Last")),
         "",
         {{"Moved", "Middle", "Moved", "Whole", "Last"}, 0, 0, 0, 3, 1, 0, 0, 5, 1}},
        {"deleted-last-run",
         Body("<w:p><w:r><w:t>Kept</w:t></w:r><w:del w:id=\"5\"" + by +
              "><w:r><w:delText>Gone</w:delText></w:r></w:del></w:p>" + P("Last")),
         Document2003("<w:p><w:r><w:t>Kept</w:t></w:r><aml:annotation aml:id=\"5\" w:type=\"Word.Deletion\"" +
                      by2003 + "><aml:content><w:r><w:delText>Gone</w:delText></w:r></aml:content></aml:annotation>"
                      "</w:p>" + P("Last")),
         {{"Kept", "Gone", "Last"}, 0, 0, 0, 1, 0, 0, 0, 2}},
        {"numbering-off",
         Body(listed("One") + listed("Two") + listed("Plain", "<w:numPr><w:numId w:val=\"0\"/></w:numPr>") +
                  listed("Three"),
              listStyle2007, numbering2007),
         Document2003(listed("One") + listed("Two") + listed("Plain", "<w:listPr><w:ilfo w:val=\"0\"/></w:listPr>") +
                          listed("Three"),
                      lists2003, listStyle2003),
         {{"One", "Two", "Plain", "Three"}, 0, 0, 0, 0, 0, 3, 1, 4}},
        // A note keeps its paragraphs apart, and so its list items.
        {"note-list",
         Body("<w:p><w:r><w:t>Text</w:t></w:r><w:r><w:footnoteReference w:id=\"1\"/></w:r></w:p>", listStyle2007,
              numbering2007,
              "<w:footnote w:id=\"1\">" + P("Note") + listed("One") + listed("Two") + "</w:footnote>"),
         Document2003("<w:p><w:r><w:t>Text</w:t></w:r><w:r><w:footnote>" + P("Note") + listed("One") +
                          listed("Two") + "</w:footnote></w:r></w:p>",
                      lists2003, listStyle2003),
         {{"Text", "Note", "One", "Two"}, 0, 0, 0, 0, 0, 2, 0, 3}},
        // The paragraph end that closes the story is no further list item.
        {"last-list-item",
         Body(listed("Only"), listStyle2007, numbering2007),
         Document2003(listed("Only"), lists2003, listStyle2003),
         {{"Only"}, 0, 0, 0, 0, 0, 1, 0, 1}},
        // List paragraphs in a text box of a drawn group keep their lists, and the picture
        // fallback of the same group adds no second copy of its words.
        {"grouped-text-box-list",
         Body("<w:p><w:r><mc:AlternateContent"
              " xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\""
              " xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\""
              " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\""
              " xmlns:wpg=\"http://schemas.microsoft.com/office/word/2010/wordprocessingGroup\""
              " xmlns:wps=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\""
              " xmlns:v=\"urn:schemas-microsoft-com:vml\"><mc:Choice Requires=\"wpg\"><w:drawing>"
              "<wp:anchor distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\" simplePos=\"0\" relativeHeight=\"1\""
              " behindDoc=\"0\" locked=\"0\" layoutInCell=\"1\" allowOverlap=\"1\"><wp:simplePos x=\"0\" y=\"0\"/>"
              "<wp:positionH relativeFrom=\"column\"><wp:posOffset>0</wp:posOffset></wp:positionH>"
              "<wp:positionV relativeFrom=\"paragraph\"><wp:posOffset>0</wp:posOffset></wp:positionV>"
              "<wp:extent cx=\"1828800\" cy=\"914400\"/><wp:wrapNone/><wp:docPr id=\"3\" name=\"Group 3\"/>"
              "<a:graphic><a:graphicData uri=\"http://schemas.microsoft.com/office/word/2010/wordprocessingGroup\">"
              "<wpg:wgp><wpg:cNvGrpSpPr/><wpg:grpSpPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"1828800\""
              " cy=\"914400\"/><a:chOff x=\"0\" y=\"0\"/><a:chExt cx=\"1828800\" cy=\"914400\"/></a:xfrm>"
              "</wpg:grpSpPr><wps:wsp><wps:cNvSpPr txBox=\"1\"/><wps:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/>"
              "<a:ext cx=\"1828800\" cy=\"914400\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom>"
              "</wps:spPr><wps:txbx><w:txbxContent>" +
                  listed("Boxed") + listed("Pointed", "<w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"1\"/></w:numPr>") +
                  "</w:txbxContent></wps:txbx><wps:bodyPr/></wps:wsp></wpg:wgp></a:graphicData></a:graphic>"
                  "</wp:anchor></w:drawing></mc:Choice><mc:Fallback><w:pict><v:group id=\"Group 3\""
                  " style=\"width:144pt;height:72pt\" coordsize=\"2880,1440\"><v:shape id=\"Text Box 4\""
                  " type=\"#_x0000_t202\" style=\"width:2880;height:1440\"><v:textbox><w:txbxContent>" +
                  listed("Boxed") + listed("Pointed") +
                  "</w:txbxContent></v:textbox></v:shape></v:group></w:pict></mc:Fallback></mc:AlternateContent>"
                  "</w:r></w:p>" +
                  listed("Below"),
              listStyle2007, numbering2007),
         "",
         {{"Boxed", "Pointed", "Below"}, 0, 0, 0, 0, 0, 3}},
        // A drawn group with no picture fallback: the words of its text boxes, an inner
        // group's too, in their order.
        {"grouped-text-boxes",
         Body("<w:p><w:r><w:t>Before</w:t></w:r><w:r><w:drawing>"
              "<wp:inline xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\">"
              "<wp:extent cx=\"1828800\" cy=\"914400\"/><wp:docPr id=\"3\" name=\"Group 3\"/>"
              "<a:graphic xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\">"
              "<a:graphicData uri=\"http://schemas.microsoft.com/office/word/2010/wordprocessingGroup\">"
              "<wpg:wgp xmlns:wpg=\"http://schemas.microsoft.com/office/word/2010/wordprocessingGroup\""
              " xmlns:wps=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\"><wpg:cNvGrpSpPr/>"
              "<wpg:grpSpPr/><wps:wsp><wps:spPr/><wps:txbx><w:txbxContent>" + P("Outer") +
                  "</w:txbxContent></wps:txbx><wps:bodyPr/></wps:wsp><wpg:grpSp><wpg:grpSpPr/><wps:wsp><wps:spPr/>"
                  "<wps:txbx><w:txbxContent>" + P("Inner") +
                  "</w:txbxContent></wps:txbx><wps:bodyPr/></wps:wsp></wpg:grpSp></wpg:wgp></a:graphicData>"
                  "</a:graphic></wp:inline></w:drawing></w:r><w:r><w:t>after</w:t></w:r></w:p>"),
         "",
         {{"Before", "Outer", "Inner", "after"}}},
        // A VML text box whose shape has no id.
        {"text-box-without-id",
         Body("<w:p><w:r><w:t>Before</w:t></w:r><w:r><w:pict><v:shape xmlns:v=\"urn:schemas-microsoft-com:vml\""
              " style=\"width:100pt;height:40pt\"><v:textbox><w:txbxContent>" + P("Unnamed") +
              "</w:txbxContent></v:textbox></v:shape></w:pict></w:r><w:r><w:t>after</w:t></w:r></w:p>"),
         Document2003("<w:p><w:r><w:t>Before</w:t></w:r><w:r><w:pict><v:shape xmlns:v=\"urn:schemas-microsoft-com:vml\""
                      " style=\"width:100pt;height:40pt\"><v:textbox><w:txbxContent>" + P("Unnamed") +
                      "</w:txbxContent></v:textbox></v:shape></w:pict></w:r><w:r><w:t>after</w:t></w:r></w:p>"),
         {{"Before", "Unnamed", "after"}}},
    };
}

// The control word at i, when it is one: its letters and its number ("" when none).
bool ControlWord(const std::string& rtf, size_t i, std::string& word, std::string& number, size_t& end)
{
    // RTF control words are made of lowercase letters, so a capital or a digit ends the word.
    auto lower = [](char c) { return c >= 'a' && c <= 'z'; };
    // Escapes such as \{ or \' fail this test and are left to the caller. The index must lie
    // within the text, as it is read before any check of the length.
    if (rtf[i] != '\\' || i + 1 >= rtf.size() || !lower(rtf[i + 1])) return false;
    size_t j = i + 1;
    while (j < rtf.size() && lower(rtf[j])) j++;
    word = rtf.substr(i + 1, j - i - 1);
    // A minus sign belongs to the number only when it follows the letters directly. For
    // \cellx3000\pard the word is cellx, the number is 3000 and the end lies 10 characters on, at
    // the next backslash.
    size_t k = j + (j < rtf.size() && rtf[j] == '-' ? 1 : 0);
    while (k < rtf.size() && rtf[k] >= '0' && rtf[k] <= '9') k++;
    number = rtf.substr(j, k - j);
    // A space that closes the control word is not consumed here; Read steps over it as a character
    // of no interest.
    end = k;
    return true;
}

// What a reader finds in the body: the words of the document, the structure around them,
// and the paragraph ends written inside a group of tracked changes.
struct Found {
    // Filled in the order of the file, with repeats kept, so that comparing it with the expected
    // list checks order and number together.
    std::vector<std::string> words;
    int cellx = 0, rows = 0, cells = 0, deleted = 0, revised = 0, lists = 0, unlisted = 0, pars = 0;
    int marksInChanges = 0;
};

// A single pass that knows just enough RTF for the cases: groups, control words, escapes and runs
// of ASCII letters and digits. The known words filter out the rest, such as list numbers.
Found Read(const std::string& rtf, const std::vector<std::string>& known)
{
    Found f;
    // The scan starts at the first section, because the tables in the header may use the same
    // control words, as a style that carries \ls does. Without a section the whole text is read.
    size_t body = rtf.find("\\sectd");
    if (body == std::string::npos) body = 0;
    // For {\deleted a{\b b}\par} the top value goes 0, then 1 at \deleted; the inner group
    // inherits 1 and gives it back at its brace, so the paragraph end is counted as inside the
    // change. The closing brace then restores 0.
    std::vector<int> changed{0}; // per group depth: 1 inside a group of a tracked change
    bool marked = false;         // the paragraph's list is counted
    auto alnum = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
    for (size_t i = body; i < rtf.size();) {
        std::string word, number;
        size_t end = 0;
        if (rtf[i] == '{') {
            changed.push_back(changed.back());
            i++;
        } else if (rtf[i] == '}') {
            // The bottom entry stays even when a closing brace has no partner, since back() on an
            // empty vector is undefined.
            if (changed.size() > 1) changed.pop_back();
            i++;
        } else if (ControlWord(rtf, i, word, number, end)) {
            i = end;
            // Whole words are compared, so \pard is not taken for \par, nor \cellx for \cell. For
            // that reason \pard does not clear the list flag either; \par does.
            if (word == "cellx") f.cellx++;
            else if (word == "row") f.rows++;
            else if (word == "cell") f.cells++;
            else if (word == "deleted") f.deleted++, changed.back() = 1;
            else if (word == "revised") f.revised++, changed.back() = 1;
            // A paragraph may restate its properties before its end: it counts once.
            else if (word == "ls" && !marked) (number != "0" ? f.lists : f.unlisted)++, marked = true;
            else if (word == "par") {
                marked = false;
                f.pars++;
                // The entry is 0 or 1, so adding it counts the paragraph end just when a tracked
                // change is open around it.
                f.marksInChanges += changed.back();
            }
        } else if (rtf[i] == '\\') {
            // Steps over the backslash and the symbol behind it, so that an escaped brace does not
            // open or close a group. This may pass the end of the text, which the loop's condition
            // allows for.
            i += 2;
        } else if (alnum(rtf[i])) {
            // Takes the longest run, so a word counts only when it stands whole: North split by a
            // control word would give two unknown pieces and be missing from the result.
            size_t j = i;
            while (j < rtf.size() && alnum(rtf[j])) j++;
            std::string text = rtf.substr(i, j - i);
            if (std::find(known.begin(), known.end(), text) != known.end()) f.words.push_back(text);
            i = j;
        } else {
            i++;
        }
    }
    return f;
}

// The test is itself the bench, so its folder, messages and registries last for the whole table of
// cases. Convert here hides the bench's method of the same name, which therefore has to be called
// by its full name.
class WordStructureCases : public ::testing::Test, public EngineBench {
protected:
    void SetUp() override
    {
        // The shared Word setup comes before the registries are filled.
        word::Setup();
        fImportRegistry.reset(new CTranslator(importDescTable));
        // The RTF exporter is the one real entry and the empty one after it closes the table,
        // which is handed over without a length. Both must be in place before the registry is
        // built from them.
        fExports[0] = {TL_RTF_EXP_NEW, nullptr, &TL_RTF_EXP};
        fExports[1] = {nullptr, nullptr, nullptr};
        fExportRegistry.reset(new CTranslator(fExports));
        // A plain pointer to a registry the bench owns, so it is good only as long as this fixture
        // lives. Each test has to set it again.
        exportTranslators = fExportRegistry.get();
        // The exporter for .docx output is chosen by this name, so it must match the one
        // registered above.
        std::strcpy(gPreferences.docx.exporterName, "RTF");
    }

    // The RTF of the document written under name.
    std::string Convert(const std::string& name, const std::string& stem)
    {
        // This method returns a value, so it can't use the ASSERT macros, which need a void
        // function. A failure is recorded and the run goes on to Check, which stops at an empty
        // RTF.
        EXPECT_EQ(EngineBench::Convert({name}), 0) << name;
        EXPECT_TRUE(fMessages.fShown.empty()) << name;
        fs::path result = In(stem + ".rtf");
        std::string rtf = CTestFolder::Read(result.string());
        // With the output gone, a later conversion to the same stem can't be judged by this text.
        // If the conversion wrote nothing, remove just returns false.
        fs::remove(result);
        if (const char* dump = std::getenv("WORD_CASES_DUMP")) {
            fs::create_directories(dump);
            // Overwriting lets the same folder serve run after run. The RTF keeps the document's
            // extension in its name, as in move-2007.docx.rtf, so the two can be matched up.
            fs::copy_file(In(name), fs::path(dump) / name, fs::copy_options::overwrite_existing);
            CTestFolder::Write((fs::path(dump) / (name + ".rtf")).string(), rtf);
        }
        return rtf;
    }

    void Check(const std::string& what, const std::string& rtf, const Expected& e)
    {
        // Ends the check of this document only; the test's loop goes on with the next one. The
        // comparisons below use EXPECT, so one run shows all the counts that differ.
        ASSERT_FALSE(rtf.empty()) << what;
        EXPECT_TRUE(BalancedRTF(rtf)) << what;
        // The expected words serve twice, as the filter for Read and as the list its findings must
        // equal.
        Found f = Read(rtf, e.words);
        EXPECT_EQ(f.words, e.words) << what;
        EXPECT_EQ(f.cellx, e.cellx) << what;
        EXPECT_EQ(f.rows, e.rows) << what;
        EXPECT_EQ(f.cells, e.cells) << what;
        EXPECT_EQ(f.deleted, e.deleted) << what;
        EXPECT_EQ(f.revised, e.revised) << what;
        EXPECT_EQ(f.lists, e.lists) << what;
        EXPECT_EQ(f.unlisted, e.unlisted) << what;
        // A case that gives no number for paragraph ends, such as the tables and the text boxes,
        // holds -1 here and is spared the comparison.
        if (e.pars >= 0) {
            EXPECT_EQ(f.pars, e.pars) << what;
        }
        EXPECT_EQ(f.marksInChanges, e.marksInChanges) << what;
    }
};

TEST_F(WordStructureCases, ReachTheRTFWhole)
{
    // Each case runs as a zipped .docx and then, when it has one, as a single Word 2003 XML file.
    // The suffix in the stem keeps their files apart in the shared folder and tells in a failure
    // message which dialect went wrong.
    for (const Case& c : Cases()) {
        std::string stem = std::string(c.name) + "-2007";
        word::Package p;
        p.parts = c.package;
        p.WriteZip(In(stem + ".docx"));
        Check(stem, Convert(stem + ".docx", stem), c.expected);
        // Moves and drawn groups have no 2003 text, so those cases end after the package.
        if (c.document2003.empty()) continue;
        stem = std::string(c.name) + "-2003";
        CTestFolder::Write(In(stem + ".xml"), c.document2003);
        Check(stem, Convert(stem + ".xml", stem), c.expected);
    }
}

} // namespace
