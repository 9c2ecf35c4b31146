// The Word 2007 package importer: recognising a package, the parts it reads at the start of
// a document, the revision authors, and how it shares the one package reader.
#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <memory>
#include <string>

#include "BAlloc.h"
#include "BFailure.h"
#include "TL_WinWord2007_imp.h"
#include "WordFixtures.h"

using word::Package;

namespace {

const std::string kCoreNs = "http://schemas.openxmlformats.org/package/2006/metadata/core-properties";
const std::string kDcNs = "http://purl.org/dc/elements/1.1/";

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
    dir.Write("plain.docx", "PK but no zip");
    Package::Body("<w:p/>").WriteFolder(dir, "unpacked");
    dir.Write("other/readme.txt", "x");

    EXPECT_EQ(Check(dir, "good.docx"), 0);
    EXPECT_EQ(Check(dir, "2003.docx"), kFailRefused);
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
    std::string const big = Package::Document(std::string(2u * 1024 * 1024, ' ') + "<w:p/>");
    std::string const noRoot(1000, ' ');
    auto lying = [&](const std::string& file, const std::string& content, uint32_t size, uint32_t crc) {
        fixtures::ZipBuilder zip(dir / file);
        for (auto const& [name, data] : p.parts)
            if (name != "word/document.xml") zip.Add(name, data);
        zip.AddLying("word/document.xml", content, size, crc);
    };
    using fixtures::ZipBuilder;
    lying("late.docx", big, (uint32_t)big.size(), ZipBuilder::Crc(big) ^ 1);
    lying("early.docx", noRoot, (uint32_t)noRoot.size(), ZipBuilder::Crc(noRoot) ^ 1);
    lying("short.docx", noRoot, 5000, ZipBuilder::Crc(noRoot));
    lying("huge.docx", "<w:document/>", 300u * 1024 * 1024, 0);

    // Whether the damage shows before the root or after it, the probe takes the package and
    // the import fails it as damaged.
    for (const char* name : {"late.docx", "early.docx", "short.docx", "huge.docx"}) {
        EXPECT_EQ(Check(dir, name), 0) << name;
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
    word::Result r = word::Import(importer.get(), fixtures::HFS("unpacked"), dir.Folder());
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(std::string(r.head.originalTitle), "Folder");
}

TEST(WinWord2007, PropertyParts)
{
    Package p = Package::Body("<w:p/>");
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
    EXPECT_EQ(r.sizeEstimate, 1400);
    EXPECT_EQ(std::string(r.head.originalTitle), std::string(127, 'T'));
    EXPECT_EQ(std::string(r.head.originalAuthor), "Ann");
    EXPECT_EQ(std::string(r.head.originalSubject), "");
    EXPECT_EQ(r.head.mirrorMargins, 0); // "false" is off
    EXPECT_EQ(r.head.trackRevisions, 1); // no value is on
    EXPECT_EQ(r.head.defaultTabWidth, Open(Package::Body("<w:p/>")).head.defaultTabWidth);
    EXPECT_EQ(r.head.headers, 2);
    EXPECT_EQ(r.head.characterSpacingControl, 1);
    EXPECT_EQ(r.head.borderOptions, 0x04);

    // Of the two counts, the later one in the part decides.
    p.parts["docProps/app.xml"] = "<Properties xmlns=\"urn:app\"><Characters>1000</Characters>"
                                  "<CharactersWithSpaces>1000</CharactersWithSpaces></Properties>";
    EXPECT_EQ(Open(p).sizeEstimate, 1200);
    // Without the part, the estimate stays 0.
    EXPECT_EQ(Open(Package::Body("<w:p/>")).sizeEstimate, 0);
}

TEST(WinWord2007, ThemeLanguagesReplaceTheDefaults)
{
    Package p = Package::Body("<w:p/>");
    p.parts["word/settings.xml"] = std::string("<w:settings xmlns:w=\"") + word::kW +
                                   "\"><w:themeFontLang w:val=\"fr-FR\" w:bidi=\"ar-SA\"/></w:settings>";
    fixtures::TempDir dir;
    p.WriteZip(dir / "doc.docx");
    std::unique_ptr<CWinWord2007Importer> importer(new CWinWord2007Importer(&TL_WINWORD2007_IMP));
    std::string latin, eastAsian, bidi;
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
        if (c.author) expected.push_back(name);
    }
    word::Result r = Open(Package::Body(body));
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.authors, expected);
}

TEST(WinWord2007, RevisionAuthorsInOrder)
{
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
    for (const std::string& body : {std::string(""), std::string("<w:sectPr/>")}) {
        word::Result r = Open(Package::Body(body));
        EXPECT_EQ(r.code, 0) << body;
        ASSERT_EQ(r.Count(kStoryMain), 1u);
        EXPECT_TRUE(r.stories[0].text.empty());
    }
    Package noBody;
    noBody.parts["word/document.xml"] = std::string("<w:document xmlns:w=\"") + word::kW + "\"/>";
    EXPECT_EQ(Open(noBody).code, 0);

    Package wrong;
    wrong.parts["word/document.xml"] = Package::Document("<w:p/>", "w:wordDocument");
    word::Result r = Open(wrong);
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
    std::unique_ptr<CWinWord2007Importer> importer(new CWinWord2007Importer(&TL_WINWORD2007_IMP));
    std::string seen;
    word::Result r = word::Import(importer.get(), fixtures::HFS("a.docx"), dir.Folder(), [&] {
        EXPECT_EQ(Check(dir, "b.docx"), 0);
        {
            CWinWord2007Importer prober(&TL_WINWORD2007_IMP);
        }
        char* data = nullptr;
        uint32_t length = 0;
        if (gRelationshipsTable->LoadFile("word/document.xml", data, length) == 0) seen.assign(data, length);
        XFree(data);
    });
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(seen, a.parts["word/document.xml"]);
    EXPECT_EQ(gRelationshipsTable->fMode, kPackageNone); // closed at the end of the document
}

// Only parts inside the package are read for stories: an external target or one that
// climbs out of the package gives no story, and the document still imports.
TEST(WinWord2007, HeaderTargetsStayInsideThePackage)
{
    const std::string hdr = std::string("<w:hdr xmlns:w=\"") + word::kW + "\"><w:p><w:r><w:t>inside</w:t></w:r></w:p></w:hdr>";
    Package p = Package::Body("<w:p><w:r><w:t>body</w:t></w:r></w:p><w:sectPr>"
                              "<w:headerReference w:type=\"default\" r:id=\"rId1\"/>"
                              "<w:headerReference w:type=\"even\" r:id=\"rId2\"/>"
                              "<w:footerReference w:type=\"default\" r:id=\"rId3\"/>"
                              "<w:footerReference w:type=\"first\" r:id=\"rId9\"/></w:sectPr>");
    p.parts["word/header1.xml"] = hdr;
    p.Relation("rId1", "header", "header1.xml");
    p.Relation("rId2", "header", "http://example.com/header.xml", true);
    // Climbing past the root does not stop at it: the footer at the top is not this target.
    p.parts["footer1.xml"] = std::string("<w:ftr xmlns:w=\"") + word::kW + "\"><w:p><w:r><w:t>outside</w:t></w:r></w:p></w:ftr>";
    p.Relation("rId3", "footer", "../../../../footer1.xml");
    word::Result r = Open(p);
    ASSERT_EQ(r.code, 0);
    ASSERT_EQ(r.Count(kStoryHeader), 1u);
    EXPECT_EQ(r.Count(kStoryFooter), 0u);
    for (const word::Story& s : r.stories)
        if (s.kind == kStoryHeader) {
            EXPECT_NE(word::Shown(s.text).find("inside"), std::string::npos);
            EXPECT_EQ(s.type, 1);
        }
}

// Keys written into the document cannot make two sections one: each section's header
// carries a key of its own.
TEST(WinWord2007, PresetKeysAreReplaced)
{
    const std::string hdr = std::string("<w:hdr xmlns:w=\"") + word::kW + "\"><w:p><w:r><w:t>h</w:t></w:r></w:p></w:hdr>";
    Package p = Package::Body("<w:p AutoUniqueTag=\"7\"><w:pPr><w:sectPr AutoUniqueTag=\"7\">"
                              "<w:headerReference w:type=\"default\" r:id=\"rId1\"/></w:sectPr></w:pPr>"
                              "<w:r><w:t>one</w:t></w:r></w:p><w:p><w:r><w:t>two</w:t></w:r></w:p>"
                              "<w:sectPr AutoUniqueTag=\"7\"><w:headerReference w:type=\"default\" r:id=\"rId2\"/></w:sectPr>");
    // A section after the body is read as well: its preset key goes too.
    std::string& doc = p.parts["word/document.xml"];
    size_t end = doc.find("</w:body>");
    ASSERT_NE(end, std::string::npos);
    doc.insert(end + 9, "<w:sectPr AutoUniqueTag=\"7\"><w:headerReference w:type=\"default\" r:id=\"rId3\"/></w:sectPr>");
    for (const char* n : {"1", "2", "3"}) {
        p.parts[std::string("word/header") + n + ".xml"] = hdr;
        p.Relation(std::string("rId") + n, "header", std::string("header") + n + ".xml");
    }
    word::Result r = Open(p);
    ASSERT_EQ(r.code, 0);
    std::vector<int32_t> marks;
    for (const word::Story& s : r.stories)
        if (s.kind == kStoryHeader) marks.push_back(s.mark);
    ASSERT_EQ(marks.size(), 3u);
    EXPECT_NE(marks[0], marks[1]);
    EXPECT_NE(marks[1], marks[2]);
    EXPECT_NE(marks[0], marks[2]);
    for (int32_t m : marks) EXPECT_NE(m, 7);
}

TEST(WinWord2007, OptionalPartsMissing)
{
    word::Result r = Open(Package::Body("<w:p><w:r><w:footnoteReference w:id=\"1\"/></w:r></w:p>"));
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.Count(kStoryFootnote), 0u);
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
    auto once = [&] {
        std::unique_ptr<CWinWord2007Importer> importer(new CWinWord2007Importer(&TL_WINWORD2007_IMP));
        word::Result r = word::Import(importer.get(), fixtures::HFS("doc.docx"), dir.Folder());
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.Count(kStoryHeader), 1u);
    };
    once();
    size_t before = mallinfo2().uordblks;
    for (int i = 0; i < 200; i++) once();
    size_t after = mallinfo2().uordblks;
    EXPECT_LT(after, before + 64 * 1024) << before << " bytes in use after one document, " << after << " after 201";
#endif
}

TEST(WinWord2007, DescriptorAndTableRow)
{
    EXPECT_STREQ(TL_WINWORD2007_IMP.name, "Word2007");
    EXPECT_EQ(TL_WINWORD2007_IMP.kind, 24);
    EXPECT_NE(TL_WINWORD2007_IMP.flagsC & kFlagCFolder, 0);
    EXPECT_EQ(std::string((const char*)TL_WINWORD2007_IMP.signatures[0].bytes, 2), "PK");
    EXPECT_EQ(importDescTable[2].describe, &TL_WINWORD2007_IMP);
}

} // namespace
