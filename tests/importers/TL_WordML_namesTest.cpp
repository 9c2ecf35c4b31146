// Names by namespace: a document reads the same whatever prefix its writer bound to each
// namespace, and a package's parts are where its relationships say.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "BFailure.h"
#include "TL_WinWord2003_imp.h"
#include "TL_WinWord2007_imp.h"
#include "TL_WordML_styles.h"
#include "WordFixtures.h"

namespace {

const std::string kW2003 = "http://schemas.microsoft.com/office/word/2003/wordml";
const std::string kRels = "http://schemas.openxmlformats.org/package/2006/relationships";

// A body whose elements are written with prefix p ("" for the default namespace): text, an
// attribute that changes what is delivered (a page break against a line break), a table.
std::string Body(const std::string& p)
{
    return "<" + p + "p><" + p + "r><" + p + "t>Alpha</" + p + "t><" + p + "br " + p + "type=\"page\"/><" + p +
           "t>bravo</" + p + "t><" + p + "br/><" + p + "t>charlie</" + p + "t></" + p + "r></" + p + "p><" + p +
           "tbl><" + p + "tr><" + p + "tc><" + p + "p><" + p + "r><" + p + "t>cell</" + p + "t></" + p + "r></" + p +
           "p></" + p + "tc></" + p + "tr></" + p + "tbl>";
}

// The whole main part (or Word 2003 document) with prefix for the namespace uri.
std::string Root(const std::string& root, const std::string& prefix, const std::string& uri)
{
    const std::string p = prefix.empty() ? "" : prefix + ":";
    const std::string decl = prefix.empty() ? " xmlns=\"" + uri + "\"" : " xmlns:" + prefix + "=\"" + uri + "\"";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><" + p + root + decl + "><" + p + "body>" + Body(p) + "</" + p +
           "body></" + p + root + ">";
}

struct Read {
    int16_t probe = 0;
    word::Result result;
    bool styled = false; // the style Heading1 of the package is known
};

// The probe, then the import, of the file named name in dir by an importer of type T.
template <class T>
Read Probe(const fixtures::TempDir& dir, const std::string& name, XDescribe* describe)
{
    Read r;
    HFSUniStr255 file = fixtures::HFS(name), folder = dir.Folder();
    word::Setup();
    try {
        T probe(describe);
        probe.CheckFile(file, folder, 0);
    } catch (CFail& f) {
        f.Hook();
        r.probe = f.fError;
        return r;
    }
    std::unique_ptr<T> importer(new T(describe));
    r.result = word::Import(importer.get(), file, folder, [&] {
        r.styled = importer->fStyles && importer->fStyles->GetStyle("Heading1");
    });
    return r;
}

Read Read2007(const word::Package& package)
{
    fixtures::TempDir dir;
    package.WriteZip(dir / "doc.docx");
    return Probe<CWinWord2007Importer>(dir, "doc.docx", &TL_WINWORD2007_IMP);
}

Read Read2003(const std::string& document)
{
    fixtures::TempDir dir;
    dir.Write("doc.xml", document);
    return Probe<CWinWord2003Importer>(dir, "doc.xml", &TL_WINWORD2003_IMP);
}

std::string MainText(const Read& r) { return r.result.stories.empty() ? "" : word::Shown(r.result.stories[0].text); }

} // namespace

TEST(WordMLNames, AnyPrefixReadsTheSame)
{
    const std::string expected2007 = MainText(Read2007(word::Package{{{"word/document.xml", Root("document", "w", word::kW)}}}));
    const std::string expected2003 = MainText(Read2003(Root("wordDocument", "w", kW2003)));
    ASSERT_NE(expected2007.find("Alpha"), std::string::npos);
    ASSERT_NE(expected2007.find("cell"), std::string::npos);
    // The page break and the line break are told apart: the attribute was read.
    ASSERT_NE(expected2007.substr(expected2007.find("Alpha"), 12), expected2007.substr(expected2007.find("bravo"), 12));
    ASSERT_NE(expected2003.find("charlie"), std::string::npos);

    struct Case {
        const char* what;
        bool package;
        std::string prefix, uri;
        int16_t probe; // 0 when the document is taken and reads as the w: one
    } cases[] = {
        {"ns0: in a package", true, "ns0", word::kW, 0},
        {"the default namespace in a package", true, "", word::kW, 0},
        {"the strict namespace", true, "w", "http://purl.oclc.org/ooxml/wordprocessingml/main", 0},
        {"w: bound to another namespace", true, "w", "urn:not-word", kFailRefused},
        {"ns0: in Word 2003 XML", false, "ns0", kW2003, 0},
        {"the default namespace in Word 2003 XML", false, "", kW2003, 0},
        {"w: bound to another namespace in Word 2003 XML", false, "w", "urn:not-word", kFailRefused},
    };
    for (const Case& c : cases) {
        Read r = c.package ? Read2007(word::Package{{{"word/document.xml", Root("document", c.prefix, c.uri)}}})
                           : Read2003(Root("wordDocument", c.prefix, c.uri));
        EXPECT_EQ(r.probe, c.probe) << c.what;
        if (c.probe) continue;
        EXPECT_EQ(r.result.code, 0) << c.what;
        EXPECT_EQ(MainText(r), c.package ? expected2007 : expected2003) << c.what;
    }
}

TEST(WordMLNames, TheMainPartAndItsNeighboursAreWhereTheRelationshipsSay)
{
    const std::string w = " xmlns:w=\"" + std::string(word::kW) + "\" xmlns:r=\"" + word::kR + "\"";
    word::Package p;
    p.parts["_rels/.rels"] = "<Relationships xmlns=\"" + kRels + "\"><Relationship Id=\"rId1\" Type=\"" + word::kR +
                             "/officeDocument\" Target=\"word/main.xml\"/></Relationships>";
    p.parts["word/main.xml"] =
        "<w:document" + w + "><w:body><w:p><w:pPr><w:pStyle w:val=\"Heading1\"/></w:pPr><w:r><w:t>Named main</w:t>"
        "</w:r><w:r><w:footnoteReference w:id=\"1\"/></w:r></w:p></w:body></w:document>";
    // The usual name holds something else: it is not the main part of this package.
    p.parts["word/document.xml"] = word::Package::Document("<w:p><w:r><w:t>Not the main part</w:t></w:r></w:p>");
    p.parts["word/_rels/main.xml.rels"] =
        "<Relationships xmlns=\"" + kRels + "\"><Relationship Id=\"rId1\" Type=\"" + word::kR +
        "/styles\" Target=\"parts/look.xml\"/><Relationship Id=\"rId2\" Type=\"" + word::kR +
        "/footnotes\" Target=\"parts/notes.xml\"/></Relationships>";
    p.parts["word/parts/look.xml"] = "<w:styles" + w + "><w:style w:type=\"paragraph\" w:styleId=\"Heading1\">"
                                     "<w:name w:val=\"heading 1\"/><w:rPr><w:b/></w:rPr></w:style></w:styles>";
    p.parts["word/parts/notes.xml"] = "<w:footnotes" + w + "><w:footnote w:id=\"1\"><w:p><w:r><w:t>The note</w:t>"
                                      "</w:r></w:p></w:footnote></w:footnotes>";
    Read r = Read2007(p);
    ASSERT_EQ(r.probe, 0);
    ASSERT_EQ(r.result.code, 0);
    EXPECT_NE(MainText(r).find("Named main"), std::string::npos);
    EXPECT_EQ(MainText(r).find("Not the main part"), std::string::npos);
    EXPECT_TRUE(r.styled);
    ASSERT_EQ(r.result.Count(kStoryFootnote), 1u);
    for (const word::Story& s : r.result.stories) {
        if (s.kind != kStoryFootnote) continue;
        EXPECT_NE(word::Shown(s.text).find("The note"), std::string::npos);
    }

    // A package whose relationships name a workbook as the main part is no Word document.
    word::Package book;
    book.parts["_rels/.rels"] = "<Relationships xmlns=\"" + kRels + "\"><Relationship Id=\"rId1\" Type=\"" +
                                word::kR + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>";
    book.parts["xl/workbook.xml"] =
        "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheets/></workbook>";
    EXPECT_EQ(Read2007(book).probe, kFailRefused);
}
