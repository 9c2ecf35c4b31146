// The Word 2007 package importer: recognising a package, the parts it reads at the start of
// a document, the revision authors, and how it shares the one package reader.
#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "BAlloc.h"
#include "BFailure.h"
#include "TL_WinWord2007_imp.h"
#include "WordFixtures.h"

using word::Package;

namespace {

// Builds Word 2007 packages in memory, writes them as zip files or folders and checks what the
// importer makes of them. Check runs the probe alone; Open runs a whole import and returns its
// code, head, authors, fonts and stories. Tests put parts into a Package, link them through
// Relation and then look for text in the result. Importers share one package reader,
// gRelationshipsTable, so one test watches what a second importer does to it. The later tests
// compose styled text, tables, text boxes and pictures from small string helpers and compare the
// faces, sizes and shades that come out.
const std::string kCoreNs = "http://schemas.openxmlformats.org/package/2006/metadata/core-properties";
const std::string kDcNs = "http://purl.org/dc/elements/1.1/";

// Returns 0 for an accepted package and the failure's code otherwise. The importer lives only for
// the call, so a test can probe a second file while another importer is in the middle of a
// document. With isFolder set, name is that of an unpacked package.
int16_t Check(const fixtures::TempDir& dir, const std::string& name, int16_t isFolder = 0)
{
    word::Setup();
    CWinWord2007Importer importer(&TL_WINWORD2007_IMP);
    HFSUniStr255 n = fixtures::HFS(name), f = dir.Folder();
    try {
        importer.CheckFile(n, f, isFolder);
        return 0;
    } catch (CFail& fail) {
        fail.Hook();
        return fail.fError;
    }
}

// Writes the package to a folder of its own and imports it from there. The importer is declared
// after the folder and is therefore destroyed before it.
word::Result Open(const Package& p, const std::string& name = "doc.docx")
{
    fixtures::TempDir dir;
    p.WriteZip(dir / name);
    std::unique_ptr<CWinWord2007Importer> importer(new CWinWord2007Importer(&TL_WINWORD2007_IMP));
    return word::Import(importer.get(), fixtures::HFS(name), dir.Folder());
}

TEST(WinWord2007, RecognisesPackagesByTheirMainPart)
{
    fixtures::TempDir dir;
    Package::Body("<w:p/>").WriteZip(dir / "good.docx");
    Package wrongRoot;
    // The package is in order and its main part is where it belongs, but the root has the Word
    // 2003 name.
    wrongRoot.parts["word/document.xml"] = Package::Document("<w:p/>", "w:wordDocument");
    wrongRoot.WriteZip(dir / "2003.docx");
    Package book;
    book.parts["xl/workbook.xml"] = "<workbook/>";
    book.WriteZip(dir / "book.xlsx");
    Package empty;
    empty.parts["word/document.xml"] = "";
    empty.WriteZip(dir / "empty.docx");
    Package broken;
    broken.parts["word/document.xml"] = "\x01\x02 not xml";
    broken.WriteZip(dir / "broken.docx");
    // It begins with the same two letters as a zip file, so the first bytes alone would let it
    // through.
    dir.Write("plain.docx", "PK but no zip");
    // The same good package as a folder, and after it a folder that has no main part.
    Package::Body("<w:p/>").WriteFolder(dir, "unpacked");
    dir.Write("other/readme.txt", "x");

    EXPECT_EQ(Check(dir, "good.docx"), 0);
    EXPECT_EQ(Check(dir, "2003.docx"), kFailRefused);
    // Only the wrong root has a fixed code. For the other refusals it is enough that the code is
    // not 0.
    EXPECT_NE(Check(dir, "book.xlsx"), 0);
    // A main part that is there but cannot be read makes a damaged Word document, which the
    // import reports as such, rather than one of an unknown kind.
    EXPECT_EQ(Check(dir, "empty.docx"), 0);
    EXPECT_EQ(Check(dir, "broken.docx"), 0);
    EXPECT_NE(Check(dir, "plain.docx"), 0);
    EXPECT_NE(Check(dir, "missing.docx"), 0);
    EXPECT_EQ(Check(dir, "unpacked", 1), 0);
    EXPECT_NE(Check(dir, "other", 1), 0);
}

// The probe reads the main part up to the root's start tag: what it read must be sound, what
// comes after is the import's to find wrong.
TEST(WinWord2007, TheProbeReadsTheMainPartUpToItsRoot)
{
    fixtures::TempDir dir;
    Package p = Package::Body("<w:p/>");
    // The 2 MiB of blanks come after the root's start tag, so a probe that stops at the root is
    // done long before the end of the part, where a wrong checksum can show.
    std::string const big = Package::Document(std::string(2u * 1024 * 1024, ' ') + "<w:p/>");
    // There is no root to stop at, so the probe reaches the end of the data and the damage there.
    std::string const noRoot(1000, ' ');
    // Copies every part but the main one as it is, and stores the main one with the size and
    // checksum passed in, whether or not they fit its content.
    auto lying = [&](const std::string& file, const std::string& content, uint32_t size, uint32_t crc) {
        fixtures::ZipBuilder zip(dir / file);
        for (auto const& [name, data] : p.parts)
            if (name != "word/document.xml") zip.Add(name, data);
        zip.AddLying("word/document.xml", content, size, crc);
    };
    using fixtures::ZipBuilder;
    // Flipping the lowest bit of the true checksum gives one that is certain not to match.
    lying("late.docx", big, (uint32_t)big.size(), ZipBuilder::Crc(big) ^ 1);
    lying("early.docx", noRoot, (uint32_t)noRoot.size(), ZipBuilder::Crc(noRoot) ^ 1);
    // The checksum is right and only the size is wrong: 5000 bytes are declared for 1000.
    lying("short.docx", noRoot, 5000, ZipBuilder::Crc(noRoot));
    // Declares 300 MiB for a part of 13 bytes, a size that must not be believed before the data
    // bears it out.
    lying("huge.docx", "<w:document/>", 300u * 1024 * 1024, 0);

    // Whether the damage shows before the root or after it, the probe takes the package and
    // the import fails it as damaged.
    for (const char* name : {"late.docx", "early.docx", "short.docx", "huge.docx"}) {
        EXPECT_EQ(Check(dir, name), 0) << name;
        // A new importer for the import, apart from the one that Check made and destroyed for the
        // probe.
        std::unique_ptr<CWinWord2007Importer> importer(new CWinWord2007Importer(&TL_WINWORD2007_IMP));
        EXPECT_EQ(word::Import(importer.get(), fixtures::HFS(name), dir.Folder()).code, kFailDamaged) << name;
    }
}

TEST(WinWord2007, AnUnpackedFolderImports)
{
    fixtures::TempDir dir;
    Package p = Package::Body("<w:p/>");
    p.parts["docProps/core.xml"] = "<cp:coreProperties xmlns:cp=\"" + kCoreNs + "\" xmlns:dc=\"" + kDcNs + "\"><dc:title>Folder</dc:title>"
                                   "</cp:coreProperties>";
    p.WriteFolder(dir, "unpacked");
    std::unique_ptr<CWinWord2007Importer> importer(new CWinWord2007Importer(&TL_WINWORD2007_IMP));
    // The folder's name goes in where the name of a zip file would.
    word::Result r = word::Import(importer.get(), fixtures::HFS("unpacked"), dir.Folder());
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(std::string(r.head.originalTitle), "Folder");
}

TEST(WinWord2007, PropertyParts)
{
    Package p = Package::Body("<w:p/>");
    // No CharactersWithSpaces here, so the estimate has to come from Characters.
    p.parts["docProps/app.xml"] =
        "<Properties xmlns=\"urn:app\"><Pages>4</Pages><Characters>1000</Characters></Properties>";
    p.parts["docProps/core.xml"] = "<cp:coreProperties xmlns:cp=\"" + kCoreNs + "\" xmlns:dc=\"" + kDcNs + "\"><dc:title>" +
                                   std::string(200, 'T') + "</dc:title><dc:creator>Ann</dc:creator><dc:subject/>"
                                   "</cp:coreProperties>";
    p.parts["word/settings.xml"] =
        std::string("<w:settings xmlns:w=\"") + word::kW + "\"><w:mirrorMargins w:val=\"false\"/><w:trackRevisions/>"
        "<w:defaultTabStop/><w:evenAndOddHeaders/><w:characterSpacingControl w:val=\"compressPunctuation\"/>"
        "<w:bordersDoNotSurroundHeader/></w:settings>";
    word::Result r = Open(p);
    ASSERT_EQ(r.code, 0);
    // A Characters count of 1000 gives 1400, while a CharactersWithSpaces count of 1000 gives 1200
    // further down; the different results show which of the two was used.
    EXPECT_EQ(r.sizeEstimate, 1400);
    // The head keeps 127 characters of the 200, as it does for a Word 2003 document.
    EXPECT_EQ(std::string(r.head.originalTitle), std::string(127, 'T'));
    EXPECT_EQ(std::string(r.head.originalAuthor), "Ann");
    // The element is there but empty, which leaves the field empty.
    EXPECT_EQ(std::string(r.head.originalSubject), "");
    EXPECT_EQ(r.head.mirrorMargins, 0); // "false" is off
    EXPECT_EQ(r.head.trackRevisions, 1); // no value is on
    // A tab stop without a value changes nothing. The expected width is taken from a document
    // without settings, so that this test need not know the number.
    EXPECT_EQ(r.head.defaultTabWidth, Open(Package::Body("<w:p/>")).head.defaultTabWidth);
    EXPECT_EQ(r.head.headers, 2);
    // The control is stored as a number, and compressPunctuation is 1.
    EXPECT_EQ(r.head.characterSpacingControl, 1);
    EXPECT_EQ(r.head.borderOptions, 0x04);

    // Of the two counts, the later one in the part decides.
    p.parts["docProps/app.xml"] = "<Properties xmlns=\"urn:app\"><Characters>1000</Characters>"
                                  "<CharactersWithSpaces>1000</CharactersWithSpaces></Properties>";
    // Both counts are 1000 and CharactersWithSpaces stands last, so the result is its 1200 and not
    // the 1400 of Characters.
    EXPECT_EQ(Open(p).sizeEstimate, 1200);
    // Without the part, the estimate stays 0.
    EXPECT_EQ(Open(Package::Body("<w:p/>")).sizeEstimate, 0);

    // The parts where the package relationships say, under other names.
    Package named = p;
    // The parts move to other names and the usual names are erased, so only the relationships can
    // lead to them.
    named.parts["meta/a.xml"] = named.parts["docProps/app.xml"];
    named.parts["meta/c.xml"] = named.parts["docProps/core.xml"];
    named.parts.erase("docProps/app.xml");
    named.parts.erase("docProps/core.xml");
    // The two targets are written in different ways, "meta/a.xml" relative to the package root and
    // "/meta/c.xml" from the root with a slash. Both have to be found.
    named.parts["_rels/.rels"] =
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"r1\" Type=\"" + std::string(word::kR) + "/officeDocument\" Target=\"word/document.xml\"/>"
        "<Relationship Id=\"r2\" Type=\"" + std::string(word::kR) + "/extended-properties\" Target=\"meta/a.xml\"/>"
        "<Relationship Id=\"r3\" Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/"
        "core-properties\" Target=\"/meta/c.xml\"/></Relationships>";
    word::Result moved = Open(named);
    ASSERT_EQ(moved.code, 0);
    // The moved part is the one with both counts, hence 1200 again.
    EXPECT_EQ(moved.sizeEstimate, 1200);
    EXPECT_EQ(std::string(moved.head.originalAuthor), "Ann");
}

TEST(WinWord2007, ThemeLanguagesReplaceTheDefaults)
{
    Package p = Package::Body("<w:p/>");
    // The element names a Latin and a bidirectional language but no East Asian one, so the third
    // keeps its default of ja-JP while the other two are replaced.
    p.parts["word/settings.xml"] = std::string("<w:settings xmlns:w=\"") + word::kW +
                                   "\"><w:themeFontLang w:val=\"fr-FR\" w:bidi=\"ar-SA\"/></w:settings>";
    fixtures::TempDir dir;
    p.WriteZip(dir / "doc.docx");
    std::unique_ptr<CWinWord2007Importer> importer(new CWinWord2007Importer(&TL_WINWORD2007_IMP));
    std::string latin, eastAsian, bidi;
    // The callback copies the languages while the importer is still at work on the document.
    word::Result r = word::Import(importer.get(), fixtures::HFS("doc.docx"), dir.Folder(), [&] {
        latin = importer->fLatinLanguage;
        eastAsian = importer->fEastAsianLanguage;
        bidi = importer->fBidiLanguage;
    });
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(latin, "fr-FR");
    EXPECT_EQ(eastAsian, "ja-JP");
    EXPECT_EQ(bidi, "ar-SA");
}

// Revision elements are told by the forgiving name comparison: case and single hyphens
// do not matter, another name is no revision.
TEST(WinWord2007, RevisionElementsByTheirForgivingNames)
{
    // The first six names differ from revision elements only by case or by single hyphens, even
    // one at the end. The others miss: a letter too many or too few, two hyphens in a row, a lone
    // hyphen, and the name of an ordinary run.
    struct Case {
        const char* element;
        bool author;
    } cases[] = {{"PPrChange", true}, {"p-PrChange", true}, {"de-l", true}, {"i-ns", true}, {"Tbl-gridChange", true},
                 {"cellDel-", true}, {"dels", false}, {"in", false}, {"d--el", false}, {"-", false}, {"r", false}};
    std::string body;
    std::vector<std::string> expected;
    int i = 0;
    for (const Case& c : cases) {
        std::string name = "A" + std::to_string(i++);
        body += std::string("<w:p><w:") + c.element + " w:author=\"" + name + "\"/></w:p>";
        // Names are numbered by position, so A0 to A5 are expected and A6 to A10 are not. The list
        // grows in document order, which the comparison at the end checks as well.
        if (c.author) expected.push_back(name);
    }
    word::Result r = Open(Package::Body(body));
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.authors, expected);
}

TEST(WinWord2007, RevisionAuthorsInOrder)
{
    // An author is listed once, at the first appearance: the second Bea and the Al of the comments
    // add nothing. Hidden and Inner stand inside another revision or a comment and are not listed.
    // The body comes before the comments, so Di is last.
    Package p = Package::Body(
        "<w:p><w:pPr><w:pPrChange w:author=\"Bea\"/></w:pPr>"
        "<w:ins w:author=\"Al\"><w:r><w:rPr><w:rPrChange w:author=\"Hidden\"/></w:rPr></w:r></w:ins>"
        "<w:del w:author=\"Bea\"/></w:p><w:tbl><w:tr><w:trPr><w:ins w:author=\"Cy\"/></w:trPr></w:tr></w:tbl>");
    p.parts["word/comments.xml"] = std::string("<w:comments xmlns:w=\"") + word::kW +
                                   "\"><w:comment w:id=\"0\" w:author=\"Di\"><w:p><w:ins w:author=\"Inner\"/></w:p>"
                                   "</w:comment><w:comment w:id=\"1\" w:author=\"Al\"/></w:comments>";
    word::Result r = Open(p);
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.authors, (std::vector<std::string>{"Bea", "Al", "Cy", "Di"}));
}

TEST(WinWord2007, EmptyDocumentsConvertAndOtherRootsFail)
{
    // As for Word 2003, an empty body still yields the one main story, without text.
    for (const std::string& body : {std::string(""), std::string("<w:sectPr/>")}) {
        word::Result r = Open(Package::Body(body));
        EXPECT_EQ(r.code, 0) << body;
        ASSERT_EQ(r.Count(kStoryMain), 1u);
        EXPECT_TRUE(r.stories[0].text.empty());
    }
    Package noBody;
    // A root that is closed at once is still a valid document, just one without a body.
    noBody.parts["word/document.xml"] = std::string("<w:document xmlns:w=\"") + word::kW + "\"/>";
    EXPECT_EQ(Open(noBody).code, 0);

    Package wrong;
    wrong.parts["word/document.xml"] = Package::Document("<w:p/>", "w:wordDocument");
    word::Result r = Open(wrong);
    // The import checks the root for itself and gives the same code as the probe, at the first
    // selector, before any story.
    EXPECT_EQ(r.code, kFailRefused);
    EXPECT_EQ(r.failedAt, kSelInitAll);
    Package missing;
    missing.parts["word/other.xml"] = "<x/>";
    EXPECT_NE(Open(missing).code, 0);
}

// A probe of another file, and the end of a prober, leave the open package alone; the
// importer that opened it closes it.
TEST(WinWord2007, ProbingLeavesTheOpenPackageAlone)
{
    fixtures::TempDir dir;
    Package a = Package::Body("<w:p><w:r><w:t>first</w:t></w:r></w:p>");
    a.WriteZip(dir / "a.docx");
    Package::Body("<w:p/>").WriteZip(dir / "b.docx");
    // This importer opens a.docx and keeps it open through the callback, in which the package
    // reader is tested.
    std::unique_ptr<CWinWord2007Importer> importer(new CWinWord2007Importer(&TL_WINWORD2007_IMP));
    std::string seen;
    word::Result r = word::Import(importer.get(), fixtures::HFS("a.docx"), dir.Folder(), [&] {
        EXPECT_EQ(Check(dir, "b.docx"), 0);
        {
            // Made and destroyed without opening anything: its end must not close the package that
            // the other importer has open.
            CWinWord2007Importer prober(&TL_WINWORD2007_IMP);
        }
        char* data = nullptr;
        uint32_t length = 0;
        // LoadFile returns 0 when it has filled data and length. If it fails, seen stays empty and
        // the comparison with the part below does not hold.
        if (gRelationshipsTable->LoadFile("word/document.xml", data, length) == 0) seen.assign(data, length);
        XFree(data);
    });
    EXPECT_EQ(r.code, 0);
    // The main part of b.docx has no text, so a reader that had been switched to it would show
    // here.
    EXPECT_EQ(seen, a.parts["word/document.xml"]);
    EXPECT_EQ(gRelationshipsTable->fMode, kPackageNone); // closed at the end of the document
}

// Only parts inside the package are read for stories: an external target or one that
// climbs out of the package gives no story, and the document still imports.
TEST(WinWord2007, HeaderTargetsStayInsideThePackage)
{
    const std::string hdr = std::string("<w:hdr xmlns:w=\"") + word::kW + "\"><w:p><w:r><w:t>inside</w:t></w:r></w:p></w:hdr>";
    // Four references, of which one is good: rId2 is external, rId3 climbs out of the package, and
    // rId9 has no relationship at all.
    Package p = Package::Body("<w:p><w:r><w:t>body</w:t></w:r></w:p><w:sectPr>"
                              "<w:headerReference w:type=\"default\" r:id=\"rId1\"/>"
                              "<w:headerReference w:type=\"even\" r:id=\"rId2\"/>"
                              "<w:footerReference w:type=\"default\" r:id=\"rId3\"/>"
                              "<w:footerReference w:type=\"first\" r:id=\"rId9\"/></w:sectPr>");
    p.parts["word/header1.xml"] = hdr;
    p.Relation("rId1", "header", "header1.xml");
    // The last argument marks the target as external.
    p.Relation("rId2", "header", "http://example.com/header.xml", true);
    // Climbing past the root does not stop at it: the footer at the top is not this target.
    p.parts["footer1.xml"] = std::string("<w:ftr xmlns:w=\"") + word::kW + "\"><w:p><w:r><w:t>outside</w:t></w:r></w:p></w:ftr>";
    // Targets are relative to the folder word, so the first step up reaches the package root and
    // the other three go beyond it.
    p.Relation("rId3", "footer", "../../../../footer1.xml");
    word::Result r = Open(p);
    ASSERT_EQ(r.code, 0);
    // An ASSERT on exactly one header story, so that the loop below is sure to check something.
    ASSERT_EQ(r.Count(kStoryHeader), 1u);
    EXPECT_EQ(r.Count(kStoryFooter), 0u);
    for (const word::Story& s : r.stories)
        if (s.kind == kStoryHeader) {
            EXPECT_NE(word::Shown(s.text).find("inside"), std::string::npos);
            // Type 1 belongs to the default header; the even one was external and gave no story.
            EXPECT_EQ(s.type, 1);
        }
}

// The text boxes of the body come before those of the header parts, whatever the sections:
// each switch from one part's stories to another's reads that part's relationships again,
// and a document of many sections alternating the two read the main part's relationships
// once per section.
TEST(WinWord2007, TextBoxStoriesOfOnePartComeTogether)
{
    // A run that holds a VML shape with a text box of one paragraph. Each shape gets an id of its
    // own, so the boxes cannot be taken for one another.
    auto box = [](const std::string& id, const std::string& text) {
        return "<w:r><w:pict><v:shape xmlns:v=\"urn:schemas-microsoft-com:vml\" id=\"" + id +
               "\"><v:textbox><w:txbxContent><w:p><w:r><w:t>" + text +
               "</w:t></w:r></w:p></w:txbxContent></v:textbox></v:shape></w:pict></w:r>";
    };
    // Each round adds a paragraph with a text box and a second paragraph whose properties end a
    // section, so the body has three sections, each with a header of its own.
    std::string body;
    Package p;
    for (int i = 0; i < 3; i++) {
        const std::string n = std::to_string(i);
        body += "<w:p>" + box("b" + n, "body" + n) + "</w:p><w:p><w:pPr><w:sectPr><w:headerReference w:type=\"default\""
                " r:id=\"h" + n + "\"/></w:sectPr></w:pPr></w:p>";
    }
    // This assignment replaces the whole package. The header parts and their relationships can
    // therefore only be added afterwards, in a second loop.
    p = Package::Body(body);
    for (int i = 0; i < 3; i++) {
        const std::string n = std::to_string(i);
        p.parts["word/header" + n + ".xml"] = std::string("<w:hdr xmlns:w=\"") + word::kW + "\"><w:p>" +
                                              box("h" + n, "head" + n) + "</w:p></w:hdr>";
        p.Relation("h" + n, "header", "header" + n + ".xml");
    }
    word::Result r = Open(p);
    ASSERT_EQ(r.code, 0);
    // Collected in the order of the stories, since that order is what is tested.
    std::vector<std::string> boxes;
    for (const word::Story& s : r.stories)
        if (s.kind == kStoryGraphic) boxes.push_back(word::Shown(s.text));
    ASSERT_EQ(boxes.size(), 6u);
    // If the boxes were taken section by section, the order would be body0, head0, body1 and so
    // on.
    const char* order[] = {"body0", "body1", "body2", "head0", "head1", "head2"};
    for (size_t i = 0; i < 6; i++) EXPECT_NE(boxes[i].find(order[i]), std::string::npos) << i << ": " << boxes[i];

    // Sections that name one header part: a story each, the part's text box once.
    for (int i = 1; i < 3; i++) p.parts["word/_rels/document.xml.rels"].replace(
        p.parts["word/_rels/document.xml.rels"].find("header" + std::to_string(i) + ".xml"), 11, "header0.xml");
    // All three relationships now name header0.xml. The names have the same 11 characters, so the
    // swap disturbs nothing around them, and the other two header parts stay in the package
    // without a reference.
    r = Open(p);
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.Count(kStoryHeader), 3u);
    // Three boxes from the body and one from header0.xml, although three sections refer to that
    // part.
    EXPECT_EQ(r.Count(kStoryGraphic), 4u);
}

// Keys written into the document cannot make two sections one: each section's header
// carries a key of its own.
TEST(WinWord2007, PresetKeysAreReplaced)
{
    const std::string hdr = std::string("<w:hdr xmlns:w=\"") + word::kW + "\"><w:p><w:r><w:t>h</w:t></w:r></w:p></w:hdr>";
    // The same key 7 is written on a paragraph and on its section, and again on the last section.
    // If such keys were kept, the sections could not be told apart.
    Package p = Package::Body("<w:p AutoUniqueTag=\"7\"><w:pPr><w:sectPr AutoUniqueTag=\"7\">"
                              "<w:headerReference w:type=\"default\" r:id=\"rId1\"/></w:sectPr></w:pPr>"
                              "<w:r><w:t>one</w:t></w:r></w:p><w:p><w:r><w:t>two</w:t></w:r></w:p>"
                              "<w:sectPr AutoUniqueTag=\"7\"><w:headerReference w:type=\"default\" r:id=\"rId2\"/></w:sectPr>");
    // A section after the body is read as well: its preset key goes too.
    std::string& doc = p.parts["word/document.xml"];
    size_t end = doc.find("</w:body>");
    ASSERT_NE(end, std::string::npos);
    // The end tag of the body is 9 characters long, so this lands right behind it, outside the
    // body but inside the root.
    doc.insert(end + 9, "<w:sectPr AutoUniqueTag=\"7\"><w:headerReference w:type=\"default\" r:id=\"rId3\"/></w:sectPr>");
    for (const char* n : {"1", "2", "3"}) {
        p.parts[std::string("word/header") + n + ".xml"] = hdr;
        p.Relation(std::string("rId") + n, "header", std::string("header") + n + ".xml");
    }
    word::Result r = Open(p);
    ASSERT_EQ(r.code, 0);
    // The mark of a header story is where the key shows, so the keys are compared through it.
    std::vector<int32_t> marks;
    for (const word::Story& s : r.stories)
        if (s.kind == kStoryHeader) marks.push_back(s.mark);
    ASSERT_EQ(marks.size(), 3u);
    EXPECT_NE(marks[0], marks[1]);
    EXPECT_NE(marks[1], marks[2]);
    // The first and the last need a check of their own: 5, 6, 5 would pass the two comparisons
    // above.
    EXPECT_NE(marks[0], marks[2]);
    for (int32_t m : marks) EXPECT_NE(m, 7);
}

TEST(WinWord2007, OptionalPartsMissing)
{
    // The body refers to a footnote while the package is given no footnotes part. The document
    // converts and there is simply no footnote story.
    word::Result r = Open(Package::Body("<w:p><w:r><w:footnoteReference w:id=\"1\"/></w:r></w:p>"));
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.Count(kStoryFootnote), 0u);
    // Symbol is in the font list although neither the document nor this test asks for it.
    EXPECT_NE(std::find(r.fonts.begin(), r.fonts.end(), "Symbol"), r.fonts.end());
}

// Every part an import loads goes with the import: a run of many documents holds no more
// than a run of one. (Under the sanitizers the leak checker sees to this instead.)
TEST(WinWord2007, ManyDocumentsHoldNoMoreThanOne)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the allocator's figures are the sanitizer's";
#else
    fixtures::TempDir dir;
    const std::string w = std::string("xmlns:w=\"") + word::kW + "\"";
    // The body refers to a header, a footnote and a comment, so that each of those parts is loaded
    // and has to be released again in every round.
    Package p = Package::Body("<w:p><w:r><w:t>body</w:t></w:r><w:r><w:footnoteReference w:id=\"1\"/></w:r>"
                              "<w:commentRangeStart w:id=\"0\"/></w:p>"
                              "<w:sectPr><w:headerReference w:type=\"default\" r:id=\"rId1\"/></w:sectPr>");
    p.parts["word/header1.xml"] = "<w:hdr " + w + "><w:p><w:r><w:t>head</w:t></w:r></w:p></w:hdr>";
    p.parts["word/footnotes.xml"] = "<w:footnotes " + w + "><w:footnote w:id=\"1\"><w:p><w:r><w:t>note</w:t></w:r>"
                                    "</w:p></w:footnote></w:footnotes>";
    p.parts["word/comments.xml"] = "<w:comments " + w + "><w:comment w:id=\"0\" w:author=\"A\"><w:p/></w:comment>"
                                   "</w:comments>";
    p.Relation("rId1", "header", "header1.xml");
    p.WriteZip(dir / "doc.docx");
    // One whole import. The importer is destroyed at the end of the lambda, so what it holds is
    // gone before the memory is measured.
    auto once = [&] {
        std::unique_ptr<CWinWord2007Importer> importer(new CWinWord2007Importer(&TL_WINWORD2007_IMP));
        word::Result r = word::Import(importer.get(), fixtures::HFS("doc.docx"), dir.Folder());
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.Count(kStoryHeader), 1u);
    };
    // The first run is left out of the measurement, because memory set up once and kept for the
    // process would otherwise look like a leak.
    once();
    // The number of bytes now in use from malloc. Memory that was freed but not yet handed back to
    // the system does not count.
    size_t before = mallinfo2().uordblks;
    for (int i = 0; i < 200; i++) once();
    size_t after = mallinfo2().uordblks;
    // The slack of 65536 bytes over 200 documents is about 327 bytes for each. A loss of 400 bytes
    // per document adds up to 80000 and fails.
    EXPECT_LT(after, before + 64 * 1024) << before << " bytes in use after one document, " << after << " after 201";
#endif
}

TEST(WinWord2007, DescriptorAndTableRow)
{
    EXPECT_STREQ(TL_WINWORD2007_IMP.name, "Word2007");
    EXPECT_EQ(TL_WINWORD2007_IMP.kind, 24);
    // Unlike the Word 2003 and encrypted importers, this one is offered folders too, which the
    // unpacked packages need.
    EXPECT_NE(TL_WINWORD2007_IMP.flagsC & kFlagCFolder, 0);
    EXPECT_EQ(std::string((const char*)TL_WINWORD2007_IMP.signatures[0].bytes, 2), "PK");
    // The third row, behind the encrypted importer and the Word 2003 one.
    EXPECT_EQ(importDescTable[2].describe, &TL_WINWORD2007_IMP);
}

// ---------------------------------------------------------------------------------
// Formatting a reader sees: table styles, styles in hyperlinks, text boxes, pictures

const std::string kWNs = std::string("xmlns:w=\"") + word::kW + "\"";

// The text goes into the markup as it is, so it must not hold characters that XML reserves.
// Without props no w:rPr element is written at all.
std::string TextRun(const std::string& text, const std::string& props = "")
{
    return "<w:r>" + (props.empty() ? "" : "<w:rPr>" + props + "</w:rPr>") + "<w:t>" + text + "</w:t></w:r>";
}
// Here runs is finished markup, such as TextRun gives, and not plain text. The props go into
// w:pPr, which is left out when they are empty.
std::string Para(const std::string& runs, const std::string& props = "")
{
    return "<w:p>" + (props.empty() ? "" : "<w:pPr>" + props + "</w:pPr>") + runs + "</w:p>";
}

// A package with the styles given (inside w:styles) around a body.
Package Styled(const std::string& body, const std::string& styles)
{
    Package p = Package::Body(body);
    p.parts["word/styles.xml"] = "<w:styles " + kWNs + ">" + styles + "</w:styles>";
    // The relationship is what ties the styles part to the document.
    p.Relation("rIdStyles", "styles", "styles.xml");
    return p;
}

// A 3 x 3 table of cells named r<row>c<cell> under the look and the style given.
std::string StyledTable(const std::string& look, const std::string& rowProps = "")
{
    // The table names the style Banded, so the package must define it, as kTableStyles does.
    std::string t = "<w:tbl><w:tblPr><w:tblStyle w:val=\"Banded\"/>" + look +
                    "</w:tblPr><w:tblGrid><w:gridCol w:w=\"1000\"/><w:gridCol w:w=\"1000\"/><w:gridCol w:w=\"1000\"/>"
                    "</w:tblGrid>";
    // Each cell has its own name as text, r0c0 to r2c2, by which a test finds the cell again in
    // the story.
    for (int r = 0; r < 3; r++) {
        t += "<w:tr>" + rowProps;
        for (int c = 0; c < 3; c++) {
            std::string name = "r" + std::to_string(r) + "c" + std::to_string(c);
            t += "<w:tc><w:tcPr><w:tcW w:w=\"1000\" w:type=\"dxa\"/></w:tcPr>" + Para(TextRun(name)) + "</w:tc>";
        }
        t += "</w:tr>";
    }
    return t + "</w:tbl>";
}

// Bold first row and first column, italic last row, banded rows shaded, and red text for
// the whole table; based on a style whose own conditional format underlines the last column.
const std::string kTableStyles =
    "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/></w:style>"
    "<w:style w:type=\"table\" w:styleId=\"Base\"><w:name w:val=\"Base\"/>"
    "<w:tblStylePr w:type=\"lastCol\"><w:rPr><w:u w:val=\"single\"/></w:rPr></w:tblStylePr></w:style>"
    "<w:style w:type=\"table\" w:styleId=\"Banded\"><w:name w:val=\"Banded\"/><w:basedOn w:val=\"Base\"/>"
    "<w:rPr><w:sz w:val=\"18\"/></w:rPr>"
    "<w:tblPr><w:tblStyleRowBandSize w:val=\"1\"/></w:tblPr>"
    "<w:tblStylePr w:type=\"firstRow\"><w:rPr><w:b/></w:rPr></w:tblStylePr>"
    "<w:tblStylePr w:type=\"lastRow\"><w:rPr><w:i/></w:rPr></w:tblStylePr>"
    "<w:tblStylePr w:type=\"firstCol\"><w:rPr><w:b/></w:rPr></w:tblStylePr>"
    "<w:tblStylePr w:type=\"band1Horz\"><w:tcPr><w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"00FF00\"/></w:tcPr>"
    "</w:tblStylePr></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"Plain\"><w:name w:val=\"Plain\"/><w:rPr><w:b w:val=\"0\"/></w:rPr>"
    "</w:style>";

TEST(WinWord2007, TableStylesFormatEachCellByItsPlace)
{
    // The lists name the cells that must have a face, and a cell not listed must be without it. In
    // the numbers, 0020 turns on the first row, 0080 the first column and 0200 turns the row bands
    // off, so 04A0 is 0400 with both the first row and the first column.
    struct Case {
        const char* what;
        std::string look;
        std::vector<const char*> bold, italic, underlined;
        std::vector<bool> greenRows; // the shading of the first cell of each row
    } cases[] = {
        {"number", "<w:tblLook w:val=\"04A0\"/>", {"r0c0", "r0c1", "r0c2", "r1c0", "r2c0"}, {}, {},
         {false, true, false}},
        // The named bits hold over the number; bands are counted after the header row.
        {"named bits",
         "<w:tblLook w:val=\"0000\" w:firstRow=\"1\" w:lastRow=\"1\" w:lastColumn=\"1\" w:noVBand=\"1\"/>",
         {"r0c0", "r0c1", "r0c2"}, {"r2c0", "r2c1", "r2c2"}, {"r0c2", "r1c2", "r2c2"}, {false, true, false}},
        {"all off", "<w:tblLook w:val=\"0600\"/>", {}, {}, {}, {false, false, false}},
        // Without a header row the bands start at the first row.
        {"bands only", "<w:tblLook w:val=\"0400\"/>", {}, {}, {}, {true, false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        word::Result r = Open(Styled(StyledTable(c.look) + Para(TextRun("after")), kTableStyles));
        ASSERT_EQ(r.code, 0);
        const word::Story& main = r.stories.at(0);
        for (int row = 0; row < 3; row++)
            for (int cell = 0; cell < 3; cell++) {
                std::string name = "r" + std::to_string(row) + "c" + std::to_string(cell);
                SCOPED_TRACE(name);
                // The names are plain ASCII, so they can be widened character by character.
                const word::Chunk* chunk = main.Find(std::u16string(name.begin(), name.end()));
                ASSERT_NE(chunk, nullptr);
                auto in = [&](const std::vector<const char*>& names) {
                    for (const char* n : names)
                        if (name == n) return true;
                    return false;
                };
                EXPECT_EQ((chunk->face & kFaceBold) != 0, in(c.bold));
                EXPECT_EQ((chunk->face & kFaceItalic) != 0, in(c.italic));
                EXPECT_EQ((chunk->face & kFaceUnderline) != 0, in(c.underlined));
                // Sizes are kept in tenths of a point and w:sz counts half points: 18 is 9 pt and
                // becomes 90.
                EXPECT_EQ(chunk->size, 90); // the table style's own size
            }
        const word::Chunk* after = main.Find(u"after");
        ASSERT_NE(after, nullptr);
        // The bold of the table style must not reach the paragraph behind the table.
        EXPECT_EQ(after->face & kFaceBold, 0u);
        // One entry for each row, taken at the chunk of its last cell, which carries the shades. A
        // row without shades adds no entry, so the list comes out too short and the comparison
        // fails. The 00FF00 of the style arrives as a green of 0xFFFF, as each colour has 16 bits.
        // With a header row, row 1 is the first band; without one, rows 0 and 2 are.
        std::vector<bool> green;
        for (auto const& chunk : main.runs)
            if (chunk.lastCellOfRow == 1 && !chunk.cellShades.empty())
                green.push_back(chunk.cellShades[0].patternFill.green == 0xFFFF &&
                                chunk.cellShades[0].patternFill.red == 0);
        EXPECT_EQ(green, c.greenRows);
    }
}

TEST(WinWord2007, ParagraphStylesAndDirectPropertiesHoldOverTheTableStyle)
{
    // The header row is bold and every cell 9 pt from the table style; a paragraph style or
    // the run's own properties hold over it, the document defaults do not.
    const std::string styles = "<w:docDefaults><w:rPrDefault><w:rPr><w:sz w:val=\"22\"/></w:rPr></w:rPrDefault>"
                               "</w:docDefaults>" + kTableStyles +
                               "<w:style w:type=\"paragraph\" w:styleId=\"Spaced\"><w:name w:val=\"Spaced\"/>"
                               "<w:basedOn w:val=\"Normal\"/><w:pPr><w:spacing w:after=\"120\"/></w:pPr></w:style>"
                               "<w:style w:type=\"paragraph\" w:styleId=\"Big\"><w:name w:val=\"Big\"/>"
                               "<w:rPr><w:sz w:val=\"32\"/></w:rPr></w:style>";
    // A single cell with its own paragraph and run properties, which StyledTable has no way to
    // give.
    auto cell = [](const std::string& text, const std::string& pPr, const std::string& rPr = "") {
        return "<w:tc>" + Para(TextRun(text, rPr), pPr) + "</w:tc>";
    };
    // The look 0020 turns on the first row only, and the one row of this table is that row, so its
    // bold reaches all five cells.
    std::string table = "<w:tbl><w:tblPr><w:tblStyle w:val=\"Banded\"/><w:tblLook w:val=\"0020\"/></w:tblPr>"
                        "<w:tblGrid><w:gridCol w:w=\"1000\"/></w:tblGrid><w:tr>" +
                        cell("styled", "") + cell("plain", "<w:pStyle w:val=\"Plain\"/>") +
                        cell("direct", "", "<w:b w:val=\"0\"/>") + cell("spaced", "<w:pStyle w:val=\"Spaced\"/>") +
                        cell("big", "<w:pStyle w:val=\"Big\"/>") + "</w:tr></w:tbl>" + Para(TextRun("after"));
    word::Result r = Open(Styled(table, styles));
    ASSERT_EQ(r.code, 0);
    const word::Story& main = r.stories.at(0);
    // Plain and the direct property turn bold off but name no size, so 90 remains. Spaced sets
    // only the spacing and keeps both. Big names a size, and its 32 half points make 160. The
    // paragraph outside the table falls back to the document default of 22, which is 110.
    struct {
        const char16_t* text;
        bool bold;
        int16_t size;
    } cases[] = {{u"styled", true, 90}, {u"plain", false, 90}, {u"direct", false, 90},
                 {u"spaced", true, 90}, {u"big", true, 160},  {u"after", false, 110}};
    for (auto const& c : cases) {
        const word::Chunk* chunk = main.Find(c.text);
        ASSERT_NE(chunk, nullptr);
        EXPECT_EQ((chunk->face & kFaceBold) != 0, c.bold) << word::Shown(c.text);
        EXPECT_EQ(chunk->size, c.size) << word::Shown(c.text);
    }
}

TEST(WinWord2007, CharacterStylesKeepTheParagraphStylesFaces)
{
    // The entries of a table of contents: bold, italic and 16 pt from their paragraph style,
    // underlined by a character style that names neither (nor a size).
    const std::string styles =
        "<w:docDefaults><w:rPrDefault><w:rPr><w:sz w:val=\"22\"/></w:rPr></w:rPrDefault></w:docDefaults>"
        "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/></w:style>"
        "<w:style w:type=\"paragraph\" w:styleId=\"TOC1\"><w:name w:val=\"toc 1\"/><w:basedOn w:val=\"Normal\"/>"
        "<w:rPr><w:b/><w:i/><w:sz w:val=\"32\"/></w:rPr></w:style>"
        "<w:style w:type=\"character\" w:styleId=\"Link\"><w:name w:val=\"Hyperlink\"/>"
        "<w:rPr><w:u w:val=\"single\"/><w:color w:val=\"0000FF\"/></w:rPr></w:style>"
        "<w:style w:type=\"character\" w:styleId=\"Upright\"><w:name w:val=\"Upright\"/><w:basedOn w:val=\"Link\"/>"
        "<w:rPr><w:i w:val=\"0\"/></w:rPr></w:style>";
    const std::string toc = "<w:pStyle w:val=\"TOC1\"/>";
    // The run "page" has no character style, and "outside" has one but stands in no hyperlink, so
    // a fault of the style can be told from one of the link.
    std::string body =
        Para("<w:hyperlink w:anchor=\"a\">" + TextRun("linked", "<w:rStyle w:val=\"Link\"/>") + TextRun("page") +
                 "</w:hyperlink>",
             toc) +
        Para(TextRun("outside", "<w:rStyle w:val=\"Link\"/>"), toc) +
        Para("<w:hyperlink w:anchor=\"a\">" + TextRun("upright", "<w:rStyle w:val=\"Upright\"/>") + "</w:hyperlink>",
             toc);
    word::Result r = Open(Styled(body, styles));
    ASSERT_EQ(r.code, 0);
    const uint32_t bi = kFaceBold | kFaceItalic;
    // Upright is based on Link and so is underlined. It turns italic off by name, but bold, which
    // neither of them mentions, still comes from the paragraph style.
    struct {
        const char16_t* text;
        uint32_t face;
    } cases[] = {{u"linked", bi | kFaceUnderline},
                 {u"page", bi},
                 {u"outside", bi | kFaceUnderline},
                 {u"upright", kFaceBold | kFaceUnderline}};
    for (auto const& c : cases) {
        const word::Chunk* chunk = r.stories.at(0).Find(c.text);
        ASSERT_NE(chunk, nullptr);
        // Only the three faces under test are compared.
        EXPECT_EQ(chunk->face & (bi | kFaceUnderline), c.face) << word::Shown(c.text);
        // All four keep the 32 half points of their paragraph style, which make 160; the document
        // default would give 110.
        EXPECT_EQ(chunk->size, 160) << word::Shown(c.text);
    }
}

TEST(WinWord2007, OffValuesHoldInTextBoxes)
{
    const std::string styles =
        "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/>"
        "<w:rPr><w:b/><w:i/><w:strike/></w:rPr></w:style>";
    // The run "boxed" turns off each face with another spelling, "0", "false" and "off". The w:b
    // in the paragraph's own w:rPr belongs to the paragraph mark and not to the runs, so "still"
    // keeps all three faces.
    std::string box = "<w:r><w:pict><v:shape xmlns:v=\"urn:schemas-microsoft-com:vml\" id=\"box\" "
                      "style=\"width:100pt;height:50pt\"><v:textbox><w:txbxContent>" +
                      Para(TextRun("boxed", "<w:b w:val=\"0\"/><w:i w:val=\"false\"/><w:strike w:val=\"off\"/>") +
                           TextRun("still"), "<w:rPr><w:b w:val=\"0\"/></w:rPr>") +
                      "</w:txbxContent></v:textbox></v:shape></w:pict></w:r>";
    word::Result r = Open(Styled(Para(TextRun("body", "<w:b w:val=\"0\"/>") + box), styles));
    ASSERT_EQ(r.code, 0);
    const uint32_t faces = kFaceBold | kFaceItalic | kFaceStrike;
    // The run in the body turns off only bold, so italic and strike stay on from the Normal style.
    struct {
        const char16_t* text;
        uint32_t face;
    } cases[] = {{u"body", kFaceItalic | kFaceStrike}, {u"boxed", 0}, {u"still", faces}};
    for (auto const& c : cases) {
        // The text in the box is in another story than the body, so all stories are searched and
        // the first match is kept.
        const word::Chunk* chunk = nullptr;
        for (auto const& s : r.stories)
            if (!chunk) chunk = s.Find(c.text);
        ASSERT_NE(chunk, nullptr) << word::Shown(c.text);
        EXPECT_EQ(chunk->face & faces, c.face) << word::Shown(c.text);
    }
}

// A PNG of the given pixel size, padded to length bytes.
std::string Image(int width, int height, size_t length)
{
    std::string b("\x89PNG\r\n\x1a\n", 8);
    // Appends a number with its highest byte first, as PNG stores them: 300 gives 00 00 01 2C.
    auto be32 = [&](int v) {
        for (int shift = 24; shift >= 0; shift -= 8) b += (char)((v >> shift) & 0xFF);
    };
    // The length of the header chunk's data: two sizes of 4 bytes and the 5 bytes after them.
    be32(13);
    b += "IHDR";
    be32(width);
    be32(height);
    // The length of 5 is given because the string holds zero bytes, at the first of which a plain
    // literal would end.
    b += std::string("\x08\x02\x00\x00\x00", 5);
    be32(0);
    // The header takes up 33 bytes, so length has to be at least that; a smaller one would cut it
    // off.
    b.resize(length, '\0');
    return b;
}

// The id and the name are the same in every drawing, and only the relationship differs. The extent
// of 914400 units is one inch.
std::string Drawing(const std::string& relation)
{
    return "<w:drawing><wp:inline xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\">"
           "<wp:extent cx=\"914400\" cy=\"914400\"/><wp:docPr id=\"1\" name=\"Picture\"/>"
           "<a:graphic xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><a:graphicData "
           "uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><pic:pic "
           "xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><pic:nvPicPr><pic:cNvPr id=\"0\" "
           "name=\"Picture\"/><pic:cNvPicPr/></pic:nvPicPr><pic:blipFill><a:blip xmlns:r=\"" + std::string(word::kR) +
           "\" r:embed=\"" + relation + "\"/></pic:blipFill><pic:spPr/></pic:pic></a:graphicData></a:graphic>"
           "</wp:inline></w:drawing>";
}

TEST(WinWord2007, DrawingsSharingAnIdShowTheirOwnPictures)
{
    // Three drawings with one docPr id and name, two of them in one run, and a VML picture
    // named like them: each shows the part its own relationship names.
    std::string vml = "<w:pict><v:shape xmlns:v=\"urn:schemas-microsoft-com:vml\" xmlns:r=\"" + std::string(word::kR) +
                      "\" id=\"1\" style=\"width:20pt;height:20pt\"><v:imagedata r:id=\"rId4\"/></v:shape></w:pict>";
    // The second picture paragraph has two drawings in one run and a text run behind them, so the
    // order within a run is tested too.
    Package p = Package::Body(Para("<w:r>" + Drawing("rId1") + "</w:r>") + Para(TextRun("between")) +
                              Para("<w:r>" + Drawing("rId2") + Drawing("rId3") + "</w:r>" + TextRun("after")) +
                              Para("<w:r>" + vml + "</w:r>"));
    // Each image has a length of its own, so the size of the picture data tells which part was
    // shown.
    p.parts["word/media/a.png"] = Image(10, 10, 300);
    p.parts["word/media/b.png"] = Image(20, 20, 400);
    p.parts["word/media/c.png"] = Image(30, 30, 500);
    p.parts["word/media/d.png"] = Image(40, 40, 600);
    p.Relation("rId1", "image", "media/a.png");
    p.Relation("rId2", "image", "media/b.png");
    p.Relation("rId3", "image", "media/c.png");
    p.Relation("rId4", "image", "media/d.png");
    word::Result r = Open(p);
    ASSERT_EQ(r.code, 0);
    std::vector<unsigned long> sizes;
    for (auto const& c : r.stories.at(0).runs)
        if (c.pictureSize) {
            sizes.push_back(c.pictureSize);
            // The character U+0001 marks the place of a picture. One to a chunk means that the two
            // drawings of one run were given a chunk each.
            EXPECT_EQ(std::count(c.text.begin(), c.text.end(), u'\u0001'), 1) << word::Shown(c.text);
        }
    EXPECT_EQ(sizes, (std::vector<unsigned long>{300, 400, 500, 600}));
    // The text after the pictures of a run still follows them, once.
    EXPECT_EQ(word::Shown(r.stories.at(0).text).find("after"), word::Shown(r.stories.at(0).text).rfind("after"));
    // The mark U+0001 is shown as <1>, so the two drawings come out as <1><1>. This also proves
    // that the text is there at all, as find and rfind agree on a missing text too.
    EXPECT_NE(word::Shown(r.stories.at(0).text).find("<1><1>after"), std::string::npos);
}

} // namespace
