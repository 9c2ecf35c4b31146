// Structures other writers give a run, each read from a small document in both dialects
// where it exists in both: what reaches the stories, and what must not.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "TL_WinWord2003_imp.h"
#include "TL_WinWord2007_imp.h"
#include "WordFixtures.h"

namespace {

// All prefixes are declared once on the root of a part, so the fragments in the cases can use them
// freely.
const std::string kNS2007 =
    " xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\""
    " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\""
    " xmlns:v=\"urn:schemas-microsoft-com:vml\""
    " xmlns:m=\"http://schemas.openxmlformats.org/officeDocument/2006/math\""
    " xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\""
    " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\""
    " xmlns:wps=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\"";
// Pieces that also go into a Word 2003 document declare the prefix on their own element and do not
// depend on what the document's root declares.
const std::string kV = " xmlns:v=\"urn:schemas-microsoft-com:vml\"";

std::string Part(const std::string& root, const std::string& inside)
{
    // The root may be given with attributes, but a closing tag takes the name alone, so it is cut
    // at the first space. Without a space, find gives npos and substr keeps the whole name.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><" + root + kNS2007 + ">" + inside + "</" +
           root.substr(0, root.find(' ')) + ">";
}

std::string P(const std::string& runs) { return "<w:p>" + runs + "</w:p>"; }
std::string R(const std::string& inside) { return "<w:r>" + inside + "</w:r>"; }
// The attribute keeps spaces at either end of the text, which cases such as "Alpha " and " bravo"
// depend on.
std::string T(const std::string& text) { return "<w:t xml:space=\"preserve\">" + text + "</w:t>"; }

// A picture of one pixel, as Word 2003 stores one in the run.
const std::string kPixel = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==";
// The name of the binary data and the src of the image are the same string, which is how the shape
// finds its bytes. The base64 text is character data inside a run, and the cases check by its
// first letters that it does not leak into a story.
std::string BinPicture(const std::string& ns)
{
    return "<w:pict" + ns + "><w:binData w:name=\"wordml://p.png\">" + kPixel +
           "</w:binData><v:shape style=\"width:9pt;height:9pt\"><v:imagedata src=\"wordml://p.png\"/></v:shape></w:pict>";
}
std::string VMLBox(const std::string& id, const std::string& ns, const std::string& text)
{
    return R("<w:pict" + ns + "><v:shape id=\"" + id + "\" style=\"position:absolute;width:90pt;height:30pt\"><v:textbox>"
             "<w:txbxContent>" + P(R(T(text))) + "</w:txbxContent></v:textbox></v:shape></w:pict>");
}
// The frame is the element that holds the drawing, anchor for a floating box or inline for one in
// the line. The extent is in EMU, 914400 to the inch, so the box is 2 inches wide and half an inch
// high.
std::string DrawnBox(const std::string& text, const std::string& frame = "anchor")
{
    return R("<w:drawing><wp:" + frame + " simplePos=\"0\" behindDoc=\"0\" allowOverlap=\"1\"><wp:simplePos x=\"0\" y=\"0\"/>"
             "<wp:extent cx=\"1828800\" cy=\"457200\"/><wp:wrapNone/><wp:docPr id=\"5\" name=\"Text Box 5\"/>"
             "<a:graphic><a:graphicData uri=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\">"
             "<wps:wsp><wps:cNvSpPr txBox=\"1\"/><wps:txbx><w:txbxContent>" + P(R(T(text))) +
             "</w:txbxContent></wps:txbx><wps:bodyPr/></wps:wsp></a:graphicData></a:graphic></wp:" + frame + "></w:drawing>");
}

// Satisfied by any story of the kind that contains the text, so it need not be the whole story.
struct Want {
    int16_t kind;
    std::string text; // UTF-8, units below 32 as word::Shown writes them
};

// The same structure is written once per dialect and checked against one list of expectations, so
// both importers must give the same result.
struct Case {
    const char* fault;
    std::string body2007;
    std::string body2003; // empty where Word 2003 XML has no such structure
    std::map<std::string, std::string> parts2007; // further parts of the package, with a relationship
    std::vector<Want> want;
    std::vector<std::string> absent; // in no story
};

word::Result Import2007(const Case& c)
{
    word::Package p;
    std::string sectPr;
    int id = 10;
    // A map is walked in order of its keys: footer1.xml comes before header1.xml and they get
    // rId10 and rId11.
    for (auto const& [name, xml] : c.parts2007) {
        std::string rid = "rId" + std::to_string(id++);
        // The relationship type is the file name up to its first digit or dot: header1.xml gives
        // "header" and footnotes.xml gives "footnotes". A new part must be named so that this
        // yields its type.
        std::string type = name.substr(0, name.find_first_of("0123456789."));
        p.Relation(rid, type, name);
        p.parts["word/" + name] = xml;
        // A header or footer takes effect only where a section refers to it, so a relationship
        // alone would leave it unread. Other parts, such as footnotes, need no such entry.
        if (type == "header" || type == "footer")
            sectPr += "<w:" + type + "Reference w:type=\"default\" r:id=\"" + rid + "\"/>";
    }
    // The section properties come last in the body, where the schema puts those of the final
    // section, and are left out when there is nothing to refer to.
    p.parts["word/document.xml"] =
        Part("w:document", "<w:body>" + c.body2007 + (sectPr.empty() ? "" : "<w:sectPr>" + sectPr + "</w:sectPr>") +
                               "</w:body>");
    fixtures::TempDir dir;
    p.WriteZip(dir / "case.docx");
    // Declared after the folder, so it is destroyed first, while the files it read still exist.
    std::unique_ptr<CWinWord2007Importer> importer(new CWinWord2007Importer(&TL_WINWORD2007_IMP));
    return word::Import(importer.get(), fixtures::HFS("case.docx"), dir.Folder());
}

// Word 2003 XML is one plain file with notes and headers inside the body, so nothing is zipped and
// parts2007 plays no part.
word::Result Import2003(const Case& c)
{
    fixtures::TempDir dir;
    dir.Write("case.xml", word::Document2003(c.body2003));
    std::unique_ptr<CWinWord2003Importer> importer(new CWinWord2003Importer(&TL_WINWORD2003_IMP));
    return word::Import(importer.get(), fixtures::HFS("case.xml"), dir.Folder());
}

// Works by containment: a wanted text must be in at least one story of its kind, while an absent
// one must be in no story of any kind. The order of two wanted texts is not checked, so where
// order matters they have to be one string.
void Expect(const Case& c, const word::Result& r, const char* dialect)
{
    SCOPED_TRACE(std::string(c.fault) + ", " + dialect);
    // A failed import leaves here, before its missing stories are reported one by one.
    ASSERT_EQ(r.code, 0);
    for (const Want& w : c.want) {
        bool found = false;
        for (auto const& s : r.stories) found |= s.kind == w.kind && word::Shown(s.text).find(w.text) != std::string::npos;
        EXPECT_TRUE(found) << "story kind " << w.kind << " lacks \"" << w.text << "\"";
    }
    for (const std::string& a : c.absent)
        for (auto const& s : r.stories)
            EXPECT_EQ(word::Shown(s.text).find(a), std::string::npos) << "story kind " << s.kind << ": " << word::Shown(s.text);
}

// Expected strings show control units as numbers in angle brackets: 24, 25 and 20 are the begin,
// separator and end of a field, 1 an anchored object, 13 a paragraph end. Text and unit written
// side by side must also be neighbours in the story, which is how the order within a run is
// checked.
TEST(WordMLRunCases, EveryWordOfARunReachesItsStory)
{
    // The separator note comes first with id 0 and the real one has id 2, so a note has to be
    // found by its id and not by its position.
    const std::string note2007 =
        Part("w:footnotes", "<w:footnote w:id=\"0\" w:type=\"separator\"><w:p><w:r><w:separator/></w:r></w:p></w:footnote>"
                            "<w:footnote w:id=\"2\">" + P(R("<w:footnoteRef/>" + T(" The note's text."))) + "</w:footnote>");
    const Case cases[] = {
        {"a symbol between words",
         P(R(T("Alpha ") + "<w:sym w:font=\"Wingdings\" w:char=\"F04A\"/>" + T(" bravo"))),
         P(R(T("Alpha ") + "<w:sym w:font=\"Wingdings\" w:char=\"F04A\"/>" + T(" bravo"))),
         {},
         {{kStoryMain, "Alpha <24>SYMBOL 74 \\f \"Wingdings\"<25><20> bravo"}},
         {}},
        {"a whole field in one run, and an instruction outside any field",
         P(R("<w:fldChar w:fldCharType=\"begin\"/><w:instrText> PAGE </w:instrText><w:fldChar w:fldCharType=\"separate\"/>" +
             T("3") + "<w:fldChar w:fldCharType=\"end\"/>" + T(" pages")) + R("<w:instrText>STRAY</w:instrText>" + T("after"))),
         P(R("<w:fldChar w:fldCharType=\"begin\"/><w:instrText> PAGE </w:instrText><w:fldChar w:fldCharType=\"separate\"/>" +
             T("3") + "<w:fldChar w:fldCharType=\"end\"/>" + T(" pages")) + R("<w:instrText>STRAY</w:instrText>" + T("after"))),
         {},
         {{kStoryMain, "<24> PAGE <25>3<20> pages"}, {kStoryMain, "after"}},
         {"STRAY"}},
        {"a picture and its caption",
         P(R("<w:pict><v:shape id=\"s1\" style=\"width:9pt;height:9pt\"/></w:pict>" + T("Echo"))),
         P(R(BinPicture(kV) + T("Echo"))),
         {},
         {{kStoryMain, "<1>Echo"}},
         {"iVBOR"}},
        {"a note's mark and its text in one run",
         P(R(T("Body")) + R("<w:footnoteReference w:id=\"2\"/>")),
         P(R(T("Body")) + R("<w:footnote>" + P(R("<w:footnoteRef/>" + T(" The note's text."))) + "</w:footnote>")),
         {{"footnotes.xml", note2007}},
         {{kStoryMain, "Body"}, {kStoryFootnote, "<2> The note's text."}},
         {}},
        {"a run nested in a run, and an unknown element holding one",
         P(R(T("Outer ")) + R(R(T("inner ")) + R(BinPicture(kV)) + R("<w:instrText> PAGE </w:instrText>")) +
           R("<x:wrap xmlns:x=\"urn:example\">raw" + R(T("kept")) + "</x:wrap>")),
         P(R(T("Outer ")) + R(R(T("inner ")) + R(BinPicture(kV)) + R("<w:instrText> PAGE </w:instrText>")) +
           R("<x:wrap xmlns:x=\"urn:example\">raw" + R(T("kept")) + "</x:wrap>")),
         {},
         {{kStoryMain, "Outer inner <1>"}, {kStoryMain, "kept"}},
         {"iVBOR", "PAGE", "raw"}},
        {"ruby over its base",
         P(R("<w:ruby><w:rubyPr><w:hpsRaise w:val=\"20\"/></w:rubyPr><w:rt>" + R(T("\xE3\x81\xA8\xE3\x81\x86")) +
             "</w:rt><w:rubyBase>" + R(T("\xE6\x9D\xB1")) + "</w:rubyBase></w:ruby>" + T(" next"))),
         "",
         {},
         {{kStoryMain, "<24>EQ \\o\\ad(\\s\\up 10(\xE3\x81\xA8\xE3\x81\x86),\xE6\x9D\xB1)<25>\xE6\x9D\xB1<20> next<13>"}},
         {}},
        {"equations in a paragraph and on their own",
         P(R(T("The area is ")) + "<m:oMath><m:r><m:t>A</m:t></m:r><m:r><w:rPr><w:b/></w:rPr><m:t>=</m:t></m:r>"
           "<m:sSup><m:e><m:r><m:t>r</m:t></m:r></m:e><m:sup><m:r><m:t>2</m:t></m:r></m:sup></m:sSup></m:oMath>" +
           R(T(" here."))) +
             P("<m:oMathPara><m:oMath><m:r><m:t>area</m:t></m:r></m:oMath></m:oMathPara>"),
         "",
         {},
         {{kStoryMain, "The area is A=r2 here.<13>area<13>"}},
         {}},
        {"text boxes drawn as shapes, anchored and in line",
         P(R(T("Before")) + DrawnBox("Inside the drawn box") + R(T("after")) + DrawnBox("In line", "inline")),
         "",
         {},
         {{kStoryMain, "Before<1>after<1>"}, {kStoryGraphic, "Inside the drawn box"}, {kStoryGraphic, "In line"}},
         {}},
        {"text boxes in a header and a footer",
         P(R(T("Body"))),
         "<w:sectPr><w:hdr w:type=\"odd\">" + P(VMLBox("h1", kV, "In the header box")) + "</w:hdr><w:ftr w:type=\"odd\">" +
             P(VMLBox("f1", kV, "In the footer box")) + "</w:ftr></w:sectPr>" + P(R(T("Body"))),
         {{"header1.xml", Part("w:hdr", P(VMLBox("h1", "", "In the header box")))},
          {"footer1.xml", Part("w:ftr", P(DrawnBox("In the footer box")))}},
         {{kStoryGraphic, "In the header box"}, {kStoryGraphic, "In the footer box"}},
         {}},
    };
    for (const Case& c : cases) {
        Expect(c, Import2007(c), "Word 2007");
        // Ruby, equations and drawn shapes have an empty body2003 and are run for Word 2007 alone.
        // Importing the empty body would fail on every wanted text.
        if (!c.body2003.empty()) Expect(c, Import2003(c), "Word 2003");
    }
}

} // namespace
